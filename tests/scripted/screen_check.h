// Reading the driver's screen files back: pixels of an .idx, text cells drawn
// with the 8 x 8 ROM glyphs, trailer fields of a picture file.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "picture/picture_state.h"
#include "platform/platform.h"
#include "support/script_run.h"

namespace screen_check {

inline int pixel(const std::string& idx, int x, int y) {
    return static_cast<uint8_t>(idx.at(static_cast<size_t>(y * 640 + x)));
}

// True when the cells from (row, column) show text in colour fg on colour 0,
// glyph for glyph.
inline bool text_at(const std::string& idx, int row, int column, const std::string& text, int fg) {
    if (idx.size() != 224000) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = rom_font_8x8[static_cast<uint8_t>(text[i])];
        for (int gy = 0; gy < 8; ++gy)
            for (int gx = 0; gx < 8; ++gx) {
                int want = (glyph[gy] & (0x80 >> gx)) ? fg : 0;
                int x = (column + static_cast<int>(i)) * 8 + gx, y = row * 8 + gy;
                if (pixel(idx, x, y) != want) return false;
            }
    }
    return true;
}

// Pixels of text row `row` that are not 0, outside columns [from, to).
inline int lit_outside(const std::string& idx, int row, int from, int to) {
    int n = 0;
    for (int y = row * 8; y < row * 8 + 8; ++y)
        for (int x = 0; x < 640; ++x)
            if ((x < from * 8 || x >= to * 8) && pixel(idx, x, y) != 0) ++n;
    return n;
}

inline int count_char(const std::string& s, char c) {
    int n = 0;
    for (char ch : s) n += ch == c;
    return n;
}

// Fields of a picture file's trailer (little-endian, at byte 112128).
struct Trailer {
    std::string parent;
    double x = 0, y = 0, xside = 0, yside = 0;
    int32_t elapsed = 0;
    int16_t rows_left = 0, count = 0, bands = 0, julia = 0;
    double seed_x = 0, seed_y = 0;
    bool ok = false;
};

inline Trailer trailer_of(const std::string& file) {
    Trailer t;
    std::string b = read_file(file);
    if (b.size() != 112208) return t;
    const char* p = b.data() + 112128;
    auto f64 = [&](int at) {
        double v;
        std::memcpy(&v, p + at, 8);
        return v;
    };
    auto i16 = [&](int at) {
        int16_t v;
        std::memcpy(&v, p + at, 2);
        return v;
    };
    t.parent = std::string(p + 10, strnlen(p + 10, 10));
    t.x = f64(20);
    t.y = f64(28);
    t.xside = f64(36);
    t.yside = f64(44);
    std::memcpy(&t.elapsed, p + 52, 4);
    t.rows_left = i16(56);
    t.count = i16(58);
    t.bands = i16(60);
    t.julia = i16(62);
    t.seed_x = f64(64);
    t.seed_y = f64(72);
    t.ok = std::string(p, picture_tag_length) == picture_tag;
    return t;
}

inline std::string planes_of(const std::string& file) { return read_file(file).substr(0, 112128); }

// A typed text token of the key script.
inline std::string typed(const std::string& text) { return "\"" + text + "\""; }

inline std::vector<std::string> repeat(const std::string& token, int n) {
    return std::vector<std::string>(static_cast<size_t>(n), token);
}

inline std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace screen_check
