// Pictures, PNGs and folders for the companion command tests.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "picture/picture_file.h"

// A trailer with the tag and the given fields; the rest zero.
PictureTrailer make_trailer(double x, double y, double xside, double yside, int16_t count,
                            const char* parent = "");
// Writes a picture file whose screen pixel (x, y) has colour(x, y).
void write_picture_file(const std::string& path, const PictureTrailer& trailer,
                        const std::function<uint8_t(int, int)>& colour);

struct DecodedPng {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;              // 0xRRGGBB, rows from the top
    std::map<std::string, std::string> texts;  // tEXt entries
    uint32_t ppm_x = 0, ppm_y = 0;             // pHYs, pixels per metre
    int phys_unit = -1;                        // 1 metres, 0 none (a shape), -1 no pHYs
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};
// False when the file is not a PNG libpng can read.
bool read_png(const std::string& path, DecodedPng* png);

// Runs program with standard error (and output) on a pseudo-terminal, in
// folder; everything it writes there.
std::string on_terminal(const std::string& program, const std::string& folder,
                        const std::vector<std::string>& args, int* status);
