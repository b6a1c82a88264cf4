// Build-time tool: rasterises the code page 437 ROM character sets from the
// PC pixel fonts and writes them as a C++ source.
//
//   make_rom_fonts CGA.ttf EGA8.ttf OUT.cpp
//
// The 8 x 8 set comes from the CGA font at 8 pixels, the 8 x 14 set from the
// EGA font at 16 pixels (its em box is taller than the 14-row cell it fills).
// Each glyph is put where the font's own metrics place it in the cell.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Code page 437 to Unicode; code 0 stays blank.
const uint16_t cp437_unicode[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct RomFont {
    const char* path;
    const char* array_name;
    int pixel_size;
    int cell_rows;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "make_rom_fonts: %s\n", message.c_str());
    std::exit(1);
}

// Rasterises the 256 glyphs into cells of 8 columns and font.cell_rows rows.
std::vector<uint8_t> rasterise(FT_Library library, const RomFont& font) {
    FT_Face face;
    if (FT_New_Face(library, font.path, 0, &face) != 0)
        fail(std::string("cannot open the font ") + font.path +
             " (Debian's fonts-pc package provides it)");
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.pixel_size)) != 0)
        fail(std::string("cannot set ") + std::to_string(font.pixel_size) + " pixels on " +
             font.path);
    int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    int descender = static_cast<int>(face->size->metrics.descender >> 6);
    std::printf("make_rom_fonts: %s at %d pixels: ascender %d, descender %d, cell %d rows\n",
                font.path, font.pixel_size, ascender, descender, font.cell_rows);

    std::vector<uint8_t> cells(256 * static_cast<size_t>(font.cell_rows), 0);
    int missing = 0;
    for (int code = 1; code < 256; ++code) {
        FT_UInt index = FT_Get_Char_Index(face, cp437_unicode[code]);
        if (index == 0) {
            ++missing;
            continue;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
            fail("cannot render glyph " + std::to_string(code) + " of " + font.path);
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.rows > 0)
            fail(std::string("not a one-bit bitmap: ") + font.path);
        uint8_t* cell = &cells[static_cast<size_t>(code) * static_cast<size_t>(font.cell_rows)];
        for (unsigned k = 0; k < bitmap.rows; ++k) {
            int row = ascender - slot->bitmap_top + static_cast<int>(k);
            if (row < 0 || row >= font.cell_rows) continue;
            const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(k) * bitmap.pitch;
            for (unsigned c = 0; c < bitmap.width; ++c) {
                int column = slot->bitmap_left + static_cast<int>(c);
                if (column < 0 || column >= 8) continue;
                if (source[c / 8] & (0x80 >> (c % 8)))
                    cell[row] |= static_cast<uint8_t>(0x80 >> column);
            }
        }
    }
    if (missing > 0)
        std::printf("make_rom_fonts: %s lacks %d of the code page's glyphs (left blank)\n",
                    font.path, missing);
    FT_Done_Face(face);
    return cells;
}

void write_array(std::FILE* out, const RomFont& font, const std::vector<uint8_t>& cells) {
    std::fprintf(out, "extern const uint8_t %s[256][%d];\n", font.array_name, font.cell_rows);
    std::fprintf(out, "const uint8_t %s[256][%d] = {\n", font.array_name, font.cell_rows);
    for (int code = 0; code < 256; ++code) {
        std::fprintf(out, "    {");
        for (int row = 0; row < font.cell_rows; ++row)
            std::fprintf(out, "%s0x%02X", row ? ", " : "",
                         cells[static_cast<size_t>(code * font.cell_rows + row)]);
        std::fprintf(out, "},  // %02X\n", code);
    }
    std::fprintf(out, "};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_rom_fonts CGA.ttf EGA8.ttf OUT.cpp\n");
        return 2;
    }
    const RomFont fonts_wanted[2] = {
        {argv[1], "rom_font_8x8", 8, 8},
        {argv[2], "rom_font_8x14", 16, 14},
    };
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) fail("cannot start FreeType");
    std::vector<uint8_t> fonts[2];
    for (int i = 0; i < 2; ++i) fonts[i] = rasterise(library, fonts_wanted[i]);
    FT_Done_FreeType(library);

    // Written beside the target and renamed, so a failed run leaves no half file.
    std::string temporary = std::string(argv[3]) + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) fail(std::string("cannot write ") + temporary);
    std::fprintf(out,
                 "// Generated by make_rom_fonts from the PC pixel fonts; do not edit.\n"
                 "#include <cstdint>\n\n");
    for (int i = 0; i < 2; ++i) write_array(out, fonts_wanted[i], fonts[i]);
    if (std::fclose(out) != 0) fail(std::string("cannot write ") + temporary);
    if (std::rename(temporary.c_str(), argv[3]) != 0) fail(std::string("cannot write ") + argv[3]);
    return 0;
}
