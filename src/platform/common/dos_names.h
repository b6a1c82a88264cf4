// The rules of DOS file names that every host's files follow: letter case
// never matters, the listing of a find first is of 8.3 names in upper case,
// and the names DOS and Windows keep for devices are no files.
#pragma once

#include <cstddef>
#include <set>
#include <string>

bool same_ignoring_case(const char* a, const std::string& b);

// NAME.EXT in upper case when name fits DOS 8.3 and has the extension ext.
bool dos_name_of(const char* name, const std::string& ext, std::string* out);

// CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9, with any extension or none,
// in any letter case: on Windows such a name opens a device wherever it
// stands, so no host takes it for a file. A folder of pictures then means
// the same on every system.
bool is_device_name(const std::string& base);
// A last part of a path that can name a file of ours: not empty, not . or ..,
// not a device.
bool is_file_base(const std::string& base);
// The same for the last part of a path (after its last / or \).
bool path_names_device(const char* path);

// The extension of a find first's pattern "*.EXT" (at most 3 characters,
// no wildcard); false for any other pattern.
bool find_pattern_extension(const char* pattern, std::string* ext);

// The listing of the last find first, which find next walks: the first
// names in byte order, a bounded number of them, so that a folder of many
// thousands of pictures costs no unbounded memory.
class FoundNames {
public:
    void clear();
    // Offers one name of the folder (as the host spells it); regular says
    // whether it is a regular file, asked only for a name that would count.
    template <typename IsRegular>
    void offer(const char* name, const std::string& ext, IsRegular regular) {
        std::string dos;
        if (!dos_name_of(name, ext, &dos) || is_device_name(dos)) return;
        if (names_.size() >= max_names && dos >= *names_.rbegin()) return;
        if (!regular()) return;
        insert(dos);
    }
    // The listing is complete: find next starts from its first name.
    void rewind();
    // The next name into name[13]: 1, or 0 when there is none left.
    int deliver(char name[13]);

private:
    static constexpr size_t max_names = 4096;
    void insert(const std::string& dos);
    std::set<std::string> names_;
    std::set<std::string>::const_iterator next_ = names_.end();
};

// The listing every host's find first makes; platform.h's find next (here,
// the same for all) walks it.
FoundNames& find_listing();
