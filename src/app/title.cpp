// The title screen: a banner composed off screen in colour text memory
// layout, brought onto the real page cell by cell in a random order.
#include "app/title.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "screen/keyboard.h"
#include "screen/video_bios.h"

// Long rows are split over several literals.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
const char* const title_rows[24] = {
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
    "\xBA                                                                              \xBA",
    "\xBA                  "
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB                  "
    "\xBA",
    "\xBA                  \xBA              V O R K A S               \xBA                  \xBA",
    "\xBA                  \xBA                                        \xBA                  \xBA",
    "\xBA                  \xBA                                        \xBA                  \xBA",
    "\xBA                  \xBA                                        \xBA                  \xBA",
    "\xBA                  \xBA                                        \xBA                  \xBA",
    "\xBA                  "
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC                  "
    "\xBA",
    "\xBA                                                                              \xBA",
    "\xBA            An explorer of the Mandelbrot set and of its Julia sets           \xBA",
    "\xBA                                                                              \xBA",
    "\xBA         Arrow keys move the cursor (with Shift one pixel at a time).         \xBA",
    "\xBA      M marks a corner; move to the opposite corner and press G to zoom.      \xBA",
    "\xBA                                                                              \xBA",
    "\xBA      C types a region, L loads a picture, F finds it in another picture,     \xBA",
    "\xBA           A lists its ancestors, S shows or chooses the Julia seed,          \xBA",
    "\xBA        J and B switch the kind of set and the colour bands, P prints.        \xBA",
    "\xBA                                                                              \xBA",
    "\xBA              Q quits.  Ctrl-Break ends the program at any time.              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                               ( hit any key )                                \xBA",
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
};
// NOLINTEND(bugprone-suspicious-missing-comma)

const char title_version_line[] = "Version 3.0";
const char title_date_line[] = "June 1, 2025";

namespace {

// In bytes. The last one put_text can write is (24 * 80 + 79) * 2 + 1 = 3999, and
// copy_page_to_screen reads text_page_bytes, so the request must not fall below either.
constexpr int title_page_request = 4005;
constexpr int dissolve_passes = 8000;

// Where put_text writes. It is only borrowed: show_title allocates and frees the page. Null means
// that no page is selected.
uint8_t* selected_page = nullptr;
int write_position = 0;  // cell address within the selected page

}  // namespace

void select_text_page(uint8_t* page) { selected_page = page; }

// Writes text into the selected page, not onto the screen. Without a selected page it ends the
// program with status 1.
void put_text(int16_t row, int16_t column, int16_t foreground, int16_t background,
              const char* text) {
    if (selected_page == nullptr) {
        static const char no_buffer[] = "no buffer active\n";
        plat_write_stdout(no_buffer, sizeof no_buffer - 1);
        plat_exit(1);
    }
    // Background in the high four bits, foreground in the low four: foreground 15 on background 1
    // gives 0x1F.
    uint8_t attribute = static_cast<uint8_t>(((background & 0x0F) << 4) | (foreground & 0x0F));
    // The column advances in the loop header, so it also moves on past cells that are cut off, and
    // a text starting left of the page still shows its later characters.
    for (const char* p = text; *p != '\0'; ++p, ++column) {
        write_position = (row * 80 + column) * 2;
        // A text that does not fit is cut off rather than written past the page.
        if (row < 0 || row >= 25 || column < 0 || column >= 80) continue;
        // Each cell is two bytes, the character first and its attribute after it. Row 5, column 34
        // is at (5 * 80 + 34) * 2 = 868.
        selected_page[write_position] = static_cast<uint8_t>(*p);
        selected_page[write_position + 1] = attribute;
    }
}

void copy_page_to_screen(const uint8_t* page) {
    std::memcpy(display_memory.text, page, text_page_bytes);
}

// Copies randomly drawn cells from the page to the screen, then the whole page. Cells may be drawn
// more than once, which does no harm as the page does not change meanwhile.
void dissolve(const uint8_t* page) {
    for (int i = 0; i < dissolve_passes; ++i) {
        // The mask keeps r within 0 to 32767 whatever the library's RAND_MAX.
        int r = std::rand() & 0x7FFF;
        int row = r % 24;
        // Row and column come from one number; 24 and 79 share no factor, so every pairing of the
        // remainders can occur. Adding i % 2 lets odd passes reach column 79. For r = 1000 the row
        // is 16 and the column 52 on an even pass, 53 on an odd one.
        int column = r % 79 + i % 2;
        int offset = (row * 80 + column) * 2;
        display_memory.text[offset] = page[offset];
        display_memory.text[offset + 1] = page[offset + 1];
        // Keeps the dissolve visible on a fast machine: about a second in all.
        plat_pace(i, dissolve_passes);
    }
    // Brings over the cells the draws missed, and row 24, which r % 24 never gives.
    copy_page_to_screen(page);
}

void show_title() {
    // The process starts in the colour text mode.
    bios_set_mode(3);
    // Bit 5 of the start line turns the text cursor off while the title is up.
    bios_set_cursor_shape(0x20, 0x00);

    // Zeroed, so row 24, which no title row fills, holds defined bytes when copied. If the
    // allocation fails, put_text finds no page and ends the program.
    uint8_t* page = static_cast<uint8_t*>(std::calloc(title_page_request, 1));

    uint8_t* previous = selected_page;
    select_text_page(page);
    // The frame and the help text go in first; the version and date lines then overwrite blanks
    // inside the inner box.
    for (int16_t row = 0; row < 24; ++row) put_text(row, 0, 2, 1, title_rows[row]);
    select_text_page(previous);

    select_text_page(page);
    // Centred by taking half the length from column 39: 11 characters start at 39 - 5 = 34.
    put_text(5, static_cast<int16_t>(39 - std::strlen(title_version_line) / 2), 15, 1,
             title_version_line);
    put_text(7, static_cast<int16_t>(39 - std::strlen(title_date_line) / 2), 15, 1,
             title_date_line);

    dissolve(page);
    copy_page_to_screen(page);

    uint16_t ascii, scan;
    // Waits for the key; what it was is ignored. The key is used up here, so a script's first key
    // goes to the title and not to the command loop.
    read_key(&ascii, &scan);

    // Deselected before the page is freed, so a later put_text stops with its message instead of
    // writing to freed memory.
    select_text_page(nullptr);
    std::free(page);

    // Gives the cursor a visible shape again, then clears all 25 rows and puts the cursor in the
    // top left corner.
    bios_set_cursor_shape(0x02, 0x05);
    bios_blank_window(0x07, 0, 0, 24, 79);
    bios_set_cursor(0, 0, 0);
}
