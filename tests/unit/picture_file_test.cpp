// Picture files: the trailer's byte layout, save and load, damaged files,
// the two readers' messages, containment and failed saves.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "picture_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the values in order starting at offset at, with no check against the end of bytes, so the
// caller must size the buffer first. put(bytes, 8, {0xAB, 0xCD}) sets bytes 8 and 9.
void put(Bytes& bytes, size_t at, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) bytes[at++] = v;
}

// Lets two doubles be compared bit for bit. Plain == would call a NaN unequal to itself and could
// not tell 0.0 from -0.0.
uint64_t bits_of(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Lists the current folder, which the fixture has made the test's own. Folders are listed as
// entries too, but what is in them is not.
std::set<std::string> folder_entries() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.insert(entry.path().filename().string());
    return names;
}

// Gives every plane byte one known value, so that a byte written later with another value stands
// out.
void fill_planes(uint8_t value) {
    for (auto& plane : display_memory.planes) std::memset(plane, value, plane_bytes);
}

// The whole planes as one run of bytes, in file order.
std::string planes_as_file() {
    // Relies on the planes lying one after another in memory and on trailer_offset being their
    // total size. The explicit length keeps zero bytes from ending the string.
    return std::string(reinterpret_cast<const char*>(display_memory.planes), trailer_offset);
}

// Each test starts in a new, empty folder as the current directory with picture_state freshly
// started, so bare names such as "ROUND.PIC" cannot meet files of another test.
class PictureFileTest : public PictureFolderTest {};

// The bytes are laid out by hand rather than with trailer_to_bytes, so a mistake made alike in
// both directions of the conversion still shows. The second half writes the fields back and
// expects the same bytes.
TEST(PictureTrailerBytes, FieldsSitAtTheirOffsetsLittleEndian) {
    Bytes bytes(trailer_bytes, 0);
    put(bytes, 0, {'v', 'e', 'r', 's', 'i', 'o', 'n', '3'});
    put(bytes, 8, {0xAB, 0xCD});
    // The name field fills bytes 10 to 19. The zero in the middle followed by XY shows whether the
    // whole field is copied or only the text up to the zero.
    put(bytes, 10, {'P', 'A', 'R', 'E', 'N', 'T', '1', 0, 'X', 'Y'});
    put(bytes, 20, {0, 0, 0, 0, 0, 0, 0, 0xC0});                       // -2.0
    put(bytes, 28, {0, 0, 0, 0, 0, 0, 0xF4, 0x3F});                    // 1.25
    put(bytes, 36, {0, 0, 0, 0, 0, 0, 0x04, 0x40});                    // 2.5
    put(bytes, 44, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F});  // 0.1
    // Low byte first: 78 56 34 12 reads as 0x12345678. In the two-byte fields below, FF FF is -1,
    // 02 01 is 0x0102 = 258, and 00 80 is 0x8000 = -32768, so signs and byte order are both
    // tested.
    put(bytes, 52, {0x78, 0x56, 0x34, 0x12});
    put(bytes, 56, {0xFF, 0xFF});
    put(bytes, 58, {0x02, 0x01});
    put(bytes, 60, {0x01, 0x00});
    put(bytes, 62, {0x00, 0x80});
    put(bytes, 64, {0, 0, 0, 0, 0, 0, 0xE8, 0xBF});        // -0.75
    put(bytes, 72, {0x23, 0x01, 0, 0, 0, 0, 0xF8, 0x7F});  // a NaN with payload

    PictureTrailer t;
    trailer_from_bytes(bytes.data(), &t);
    EXPECT_EQ(std::string(t.tag, picture_tag_length), picture_tag);
    EXPECT_EQ(t.reserved[0], 0xAB);
    EXPECT_EQ(t.reserved[1], 0xCD);
    EXPECT_EQ(std::string(t.parent_name, 10), std::string("PARENT1\0XY", 10));
    EXPECT_EQ(t.x, -2.0);
    EXPECT_EQ(t.y, 1.25);
    EXPECT_EQ(t.xside, 2.5);
    EXPECT_EQ(t.yside, 0.1);
    EXPECT_EQ(t.elapsed_seconds, 0x12345678);
    EXPECT_EQ(t.rows_left, -1);
    EXPECT_EQ(t.count, 258);
    EXPECT_EQ(t.bands, 1);
    EXPECT_EQ(t.julia, -32768);
    EXPECT_EQ(t.seed_x, -0.75);
    // A NaN never equals itself, so its bits are compared. The low bits 0x123 must survive as
    // well, which rules out any step that rebuilds the number.
    EXPECT_EQ(bits_of(t.seed_y), 0x7FF8000000000123u);

    // Starting from 0x55 instead of zero exposes any byte that trailer_to_bytes leaves unwritten,
    // since the zero bytes of the expected trailer would otherwise match by luck.
    Bytes again(trailer_bytes, 0x55);
    trailer_to_bytes(t, again.data());
    EXPECT_EQ(again, bytes);
}

