// The pixels and text entries of a picture's PNG (vorkas-png, the gallery).
#pragma once
#include <cstdint>
#include <vector>

#include "companions/companion_io.h"
#include "companions/picture_image.h"
#include "screen/layout.h"

enum class PngLayout {
    screen_4_3,    // 640 x 480: the screen as the monitor shows it
    raw_screen,    // 640 x 350
    picture_area,  // 541 x 281, the computed pixels only
};

constexpr int aspect_height = 480;
// A screen pixel on the monitor is 350/480 as wide as it is tall: its pHYs
// chunk (pixels a unit across and down) in a 640 x 350 image.
constexpr PngShape screen_pixel_shape{aspect_height, 350, nullptr, 0};

std::vector<uint32_t> picture_pixels(const PictureImage& picture, PngLayout layout, int* width,
                                     int* height);
// The picture area for a page of many pictures, at half the size the monitor
// shows it (its 4:3 face): 270 x 193, each pixel the average of two columns
// and the one or two rows under it.
constexpr int thumbnail_width = 270;
constexpr int thumbnail_height = 193;
std::vector<uint32_t> thumbnail_pixels(const PictureImage& picture, int* width, int* height);
// The screen row shown on row y of the 4:3 image: the centre of output row
// y falls in it.
int aspect_source_row(int y);
// The 4:3 image of a 640 x 350 screen of 0xRRGGBB pixels (640 x 480).
std::vector<uint32_t> aspect_pixels(const uint32_t* screen);
// The trailer's fields as text entries; software names the writer.
std::vector<PngText> picture_text_entries(const PictureImage& picture,
                                          const char* software = "vorkas-png");
