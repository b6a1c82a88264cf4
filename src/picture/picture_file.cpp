/*
 * Carries the current picture between a NAME.PIC file and its two homes in memory, the display
 * planes and picture_state. Loading reads the planes in order, then decodes the 80 bytes behind
 * them into a PictureTrailer and copies its fields to picture_state; saving runs the same path
 * backwards. The reading functions share open_picture, which refuses bad names and reports a
 * failure on the message line, so their callers get just 0 or 1. The containment tests read a
 * file's trailer alone and leave the planes and picture_state untouched.
 */
#include "picture/picture_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/platform.h"
#include "screen/keyboard.h"
#include "screen/text.h"

namespace {

// A picture name has at most 9 characters; a rejected name is shown cut
// to this size, so the message buffer can never be the limit.
constexpr int file_name_size = 32;

// Offsets of the fields in the 80 bytes.
constexpr int at_tag = 0;
constexpr int at_reserved = 8;
constexpr int at_parent = 10;
// The four doubles from here sit at 20, 28, 36 and 44, not multiples of 8. A compiler would
// usually pad the struct there, so PictureTrailer cannot be copied to the file whole.
constexpr int at_x = 20;
constexpr int at_y = 28;
constexpr int at_xside = 36;
constexpr int at_yside = 44;
constexpr int at_elapsed = 52;
constexpr int at_rows_left = 56;
constexpr int at_count = 58;
constexpr int at_bands = 60;
constexpr int at_julia = 62;
constexpr int at_seed_x = 64;
constexpr int at_seed_y = 72;

void put_u16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Works on the bit pattern, so no digits are lost between saving and loading.
void put_double(uint8_t* at, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The unsigned step lets the top bit become the sign: bytes FF FF give 65535, then -1.
int16_t get_i16(const uint8_t* at) {
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

int32_t get_i32(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(value);
}

double get_double(const uint8_t* at) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(at[i]) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// NAME.PIC, cut to the buffer for a name that is not a picture name anyway.
void form_file_name(const char* name, char file_name[file_name_size]) {
    // At most 27 characters of the name, 4 of ".PIC" and the NUL fill the 32 bytes exactly.
    std::snprintf(file_name, file_name_size, "%.*s.PIC", file_name_size - 5, name);
}

// The text of a 10-byte name field: up to its NUL, at most the 10 bytes.
void copy_name_field(char* out, const char field[10]) {
    size_t length = 0;
    while (length < 10 && field[length] != '\0') ++length;
    // The field may use all 10 bytes without a NUL, so out needs room for 11.
    std::memcpy(out, field, length);
    out[length] = '\0';
}

// Opens NAME.PIC for reading; a name outside the picture-name alphabet is
// never handed to the file system and fails like a missing file.
std::FILE* open_picture(const char* name) {
    char file_name[file_name_size];
    form_file_name(name, file_name);
    // The file name is formed before this test because the message below shows it for a rejected
    // name too.
    std::FILE* file = is_picture_name(name) ? plat_open_read(file_name) : nullptr;
    if (file == nullptr) show_message(format_message("Can't open file %s", file_name), text_colour);
    return file;
}

}  // namespace

void trailer_to_bytes(const PictureTrailer& trailer, uint8_t bytes[trailer_bytes]) {
    std::memcpy(bytes + at_tag, trailer.tag, 8);
    std::memcpy(bytes + at_reserved, trailer.reserved, 2);
    std::memcpy(bytes + at_parent, trailer.parent_name, 10);
    put_double(bytes + at_x, trailer.x);
    put_double(bytes + at_y, trailer.y);
    put_double(bytes + at_xside, trailer.xside);
    put_double(bytes + at_yside, trailer.yside);
    put_u32(bytes + at_elapsed, static_cast<uint32_t>(trailer.elapsed_seconds));
    put_u16(bytes + at_rows_left, static_cast<uint16_t>(trailer.rows_left));
    put_u16(bytes + at_count, static_cast<uint16_t>(trailer.count));
    put_u16(bytes + at_bands, static_cast<uint16_t>(trailer.bands));
    put_u16(bytes + at_julia, static_cast<uint16_t>(trailer.julia));
    put_double(bytes + at_seed_x, trailer.seed_x);
    put_double(bytes + at_seed_y, trailer.seed_y);
}

void trailer_from_bytes(const uint8_t bytes[trailer_bytes], PictureTrailer* trailer) {
    std::memcpy(trailer->tag, bytes + at_tag, 8);
    std::memcpy(trailer->reserved, bytes + at_reserved, 2);
    std::memcpy(trailer->parent_name, bytes + at_parent, 10);
    trailer->x = get_double(bytes + at_x);
    trailer->y = get_double(bytes + at_y);
    trailer->xside = get_double(bytes + at_xside);
    trailer->yside = get_double(bytes + at_yside);
    trailer->elapsed_seconds = get_i32(bytes + at_elapsed);
    trailer->rows_left = get_i16(bytes + at_rows_left);
    trailer->count = get_i16(bytes + at_count);
    trailer->bands = get_i16(bytes + at_bands);
    trailer->julia = get_i16(bytes + at_julia);
    trailer->seed_x = get_double(bytes + at_seed_x);
    trailer->seed_y = get_double(bytes + at_seed_y);
}

int16_t is_picture_name(const char* text) {
    if (text == nullptr) return 0;
    int length = 0;
    for (; text[length] != '\0'; ++length) {
        // Reached only when a tenth character exists, so nine pass. The limit leaves room for a
        // NUL in the trailer's 10-byte parent field.
        if (length == 9) return 0;
        const char c = text[length];
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return 0;
    }
    return length > 0 ? 1 : 0;
}

int16_t load_picture(const char* name) {
    std::FILE* file = open_picture(name);
    if (file == nullptr) return 0;

    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(plane_bytes + 5));
    if (buffer == nullptr) {
        std::fclose(file);
        show_message("OUT OF MEMORY", text_colour);
        return 0;
    }
    for (int p = 0; p < 4; ++p) {
        // Only what was read reaches the screen: a short file leaves the
        // rest of each plane as it was, never stale buffer bytes.
        const size_t got = std::fread(buffer, 1, plane_bytes, file);
        // The planes change before the trailer is checked, so a later return of 0 means that
        // picture_state was left alone, not the screen.
        std::memcpy(display_memory.planes[p], buffer, got);
    }
    std::free(buffer);

    uint8_t bytes[trailer_bytes] = {};
    const size_t got = std::fread(bytes, 1, trailer_bytes, file);
    std::fclose(file);

    // A file that ends after its planes gives got = 0 here. The tag is compared by length because
    // its 8 bytes in the file carry no terminator.
    if (got < static_cast<size_t>(trailer_bytes) ||
        std::memcmp(bytes + at_tag, picture_tag, picture_tag_length) != 0) {
        // The text is the program's own, "sold-style" included, and deliberate:
        // it stays exactly as it is; do not mend it.
        show_message(format_message("Picture %s is sold-style picture - run trovanik", name),
                     text_colour);
        beep();
        show_main_menu();
        return 0;
    }

    PictureTrailer trailer;
    trailer_from_bytes(bytes, &trailer);
    // At most 10 characters and a NUL arrive here, well within the 26 bytes of the record. The
    // picture's own name is not in the trailer: load_command has it typed straight into
    // picture_state.name.
    copy_name_field(picture_state.parent_name, trailer.parent_name);
    picture_state.x = trailer.x;
    picture_state.y = trailer.y;
    picture_state.xside = trailer.xside;
    picture_state.yside = trailer.yside;
    picture_state.elapsed_seconds = trailer.elapsed_seconds;
    picture_state.rows_left = trailer.rows_left;
    picture_state.count = trailer.count;
    picture_state.bands = trailer.bands;
    picture_state.julia = trailer.julia;
    picture_state.picture_is_julia = trailer.julia;
    // A file's seed replaces the current one only if its julia flag is set and seed_from_file
    // allows it; otherwise the seed in picture_state survives the load.
    if (trailer.julia != 0 && picture_state.seed_from_file != 0) {
        picture_state.seed_x = trailer.seed_x;
        picture_state.seed_y = trailer.seed_y;
    }
    return 1;
}

int16_t read_trailer(const char* name, PictureTrailer* trailer) {
    std::FILE* file = open_picture(name);
    if (file == nullptr) return 0;

    // Seeking past the end of a file normally succeeds, so a file that is too short is caught by
    // the byte count further down, not here.
    if (std::fseek(file, trailer_offset, SEEK_SET) != 0 || std::ftell(file) != trailer_offset) {
        std::fclose(file);
        char file_name[file_name_size];
        form_file_name(name, file_name);
        show_message(format_message("File %s is corrupted", file_name), text_colour);
        return 0;
    }
    uint8_t bytes[trailer_bytes] = {};
    const size_t got = std::fread(bytes, 1, trailer_bytes, file);
    std::fclose(file);
    // The caller's trailer is filled even when the check below fails, with zeros for bytes that
    // were not read, so its fields count only after a return of 1.
    trailer_from_bytes(bytes, trailer);

    if (got < static_cast<size_t>(trailer_bytes) ||
        std::memcmp(bytes + at_tag, picture_tag, picture_tag_length) != 0) {
        show_message(format_message("Picture %s is old-style picture - run trovanik", name),
                     text_colour);
        beep();
        return 0;
    }
    return 1;
}

void current_trailer(PictureTrailer* out) {
    // Starting from zeros gives the reserved bytes and the tail of the parent name a fixed value
    // in the file.
    PictureTrailer trailer = {};
    std::memcpy(trailer.tag, picture_tag, picture_tag_length);
    // The field keeps at most 9 characters and their NUL; the rest is zeros.
    size_t parent_length = 0;
    while (parent_length < 9 && picture_state.parent_name[parent_length] != '\0') ++parent_length;
    std::memcpy(trailer.parent_name, picture_state.parent_name, parent_length);
    trailer.x = picture_state.x;
    trailer.y = picture_state.y;
    trailer.xside = picture_state.xside;
    trailer.yside = picture_state.yside;
    trailer.elapsed_seconds = picture_state.elapsed_seconds;
    trailer.rows_left = picture_state.rows_left;
    trailer.count = picture_state.count;
    trailer.bands = picture_state.bands;
    trailer.julia = picture_state.julia;
    trailer.seed_x = picture_state.seed_x;
    trailer.seed_y = picture_state.seed_y;
    *out = trailer;
}

int16_t save_picture(const char* name) {
    if (!is_picture_name(name)) return 0;
    char file_name[file_name_size];
    form_file_name(name, file_name);

    // The whole file, 112128 bytes of planes and 80 of trailer, is built in memory first, so that
    // plat_save_file gets it in one call.
    uint8_t* data = static_cast<uint8_t*>(std::malloc(picture_file_bytes));
    if (data == nullptr) return 0;
    for (int p = 0; p < 4; ++p)
        std::memcpy(data + p * plane_bytes, display_memory.planes[p], plane_bytes);

    PictureTrailer trailer;
    current_trailer(&trailer);
    trailer_to_bytes(trailer, data + trailer_offset);

    const int saved = plat_save_file(file_name, data, picture_file_bytes);
    std::free(data);
    return saved ? 1 : 0;
}

// Compares the lower corner and the far edge on each axis, and shared edges count as inside. A
// file with x = -2 and xside = 3 ends at 1: a current region from 0.5 with side 0.5 also ends at 1
// and fits, while side 0.6 ends at 1.1 and gives 0. An unreadable file gives 0 as well, after its
// message.
int16_t picture_contains_region(const char* name) {
    PictureTrailer t;
    if (!read_trailer(name, &t)) return 0;
    const PictureState& s = picture_state;
    if (t.x > s.x) return 0;
    if (t.y > s.y) return 0;
    if (t.x + t.xside < s.x + s.xside) return 0;
    if (t.y + t.yside < s.y + s.yside) return 0;
    return 1;
}

// The same test for a point given by the caller instead of the current region; a point on an edge
// is inside.
int16_t picture_contains_point(double px, double py, const char* name) {
    PictureTrailer t;
    if (!read_trailer(name, &t)) return 0;
    if (t.x > px) return 0;
    if (t.y > py) return 0;
    if (t.x + t.xside < px) return 0;
    if (t.y + t.yside < py) return 0;
    return 1;
}