TEST_F(PictureFileTest, SaveThenLoadGivesBackEveryStoredFieldAndThePlanes) {
    // i * 31 alone repeats every 256 bytes. The i / 97 term breaks that repeat and p * 101 sets
    // the planes apart, so data that is shifted or put in the wrong plane does not compare equal.
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < plane_bytes; ++i)
            display_memory.planes[p][i] = static_cast<uint8_t>(i * 31 + p * 101 + i / 97);
    const std::string planes = planes_as_file();

    std::strcpy(picture_state.name, "ROUND");
    std::strcpy(picture_state.parent_name, "ZOOMSRC");
    picture_state.x = -0.743643887037151;
    picture_state.y = 0.13182590420533;
    picture_state.xside = 1.5e-10;
    picture_state.yside = -8.0e-11;
    picture_state.count = 1234;
    picture_state.bands = 1;
    // The two Julia fields differ on purpose. After the load picture_is_julia must be 1, which can
    // only come from the file's julia field, as the record held 0.
    picture_state.julia = 1;
    picture_state.picture_is_julia = 0;
    // The seed is taken from a file only while seed_from_file is set. Nothing here sets it, so the
    // seed checks at the end rest on the value start_picture_state gives it.
    picture_state.seed_x = -0.8;
    picture_state.seed_y = 0.156;
    picture_state.rows_left = 117;
    picture_state.elapsed_seconds = 98765;
    PictureState before;
    // A raw copy takes the padding along, which record_untouched needs because it compares every
    // byte of the record.
    std::memcpy(&before, &picture_state, sizeof before);

    ASSERT_EQ(save_picture("ROUND"), 1);
    EXPECT_TRUE(record_untouched(before)) << "save changed the record";
    const std::string file = read_file("ROUND.PIC");
    ASSERT_EQ(file.size(), static_cast<size_t>(picture_file_bytes));
    EXPECT_TRUE(file.compare(0, trailer_offset, planes) == 0);
    EXPECT_EQ(file.substr(trailer_offset, picture_tag_length), picture_tag);

    // Planes and fields are overwritten with other values before the load, so a value that the
    // load fails to restore cannot pass as a leftover from before the save.
    fill_planes(0);
    std::strcpy(picture_state.parent_name, "OTHER");
    picture_state.x = picture_state.y = picture_state.xside = picture_state.yside = 0.0;
    picture_state.count = picture_state.bands = picture_state.julia = 0;
    picture_state.seed_x = picture_state.seed_y = 0.0;
    picture_state.rows_left = -1;
    picture_state.elapsed_seconds = 0;

    ASSERT_EQ(load_picture("ROUND"), 1);
    EXPECT_EQ(planes_as_file(), planes);
    EXPECT_STREQ(picture_state.name, "ROUND");
    EXPECT_STREQ(picture_state.parent_name, "ZOOMSRC");
    // Bits rather than values, because a save and load must not change even the last digit of the
    // coordinates.
    EXPECT_EQ(bits_of(picture_state.x), bits_of(before.x));
    EXPECT_EQ(bits_of(picture_state.y), bits_of(before.y));
    EXPECT_EQ(bits_of(picture_state.xside), bits_of(before.xside));
    EXPECT_EQ(bits_of(picture_state.yside), bits_of(before.yside));
    EXPECT_EQ(picture_state.count, 1234);
    EXPECT_EQ(picture_state.bands, 1);
    EXPECT_EQ(picture_state.julia, 1);
    EXPECT_EQ(picture_state.picture_is_julia, 1);
    EXPECT_EQ(picture_state.seed_x, -0.8);
    EXPECT_EQ(picture_state.seed_y, 0.156);
    EXPECT_EQ(picture_state.rows_left, 117);
    EXPECT_EQ(picture_state.elapsed_seconds, 98765);
}

