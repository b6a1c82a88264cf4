// A picture file read from any path, for the companion commands: its
// trailer, its screen image as colour numbers, and what the trailer says in
// words.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture_file.h"

struct PictureImage {
    std::string name;  // the file's name without ".PIC", upper case
    PictureTrailer trailer;
    std::vector<uint8_t> colour;  // 640 x 350 colour numbers 0..15, rows from the top
};

// Reads path; false with a reason when the file cannot be read, is too short
// to hold planes and trailer, or does not carry the picture tag. A
// missing file is also looked up with ".PIC" added, in any letter case.
bool read_picture_image(const std::string& path, PictureImage* picture, std::string* error);

// Only the trailer (the planes are not decoded); same checks.
bool read_picture_trailer(const std::string& path, PictureTrailer* trailer, std::string* error);

// Why output may not be written by a command reading inputs: it is one of
// them (compared as files, by device and inode, whatever the spelling or
// the hard link), or it is a picture file, which no other output replaces,
// --force or not. "" when it may. what names the output in the message.
std::string refused_output(const std::string& output, const std::vector<std::string>& inputs,
                           const std::string& what);

// 0xRRGGBB of colour number c under the program's own palette.
uint32_t palette_rgb(uint8_t colour);

// The picture name of a file name ("DEEP.PIC" -> "DEEP"), or "" when the
// file name is not NAME.PIC with a picture name (any letter case).
std::string picture_name_of_file(const std::string& file_name);

// The trailer's parent name as text (up to the first NUL, at most 10 bytes).
std::string trailer_parent(const PictureTrailer& trailer);
// The shortest decimal that reads back as the same double (2.4, not
// 2.3999999999999999; 0.0003, not 0.00029999999999999997), for people to
// read and for the text entries of the PNGs: positional from 1e-20 to 1e21,
// the exponent form ("1e-300") only beyond.
std::string shortest_decimal(double value);
// "plain" or "banded"; "parameter plane" or "Julia".
const char* colouring_word(const PictureTrailer& trailer);
const char* kind_word(const PictureTrailer& trailer);
bool trailer_finished(const PictureTrailer& trailer);
// "h:mm:ss" of a count of seconds (negative counts as 0).
std::string duration_text(int32_t seconds);
