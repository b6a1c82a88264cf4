// The parts of one movie (vorkas-movie --part K/N) put together without
// encoding them again.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// What a part records about itself: what decides its frames, and which
// frames of the whole movie it holds.
struct PartInfo {
    std::string movie;     // the pictures' names, oldest to the picture
    std::string pictures;  // a digest of every picture's fields that decide the frames
    std::string options;   // the options that decide the frames, in words
    std::string version;   // the program's
    int64_t first = 0, frames = 0, total = 0;
};
std::map<std::string, std::string> part_tags(const PartInfo& info);

// The hex SHA-256 of text.
std::string digest_of(const std::string& text);

// Copies the packets of the parts, ordered by their first frames, into
// stream (whose final name path chooses the container). Each part must be a
// regular file, whole and undamaged (every packet is decoded), and of one
// movie with the others; together they cover all its frames once. False
// with a reason naming the part.
bool join_parts(const std::vector<std::string>& parts, std::FILE* stream, const std::string& path,
                std::string* error);
