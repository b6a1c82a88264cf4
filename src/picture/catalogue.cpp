#include "picture/catalogue.h"

#include <cstdlib>
#include <cstring>

#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "platform/platform.h"
#include "screen/ega.h"
#include "screen/keyboard.h"
#include "screen/text.h"

int compare_names(const void* a, const void* b) {
    // strcmp compares as unsigned bytes, and the shorter of a prefix pair
    // meets its NUL first.
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

int16_t list_pictures(const char* pattern, char** names) {
    char found[13] = {};
    int16_t count = 0;
    int more = plat_find_first(pattern, found);
    // A full array ends the search: the names past it are never stored.
    while (more && count < catalogue_size) {
        found[12] = '\0';
        const size_t length = std::strlen(found);
        char* copy = static_cast<char*>(std::malloc(length + 1));
        // A name whose copy cannot be made is left out of the listing.
        if (copy != nullptr) {
            std::memcpy(copy, found, length + 1);
            names[count++] = copy;
        }
        if (count < catalogue_size) more = plat_find_next(found);
    }
    std::qsort(names, static_cast<size_t>(count), sizeof names[0], compare_names);
    return count;
}

void show_name_grid(char** names, int16_t n) {
    clear_picture_area();
    draw_picture_frame(2);
    if (n <= 0) return;
    int16_t row = 8;
    int16_t column = 13;
    const int16_t step = n < 78 ? 2 : 1;
    for (int16_t i = 0; i < n; ++i) {
        draw_text(row, column, 2, 0, names[i]);
        row += step;
        if (row > 35) {
            row = 8;
            column += 10;
        }
    }
}

void show_catalogue() {
    char** names = static_cast<char**>(std::malloc(catalogue_size * sizeof(char*)));
    if (names == nullptr) plat_exit(1);
    const int16_t n = list_pictures("*.PIC", names);
    for (int16_t i = 0; i < n; ++i) {
        char* dot = std::strchr(names[i], '.');
        if (dot != nullptr) *dot = '\0';
    }
    show_name_grid(names, n);
    for (int16_t i = 0; i < n; ++i) std::free(names[i]);
    std::free(names);
}

int16_t load_command() {
    show_catalogue();
    if (!prompt_line(picture_state.name, 9, "Load file: ", 0)) {
        clear_message();
        return 0;
    }
    return load_picture(picture_state.name);
}
