// Picture files NAME.PIC: four plane blocks and the 80-byte trailer.
#pragma once
#include <cstdint>

constexpr int trailer_offset = 4 * 28032;  // 112128
constexpr int trailer_bytes = 80;
constexpr int picture_file_bytes = trailer_offset + trailer_bytes;

// The trailer as fields; the file layout is made and read field by field.
struct PictureTrailer {
    char tag[8];
    uint8_t reserved[2];
    char parent_name[10];
    double x, y, xside, yside;
    int32_t elapsed_seconds;
    int16_t rows_left;
    int16_t count;
    int16_t bands;
    int16_t julia;
    double seed_x, seed_y;
};

// Little-endian layout of the 80 bytes, whatever the host.
void trailer_to_bytes(const PictureTrailer& trailer, uint8_t bytes[trailer_bytes]);
void trailer_from_bytes(const uint8_t bytes[trailer_bytes], PictureTrailer* trailer);

// 1 when text is a picture name that may name a file: 1..9 characters of
// A-Z, a-z, 0-9 and underscore. Anything else never becomes a path.
int16_t is_picture_name(const char* text);

int16_t load_picture(const char* name);
int16_t read_trailer(const char* name, PictureTrailer* trailer);
int16_t save_picture(const char* name);
// The trailer save_picture writes for the current picture.
void current_trailer(PictureTrailer* trailer);
int16_t picture_contains_region(const char* name);
int16_t picture_contains_point(double px, double py, const char* name);
