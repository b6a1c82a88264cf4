// vorkas-png: the picture's pixels in palette colours in three layouts, and
// the trailer in text entries that read back exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "companions/companion_test_support.h"
#include "platform/common/screen_image.h"
#include "screen/ega_palette.h"
#include "support/script_run.h"

namespace {

// Writes pictures with known pixels and trailers, runs vorkas-png on them and decodes the PNG to
// compare it with what went in. The raw layout is checked against this pattern passed through
// colour_rgb, and the other two layouts are then checked against the raw one. Trailer fields are
// checked through the PNG's text entries, by string or by reading the number back. Runs that must
// succeed go through run_ok; the damaged files and wrong arguments call run_program directly and
// expect no output file.
uint8_t pattern(int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3 + x * y) % 16); }

// Finds the palette entry of register c and converts its value. A missing register fails the test
// without ending it: the function returns a value, which rules out the ASSERT macros, so it
// reports and goes on with 0.
uint32_t colour_rgb(uint8_t c) {
    for (const PaletteEntry& e : default_palette)
        if (e.register_number == c) return ega_rgb(e.value);
    // The cast makes the message show a number; a uint8_t would print as a character.
    ADD_FAILURE() << "no register " << int(c);
    return 0;
}

class PngCommand : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("vorkas_png"); }
    void TearDown() override {
        if (!HasFailure()) remove_tree(folder);
    }
    // png_name is given apart from args because the command can derive the output's name itself,
    // as PAT.png from PAT.PIC. Failures here do not stop the caller, so callers assert the size
    // before they read pixels.
    DecodedPng run_ok(const std::vector<std::string>& args, const std::string& png_name) {
        RunResult r = run_program(VORKAS_PNG, args, folder);
        EXPECT_EQ(r.status, 0) << r.err;
        DecodedPng png;
        EXPECT_TRUE(read_png(folder + "/" + png_name, &png)) << png_name;
        return png;
    }
    std::string folder;
};

TEST_F(PngCommand, LayoutsShowThePaletteColoursOfThePlanes) {
    write_picture_file(folder + "/PAT.PIC", make_trailer(-2, -1.25, 3, 2.5, 50), pattern);

    const DecodedPng raw = run_ok({"--raw", "PAT.PIC", "raw.png"}, "raw.png");
    ASSERT_EQ(raw.width, 640);
    ASSERT_EQ(raw.height, 350);
    // The monitor's pixel, 350/480 as wide as tall, as pHYs without a unit.
    EXPECT_EQ(raw.phys_unit, 0);
    // pHYs counts pixels per unit, so the larger number across means narrower pixels: 640 / 480
    // wide against 350 / 350 high gives 4:3.
    EXPECT_EQ(raw.ppm_x, 480u);
    EXPECT_EQ(raw.ppm_y, 350u);
    // Mismatches are counted and reported once, since a wrong layout could otherwise print up to
    // 640 * 350 = 224000 failures.
    int wrong = 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) wrong += raw.at(x, y) != colour_rgb(pattern(x, y));
    EXPECT_EQ(wrong, 0);

    const DecodedPng area = run_ok({"--area", "PAT.PIC", "area.png"}, "area.png");
    ASSERT_EQ(area.width, 541);
    ASSERT_EQ(area.height, 281);
    wrong = 0;
    // The area starts at column 50 and row 35 of the screen, so it covers columns 50 to 590 and
    // rows 35 to 315.
    for (int y = 0; y < 281; ++y)
        for (int x = 0; x < 541; ++x) wrong += area.at(x, y) != raw.at(50 + x, 35 + y);
    EXPECT_EQ(wrong, 0);

    // 4:3: every row is some screen row, in order, each screen row shown
    // once or twice, the first and the last at the edges.
    const DecodedPng tall = run_ok({"PAT.PIC"}, "PAT.png");
    ASSERT_EQ(tall.width, 640);
    ASSERT_EQ(tall.height, 480);
    std::vector<int> shown(350, 0);
    int previous = 0;
    for (int r = 0; r < 480; ++r) {
        int source = -1;
        // The pattern repeats every 16 rows, so a search from the top could match the wrong one.
        // Starting at the previous match finds the nearest and also enforces the order: a row that
        // goes backwards is not found there, unless it looks the same as a later one.
        for (int y = previous; y < 350 && source < 0; ++y) {
            bool same = true;
            for (int x = 0; x < 640 && same; ++x) same = tall.at(x, r) == raw.at(x, y);
            if (same) source = y;
        }
        ASSERT_GE(source, 0) << "row " << r;
        ++shown[static_cast<size_t>(source)];
        // Not source + 1, because the same screen row may come twice in a row.
        previous = source;
    }
    // With 480 rows made from 350, this means 130 rows shown twice and 220 once. As the order
    // never goes back, showing rows 0 and 349 at all puts them at the two edges.
    for (size_t y = 0; y < 350; ++y) EXPECT_TRUE(shown[y] == 1 || shown[y] == 2) << y;
}

