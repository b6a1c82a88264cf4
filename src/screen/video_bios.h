// The BIOS video services the system uses, over the display memory: mode
// sets, palette registers, the text services of graphics and text mode, and
// the pixel read.
#pragma once
#include <cstdint>

void bios_set_mode(uint8_t mode);                                 // INT 10h AH = 00h
void bios_load_font_8x8();                                        // AX = 1123h, BL = 03h: 43 rows
void bios_set_palette_register(uint8_t reg, uint8_t value);       // AX = 1000h
void bios_set_cursor_shape(uint8_t start, uint8_t end);           // AH = 01h
void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column);  // AH = 02h
// AH = 06h/07h with AL = 0: blank rows top..bottom, columns left..right.
void bios_blank_window(uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
// AH = 09h: count copies of the character from the cursor; the cursor stays.
void bios_write_char(uint8_t character, uint8_t page, uint8_t attribute, uint16_t count);
// AX = 1301h: the string at (row, column), one attribute; cursor after it.
void bios_write_string(uint8_t page, uint8_t attribute, uint8_t row, uint8_t column,
                       const char* text, uint16_t length);
uint8_t bios_read_pixel(uint8_t page, int16_t x, int16_t y);  // AH = 0Dh
