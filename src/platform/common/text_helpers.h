// Small text helpers of the host side: letter case of names and the parts of
// a path ("folder/stem.ext"). Only ASCII letters change case, whatever the
// locale, so a name reads the same on every machine.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

inline char upper_letter(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char lower_letter(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string upper_case(std::string text) {
    for (char& c : text) c = upper_letter(c);
    return text;
}

// Whether text ends with ending (written in lower case) in either case; text
// must be longer, so ".png" alone is no PNG's name.
inline bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
    if (text.size() <= ending.size()) return false;
    const std::string_view tail = text.substr(text.size() - ending.size());
    for (size_t i = 0; i < ending.size(); ++i)
        if (lower_letter(tail[i]) != ending[i]) return false;
    return true;
}

// Whether c parts a path: '/', and on Windows its own '\' as well (elsewhere
// a backslash is a letter of a name like any other).
inline bool is_path_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The last separator of path, or npos.
inline size_t last_separator(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i)
        if (is_path_separator(path[i - 1])) return i - 1;
    return std::string::npos;
}

// "a/b/c.pic" -> "c.pic"; a path without a slash is all file.
inline std::string file_part(const std::string& path) {
    const size_t slash = last_separator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a/b/c.pic" -> "a/b"; "/c.pic" -> "/"; a bare name lives in ".".
inline std::string folder_part(const std::string& path) {
    const size_t slash = last_separator(path);
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

// "a/b/c.pic" -> "a/b/", to put before another name; "" for a bare name.
inline std::string folder_prefix(const std::string& path) {
    const size_t slash = last_separator(path);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "a/b/c.pic" -> "c": the file part without its last extension. A dot that
// starts the file's name (".pic") starts no extension.
inline std::string stem_part(const std::string& path) {
    std::string stem = file_part(path);
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    return stem;
}

// path with its last extension replaced by ext (".png"), in the same folder.
inline std::string with_extension(const std::string& path, const std::string& ext) {
    return folder_prefix(path) + stem_part(path) + ext;
}