TEST_F(PngCommand, TextEntriesCarryTheTrailerExactly) {
    struct Case {
        const char* name;
        PictureTrailer trailer;
        // Compared as exact strings; the region's numbers are instead read back and compared as
        // values.
        std::map<std::string, std::string> expected;  // besides the region
        std::vector<std::string> absent;
    };
    PictureTrailer julia = make_trailer(0.1, -1.0 / 3, 1e-13, 7.000000000000001e-14, 1234, "deep");
    julia.julia = 1;
    julia.bands = 1;
    julia.seed_x = -0.7454294;
    // In doubles this sum is 0.30000000000000004 and not 0.3, so an entry written with 16 digits
    // would read back as another number.
    julia.seed_y = 0.1 + 0.2;
    // This gives the stopped_at_screen_row expected below: the area's last screen row is 35 + 280
    // = 315, and 315 - 100 = 215.
    julia.rows_left = 100;
    julia.elapsed_seconds = 3725;
    PictureTrailer plain = make_trailer(-2.25, -1.25, 3, 2.5, 64);
    plain.seed_x = 5;  // not a Julia picture: the seed is not shown
    const std::vector<Case> cases = {
        {"JUL",
         julia,
         {{"vorkas.count", "1234"},
          {"vorkas.colouring", "banded"},
          {"vorkas.kind", "Julia"},
          {"vorkas.parent", "deep"},
          {"vorkas.elapsed_seconds", "3725"},
          {"vorkas.finished", "no"},
          {"vorkas.rows_left", "100"},
          {"vorkas.stopped_at_screen_row", "215"},
          {"vorkas.name", "JUL"}},
         {}},
        {"ROOT",
         plain,
         {{"vorkas.count", "64"},
          {"vorkas.colouring", "plain"},
          {"vorkas.kind", "parameter plane"},
          {"vorkas.parent", ""},
          {"vorkas.finished", "yes"},
          {"vorkas.rows_left", "-1"}},
         {"vorkas.seed_x", "vorkas.seed_y", "vorkas.stopped_at_screen_row"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_picture_file(folder + "/" + c.name + ".PIC", c.trailer, pattern);
        const std::string out = std::string(c.name) + ".png";
        const DecodedPng png = run_ok({std::string(c.name) + ".PIC"}, out);
        const PictureTrailer& t = c.trailer;
        // Compared with no tolerance: the entry's decimal must read back as the very same double.
        const std::pair<const char*, double> exact[] = {{"vorkas.x", t.x},
                                                        {"vorkas.y", t.y},
                                                        {"vorkas.xside", t.xside},
                                                        {"vorkas.yside", t.yside}};
        for (auto [key, value] : exact) {
            // at() throws on a missing key, so the assertion comes first and names the key.
            ASSERT_EQ(png.texts.count(key), 1u) << key;
            EXPECT_EQ(std::strtod(png.texts.at(key).c_str(), nullptr), value) << key;
        }
        if (t.julia) {
            EXPECT_EQ(std::strtod(png.texts.at("vorkas.seed_x").c_str(), nullptr), t.seed_x);
            EXPECT_EQ(std::strtod(png.texts.at("vorkas.seed_y").c_str(), nullptr), t.seed_y);
        }
        for (const auto& [key, value] : c.expected) {
            ASSERT_EQ(png.texts.count(key), 1u) << key;
            EXPECT_EQ(png.texts.at(key), value) << key;
        }
        for (const std::string& key : c.absent) EXPECT_EQ(png.texts.count(key), 0u) << key;
    }
}

TEST_F(PngCommand, PictureOfTheRendererKeepsItsParameters) {
    RunResult made = run_program(VORKAS_RENDER,
                                 {"JSET", "-1.5", "-1", "3", "2", "60", "--julia", "-0.8", "0.156",
                                  "--bands", "--parent", "ROOT"},
                                 folder);
    ASSERT_EQ(made.status, 0) << made.err;
    const DecodedPng png = run_ok({"JSET", "j.png"}, "j.png");  // NAME finds NAME.PIC
    EXPECT_EQ(png.texts.at("vorkas.kind"), "Julia");
    EXPECT_EQ(png.texts.at("vorkas.colouring"), "banded");
    EXPECT_EQ(png.texts.at("vorkas.parent"), "ROOT");
    EXPECT_EQ(png.texts.at("vorkas.count"), "60");
    EXPECT_EQ(png.texts.at("vorkas.finished"), "yes");
    // The seed has passed from the command line through the picture file into the PNG's text, and
    // must still equal the double that 0.156 reads as.
    EXPECT_EQ(std::strtod(png.texts.at("vorkas.seed_y").c_str(), nullptr), 0.156);
    EXPECT_EQ(std::strtod(png.texts.at("vorkas.xside").c_str(), nullptr), 3.0);
    // The picture area is computed: more than one colour in it.
    std::map<uint32_t, int> colours;
    // Walks down the middle column; each distinct colour becomes one key, so the map's size is the
    // number of colours met.
    for (int y = 0; y < 480; ++y) ++colours[png.at(320, y)];
    EXPECT_GT(colours.size(), 2u);
}

TEST_F(PngCommand, TypedNumbersComeBackAsTypedInTheSummaryAndTheEntries) {
    // The shortest decimal that reads back the same: what was typed, where
    // "%.17g" gave 0.00029999999999999997.
    const struct {
        // Passed as both x and xside, so two fields are checked in each round.
        const char* typed;
        const char* shown;
    } cases[] = {
        {"0.0003", "0.0003"},
        {"-0.7513", "-0.7513"},
        {"0.0004", "0.0004"},  // not 4e-04 beside 0.00068
        {"1.2e-14", "0.000000000000012"},
        {"2.5", "2.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each round writes NUM.PIC and num.png again, hence --force here and in the conversion
        // below.
        const RunResult made = run_program(
            VORKAS_RENDER, {"NUM", c.typed, "-1.25", c.typed, "2.5", "20", "--force"}, folder);
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_NE(made.out.find(std::string("x ") + c.shown + " y -1.25 xside " + c.shown +
                                " yside 2.5 count 20"),
                  std::string::npos)
            << made.out;
        const DecodedPng png = run_ok({"--force", "NUM.PIC", "num.png"}, "num.png");
        EXPECT_EQ(png.texts.at("vorkas.x"), c.shown);
        EXPECT_EQ(png.texts.at("vorkas.xside"), c.shown);
        EXPECT_EQ(std::strtod(png.texts.at("vorkas.x").c_str(), nullptr),
                  std::strtod(c.typed, nullptr));
    }
}

TEST_F(PngCommand, DamagedFilesAndBadArgumentsWriteNothing) {
    // A picture with zeroed planes and a valid trailer, the base for the damaged files. The
    // conversion of GOOD.PIC near the end succeeds, which shows that these bytes are acceptable as
    // they are.
    std::string whole(picture_file_bytes, '\0');
    PictureTrailer t = make_trailer(0, 0, 1, 1, 10);
    trailer_to_bytes(t, reinterpret_cast<uint8_t*>(&whole[trailer_offset]));
    // Only the last byte is missing, so the command must insist on the full length.
    write_file(folder + "/SHORT.PIC", whole.substr(0, picture_file_bytes - 1));
    write_file(folder + "/PLANES.PIC", whole.substr(0, trailer_offset));
    std::string old_tag = whole;
    // One byte differs from GOOD.PIC, here and in CASE.PIC below, so the refusal must come from
    // that byte.
    old_tag[trailer_offset + 7] = '2';
    write_file(folder + "/OLD.PIC", old_tag);
    std::string lower_tag = whole;
    lower_tag[trailer_offset] = 'V';
    write_file(folder + "/CASE.PIC", lower_tag);
    write_file(folder + "/GOOD.PIC", whole);
    write_file(folder + "/taken.png", "keep");
    run_program("/bin/mkdir", {"DIR.PIC"}, folder);

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 1 goes with files that cannot be used, among them an output that already exists;
    // status 2 goes with wrong arguments, among them an output that is the input itself.
    const std::vector<Case> cases = {
        {{"SHORT.PIC", "out.png"}, 1},
        {{"PLANES.PIC", "out.png"}, 1},
        {{"OLD.PIC", "out.png"}, 1},
        {{"CASE.PIC", "out.png"}, 1},
        {{"DIR.PIC", "out.png"}, 1},
        {{"NONE.PIC", "out.png"}, 1},
        {{"GOOD.PIC", "taken.png"}, 1},
        {{}, 2},
        {{"--raw", "--area", "GOOD.PIC", "out.png"}, 2},
        {{"--size", "GOOD.PIC"}, 2},
        {{"GOOD.PIC", "out.png", "more"}, 2},
        {{"GOOD.PIC", "GOOD.PIC"}, 2},
    };
    for (const Case& c : cases) {
        // The case without arguments has no args[0] to name it by.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        RunResult r = run_program(VORKAS_PNG, c.args, folder);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err, "");
        EXPECT_FALSE(file_exists(folder + "/out.png"));
    }
    // Checked after all the cases: neither the existing output nor the picture named as its own
    // output has changed. Only --force, below, lets taken.png be replaced.
    EXPECT_EQ(read_file(folder + "/taken.png"), "keep");
    EXPECT_EQ(read_file(folder + "/GOOD.PIC"), whole);
    EXPECT_EQ(run_program(VORKAS_PNG, {"--force", "GOOD.PIC", "taken.png"}, folder).status, 0);
    EXPECT_NE(read_file(folder + "/taken.png"), "keep");
    RunResult help = run_program(VORKAS_PNG, {"--help"}, folder);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--area"), std::string::npos);
}

}  // namespace