TEST_F(PictureFileTest, SeedIsTakenOnlyFromAJuliaFileWhileSeedFromFileIsSet) {
    struct Case {
        int16_t julia;
        int16_t seed_from_file;
        bool seed_replaced;
    };
    // Any nonzero julia marks a Julia file, hence the -5. The seed is replaced only when both
    // numbers are nonzero: {0, 1} keeps -0.75 and 0.1 although the file holds 0.25 and -0.5.
    const Case cases[] = {{1, 1, true}, {-5, 1, true}, {1, 0, false}, {0, 1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        PictureTrailer t = make_trailer("");
        t.julia = c.julia;
        t.seed_x = 0.25;
        t.seed_y = -0.5;
        write_picture("SEED.PIC", t);
        picture_state.seed_x = -0.75;
        picture_state.seed_y = 0.1;
        // Neither 0, 1 nor -5, so the check below proves that the load copied julia here, for
        // plain pictures as well as Julia ones.
        picture_state.picture_is_julia = 7;
        picture_state.seed_from_file = c.seed_from_file;

        ASSERT_EQ(load_picture("SEED"), 1);
        SCOPED_TRACE(testing::Message()
                     << "julia " << c.julia << ", seed_from_file " << c.seed_from_file);
        EXPECT_EQ(picture_state.julia, c.julia);
        EXPECT_EQ(picture_state.picture_is_julia, c.julia);
        EXPECT_EQ(picture_state.seed_x, c.seed_replaced ? 0.25 : -0.75);
        EXPECT_EQ(picture_state.seed_y, c.seed_replaced ? -0.5 : 0.1);
        EXPECT_EQ(picture_state.seed_from_file, c.seed_from_file);
    }
}

TEST_F(PictureFileTest, ShortFileShowsWhatPlanesItHasAndKeepsTheRecord) {
    PictureTrailer t = make_trailer("P");
    t.count = 99;
    const std::string whole = picture_bytes(t, 3);
    // One byte short of a full trailer, the planes with no trailer, an end inside the planes, and
    // an empty file. Each is refused, yet the plane bytes present are still shown.
    const size_t sizes[] = {size_t(trailer_offset) + trailer_bytes - 1, size_t(trailer_offset),
                            40000, 0};
    for (size_t size : sizes) {
        SCOPED_TRACE(testing::Message() << size << " bytes");
        write_file("SHORT.PIC", whole.substr(0, size));
        restart_headless();
        // Must follow restart_headless, which clears the planes to zero. 0x5A then marks the bytes
        // that the load did not reach.
        fill_planes(0x5A);
        PictureState before;
        std::memcpy(&before, &picture_state, sizeof before);

        EXPECT_EQ(load_picture("SHORT"), 0);
        EXPECT_TRUE(record_untouched(before));
        // load_picture's text says "sold-style" where read_trailer's says "old-style". The
        // messages are compared letter for letter, so a change to either wording breaks these
        // tests.
        EXPECT_EQ(message_line(), "Picture SHORT is sold-style picture - run trovanik");
        EXPECT_EQ(message_colour(), 9);
        EXPECT_EQ(bells_rung(), 1);
        EXPECT_EQ(screen_text(8, 0, 4), "Quit") << "main menu not redrawn";
        // Away from the menu column and the message line, every plane byte
        // is the file's where the file has it and untouched where not.
        for (int p = 0; p < 4; ++p) {
            // A screen row is 80 bytes, so this covers rows 20 to 329, above the message line in
            // pixel rows 336 to 343. Skipping i % 80 < 6 leaves out the leftmost 48 pixels, where
            // the menu is drawn.
            for (int i = 80 * 20; i < 80 * 330; ++i) {
                if (i % 80 < 6) continue;
                // The file holds the planes one after another, so byte i of plane p is at p *
                // plane_bytes + i. With a size of 0 no offset is below size and 0x5A is expected
                // throughout.
                const size_t at = static_cast<size_t>(p * plane_bytes + i);
                const uint8_t expected = at < size ? uint8_t(whole[at]) : 0x5A;
                ASSERT_EQ(display_memory.planes[p][i], expected) << "plane " << p << " byte " << i;
            }
        }
    }
}

TEST_F(PictureFileTest, TagMustMatchExactlyAndBytesAfterTheTrailerAreIgnored) {
    // Near misses in letter case, in the final digit and in the last character. Both readers must
    // refuse each of them.
    const char* wrong_tags[] = {"Version3", "version4", "VERSION3", "versioN3", "version "};
    for (const char* tag : wrong_tags) {
        SCOPED_TRACE(tag);
        PictureTrailer t = make_trailer("");
        std::memcpy(t.tag, tag, 8);
        write_picture("TAG.PIC", t);
        restart_headless();
        EXPECT_EQ(load_picture("TAG"), 0);
        EXPECT_EQ(message_line(), "Picture TAG is sold-style picture - run trovanik");
        PictureTrailer read;
        EXPECT_EQ(read_trailer("TAG", &read), 0);
        EXPECT_EQ(message_line(), "Picture TAG is old-style picture - run trovanik");
        // One bell from load_picture and one from read_trailer, as the machine was restarted just
        // before the two calls.
        EXPECT_EQ(bells_rung(), 2);
    }

    PictureTrailer t = make_trailer("DAD");
    // The reserved bytes are not part of the tag check: with 0xFF in both, and 100 bytes too many
    // at the end, the file must still be accepted.
    t.reserved[0] = t.reserved[1] = 0xFF;
    t.count = 77;
    t.x = -1.5;
    write_file("GOOD.PIC", picture_bytes(t) + std::string(100, '\x7F'));
    PictureTrailer read = {};
    ASSERT_EQ(read_trailer("GOOD", &read), 1);
    EXPECT_EQ(read.count, 77);
    EXPECT_EQ(std::string(read.parent_name), "DAD");
    ASSERT_EQ(load_picture("GOOD"), 1);
    EXPECT_EQ(picture_state.count, 77);
    EXPECT_EQ(picture_state.x, -1.5);
    EXPECT_STREQ(picture_state.parent_name, "DAD");
}

TEST_F(PictureFileTest, ReadTrailerMessages) {
    // Three ways to lack a trailer: cut after its first 10 bytes, left out entirely, and a file
    // that ends long before the trailer's place.
    write_file("SHORT.PIC", picture_bytes(make_trailer("")).substr(0, trailer_offset + 10));
    write_file("BARE.PIC", std::string(trailer_offset, '\0'));
    write_file("TINY.PIC", std::string(1000, '\0'));
    struct Case {
        const char* name;
        const char* message;
        int bells;
    };
    // A file that cannot be opened gives its message without a bell. One that opens but has no
    // valid trailer rings once.
    const Case cases[] = {
        {"GONE", "Can't open file GONE.PIC", 0},
        {"SHORT", "Picture SHORT is old-style picture - run trovanik", 1},
        {"BARE", "Picture BARE is old-style picture - run trovanik", 1},
        {"TINY", "Picture TINY is old-style picture - run trovanik", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the message line and the bell count, so each case sees only its own.
        restart_headless();
        PictureTrailer t;
        EXPECT_EQ(read_trailer(c.name, &t), 0);
        EXPECT_EQ(message_line(), c.message);
        EXPECT_EQ(message_colour(), 9);
        EXPECT_EQ(bells_rung(), c.bells);
    }
}

// Names from a file that are no picture names never reach the file system,
// even where a file of that name exists.
TEST_F(PictureFileTest, NamesOutsideThePictureAlphabetAreNeverOpened) {
    ASSERT_EQ(mkdir("sub", 0755), 0);
    // Every file made here is a valid picture, so a refusal below can only be due to its name.
    const std::string good = picture_bytes(make_trailer(""));
    write_file("A-B.PIC", good);
    write_file("sub/X.PIC", good);
    write_file("ABCDEFGHIJ.PIC", good);
    write_file("A B.PIC", good);
    // Far longer than the 70 cells message_line reads, so only the start of the message can be
    // compared. The other cases use the same prefix comparison.
    const std::string long_name(300, 'Q');
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"A-B", "Can't open file A-B.PIC"},
        {"sub/X", "Can't open file sub/X.PIC"},
        {"ABCDEFGHIJ", "Can't open file ABCDEFGHIJ.PIC"},
        {"A B", "Can't open file A B.PIC"},
        {"", "Can't open file .PIC"},
        {long_name, "Can't open file QQQQ"},
    };
    fill_planes(0x33);
    const std::string planes = planes_as_file();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureTrailer t;
        EXPECT_EQ(read_trailer(c.name.c_str(), &t), 0);
        EXPECT_EQ(message_line().substr(0, c.shown.size()), c.shown);
        EXPECT_EQ(load_picture(c.name.c_str()), 0);
        EXPECT_EQ(message_line().substr(0, c.shown.size()), c.shown);
        EXPECT_EQ(save_picture(c.name.c_str()), 0);
    }
    // Compares rows 20 to 319 of the first plane only, as the messages have changed pixels further
    // down.
    EXPECT_TRUE(planes_as_file().compare(80 * 20, 80 * 300, planes, 80 * 20, 80 * 300) == 0);
    EXPECT_EQ(read_file("A-B.PIC"), good);
    EXPECT_EQ(read_file("sub/X.PIC"), good);
    // The three pictures and the folder sub, whose own file is not counted. A fifth entry would
    // mean that save_picture had made a file.
    EXPECT_EQ(folder_entries().size(), 4u);
}

