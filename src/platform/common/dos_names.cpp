/*
 * Decides which names fit the DOS pattern of stem and extension, recognises device names, and
 * keeps the listing that a file search hands out. The listing is one shared object with a cursor:
 * names are inserted, rewind sets the cursor to the first, and each plat_find_next delivers one
 * until 0 marks the end.
 */
#include "platform/common/dos_names.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/common/text_helpers.h"
#include "platform/platform.h"

namespace {

// Lower case is refused, so callers raise the letter first. The NUL test is needed because strchr
// also finds the terminator.
bool dos_name_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

}  // namespace

bool same_ignoring_case(const char* a, const std::string& b) {
    size_t i = 0;
    for (; a[i] && i < b.size(); ++i)
        if (upper_letter(a[i]) != upper_letter(b[i])) return false;
    return a[i] == '\0' && i == b.size();
}

// Needs exactly one dot and a stem of 1 to 8 characters: "abc.pic" with ext "PIC" gives "ABC.PIC".
// On false, out is untouched.
bool dos_name_of(const char* name, const std::string& ext, std::string* out) {
    const char* dot = std::strchr(name, '.');
    if (!dot || std::strchr(dot + 1, '.')) return false;
    const size_t stem = static_cast<size_t>(dot - name);
    if (stem < 1 || stem > 8) return false;
    if (!same_ignoring_case(dot + 1, ext)) return false;
    std::string upper_name;
    for (const char* p = name; *p; ++p) {
        char c = upper_letter(*p);
        if (c != '.' && !dos_name_char(c)) return false;
        upper_name += c;
    }
    *out = upper_name;
    return true;
}

bool is_file_base(const std::string& base) {
    return !base.empty() && base != "." && base != ".." && !is_device_name(base);
}

bool is_device_name(const std::string& base) {
    // Only the part before the first dot counts, so "con.txt" is a device too.
    const std::string stem = base.substr(0, base.find('.'));
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (same_ignoring_case(stem.c_str(), device)) return true;
    // COM1 to COM9 and LPT1 to LPT9 match; COM0 and COM10 do not.
    if (stem.size() != 4 || stem[3] < '1' || stem[3] > '9') return false;
    const std::string port = stem.substr(0, 3);
    return same_ignoring_case(port.c_str(), "COM") || same_ignoring_case(port.c_str(), "LPT");
}

bool path_names_device(const char* path) {
    const std::string whole = path;
    const size_t separator = whole.find_last_of("/\\");
    return is_device_name(separator == std::string::npos ? whole : whole.substr(separator + 1));
}

bool find_pattern_extension(const char* pattern, std::string* ext) {
    if (!pattern || std::strncmp(pattern, "*.", 2) != 0) return false;
    *ext = pattern + 2;
    return !ext->empty() && ext->size() <= 3 && ext->find_first_of("*?./\\") == std::string::npos;
}

void FoundNames::clear() {
    names_.clear();
    // With the cursor at the end, deliver returns 0 until rewind is called.
    next_ = names_.end();
}

void FoundNames::insert(const std::string& dos) {
    names_.insert(dos);
    if (names_.size() > max_names) names_.erase(std::prev(names_.end()));
}

void FoundNames::rewind() { next_ = names_.begin(); }

int FoundNames::deliver(char name[13]) {
    if (next_ == names_.end()) return 0;
    // Eight characters, a dot, three more and the NUL make 13.
    std::snprintf(name, 13, "%s", next_->c_str());
    ++next_;
    return 1;
}

FoundNames& find_listing() {
    static FoundNames listing;
    return listing;
}

int plat_find_next(char name[13]) {
    if (!name) return 0;
    return find_listing().deliver(name);
}
