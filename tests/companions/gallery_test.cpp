// The gallery: the family tree of a folder's pictures, its escaping, and
// the page as a real browser lays it out.
#include "companions/gallery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "companions/companion_test_support.h"
#include "companions/picture_image.h"
#include "screen/layout.h"
#include "support/script_run.h"

namespace {

// Builds an entry in memory, with no file behind it. The tree tests need just the name, the
// readable flag and the parent name in the trailer; an empty parent means a root.
GalleryPicture picture(const char* name, const char* parent, bool readable = true) {
    GalleryPicture p;
    p.name = name;
    p.file = std::string(name) + ".PIC";
    p.readable = readable;
    p.trailer = make_trailer(0, 0, 1, 1, 10, parent);
    return p;
}

TEST(GalleryTree, ParentsMissingParentsAndCycles) {
    // Parents and marks are listed in the order of pictures, and a parent is an index into that
    // list, -1 for a root. In the first case C is 0, A is 1 and B is 2, so C's parent "b" gives 2
    // and B's parent "A" gives 1.
    struct Case {
        const char* what;
        std::vector<GalleryPicture> pictures;
        std::vector<int> parents;  // expected parent index of each
        std::vector<TreeMark> marks;
    };
    const TreeMark none = TreeMark::none, missing = TreeMark::parent_missing,
                   cycle = TreeMark::cycle_broken;
    // In the cycle of three, Q (1) names P (3), P names R (2) and R names Q. P has the smallest
    // name, so it alone loses its parent and carries the mark; Q and R keep their links, and TAIL
    // hangs from Q without being part of the cycle.
    const std::vector<Case> cases = {
        {"chain, parent names in any case",
         {picture("C", "b"), picture("A", ""), picture("B", "A")},
         {2, -1, 1},
         {none, none, none}},
        {"missing and unreadable parents stand as roots",
         {picture("A", "GONE"), picture("B", "BAD"), picture("BAD", "", false)},
         {-1, -1, -1},
         {missing, missing, none}},
        // Coords records the picture itself as its parent: a root, not a cycle.
        {"a picture that is its own parent, with a child",
         {picture("SELF", "self"), picture("KID", "SELF")},
         {-1, 0},
         {none, none}},
        {"a cycle of three with a tail, cut at the smallest name",
         {picture("TAIL", "Q"), picture("Q", "P"), picture("R", "Q"), picture("P", "R")},
         {1, 3, 1, -1},
         {none, none, none, cycle}},
        {"two cycles, each cut once",
         {picture("B", "A"), picture("A", "B"), picture("D", "C"), picture("C", "D")},
         {1, -1, 3, -1},
         {none, cycle, none, cycle}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<TreeNode> tree = build_tree(c.pictures);
        // The loops below index the tree and the expected lists together, so a wrong size has to
        // end the test here.
        ASSERT_EQ(tree.size(), c.pictures.size());
        for (size_t i = 0; i < tree.size(); ++i) {
            EXPECT_EQ(tree[i].parent, c.parents[i]) << c.pictures[i].name;
            EXPECT_EQ(tree[i].mark, c.marks[i]) << c.pictures[i].name;
            // Children lists are the inverse of the parent links.
            for (int child : tree[i].children)
                EXPECT_EQ(tree[static_cast<size_t>(child)].parent, static_cast<int>(i));
        }
        // Every readable picture is reached from exactly one root.
        std::vector<int> seen(tree.size(), 0);
        // Walks down from the roots with a stack and counts the visits. This completes the check
        // above, which looks only at children that are listed: one missing from its parent's list
        // is never reached and counts 0, one listed twice counts 2. BAD has parent -1 too, but an
        // unreadable picture must not be among the roots, so 0 is expected for it.
        std::vector<int> todo = tree_roots(c.pictures, tree);
        while (!todo.empty()) {
            const auto at = static_cast<size_t>(todo.back());
            todo.pop_back();
            ++seen[at];
            for (int child : tree[at].children) todo.push_back(child);
        }
        for (size_t i = 0; i < tree.size(); ++i)
            EXPECT_EQ(seen[i], c.pictures[i].readable ? 1 : 0) << c.pictures[i].name;
    }
}

TEST(GalleryPage, EscapesEveryText) {
    // A control byte becomes the replacement character, while a byte above ASCII becomes the
    // reference of the same number: E9 gives &#xE9;. The single quote is escaped too, so a text
    // can stand in an attribute with either kind of quotes.
    const std::pair<std::string, std::string> cases[] = {
        {"<b>&\"x'", "&lt;b&gt;&amp;&quot;x&#39;"},
        {"A_1", "A_1"},
        {std::string("\x01\x7F", 2), "&#xFFFD;&#xFFFD;"},
        {"\xE9", "&#xE9;"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(html_escape(text), escaped);

    // Three texts reach the page by different ways: the name of a parent that is not in the list,
    // the error of an unreadable picture, and the title. Each is looked for in its escaped form,
    // and the first two also in their raw form, which must be absent.
    std::vector<GalleryPicture> pictures = {picture("KID", "<s>&x"), picture("ZZ", "", false)};
    pictures[1].error = "<damaged>";
    const std::string html = gallery_html("T <&>", pictures, build_tree(pictures), "t");
    EXPECT_NE(html.find("&lt;s&gt;&amp;x"), std::string::npos);
    EXPECT_NE(html.find("&lt;damaged&gt;"), std::string::npos);
    EXPECT_NE(html.find("<title>T &lt;&amp;&gt;</title>"), std::string::npos);
    EXPECT_EQ(html.find("<s>"), std::string::npos);
    EXPECT_EQ(html.find("<damaged>"), std::string::npos);
}

TEST(GalleryPage, NumbersInTheShortestFormThatReadsBack) {
    // The sum 0.1 + 0.2 is a different double from 0.3, so it needs all 17 digits, and 5e-324 is
    // the smallest positive double. Small values such as -1e-20 are written out in places, while
    // 1e-300 keeps its exponent.
    const std::pair<double, const char*> cases[] = {
        {2.4, "2.4"},
        {-0.7513, "-0.7513"},
        {0.00028, "0.00028"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2, "-2"},
        {1e-300, "1e-300"},
        {5e-324, "5e-324"},
        {0, "0"},
        // One form on a page: positional wherever a picture's numbers live.
        {0.0004, "0.0004"},
        {1.2e-14, "0.000000000000012"},
        {-1e-20, "-0.00000000000000000001"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortest_decimal(value), text);
        // Shortening must not lose a bit: the text has to read back as exactly the same double,
        // hence no tolerance.
        EXPECT_EQ(std::strtod(shortest_decimal(value).c_str(), nullptr), value) << text;
    }
    std::vector<GalleryPicture> pictures = {picture("P", "")};
    pictures[0].trailer = make_trailer(-0.7513, 0.1055, 2.4, 0.0085, 300);
    const std::string html = gallery_html("t", pictures, build_tree(pictures), "t");
    // The angle brackets tie the match to the whole text of an element, so a longer form such as
    // 2.4000000000000001 would not pass as 2.4.
    for (const char* text : {">-0.7513<", ">0.1055<", ">2.4<", ">0.0085<"})
        EXPECT_NE(html.find(text), std::string::npos) << text;
    // Seventeen digits for 2.4 would print 2.3999999999999999; a run of nines betrays such a form
    // anywhere on the page.
    EXPECT_EQ(html.find("99999"), std::string::npos);
}

TEST(GalleryCommand, MakesItsFoldersAndFourThreeThumbnails) {
    const std::string folder = make_temp_folder("gallery_folders");
    std::filesystem::create_directory(folder + "/pictures");
    // Area rows above 140 in colour 1, the rest in colour 4: on the monitor's
    // 4:3 face row 140 sits at 140 * 480 / 350 = 192, thumbnail row 96.
    write_picture_file(folder + "/pictures/STRIPE.PIC", make_trailer(-2, -1.25, 2.5, 2.5, 30),
                       [](int, int y) { return y - 35 < 140 ? uint8_t{1} : uint8_t{4}; });
    // Neither new nor new/deeper exists yet, so the command has to make both. The thumbnails go
    // beside the page, in a folder named after it: index.html gives index_thumbs.
    const RunResult r = run_program(VORKAS_GALLERY, {"pictures", "new/deeper/index.html"}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(folder + "/new/deeper/index.html"));
    DecodedPng thumb;
    ASSERT_TRUE(read_png(folder + "/new/deeper/index_thumbs/STRIPE.png", &thumb));
    EXPECT_EQ(thumb.width, 270);
    EXPECT_EQ(thumb.height, 193);  // 281 rows * 480 / 350 / 2, not 281 / 2
    // Left edge, middle and right edge. Rows 95 and 96 are the two sides of the colour change, so
    // a thumbnail scaled without the 4:3 stretch, or shifted by one row, fails here; 192 is the
    // last of the 193 rows.
    for (int x : {0, 135, 269}) {
        EXPECT_EQ(thumb.at(x, 0), palette_rgb(1));
        EXPECT_EQ(thumb.at(x, 95), palette_rgb(1));
        EXPECT_EQ(thumb.at(x, 96), palette_rgb(4));
        EXPECT_EQ(thumb.at(x, 192), palette_rgb(4));
    }
    const std::string html = read_file(folder + "/new/deeper/index.html");
    EXPECT_NE(html.find("width=\"270\" height=\"193\""), std::string::npos);
    remove_tree(folder);
}

// ---- the page in headless Chromium ----

struct Box {
    // Bounds are inclusive. They start inside out, so the first pixel sets all four; a box without
    // pixels keeps right and bottom at -1.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, pixels = 0;
};

// Returns the first of the two paths that can be executed, or null, on which the browser tests
// skip themselves.
const char* find_chromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(path, X_OK) == 0) return path;
    return nullptr;
}

// The value of data-name in attributes that follow a class "card..."
// attribute directly; "" when there is none.
std::string card_name(const std::string& attributes) {
    // The class value may go on after "card", so its closing quote is searched for first. From
    // class="card x" data-name="KID" the result is KID.
    const std::string class_start = "class=\"card";
    const std::string name_start = "\" data-name=\"";
    for (size_t at = attributes.find(class_start); at != std::string::npos;
         at = attributes.find(class_start, at + 1)) {
        const size_t class_end = attributes.find('"', at + class_start.size());
        if (class_end == std::string::npos) return "";
        // name_start begins with the quote that closes the class, so the comparison starts at
        // class_end itself. A class that merely begins with "card" and has no data-name directly
        // after it is passed over.
        if (attributes.compare(class_end, name_start.size(), name_start) != 0) continue;
        const size_t value = class_end + name_start.size();
        const size_t value_end = attributes.find('"', value);
        if (value_end == std::string::npos) return "";
        return attributes.substr(value, value_end - value);
    }
    return "";
}

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// For each card the name of the card of its enclosing list item, from the
// browser's own serialisation of the page. A plain scan of the tags: GCC 12
// warns inside std::regex under the sanitizers, and the page needs no more.
std::map<std::string, std::string> card_parents(const std::string& dom) {
    // Follows the nesting with a stack of open list items. For an item with card ROOT that holds
    // an item with card KIDA, the stack is ROOT and "" when the inner card comes; its top becomes
    // KIDA and the entry below it gives the parent ROOT. An item with nothing around it gives "".
    std::map<std::string, std::string> parents;
    std::vector<std::string> open_items;  // the card name of each open <li>
    for (size_t at = dom.find('<'); at != std::string::npos; at = dom.find('<', at + 1)) {
        size_t p = at + 1;
        const bool closing = p < dom.size() && dom[p] == '/';
        if (closing) ++p;
        size_t name_end = p;
        while (name_end < dom.size() && word_char(dom[name_end])) ++name_end;
        // The whole tag name is taken before comparing, so that link is not mistaken for li.
        const std::string tag = dom.substr(p, name_end - p);
        if (tag != "li" && tag != "div") continue;
        const size_t end = dom.find('>', name_end);
        if (end == std::string::npos) break;
        const std::string attributes = dom.substr(name_end, end - name_end);
        // Goes on from the end of the tag, so nothing within its attributes is taken for another
        // tag.
        at = end;
        if (tag == "li") {
            if (closing) {
                if (!open_items.empty()) open_items.pop_back();
            } else {
                // The item's name is not known yet; the card inside it fills it in.
                open_items.push_back("");
            }
            continue;
        }
        const std::string name = closing ? "" : card_name(attributes);
        if (!name.empty() && !open_items.empty()) {
            open_items.back() = name;
            parents[name] = open_items.size() >= 2 ? open_items[open_items.size() - 2] : "";
        }
    }
    return parents;
}

// Where each colour of area_colour lies on a screenshot.
std::map<std::string, Box> boxes_of(const DecodedPng& png,
                                    const std::map<std::string, uint32_t>& colours) {
    // Colours are compared exactly, so every picture of a test needs a colour of its own that
    // nothing else on the page uses. A colour that does not appear gets no entry in the result.
    std::map<std::string, Box> boxes;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x)
            for (const auto& [name, colour] : colours)
                if (png.at(x, y) == colour) {
                    Box& b = boxes[name];
                    b.left = std::min(b.left, x);
                    b.right = std::max(b.right, x);
                    b.top = std::min(b.top, y);
                    b.bottom = std::max(b.bottom, y);
                    ++b.pixels;
                }
    return boxes;
}

class GalleryInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        folder = make_temp_folder("gallery");
        pictures = folder + "/pictures";
        ASSERT_EQ(run_program("/bin/mkdir", {pictures}, folder).status, 0);
    }
    void TearDown() override {
        // After a failure the folder stays, with the page, the pictures and any screenshots to
        // look at.
        if (!HasFailure()) remove_tree(folder);
    }
    // A finished picture whose picture area is one colour, frame around it.
    void add(const char* name, const char* parent, uint8_t colour) {
        // Adding a name again overwrites its file and its expected colour, which is how a test
        // changes a picture between two runs.
        PictureTrailer t = make_trailer(-2, -1.25, 3, 2.5, 100, parent);
        write_picture_file(pictures + "/" + name + ".PIC", t, [colour](int x, int y) {
            return x >= picture_left && x <= picture_right && y >= picture_top &&
                           y <= picture_bottom
                       ? colour
                       : uint8_t{2};
        });
        area_colour[name] = palette_rgb(colour);
    }
    RunResult chromium(const std::vector<std::string>& extra) {
        // The profile lies in the test's folder, so a run shares nothing with the user's own
        // browser and disappears with the folder. The test has to set browser before the first
        // call.
        std::vector<std::string> args = {"--headless",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + folder + "/profile"};
        // Chromium refuses to start as root with its sandbox on, as in many containers.
        if (geteuid() == 0) args.push_back("--no-sandbox");
        args.insert(args.end(), extra.begin(), extra.end());
        return run_program(browser, args, folder);
    }
    std::string folder, pictures;
    const char* browser = nullptr;
    // The screen colour expected for each picture by name. The tests also loop over it as their
    // list of pictures, so a file written without add, such as BROKEN.PIC, is not in it.
    std::map<std::string, uint32_t> area_colour;
};

