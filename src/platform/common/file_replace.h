// A file of the exact name given replaced as a whole: written beside it and
// renamed over it, so that a failed write leaves what was there. Something
// other than a regular file there (a folder, a link, a device) is left alone
// and the call fails. 1 when every byte is on disk under the name.
#pragma once

#include <cstddef>
#include <cstdint>

int replace_file(const char* path, const uint8_t* data, size_t size);
