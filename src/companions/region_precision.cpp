/*
 * Measures the gap between neighbouring pixels on each axis against the gap between neighbouring
 * doubles there, and words a message when the pixels are closer.
 */
#include "companions/region_precision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The spacing of the doubles at the far end of low .. low + side.
double spacing_near(double low, double side) {
    // Doubles spread out as magnitude grows, so the end farther from zero has the region's widest
    // spacing.
    const double far = std::max(std::fabs(low), std::fabs(low + side));
    return std::nextafter(far, HUGE_VAL) - far;
}

}  // namespace

std::string region_precision_problem(double x, double y, double xside, double yside, int width,
                                     int height) {
    // N pixels span N - 1 steps; a single column has no neighbour to repeat, so its step is
    // infinite.
    const double across = width > 1 ? std::fabs(xside) / (width - 1) : HUGE_VAL;
    const double down = height > 1 ? std::fabs(yside) / (height - 1) : HUGE_VAL;
    const double across_spacing = spacing_near(x, xside), down_spacing = spacing_near(y, yside);
    // With x = -0.75, xside = 1e-13 and width 1001, the step 1e-16 is below the spacing 1.11e-16,
    // so columns repeat.
    const bool columns = across < across_spacing, rows = down < down_spacing;
    if (!columns && !rows) return "";
    // When both axes fail, the figures quoted are the columns'.
    const double step = columns ? across : down;
    const double spacing = columns ? across_spacing : down_spacing;
    char text[240];
    std::snprintf(text, sizeof text,
                  "the pixel step %.3g is finer than the doubles can tell apart near these "
                  "coordinates (%.3g): neighbouring %s repeat each other",
                  step, spacing,
                  columns && rows ? "columns and rows"
                  : columns       ? "columns"
                                  : "rows");
    return text;
}
