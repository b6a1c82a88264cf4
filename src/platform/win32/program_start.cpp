// Compiled into every Windows program: the standard streams untranslated,
// so a program writes the same bytes as on every other system (no CR
// before each LF), before main runs.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

namespace {

struct BinaryStreams {
    BinaryStreams() {
        for (std::FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
    }
};

const BinaryStreams binary_streams;

}  // namespace
