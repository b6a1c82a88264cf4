/*
 * Checks the upper-casing, ending and path helpers with tables of inputs and expected results; in
 * the tables, a failing row prints its input. The path helpers are checked on the same paths, so
 * their answers must agree: the prefix keeps the separator that the folder drops, and a new
 * extension gives the prefix, the stem and the ending joined together. The last test picks its
 * table by platform, since the set of separators differs there. The tests share no state and can
 * run in any order.
 */
#include "platform/common/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextHelpers, UpperCaseChangesOnlyAsciiLetters) {
    EXPECT_EQ(upper_case("zoom1"), "ZOOM1");
    EXPECT_EQ(upper_case("Mixed_Case9.pic"), "MIXED_CASE9.PIC");
    EXPECT_EQ(upper_case(""), "");
    // Bytes above 127 are no letters, in any locale.
    EXPECT_EQ(upper_case("\xe9t\xe9"), "\xe9T\xe9");
    // The backtick (0x60) and the brace (0x7B) lie directly before 'a' and after 'z', so a range
    // check that is off by one at either end would change them.
    EXPECT_EQ(upper_case("`az{"), "`AZ{");
}

TEST(TextHelpers, EndsWithIgnoringCaseNeedsAStemBeforeTheEnding) {
    struct Case {
        const char* text;
        const char* ending;
        bool ends;
    };
    // The text must be longer than the ending: ".png" does not end with ".png" here, nor "" with
    // "", while "a" passes with an empty ending because one character is left as the stem.
    const Case cases[] = {
        {"a.png", ".png", true},     {"A.PNG", ".png", true},  {"dir/a.Png", ".png", true},
        {"a.cells", ".cells", true}, {".png", ".png", false},  {"png", ".png", false},
        {"a.pngx", ".png", false},   {"a.idx", ".png", false}, {"a.pn", ".png", false},
        {"", ".png", false},         {"a", "", true},          {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ends_with_ignoring_case(c.text, c.ending), c.ends) << c.text << " " << c.ending;
}

TEST(TextHelpers, PartsOfAPath) {
    struct Case {
        const char* path;
        const char* file;
        const char* folder;
        const char* prefix;
        const char* stem;
        const char* png;
    };
    // The last dot of the name counts, so c.tar.gz has the stem c.tar. A path without a slash has
    // the folder "." but an empty prefix, so that prefix and file name joined give back the path.
    const Case cases[] = {
        {"c.pic", "c.pic", ".", "", "c", "c.png"},
        {"a/b/c.pic", "c.pic", "a/b", "a/b/", "c", "a/b/c.png"},
        {"/c.pic", "c.pic", "/", "/", "c", "/c.png"},
        {"a/.pic", ".pic", "a", "a/", ".pic", "a/.pic.png"},
        // A dot that starts the name is no extension, with or without a folder.
        {".pic", ".pic", ".", "", ".pic", ".pic.png"},
        {"a.b/c", "c", "a.b", "a.b/", "c", "a.b/c.png"},
        {"a/", "", "a", "a/", "", "a/.png"},
        {"c.tar.gz", "c.tar.gz", ".", "", "c.tar", "c.tar.png"},
        {"", "", ".", "", "", ".png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_part(c.path), c.file) << c.path;
        EXPECT_EQ(folder_part(c.path), c.folder) << c.path;
        EXPECT_EQ(folder_prefix(c.path), c.prefix) << c.path;
        EXPECT_EQ(stem_part(c.path), c.stem) << c.path;
        EXPECT_EQ(with_extension(c.path, ".png"), c.png) << c.path;
    }
}

TEST(TextHelpers, ABackslashPartsAPathOnWindowsAlone) {
    // Windows' own separator there; elsewhere a letter of the name.
#ifdef _WIN32
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    struct Case {
        const char* path;
        const char* file;
        const char* folder;
        const char* prefix;
    };
    const Case on_windows[] = {
        {"a\\b\\c.pic", "c.pic", "a\\b", "a\\b\\"}, {"a/b\\c.pic", "c.pic", "a/b", "a/b\\"},
        {"a\\b/c.pic", "c.pic", "a\\b", "a\\b/"},   {"\\c.pic", "c.pic", "\\", "\\"},
        {"C:\\c.pic", "c.pic", "C:", "C:\\"},
    };
    const Case elsewhere[] = {
        {"a\\b\\c.pic", "a\\b\\c.pic", ".", ""},  {"a/b\\c.pic", "b\\c.pic", "a", "a/"},
        {"a\\b/c.pic", "c.pic", "a\\b", "a\\b/"}, {"\\c.pic", "\\c.pic", ".", ""},
        {"C:\\c.pic", "C:\\c.pic", ".", ""},
    };
    // Both arrays need the same number of rows: the conditional yields an array that the loop can
    // walk only if their types match, so a row added to one needs a partner in the other.
    for (const Case& c : windows ? on_windows : elsewhere) {
        EXPECT_EQ(file_part(c.path), c.file) << c.path;
        EXPECT_EQ(folder_part(c.path), c.folder) << c.path;
        EXPECT_EQ(folder_prefix(c.path), c.prefix) << c.path;
        EXPECT_EQ(with_extension(c.path, ".png"),
                  std::string(c.prefix) + stem_part(c.file) + ".png")
            << c.path;
    }
}

}  // namespace