TEST_F(PictureFileTest, ContainmentCountsEdgesAsInside) {
    PictureTrailer t = make_trailer("");
    t.x = -2.0;
    t.y = -1.0;
    t.xside = 4.0;
    t.yside = 2.0;
    write_picture("BIG.PIC", t);

    struct Region {
        double x, y, xside, yside;
        int16_t inside;
    };
    // BIG covers -2 to 2 by -1 to 1. {1.0, 0.0, 1.0, 1.0} ends exactly at 2 and 1 and is inside.
    // {1.5, 0.0, 1.0, 0.5} ends at 2.5 and is not. The outside cases cross one edge each.
    const Region regions[] = {
        {-2.0, -1.0, 4.0, 2.0, 1}, {-1.0, -0.5, 1.0, 1.0, 1}, {1.0, 0.0, 1.0, 1.0, 1},
        {-2.5, -0.5, 1.0, 1.0, 0}, {-1.0, -1.5, 1.0, 1.0, 0}, {1.5, 0.0, 1.0, 0.5, 0},
        {0.0, 0.5, 1.0, 1.0, 0},
    };
    for (const Region& r : regions) {
        // The region is not passed as an argument: picture_contains_region takes it from
        // picture_state and only the enclosing picture by name.
        picture_state.x = r.x;
        picture_state.y = r.y;
        picture_state.xside = r.xside;
        picture_state.yside = r.yside;
        EXPECT_EQ(picture_contains_region("BIG"), r.inside)
            << r.x << " " << r.y << " " << r.xside << " " << r.yside;
    }
    picture_state.x = -1.0;
    EXPECT_EQ(picture_contains_region("NONE"), 0);

    struct Point {
        double x, y;
        int16_t inside;
    };
    // nextafter gives the neighbouring double, the smallest possible step over an edge, so the
    // comparison may have no tolerance. The sums -2 + 4 and -1 + 2 are exact, so rounding does not
    // blur the edges.
    const Point points[] = {
        {2.0, 1.0, 1},
        {-2.0, -1.0, 1},
        {0.0, 0.0, 1},
        {std::nextafter(2.0, 3.0), 0.0, 0},
        {0.0, std::nextafter(1.0, 2.0), 0},
        {std::nextafter(-2.0, -3.0), 0.0, 0},
        {0.0, std::nextafter(-1.0, -2.0), 0},
    };
    for (const Point& p : points)
        EXPECT_EQ(picture_contains_point(p.x, p.y, "BIG"), p.inside) << p.x << " " << p.y;
    EXPECT_EQ(picture_contains_point(0.0, 0.0, "NONE"), 0);
}