TEST_F(GalleryInBrowser, PageShowsTheFamilyTree) {
    browser = find_chromium();
    if (!browser) GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";

    // KIDB names its parent in lower case and must still land under ROOT. X and Y name each other,
    // so the cycle is cut at X, the smaller name, and Y stays below it. ODD's parent name is
    // markup that must appear as text.
    add("ROOT", "", 1);
    add("KIDA", "ROOT", 2);
    add("KIDB", "root", 4);
    add("GRAND", "KIDA", 6);
    add("ORPHAN", "NOWHERE", 12);
    add("X", "Y", 14);
    add("Y", "X", 11);
    add("ODD", "<b>&\"x'", 13);
    write_file(pictures + "/BROKEN.PIC", "not a picture");

    const std::string page = folder + "/out/tree.html";
    ASSERT_EQ(run_program("/bin/mkdir", {folder + "/out"}, folder).status, 0);
    RunResult made = run_program(VORKAS_GALLERY, {pictures, page}, folder);
    ASSERT_EQ(made.status, 0) << made.err;
    // One damaged file does not fail the run: the status is 0, but standard error names the file.
    EXPECT_NE(made.err.find("BROKEN.PIC"), std::string::npos);
    for (const auto& [name, colour] : area_colour)
        EXPECT_TRUE(file_exists(folder + "/out/tree_thumbs/" + name + ".png")) << name;
    // Nothing written over without --force, and then everything.
    EXPECT_EQ(run_program(VORKAS_GALLERY, {pictures, page}, folder).status, 1);
    EXPECT_EQ(run_program(VORKAS_GALLERY, {"--force", pictures, page}, folder).status, 0);

    RunResult dom = chromium({"--dump-dom", "file://" + page});
    ASSERT_EQ(dom.status, 0) << dom.err;
    const std::map<std::string, std::string> parents = card_parents(dom.out);
    // The whole map is compared, so an extra card fails as well as a missing one. ORPHAN and ODD
    // name parents that are not in the folder and therefore stand as roots.
    const std::map<std::string, std::string> expected = {
        {"ROOT", ""},   {"KIDA", "ROOT"}, {"KIDB", "ROOT"}, {"GRAND", "KIDA"},
        {"ORPHAN", ""}, {"X", ""},        {"Y", "X"},       {"ODD", ""}};
    EXPECT_EQ(parents, expected);
    EXPECT_NE(dom.out.find("parent NOWHERE is not here"), std::string::npos);
    EXPECT_NE(dom.out.find("cycle: parent Y descends from this picture"), std::string::npos);
    // The browser writes the page out anew and leaves quotes in text as they are, so they are
    // plain here although the gallery's own source escapes them.
    EXPECT_NE(dom.out.find("&lt;b&gt;&amp;\"x'"), std::string::npos);
    EXPECT_EQ(dom.out.find("<b>"), std::string::npos);
    EXPECT_NE(dom.out.find("BROKEN.PIC"), std::string::npos);

    const std::string shot = folder + "/shot.png";
    // Tall enough for the three rows of cards and the tree of X below them.
    RunResult r = chromium({"--window-size=1600,2400", "--screenshot=" + shot, "file://" + page});
    ASSERT_EQ(r.status, 0) << r.err;
    DecodedPng png;
    ASSERT_TRUE(read_png(shot, &png));
    std::set<uint32_t> colours(png.pixels.begin(), png.pixels.end());
    EXPECT_GT(colours.size(), 10u);  // not blank: text, lines and thumbnails

    std::map<std::string, Box> boxes = boxes_of(png, area_colour);
    for (const auto& [name, colour] : area_colour) {
        // This has to come before the comparisons below: indexing makes an empty box for a colour
        // that was not found, and its bottom of -1 would count as above anything. A whole
        // thumbnail has 270 * 193 = 52110 pixels, so 5000 leaves ample room.
        ASSERT_GT(boxes[name].pixels, 100 * 50) << name << " thumbnail not on the screenshot";
    }
    // Strictly above: the parent's last row must come before the child's first, so overlapping
    // thumbnails fail.
    auto above = [&](const char* parent, const char* child) {
        EXPECT_LT(boxes[parent].bottom, boxes[child].top) << parent << " over " << child;
    };
    above("ROOT", "KIDA");
    above("ROOT", "KIDB");
    above("KIDA", "GRAND");
    above("X", "Y");
    // Siblings side by side, in name order.
    EXPECT_EQ(boxes["KIDA"].top, boxes["KIDB"].top);
    EXPECT_LT(boxes["KIDA"].right, boxes["KIDB"].left);
}

