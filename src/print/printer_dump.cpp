// The printer dump: the screen a quarter turn round, eight columns a printed
// line, as an Epson 8-pin bit image; colours become white, black or a
// checkerboard.
#include "print/printer_dump.h"

#include "platform/platform.h"
#include "screen/ega.h"
#include "screen/keyboard.h"
#include "screen/text.h"

const int16_t dither_matrix[4] = {0, 2, 3, 1};

namespace {

constexpr uint8_t status_time_out = 0x01;
constexpr uint8_t status_io_error = 0x08;
// A printer that keeps timing out this often is taken as one that will not
// accept the byte at all.
constexpr int time_out_retries = 1000;

}  // namespace

int16_t print_byte(uint8_t byte) {
    for (int attempt = 0; attempt < time_out_retries; ++attempt) {
        uint8_t status = plat_printer_byte(byte);
        if (status == status_time_out) continue;
        return (status & status_io_error) != 0 ? 0 : 1;
    }
    return 0;
}

int16_t dither_dot(int16_t x, int16_t y, uint8_t colour) {
    if ((colour & 1) != 0) return 1;
    return dither_matrix[2 * (x & 1) + (y & 1)] <= 1 ? 1 : 0;
}

namespace {

int16_t send(const uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        if (print_byte(bytes[i]) == 0) return 0;
    return 1;
}

int16_t send_dump() {
    static const uint8_t line_spacing[] = {0x1B, 0x33, 0x18};
    static const uint8_t bit_image[] = {0x1B, 0x4B, 0x5E, 0x01};
    static const uint8_t line_end[] = {0x0D, 0x0A};
    static const uint8_t page_end[] = {0x0C, 0x0C, 0x1B, 0x40};

    if (send(line_spacing, 3) == 0) return 0;
    for (int16_t x0 = 0; x0 < screen_width_px; x0 = static_cast<int16_t>(x0 + 8)) {
        if (send(bit_image, 4) == 0) return 0;
        for (int16_t y = 349; y >= 0; --y) {
            uint8_t byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                int16_t x = static_cast<int16_t>(x0 + bit);
                uint8_t colour = read_pixel(x, y);
                if (colour != 0 && dither_dot(x, y, colour) == 1)
                    byte = static_cast<uint8_t>(byte | (0x80 >> bit));
            }
            if (print_byte(byte) == 0) return 0;
        }
        if (send(line_end, 2) == 0) return 0;
    }
    return send(page_end, 4);
}

}  // namespace

void print_screen() {
    // One job: a dump that stops half-way leaves the printer file as it was,
    // so the next one does not follow a broken one.
    plat_printer_begin();
    const int16_t sent = send_dump();
    if (plat_printer_end(sent) == 0) {
        show_message("Printer file could not be written.", text_colour);
        beep();
    }
}