TEST_F(PictureFileTest, FailedSaveReturnsZeroAndLeavesTheOldFileWhole) {
    // A folder already holds the file name, so the save cannot put a file there. It must report 0
    // and leave the folder in place.
    ASSERT_EQ(mkdir("DIRPIC.PIC", 0755), 0);
    EXPECT_EQ(save_picture("DIRPIC"), 0);
    EXPECT_TRUE(std::filesystem::is_directory("DIRPIC.PIC"));

    const std::string old = picture_bytes(make_trailer("OLD"), 9);
    write_file("KEEP.PIC", old);
    // A file-size limit stops the writes even for root.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Far below the size of a picture file, so the save must run out of room. Only the soft limit
    // is lowered, since an ordinary process could not raise the hard limit again.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. When it is ignored, the write fails with an error that
    // save_picture can report.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit is lifted, because the limit applies to
    // every file this process writes, a test log included.
    const int16_t result = save_picture("KEEP");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file("KEEP.PIC"), old);
    // Besides the old contents, the folder must hold no partial or temporary file from the failed
    // save.
    EXPECT_EQ(folder_entries(), (std::set<std::string>{"DIRPIC.PIC", "KEEP.PIC"}));
}

TEST_F(PictureFileTest, FileNameLetterCaseDoesNotMatter) {
    PictureTrailer t = make_trailer("");
    // Different counts, 42 and 43, show which of the two files was read.
    t.count = 42;
    write_picture("lower.pic", t);
    t.count = 43;
    write_picture("Mixed.Pic", t);

    ASSERT_EQ(load_picture("LOWER"), 1);
    EXPECT_EQ(picture_state.count, 42);
    PictureTrailer read;
    ASSERT_EQ(read_trailer("MIXED", &read), 1);
    EXPECT_EQ(read.count, 43);

    // Saving over a picture replaces the file that held it.
    picture_state.count = 500;
    ASSERT_EQ(save_picture("LOWER"), 1);
    // Still two entries: the save must not leave a LOWER.PIC beside lower.pic.
    EXPECT_EQ(folder_entries().size(), 2u);
    ASSERT_EQ(read_trailer("LOWER", &read), 1);
    EXPECT_EQ(read.count, 500);
}

}  // namespace
