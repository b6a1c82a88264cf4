// Whether a region can be drawn at a size with doubles: past their limit
// neighbouring pixels fall on one coordinate and repeat each other. Said on
// standard error by the commands that draw regions at any size.
#pragma once
#include <string>

// "" when every pixel step of the region (width x height pixels, corner x, y,
// sides xside, yside) is at least the spacing of the doubles near its
// coordinates; otherwise what is wrong, in words.
std::string region_precision_problem(double x, double y, double xside, double yside, int width,
                                     int height);