// The values of attribute in the tags of the DOM that carry class="cls".
std::vector<std::string> attribute_of_class(const std::string& dom, const std::string& cls,
                                            const std::string& attribute) {
    std::vector<std::string> values;
    const std::string marker = "class=\"" + cls + "\"";
    for (size_t at = dom.find(marker); at != std::string::npos; at = dom.find(marker, at + 1)) {
        // The attribute may stand before or after the class, so the tag is cut out from its
        // opening bracket and searched as a whole.
        const size_t open = dom.rfind('<', at);
        const size_t close = dom.find('>', at);
        const std::string tag = dom.substr(open, close - open);
        const size_t value = tag.find(attribute + "=\"");
        // A tag without the attribute adds nothing, so the number of values can be lower than the
        // number of tags.
        if (value == std::string::npos) continue;
        // Skips the name, the equals sign and the opening quote: 4 + 2 = 6 characters for href.
        const size_t start = value + attribute.size() + 2;
        values.push_back(tag.substr(start, tag.find('"', start) - start));
    }
    return values;
}

TEST_F(GalleryInBrowser, FullPicturesFilesAPhoneAndTheRootFirst) {
    browser = find_chromium();
    if (!browser) GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
    // The root picture's family four deep, two pictures made with Coords
    // (their own parents) and one whose parent is elsewhere.
    add("VORKAS", "", 1);
    add("KID", "VORKAS", 2);
    add("GRAND", "KID", 4);
    add("GREAT", "GRAND", 6);
    add("AAA", "AAA", 12);
    add("BBB", "BBB", 13);
    add("ORPH", "NOWHERE", 14);
    // The folder out is not made beforehand here; the command creates it.
    const std::string page = folder + "/out/index.html";
    RunResult made = run_program(VORKAS_GALLERY, {pictures, page}, folder);
    ASSERT_EQ(made.status, 0) << made.err;

    RunResult dom = chromium({"--dump-dom", "file://" + page});
    ASSERT_EQ(dom.status, 0) << dom.err;
    EXPECT_NE(dom.out.find("<meta name=\"viewport\" content=\"width=device-width, "
                           "initial-scale=1\">"),
              std::string::npos);
    // Each thumbnail opens the full-size PNG, which is vorkas-png's picture;
    // each card offers the picture file itself.
    const std::vector<std::string> full = attribute_of_class(dom.out, "full", "href");
    const std::vector<std::string> files = attribute_of_class(dom.out, "file", "href");
    // Together with the searches in the loop, equal counts mean that there is one link for each
    // picture and no other.
    EXPECT_EQ(full.size(), area_colour.size());
    EXPECT_EQ(files.size(), area_colour.size());
    for (const auto& [name, colour] : area_colour) {
        SCOPED_TRACE(name);
        const std::string href = "index_full/" + name + ".png";
        EXPECT_NE(std::find(full.begin(), full.end(), href), full.end());
        // Links are relative to the page, which lies in out beside the pictures folder. Reading
        // the file through the link below shows that it really leads there.
        const std::string file_href = "../pictures/" + name + ".PIC";
        EXPECT_NE(std::find(files.begin(), files.end(), file_href), files.end());
        EXPECT_EQ(read_file(folder + "/out/" + file_href),
                  read_file(pictures + "/" + name + ".PIC"));
        // Every round writes the same png.png, so -f is needed from the second picture on.
        ASSERT_EQ(run_program(VORKAS_PNG, {pictures + "/" + name + ".PIC", "png.png", "-f"}, folder)
                      .status,
                  0);
        DecodedPng own, shown;
        ASSERT_TRUE(read_png(folder + "/png.png", &own));
        ASSERT_TRUE(read_png(folder + "/out/" + href, &shown));
        EXPECT_EQ(shown.width, own.width);
        // A plain truth test, because EXPECT_EQ would print the long pixel lists on a failure.
        EXPECT_TRUE(shown.pixels == own.pixels);
    }

    // On a desktop: the root picture's family first, the other roots in a
    // row of their own below it.
    const std::string wide = folder + "/wide.png";
    RunResult r = chromium({"--window-size=1600,2400", "--screenshot=" + wide, "file://" + page});
    ASSERT_EQ(r.status, 0) << r.err;
    DecodedPng png;
    ASSERT_TRUE(read_png(wide, &png));
    std::map<std::string, Box> boxes = boxes_of(png, area_colour);
    // GREAT is the deepest of the family, so its lower edge stands for the whole family's. AAA and
    // BBB sort before VORKAS by name, so plain name order would put them first and fail here.
    for (const char* other : {"AAA", "BBB", "ORPH"}) {
        EXPECT_LT(boxes["GREAT"].bottom, boxes[other].top) << other;
        EXPECT_EQ(boxes[other].top, boxes["AAA"].top) << other;
    }
    EXPECT_LT(boxes["VORKAS"].bottom, boxes["KID"].top);

    // At a phone's 390 pixels every thumbnail is whole on the screen, none
    // pushed off to the right.
    const std::string narrow = folder + "/narrow.png";
    r = chromium({"--window-size=390,4000", "--screenshot=" + narrow, "file://" + page});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(read_png(narrow, &png));
    // The limits below are meant for a screen of this width; a browser that kept to a wider window
    // would make them meaningless.
    ASSERT_EQ(png.width, 390);
    boxes = boxes_of(png, area_colour);
    for (const auto& [name, colour] : area_colour) {
        SCOPED_TRACE(name);
        EXPECT_GT(boxes[name].pixels, 200 * 120);
        // A thumbnail cut off by the screen would reach column 389, so the last column has to stay
        // below 382.
        EXPECT_LT(boxes[name].right, 390 - 8);
        EXPECT_GT(boxes[name].right - boxes[name].left, 200);
    }
    EXPECT_LT(boxes["VORKAS"].bottom, boxes["KID"].top);
    EXPECT_LT(boxes["GREAT"].bottom, boxes["AAA"].top);

    // Run again: the full-size PNGs of unchanged pictures are kept as they
    // are; a changed picture's is made anew.
    struct stat kept_before, changed_before;
    ASSERT_EQ(stat((folder + "/out/index_full/KID.png").c_str(), &kept_before), 0);
    ASSERT_EQ(stat((folder + "/out/index_full/AAA.png").c_str(), &changed_before), 0);
    const std::string old_aaa = read_file(folder + "/out/index_full/AAA.png");
    // The same name and parent with colour 9 in place of 12: only the pixels of the file change.
    add("AAA", "AAA", 9);
    made = run_program(VORKAS_GALLERY, {"--force", pictures, page}, folder);
    ASSERT_EQ(made.status, 0) << made.err;
    struct stat kept_after;
    ASSERT_EQ(stat((folder + "/out/index_full/KID.png").c_str(), &kept_after), 0);
    // Both are needed: a file replaced by a new one gets another inode, while one rewritten in
    // place keeps its inode but gets a new time.
    EXPECT_EQ(kept_after.st_ino, kept_before.st_ino);
    EXPECT_EQ(kept_after.st_mtim.tv_nsec, kept_before.st_mtim.tv_nsec);
    EXPECT_NE(read_file(folder + "/out/index_full/AAA.png"), old_aaa);
}

TEST(GalleryCommand, FolderProblemsAndArguments) {
    const std::string folder = make_temp_folder("gallery_args");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 2 stands for a command line that is wrong in itself, status 1 for one that is well
    // formed but meets a folder that cannot be read or made.
    const std::vector<Case> cases = {
        {{"--help"}, 0},
        {{"--nope"}, 2},
        {{"a", "b", "c"}, 2},
        {{"missing_folder"}, 1},
        {{".", "a_file/page.html"}, 1},  // no folder can be made where a file is
    };
    // Must exist before the loop, since the last case needs a plain file where the page's folder
    // would go.
    write_file(folder + "/a_file", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        RunResult r = run_program(VORKAS_GALLERY, c.args, folder);
        EXPECT_EQ(r.status, c.status) << r.err;
    }
    // An empty folder still makes a page.
    RunResult r = run_program(VORKAS_GALLERY, {}, folder);
    // Without arguments the command reads the folder it runs in and writes gallery.html there.
    // This would give status 1 if an earlier case had left such a page, since --force is not
    // given.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(folder + "/gallery.html").find("No pictures."), std::string::npos);
    remove_tree(folder);
}

}  // namespace
