// Shared pieces of the picture tests: a folder of the test's own as the
// current directory, the headless machine reset, text read back from the
// pixels of the graphics screen, and hand-made picture files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/ega.h"
#include "screen/video_bios.h"
#include "support/headless_machine.h"
#include "support/script_run.h"

// A fresh headless machine and a blank graphics screen, as start-up leaves it.
inline void restart_headless() {
    start_headless_graphics();
    std::memset(&display_memory.planes, 0, sizeof display_memory.planes);
}

class PictureFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        restart_headless();
        start_picture_state();
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous_folder = here;
        folder = make_temp_folder("picture");
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }

    void TearDown() override {
        EXPECT_EQ(chdir(previous_folder.c_str()), 0);
        if (!HasFailure()) remove_tree(folder);
    }

    std::string folder;
    std::string previous_folder;
};

// The character drawn in one 8 x 8 cell of the text grid, read back from
// the pixels: ' ' for a blank cell, '?' for a pattern that is no glyph.
inline char cell_char(int row, int column, int* colour = nullptr) {
    int foreground = 0;
    for (int i = 0; i < 64 && foreground == 0; ++i)
        foreground = display_pixel(8 * column + i % 8, 8 * row + i / 8);
    if (colour != nullptr) *colour = foreground;
    if (foreground == 0) return ' ';
    for (int code = 33; code < 256; ++code) {
        bool same = true;
        for (int i = 0; i < 64 && same; ++i) {
            const bool set = (rom_font_8x8[code][i / 8] >> (7 - i % 8)) & 1;
            const int pixel = display_pixel(8 * column + i % 8, 8 * row + i / 8);
            same = pixel == (set ? foreground : 0);
        }
        if (same) return static_cast<char>(code);
    }
    return '?';
}

// length cells from (row, column), trailing blanks cut.
inline std::string screen_text(int row, int column, int length) {
    std::string text;
    for (int i = 0; i < length && column + i < 80; ++i) text += cell_char(row, column + i);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

inline std::string message_line() { return screen_text(42, 10, 70); }

inline int message_colour() {
    int colour = 0;
    for (int c = 10; c < 80 && colour == 0; ++c) cell_char(42, c, &colour);
    return colour;
}

inline int bells_rung() {
    int bells = 0;
    for (char c : headless_stdout()) bells += c == '\a';
    return bells;
}

// A trailer with the tag and the given parent; every other field zero.
inline PictureTrailer make_trailer(const char* parent) {
    PictureTrailer trailer = {};
    std::memcpy(trailer.tag, picture_tag, picture_tag_length);
    const size_t length = std::min(std::strlen(parent), sizeof trailer.parent_name);
    std::memcpy(trailer.parent_name, parent, length);
    return trailer;
}

// Every byte of the record as it was, padding too: untouched means not
// written at all.
inline bool record_untouched(const PictureState& before) {
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    return std::memcmp(&before, &picture_state, sizeof before) == 0;
}

// The bytes of a whole picture file: planes of a repeating pattern, then
// the trailer.
inline std::string picture_bytes(const PictureTrailer& trailer, uint8_t plane_seed = 0) {
    std::string bytes(picture_file_bytes, '\0');
    for (int i = 0; i < trailer_offset; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7 + plane_seed) & 0xFF);
    uint8_t tail[trailer_bytes];
    trailer_to_bytes(trailer, tail);
    std::memcpy(&bytes[trailer_offset], tail, trailer_bytes);
    return bytes;
}

inline void write_picture(const std::string& file_name, const PictureTrailer& trailer) {
    write_file(file_name, picture_bytes(trailer));
}
