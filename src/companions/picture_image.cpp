/*
 * Loads a picture file into memory, checks its length and tag, and turns its four planes into
 * colour numbers, with small helpers that put trailer fields into words. Both public readers take
 * the same path: the bytes first, then check_trailer, and only the image reader goes on to decode.
 * Decoding copies the planes into the shared display_memory, so it overwrites what was there and
 * two image reads must not overlap. refused_output uses the same trailer check to recognise a
 * picture by its content.
 */
#include "companions/picture_image.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "companions/companion_io.h"
#include "picture/picture_state.h"
#include "platform/common/screen_image.h"
#include "platform/common/text_helpers.h"
#include "platform/platform.h"
#include "screen/ega_palette.h"

namespace {

// The file's bytes; a name that is not there is tried with ".PIC" in any
// letter case, through the platform's own case-blind lookup.
bool read_picture_bytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    // Only a name without a dot gets the second lookup: a missing DEEP is tried as DEEP.PIC, a
    // missing DEEP.PI is not. If that file does not open either, control falls through to
    // read_whole_file with the path as given.
    if (!path_exists(path) && file_part(path).find('.') == std::string::npos) {
        std::FILE* f = plat_open_read((path + ".PIC").c_str());
        if (f) {
            // One byte past a picture's size is enough to know the file is too long.
            bytes->assign(static_cast<size_t>(picture_file_bytes) + 1, 0);
            const size_t got = std::fread(bytes->data(), 1, bytes->size(), f);
            // The error flag must be read before fclose ends the stream. A short read is not an
            // error here; check_trailer judges the length.
            const bool failed = std::ferror(f) != 0;
            std::fclose(f);
            bytes->resize(got);
            if (failed) {
                *error = path + ".PIC: read error";
            } else if (got > static_cast<size_t>(picture_file_bytes)) {
                *error = path + ".PIC: more than the " + std::to_string(picture_file_bytes) +
                         " bytes of a picture file";
                return false;
            }
            return !failed;
        }
    }
    return read_whole_file(path, bytes, error, static_cast<size_t>(picture_file_bytes));
}

bool check_trailer(const std::string& path, const std::vector<uint8_t>& bytes,
                   PictureTrailer* trailer, std::string* error) {
    // The length test comes first because the next step reads at trailer_offset, which a shorter
    // buffer does not reach.
    if (bytes.size() < static_cast<size_t>(picture_file_bytes)) {
        *error = path + ": damaged picture file (" + std::to_string(bytes.size()) +
                 " bytes; a picture file has " + std::to_string(picture_file_bytes) + ")";
        return false;
    }
    trailer_from_bytes(bytes.data() + trailer_offset, trailer);
    // The trailer is already filled in when the tag fails, so callers must go by the result and
    // not by the trailer.
    if (std::memcmp(trailer->tag, picture_tag, picture_tag_length) != 0) {
        *error = path + ": not a current picture file (no \"" + picture_tag + "\" tag)";
        return false;
    }
    return true;
}

}  // namespace

bool read_picture_trailer(const std::string& path, PictureTrailer* trailer, std::string* error) {
    std::vector<uint8_t> bytes;
    return read_picture_bytes(path, &bytes, error) && check_trailer(path, bytes, trailer, error);
}

bool read_picture_image(const std::string& path, PictureImage* picture, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_picture_bytes(path, &bytes, error) ||
        !check_trailer(path, bytes, &picture->trailer, error))
        return false;
    picture->name = upper_case(stem_part(path));
    // The planes go through the same decoding the screen itself uses.
    for (int p = 0; p < 4; ++p)
        std::memcpy(display_memory.planes[p], bytes.data() + p * plane_bytes, plane_bytes);
    // The buffer needs its full size before the call below, which writes through a bare pointer.
    picture->colour.assign(static_cast<size_t>(screen_width_px) * screen_height_px, 0);
    render_screen_index(picture->colour.data());
    return true;
}

std::string refused_output(const std::string& output, const std::vector<std::string>& inputs,
                           const std::string& what) {
    struct stat out;
    if (output == "-" || stat(output.c_str(), &out) != 0) return "";
    for (const std::string& input : inputs) {
        struct stat in;
        // An input that cannot be found is passed over. An input given as DEEP for DEEP.PIC is
        // therefore not matched here, but the name test below still refuses that output.
        if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return what + " would replace " + input + " (" + output + " is that file)";
    }
    // A picture is kept whatever its state: named as one, or carrying the tag.
    std::vector<uint8_t> bytes;
    std::string error;
    PictureTrailer trailer;
    // The name test needs no reading, so even an empty or cut-off NAME.PIC is refused; the tag
    // test catches a picture kept under another name.
    if (!picture_name_of_file(file_part(output)).empty() ||
        (read_whole_file(output, &bytes, &error, static_cast<size_t>(picture_file_bytes), false) &&
         check_trailer(output, bytes, &trailer, &error)))
        return output + " is a picture file; " + what + " never replaces one";
    return "";
}

uint32_t palette_rgb(uint8_t colour) {
    // Only the low four bits count, so 1Fh looks up colour 15. A number without a table entry
    // comes out black.
    for (const PaletteEntry& entry : default_palette)
        if (entry.register_number == (colour & 15)) return ega_rgb(entry.value);
    return 0;
}

std::string picture_name_of_file(const std::string& file_name) {
    // One letter and ".PIC" make five characters; the test also keeps size() - 4 from wrapping
    // around.
    if (file_name.size() < 5) return "";
    const std::string ext = upper_case(file_name.substr(file_name.size() - 4));
    if (ext != ".PIC") return "";
    const std::string stem = file_name.substr(0, file_name.size() - 4);
    if (is_picture_name(stem.c_str()) == 0) return "";
    return upper_case(stem);
}

std::string trailer_parent(const PictureTrailer& trailer) {
    // A name that fills the whole field has no NUL, so the search is bounded by the field's size.
    return std::string(trailer.parent_name,
                       strnlen(trailer.parent_name, sizeof trailer.parent_name));
}

std::string shortest_decimal(double value) {
    // Positional throughout the range a picture's numbers live in (a deep
    // zoom's 1.2e-14 too), so a page never mixes "4e-04" with "0.00068".
    char text[64];
    const double size = std::fabs(value);
    // Zero lies below 1e-20 and needs its own test. The longest positional text, a negative number
    // near 1e-20 with 17 digits, takes 39 characters and fits the buffer.
    const bool positional = value == 0 || (size >= 1e-20 && size < 1e21);
    const std::to_chars_result r =
        positional ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                   : std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    // to_chars writes no closing NUL; r.ptr marks the end.
    return std::string(text, r.ptr);
}

const char* colouring_word(const PictureTrailer& trailer) {
    return trailer.bands != 0 ? "banded" : "plain";
}

const char* kind_word(const PictureTrailer& trailer) {
    return trailer.julia != 0 ? "Julia" : "parameter plane";
}

// Zero rows left still counts as unfinished; only a negative number marks the end.
bool trailer_finished(const PictureTrailer& trailer) { return trailer.rows_left < 0; }

std::string duration_text(int32_t seconds) {
    // Hours are not folded into days: 90061 seconds give 25:01:01.
    const long s = seconds < 0 ? 0 : seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}
