/*
 * Replays a stream of printer codes and collects the dots it strikes into pages. One loop takes a
 * code at a time: returns, line feeds and spacing codes steer the head position, and bit images
 * strike dots into a sheet that grows as needed. A form feed or the end of the stream turns the
 * sheet into a rectangular page and starts afresh at the top left. An unknown byte or a truncated
 * code stops the decoding with an error that gives its offset.
 */
#include "companions/escp_decode.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint8_t esc = 0x1B;
// Line feeds are counted in 1/216 inch; a pin row is 3 of them.
constexpr int units_per_dot_row = 216 / dots_per_inch_down;
constexpr int default_line_spacing = 36;  // 1/6 inch after ESC @

// Rows differ in length while the sheet grows, but width is never less than the longest row, which
// page_of relies on when it copies them.
struct Sheet {
    std::vector<std::vector<uint8_t>> rows;  // grown as dots land
    int width = 0;
    bool printed = false;

    void set(int x, int y) {
        if (y >= static_cast<int>(rows.size())) rows.resize(static_cast<size_t>(y) + 1);
        std::vector<uint8_t>& row = rows[static_cast<size_t>(y)];
        if (x >= static_cast<int>(row.size())) row.resize(static_cast<size_t>(x) + 1, 0);
        row[static_cast<size_t>(x)] = 1;
        width = std::max(width, x + 1);
    }
};

PrintedPage page_of(const Sheet& sheet) {
    PrintedPage page;
    page.width = sheet.width;
    page.height = static_cast<int>(sheet.rows.size());
    page.dots.assign(static_cast<size_t>(page.width) * static_cast<size_t>(page.height), 0);
    for (int y = 0; y < page.height; ++y) {
        const std::vector<uint8_t>& row = sheet.rows[static_cast<size_t>(y)];
        std::copy(row.begin(), row.end(), page.dots.begin() + static_cast<long>(y) * page.width);
    }
    return page;
}

std::string at(size_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, " at byte %zu", offset);
    return text;
}

}  // namespace

// Sheets ended before an error stay in pages, while the one in progress is dropped.
bool decode_escp(const uint8_t* bytes, size_t size, std::vector<PrintedPage>* pages,
                 std::string* error) {
    pages->clear();
    Sheet sheet;
    int line_spacing = default_line_spacing;
    long column = 0;    // dots from the left edge
    long line_top = 0;  // 1/216 inch from the top of the sheet

    auto end_sheet = [&]() {
        // A sheet with bit images but no dots (an all-white screen) is still
        // a printed sheet: its extent is what the head travelled.
        if (sheet.printed) pages->push_back(page_of(sheet));
        sheet = Sheet();
        column = 0;
        line_top = 0;
    };

    size_t i = 0;
    while (i < size) {
        const uint8_t b = bytes[i];
        if (b == 0x0D) {
            column = 0;
            ++i;
        } else if (b == 0x0A) {
            // The column stays as it is; only a carriage return or the end of a sheet brings it
            // back to 0.
            line_top += line_spacing;
            ++i;
        } else if (b == 0x0C) {
            end_sheet();
            ++i;
        } else if (b == esc) {
            if (i + 1 >= size) {
                *error = "the stream ends inside an ESC code" + at(i);
                return false;
            }
            const uint8_t code = bytes[i + 1];
            if (code == '@') {
                // Only the spacing is reset; the head position and the dots so far stay.
                line_spacing = default_line_spacing;
                i += 2;
            } else if (code == '3') {
                if (i + 2 >= size) {
                    *error = "the stream ends inside ESC 3" + at(i);
                    return false;
                }
                line_spacing = bytes[i + 2];
                i += 3;
            } else if (code == 'K') {
                if (i + 3 >= size) {
                    *error = "the stream ends inside ESC K" + at(i);
                    return false;
                }
                // The count comes low byte first: 40 01 gives 64 + 256 = 320 columns.
                const size_t count = bytes[i + 2] | static_cast<size_t>(bytes[i + 3]) << 8;
                // The check above makes i + 4 at most size, so this subtraction cannot wrap.
                if (size - (i + 4) < count) {
                    *error = "the stream ends inside a bit image of " + std::to_string(count) +
                             " bytes" + at(i);
                    return false;
                }
                // Rounding down here and not in line_top keeps errors from adding up: at a spacing
                // of 25 the bands start at rows 0, 8, 16 and 25.
                const int top = static_cast<int>(line_top / units_per_dot_row);
                const uint8_t* data = bytes + i + 4;
                // column carries on into the next image, so several can make up one line. The top
                // bit is the top pin: 81 in a band starting at row 8 marks rows 8 and 15.
                for (size_t k = 0; k < count; ++k, ++column) {
                    for (int pin = 0; pin < 8; ++pin)
                        if (data[k] & (0x80 >> pin)) sheet.set(static_cast<int>(column), top + pin);
                }
                sheet.printed = true;
                // The head travelled over blank columns and pins too.
                if (count > 0) {
                    sheet.width = std::max(sheet.width, static_cast<int>(column));
                    if (static_cast<int>(sheet.rows.size()) < top + 8)
                        sheet.rows.resize(static_cast<size_t>(top) + 8);
                }
                i += 4 + count;
            } else {
                char text[64];
                std::snprintf(text, sizeof text, "unsupported code ESC %02X", code);
                *error = text + at(i);
                return false;
            }
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "unsupported byte %02X", b);
            *error = text + at(i);
            return false;
        }
    }
    // A last sheet without a form feed still counts; right after a form feed the sheet is
    // unprinted and adds nothing.
    end_sheet();
    return true;
}
