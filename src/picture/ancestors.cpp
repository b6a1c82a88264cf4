#include "picture/ancestors.h"

#include <cstdlib>
#include <cstring>

#include "picture/catalogue.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "platform/platform.h"
#include "screen/cursor.h"
#include "screen/text.h"

namespace {

int16_t already_listed(char** list, int16_t count, const char* name) {
    for (int16_t i = 0; i < count; ++i)
        if (std::strcmp(list[i], name) == 0) return 1;
    return 0;
}

}  // namespace

void ancestors_command() {
    char** list = static_cast<char**>(std::malloc(catalogue_size * sizeof(char*)));
    if (list == nullptr) plat_exit(1);

    char current[sizeof picture_state.parent_name];
    std::memcpy(current, picture_state.parent_name, sizeof current);
    current[sizeof current - 1] = '\0';
    int16_t count = 0;

    // Besides the chain's own ends, a full list and a name met again (a
    // cycle of pictures saved under an ancestor's name) end the walk.
    while (current[0] != '\0' && count < catalogue_size && !already_listed(list, count, current)) {
        const size_t length = std::strlen(current);
        char* copy = static_cast<char*>(std::malloc(length + 1));
        if (copy == nullptr) break;
        std::memcpy(copy, current, length + 1);
        list[count++] = copy;

        // A name that is no picture name fails here like an unreadable file.
        PictureTrailer trailer;
        if (!read_trailer(copy, &trailer)) break;
        size_t parent_length = 0;
        while (parent_length < sizeof trailer.parent_name &&
               trailer.parent_name[parent_length] != '\0')
            ++parent_length;
        std::memcpy(current, trailer.parent_name, parent_length);
        current[parent_length] = '\0';
        if (std::strcmp(current, copy) == 0) break;
    }

    if (count >= 1) {
        // The grid blanks the picture area and the cursor figure with it.
        cursor_toggle();
        show_name_grid(list, count);
        cursor_toggle();
        show_message(format_message("Ancestors of %s.", picture_state.name), text_colour);
    } else {
        show_message(format_message("No data on parents of %s", picture_state.name), text_colour);
    }

    for (int16_t i = 0; i < count; ++i) std::free(list[i]);
    std::free(list);
}
