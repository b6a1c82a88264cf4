// The printed page of an Epson 8-pin bit-image stream: ESC 3 n, ESC K,
// CR, LF, FF and ESC @, the codes the printer dump sends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One sheet at the printer's dot pitch: 60 dots per inch across (one ESC K
// data byte a column), 72 per inch down (one pin a row). dot(x, y) is 1 for
// a printed dot; x from the left edge, y from the top of the sheet.
struct PrintedPage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> dots;
    uint8_t dot(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height
                   ? dots[static_cast<size_t>(y * width + x)]
                   : 0;
    }
};

constexpr int dots_per_inch_across = 60;
constexpr int dots_per_inch_down = 72;

// Decodes the whole stream. Each form feed ends a sheet; sheets on which
// nothing was printed are not returned. Each page is as wide and as tall
// as what was printed on it. False with a reason for a byte outside the
// subset or a stream that ends inside a code.
bool decode_escp(const uint8_t* bytes, size_t size, std::vector<PrintedPage>* pages,
                 std::string* error);
