// The few POSIX calls the tests and the benchmark make that mingw's C
// library lacks, in Windows' own terms; included ahead of every source of
// the Windows build's tests.
#pragma once
#ifdef _WIN32

#include <direct.h>
#include <io.h>

#include <cstdlib>
#include <string>

inline int setenv(const char* name, const char* value, int replace) {
    if (!replace && std::getenv(name) != nullptr) return 0;
    return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

inline char* mkdtemp(char* pattern) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = pattern;
        if (_mktemp_s(name.data(), name.size() + 1) != 0) return nullptr;
        if (_mkdir(name.c_str()) == 0) {
            name.copy(pattern, name.size());
            return pattern;
        }
    }
    return nullptr;
}

inline int mkdir(const char* path, int) { return _mkdir(path); }

#endif
