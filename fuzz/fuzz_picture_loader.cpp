// Arbitrary bytes as a picture file, through load_picture, read_trailer, the
// containment questions and Ancest. Besides the sanitizers' own checks, the
// results and the state left behind are compared with what the bytes say.
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fuzz/fuzz_check.h"
#include "picture/ancestors.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/cursor.h"
#include "screen/ega.h"
#include "screen/layout.h"
#include "screen/text.h"
#include "screen/video_bios.h"

namespace {

constexpr const char* picture = "FUZZ";
constexpr const char* file_name = "FUZZ.PIC";

bool terminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

void check_strings() {
    check(terminated(picture_state.name, sizeof picture_state.name), "name not terminated");
    check(terminated(picture_state.parent_name, sizeof picture_state.parent_name),
          "parent_name not terminated");
    check(terminated(picture_state.version_tag, sizeof picture_state.version_tag),
          "version_tag not terminated");
    check(terminated(message_buffer, message_buffer_size), "message_buffer not terminated");
}

template <typename T>
T field_at(const uint8_t* data, size_t at) {
    // The host is little-endian x86-64, as the file is.
    T value;
    std::memcpy(&value, data + at, sizeof value);
    return value;
}

// The same double, NaNs and signed zeros told apart.
bool same_bits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool same_state(const PictureState& a, const PictureState& b) {
    return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.parent_name, b.parent_name) == 0 &&
           same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.xside, b.xside) &&
           same_bits(a.yside, b.yside) && a.count == b.count && a.bands == b.bands &&
           a.julia == b.julia && a.picture_is_julia == b.picture_is_julia &&
           same_bits(a.seed_x, b.seed_x) && same_bits(a.seed_y, b.seed_y) &&
           a.seed_from_file == b.seed_from_file && a.rows_left == b.rows_left &&
           a.elapsed_seconds == b.elapsed_seconds && std::strcmp(a.version_tag, b.version_tag) == 0;
}

// A machine as start-up leaves it, with a picture of its own described.
void fresh_machine(bool seed_from_file) {
    start_headless_graphics();
    // The cursor figure first: it is drawn, and the planes are then filled.
    cursor_init(picture_left, picture_right, picture_top, picture_bottom, 0);
    std::memset(display_memory.planes, 0xA5, sizeof display_memory.planes);

    start_picture_state();
    std::strcpy(picture_state.name, "BEFORE");
    std::strcpy(picture_state.parent_name, picture);
    picture_state.x = -2.0;
    picture_state.y = -1.25;
    picture_state.xside = 2.5;
    picture_state.yside = 2.5;
    picture_state.count = 30;
    picture_state.rows_left = -1;
    picture_state.seed_x = 0.25;
    picture_state.seed_y = -0.5;
    picture_state.seed_from_file = seed_from_file ? 1 : 0;
}

void write_picture(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(file_name, "wb");
    if (file == nullptr) fault("cannot write the picture file");
    if (size > 0 && std::fwrite(data, 1, size, file) != size) fault("short write");
    if (std::fclose(file) != 0) fault("cannot close the picture file");
}

void run(const uint8_t* data, size_t size) {
    const bool whole = size >= static_cast<size_t>(picture_file_bytes);
    const bool tagged =
        whole && std::memcmp(data + trailer_offset, picture_tag, picture_tag_length) == 0;
    const uint8_t* t = whole ? data + trailer_offset : nullptr;
    // The last byte picks the seed rule; it is part of the file all the same.
    const bool seed_from_file = size > 0 && (data[size - 1] & 1) != 0;

    fresh_machine(seed_from_file);
    write_picture(data, size);

    // The trailer alone.
    PictureTrailer trailer;
    std::memset(&trailer, 0, sizeof trailer);
    const int16_t read = read_trailer(picture, &trailer);
    check(read == (tagged ? 1 : 0), "read_trailer's answer differs from the tag test");
    if (read) {
        check(std::memcmp(trailer.parent_name, t + 10, 10) == 0, "parent field");
        check(same_bits(trailer.x, field_at<double>(t, 20)), "x");
        check(same_bits(trailer.yside, field_at<double>(t, 44)), "yside");
        check(trailer.rows_left == field_at<int16_t>(t, 56), "rows_left");
        check(trailer.count == field_at<int16_t>(t, 58), "count");
    }
    check_strings();

    // The containment questions never answer yes for an unreadable picture.
    const int16_t region = picture_contains_region(picture);
    const int16_t point = picture_contains_point(-0.5, 0.0, picture);
    if (!tagged) check(region == 0 && point == 0, "containment of an unreadable picture");

    // The whole picture.
    const PictureState before = picture_state;
    const int16_t loaded = load_picture(picture);
    check(loaded == (tagged ? 1 : 0), "load_picture's answer differs from the tag test");
    // The planes hold the file's bytes and, past the end of a short file,
    // what they held before. A failed load then draws the menu (text
    // columns 0..5) and its message (pixel rows 336..343) over them.
    for (size_t p = 0; p < 4; ++p) {
        const size_t start = p * plane_bytes;
        const size_t have =
            size > start ? (size - start < plane_bytes ? size - start : plane_bytes) : 0;
        static uint8_t want[plane_bytes];
        std::memset(want, 0xA5, sizeof want);
        if (have > 0) std::memcpy(want, data + start, have);
        const uint8_t* got = display_memory.planes[p];
        if (loaded) {
            check(std::memcmp(got, want, plane_bytes) == 0, "plane bytes differ from the file");
            continue;
        }
        for (size_t row = 0; row < screen_height_px; ++row) {
            if (row >= 336 && row < 344) continue;
            check(std::memcmp(got + row * 80 + 6, want + row * 80 + 6, 74) == 0,
                  "plane bytes differ from the file");
        }
        check(std::memcmp(got + 28000, want + 28000, 32) == 0, "hidden plane bytes differ");
    }
    if (!loaded) {
        check(same_state(picture_state, before), "a failed load changed the picture state");
    } else {
        PictureState want = before;
        size_t length = 0;
        while (length < 10 && t[10 + length] != 0) ++length;
        std::memset(want.parent_name, 0, sizeof want.parent_name);
        std::memcpy(want.parent_name, t + 10, length);
        want.x = field_at<double>(t, 20);
        want.y = field_at<double>(t, 28);
        want.xside = field_at<double>(t, 36);
        want.yside = field_at<double>(t, 44);
        want.elapsed_seconds = field_at<int32_t>(t, 52);
        want.rows_left = field_at<int16_t>(t, 56);
        want.count = field_at<int16_t>(t, 58);
        want.bands = field_at<int16_t>(t, 60);
        want.julia = field_at<int16_t>(t, 62);
        want.picture_is_julia = want.julia;
        if (want.julia != 0 && seed_from_file) {
            want.seed_x = field_at<double>(t, 64);
            want.seed_y = field_at<double>(t, 72);
        }
        check(same_state(picture_state, want), "the loaded state differs from the trailer");
    }
    check_strings();

    // Ancest walks from FUZZ to whatever parent its trailer names.
    std::strcpy(picture_state.parent_name, picture);
    ancestors_command();
    check_strings();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char folder[] = "/tmp/vorkas-fuzz-loader-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) fault("no private folder");
    std::atexit([] { std::filesystem::remove_all(folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        run(data, size);
    } catch (const ExitCalled& ended) {
        std::fprintf(stderr, "fuzz_picture_loader: the program ended with status %d\n",
                     ended.status);
        std::abort();
    }
    return 0;
}
