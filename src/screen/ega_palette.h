// The sixteen palette registers as the explorer sets them: the EGA colour
// each of the screen's colours 0 to 15 shows (bits rgbRGB, 0x00 to 0x3F).
#pragma once
#include <cstdint>

struct PaletteEntry {
    uint8_t register_number;
    uint8_t value;
};

inline constexpr PaletteEntry default_palette[16] = {
    {0, 0x00}, {1, 0x24}, {2, 0x23},  {3, 0x08},  {4, 0x11},  {5, 0x19},  {6, 0x1D},  {7, 0x21},
    {8, 0x29}, {9, 0x2B}, {10, 0x39}, {11, 0x0F}, {12, 0x34}, {13, 0x28}, {14, 0x09}, {15, 0x31},
};
