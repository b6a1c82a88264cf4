// How the window shows the screen: the integer factors, the scaling maps of
// each mode, the pixel under a point, and the title.
#include "platform/common/window_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/common/window_settings.h"

namespace {

TEST(WindowView, OpeningSizeIsTheLargestMultipleOf640x480ThatFits) {
    // The height must leave room for the 40-pixel title bar: 960 + 40 = 1000 fits into 1036 rows
    // but not into 999, which drops to 480. The width keeps a margin too: 1280 is chosen at 1423
    // but not at 1422, which fits a limit of nine tenths (1280.7 and 1279.8).
    struct Case {
        int usable_w, usable_h;
        int width, height;
    } cases[] = {
        {1920, 1080, 1280, 960},  // no panel
        {1920, 1036, 1280, 960},  // a 44-pixel panel
        {1920, 999, 640, 480},    // no room left for the title bar
        {3840, 2160, 2560, 1920}, {3840, 2116, 2560, 1920}, {2560, 1440, 1280, 960},
        {1366, 768, 640, 480},    {1280, 1024, 640, 480},   {1423, 2000, 1280, 960},
        {1422, 2000, 640, 480},   {600, 400, 640, 480},  // never below one multiple
    };
    for (const Case& c : cases) {
        int width = 0, height = 0;
        window_size_for_desktop(c.usable_w, c.usable_h, 40, &width, &height);
        EXPECT_EQ(width, c.width) << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(height, c.height) << c.usable_w << "x" << c.usable_h;
    }
}

// The whole frame (the window and a 40-pixel title bar) within the usable
// area of the display it lands on, or the window opened centred.
TEST(WindowView, ARememberedWindowOpensOnlyWhereItsWholeFrameFits) {
    const DisplayArea full_hd{0, 0, 1920, 1080};
    const DisplayArea panel_hd{0, 0, 1920, 1036};  // a 44-pixel panel at the bottom
    // The second display begins where the first ends, and window places share these coordinates: a
    // window at x 2561 that is 2560 wide ends at 5121, within 1920 + 3840 = 5760.
    const DisplayArea two[] = {{0, 0, 1920, 1080}, {1920, 0, 3840, 2160}};
    // The expected place reads width, height, centred, from_desktop, display, x, y. A geometry can
    // be kept whole, keep its size but be centred, or lose both to the opening size, which sets
    // from_desktop. On the panel display y 36 just fits, as 36 + 40 + 960 = 1036, and 37 does not;
    // likewise x 641 fails on 1920 columns, as 641 + 1280 = 1921.
    struct Case {
        const char* what;
        std::vector<DisplayArea> displays;
        bool remembered;
        WindowGeometry g;
        WindowPlace place;
    } cases[] = {
        {"nothing remembered: the opening size, centred",
         {full_hd},
         false,
         {},
         {1280, 960, true, true, 0, 0, 0}},
        {"remembered on 1080p, read there",
         {full_hd},
         true,
         {1100, 900, 200, 50, true, false},
         {1100, 900, false, false, 0, 200, 50}},
        {"written on 4K, read on 1080p: too large, the 1080p size",
         {full_hd},
         true,
         {2560, 1920, 641, 140, true, false},
         {1280, 960, true, true, 0, 0, 0}},
        {"a size that fits at a place that does not: centred",
         {full_hd},
         true,
         {1280, 960, 641, 140, true, false},
         {1280, 960, true, false, 0, 0, 0}},
        {"the frame one pixel past the panel: centred",
         {panel_hd},
         true,
         {1280, 960, 10, 37, true, false},
         {1280, 960, true, false, 0, 0, 0}},
        {"the frame just above the panel",
         {panel_hd},
         true,
         {1280, 960, 10, 36, true, false},
         {1280, 960, false, false, 0, 10, 36}},
        {"past the right edge",
         {full_hd},
         true,
         {1280, 960, 641, 0, true, false},
         {1280, 960, true, false, 0, 0, 0}},
        {"left of the screen",
         {full_hd},
         true,
         {640, 480, -5, 10, true, false},
         {640, 480, true, false, 0, 0, 0}},
        {"no place remembered",
         {full_hd},
         true,
         {1100, 900, 0, 0, false, false},
         {1100, 900, true, false, 0, 0, 0}},
        {"an absurd size",
         {full_hd},
         true,
         {16384, 16384, 0, 0, true, false},
         {1280, 960, true, true, 0, 0, 0}},
        {"on the second display, where it fits",
         {two[0], two[1]},
         true,
         {2560, 1920, 2561, 140, true, false},
         {2560, 1920, false, false, 1, 2561, 140}},
        {"on the second display, too low there: centred there",
         {two[0], two[1]},
         true,
         {2560, 1920, 2561, 300, true, false},
         {2560, 1920, true, false, 1, 0, 0}},
        {"on a display that is gone: the first, its own size",
         {full_hd},
         true,
         {2560, 1920, 2561, 140, true, false},
         {1280, 960, true, true, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A null geometry stands for nothing remembered. The last argument is the height of the
        // title bar, counted as part of the frame.
        const WindowPlace p = place_window(c.displays.data(), static_cast<int>(c.displays.size()),
                                           c.remembered ? &c.g : nullptr, 40);
        EXPECT_EQ(p.width, c.place.width);
        EXPECT_EQ(p.height, c.place.height);
        EXPECT_EQ(p.centred, c.place.centred);
        EXPECT_EQ(p.from_desktop, c.place.from_desktop);
        EXPECT_EQ(p.display, c.place.display);
        // A centred place has no coordinates to compare; the zeros in those rows are fillers.
        if (!p.centred) {
            EXPECT_EQ(p.x, c.place.x);
            EXPECT_EQ(p.y, c.place.y);
        }
    }
}

TEST(WindowView, ASizeAskedForIsCutToTheDisplay) {
    // Each axis is cut by itself, so the aspect may change: 2560x900 on a 1920x1080 display
    // becomes 1920x900. The result tells whether anything was reduced, and an exact fit does not
    // count as a cut.
    struct Case {
        int w, h, display_w, display_h;
        bool cut;
        int out_w, out_h;
    } cases[] = {
        {16384, 16384, 1920, 1080, true, 1920, 1080}, {1000, 700, 1920, 1080, false, 1000, 700},
        {1920, 1080, 1920, 1080, false, 1920, 1080},  {2560, 900, 1920, 1080, true, 1920, 900},
        {1000, 700, 0, 0, false, 1000, 700},  // no display known: as asked
    };
    for (const Case& c : cases) {
        // Copies, because limit_to_display changes its arguments in place and the table row is
        // const.
        int w = c.w, h = c.h;
        EXPECT_EQ(limit_to_display(&w, &h, c.display_w, c.display_h), c.cut) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.out_w);
        EXPECT_EQ(h, c.out_h);
    }
}

// How many output pixels each source pixel gets, and whether any is blended.
std::vector<int> spans(const AxisMap& map, int in, bool* blended) {
    // A source pixel that the map never names keeps the count 0, so comparing the counts with a
    // factor finds dropped pixels as well as uneven ones.
    std::vector<int> count(static_cast<size_t>(in), 0);
    *blended = false;
    for (size_t q = 0; q < map.source.size(); ++q) {
        ++count[static_cast<size_t>(map.source[q])];
        *blended = *blended || map.weight[q] != 0;
    }
    return count;
}

// What a user of --scaling integer accepts, in every window from the
// smallest that holds one factor to a 4K display's: the 4:3 aspect within
// 1 %, the largest factor that fits, every screen row the same height (and
// pure), centred; across, the sharp scaling.
TEST(WindowView, IntegerIs4By3WithEveryRowOneHeightAtTheLargestFactor) {
    // Factor 3 begins at exactly 1400x1050, since 3 * 350 = 1050 rows need 1050 * 4 / 3 = 1400
    // columns; one column less gives 2. The width 467 is 350 * 4 / 3 = 466.7 rounded up, where the
    // loop below starts.
    struct Named {
        int width, height, factor;
    } named[] = {{1280, 960, 2},  {1920, 1080, 3}, {2560, 1920, 5}, {3840, 2160, 6},
                 {1400, 1050, 3}, {1399, 1050, 2}, {467, 350, 1},   {1100, 900, 2}};
    for (const Named& n : named)
        EXPECT_EQ(integer_row_factor(n.width, n.height), n.factor) << n.width << "x" << n.height;
    // The odd steps make even and odd window sizes alternate, so the halving in the centring is
    // met both with and without a remainder.
    for (int width = 467; width <= 3840; width += 41) {
        for (int height = 350; height <= 2160; height += 23) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            const ViewRect rect = screen_rect(Scaling::integer, width, height);
            // The factor is read back from the height. The division would hide a remainder, which
            // is why the exact multiple is asserted next.
            const int k = rect.h / 350;
            ASSERT_GE(k, 1);
            ASSERT_EQ(rect.h, 350 * k);
            ASSERT_LE(rect.w, width);
            ASSERT_LE(rect.h, height);
            // The width is a whole number, so 4:3 can be met only nearly: 350 rows ask for 466.67
            // columns.
            ASSERT_NEAR(static_cast<double>(rect.w) / rect.h, 4.0 / 3.0, 0.01 * 4.0 / 3.0);
            // One more row each would not fit at 4:3.
            const int taller = 350 * (k + 1);
            // Either side can be the limit. At 1399x1050 the next height, 1050, fits but its 1400
            // columns do not; at 1920x1080 the 1400 rows of factor 4 are already too many.
            ASSERT_TRUE(taller > height || (4L * taller) / 3 > width);
            EXPECT_EQ(rect.x, (width - rect.w) / 2);
            EXPECT_EQ(rect.y, (height - rect.h) / 2);
            AxisMap columns, rows;
            view_maps(Scaling::integer, rect, &columns, &rows);
            bool blended = false;
            for (int span : spans(rows, 350, &blended)) ASSERT_EQ(span, k);
            ASSERT_FALSE(blended);
            // Across there is usually no whole factor: 700 rows at 4:3 want about 933 columns for
            // 640 source pixels. The column map must therefore be the very one that sharp makes
            // for this width.
            const AxisMap sharp = axis_map(Scaling::sharp, 640, rect.w);
            ASSERT_EQ(columns.source, sharp.source);
            ASSERT_EQ(columns.weight, sharp.weight);
        }
    }
}

// --scaling square: square pixels at the largest whole multiple that fits.
TEST(WindowView, SquareIsTheLargestWholeMultipleWithSquarePixels) {
    // The loops start at 640x350, the smallest window that holds factor 1, so k is at least 1
    // throughout.
    for (int width = 640; width <= 3840; width += 53) {
        for (int height = 350; height <= 2160; height += 31) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            const ViewRect rect = screen_rect(Scaling::square, width, height);
            const int k = rect.w / 640;
            ASSERT_GE(k, 1);
            ASSERT_EQ(rect.w, 640 * k);
            ASSERT_EQ(rect.h, 350 * k);
            ASSERT_TRUE(640 * (k + 1) > width || 350 * (k + 1) > height);
            EXPECT_EQ(rect.x, (width - rect.w) / 2);
            EXPECT_EQ(rect.y, (height - rect.h) / 2);
            AxisMap columns, rows;
            view_maps(Scaling::square, rect, &columns, &rows);
            // Two flags are needed because spans clears the one it is given; with a shared flag
            // the call for the rows would wipe out a blend found in the columns.
            bool blended_across = false, blended_down = false;
            for (int span : spans(columns, 640, &blended_across)) ASSERT_EQ(span, k);
            for (int span : spans(rows, 350, &blended_down)) ASSERT_EQ(span, k);
            ASSERT_FALSE(blended_across || blended_down);
        }
    }
    // The smaller factor wins: 2560 / 640 is 4 while 1920 / 350 is 5. One column short of 640
    // gives 0, meaning that no multiple fits.
    EXPECT_EQ(square_factor(2560, 1920), 4);
    EXPECT_EQ(square_factor(639, 960), 0);
}

TEST(WindowView, IntegerAndSquareFallBackToThe4By3AreaWhenNothingFits) {
    // 300 rows are too few for the 350 of the screen, and 400 columns too few for its 640. The
    // window is itself 4:3, so the fallback area fills it.
    for (Scaling mode : {Scaling::integer, Scaling::square}) {
        const ViewRect rect = screen_rect(mode, 400, 300);
        EXPECT_EQ(rect.w, 400);
        EXPECT_EQ(rect.h, 300);
    }
}

TEST(WindowView, SharpAndNearestAreCentred4By3) {
    // In the wide window the height decides: 1080 * 4 / 3 = 1440 columns, with (1920 - 1440) / 2 =
    // 240 left at each side. In the square one the width does: 1000 * 3 / 4 = 750 rows, with 125
    // above and below.
    for (Scaling mode : {Scaling::sharp, Scaling::nearest}) {
        EXPECT_EQ(screen_rect(mode, 1920, 1080).x, 240);
        EXPECT_EQ(screen_rect(mode, 1920, 1080).w, 1440);
        EXPECT_EQ(screen_rect(mode, 1000, 1000).y, 125);
        EXPECT_EQ(screen_rect(mode, 1000, 1000).h, 750);
    }
}

// Over every output length from the screen's own to a 4K display's: the
// pixel at a source pixel's centre shows it unblended (and the pointer
// there finds it), sources never go back, and between two source centres
// the sharp mode blends at most one pixel while nearest blends none.
TEST(WindowView, EveryMapShowsEachSourcePixelPureAtItsCentre) {
    for (Scaling mode : {Scaling::sharp, Scaling::nearest, Scaling::integer}) {
        for (int in : {350, 640}) {
            // Starts at the source length, because with fewer output pixels than source pixels
            // some sources could have none of their own.
            for (int out = in; out <= 2200; ++out) {
                const AxisMap map = axis_map(mode, in, out);
                ASSERT_EQ(static_cast<int>(map.source.size()), out);
                for (size_t q = 1; q < map.source.size(); ++q)
                    ASSERT_LE(map.source[q - 1], map.source[q]) << out;
                // Only the axis under test gets the length out. The other keeps its source length,
                // so the coordinate 0 passed for it below lies inside the rectangle.
                const ViewRect rect{0, 0, in == 640 ? out : 640, in == 350 ? out : 350};
                for (int i = 0; i < in; ++i) {
                    // The centre of source pixel i, (i + 1/2) * out / in, doubled above and below
                    // to stay in integers. For 350 to 1080 and i = 0 it is 1080 / 700, rounded
                    // down to output pixel 1. As 2i + 1 is less than 2 * in, the result stays
                    // below out.
                    const int q = static_cast<int>((2LL * i + 1) * out / (2LL * in));
                    const size_t at = static_cast<size_t>(q);
                    ASSERT_EQ(map.source[at], i) << "out " << out << " source " << i;
                    ASSERT_EQ(map.weight[at], 0) << "out " << out << " source " << i;
                    int x = -1, y = -1;
                    ASSERT_TRUE(screen_pixel_at(rect, 640, 350, in == 640 ? q : 0,
                                                in == 350 ? q : 0, &x, &y));
                    EXPECT_EQ(in == 640 ? x : y, i);
                    // The last source pixel has no next centre: the formula below would give an
                    // index of out or more, past the end of the map.
                    if (i + 1 == in) continue;
                    const int next = static_cast<int>((2LL * i + 3) * out / (2LL * in));
                    int blended = 0;
                    // Both centres are counted in, but they have to be pure by the assertion
                    // above, so the sum is that of the pixels between them.
                    for (int p = q; p <= next; ++p)
                        blended += map.weight[static_cast<size_t>(p)] != 0;
                    ASSERT_LE(blended, mode == Scaling::sharp ? 1 : 0) << out << " at " << i;
                }
            }
        }
    }
}

TEST(WindowView, SharpBlendsOnlyWhereThereAreTwoPixelsToASourcePixel) {
    // Blending needs at least two output pixels to a source pixel: 699 / 350 is just under 2 and
    // has none, 1440 / 640 = 2.25 has some. Exactly 2, as in 640 to 1280, divides evenly and needs
    // none either.
    struct Case {
        int in, out;
        bool blends;
    } cases[] = {{350, 480, false},  {350, 699, false}, {350, 960, true},
                 {640, 1280, false}, {640, 1440, true}, {350, 1080, true}};
    for (const Case& c : cases) {
        const AxisMap map = axis_map(Scaling::sharp, c.in, c.out);
        bool any = false;
        for (uint16_t w : map.weight) any = any || w != 0;
        EXPECT_EQ(any, c.blends) << c.in << " to " << c.out;
    }
}

// The window scales only the rows that changed: any band must give the
// very pixels a whole scaling gives.
TEST(WindowView, ABandScalesAsTheWholeScreenDoes) {
    // The fixed seed gives the same picture on each run, so a failure can be repeated.
    std::mt19937 random(12);
    std::vector<uint32_t> screen(640 * 350);
    // Each pixel is one of four values from 0 to 0xFF00FF. Many neighbours differ, so a row taken
    // from the wrong place would show.
    for (uint32_t& p : screen) p = random() % 4 * 0x550055u;
    for (Scaling mode : {Scaling::sharp, Scaling::nearest}) {
        const int w = 1440, h = 1080;
        const AxisMap columns = axis_map(mode, 640, w), rows = axis_map(mode, 350, h);
        // banded is filled with 7 while whole starts at 0, so a row that neither scaling wrote
        // would make the two differ.
        std::vector<uint32_t> whole(static_cast<size_t>(w * h)), banded(whole.size(), 7);
        scale_screen(screen.data(), 640, 350, columns, rows, whole.data(), 0, h - 1);
        // The last argument is the bottom row, included. As 11 * 97 = 1067, the final band starts
        // there and asks for rows up to 1163, so scale_screen has to stop at row 1079 by itself.
        for (int top = 0; top < h; top += 97)
            scale_screen(screen.data(), 640, 350, columns, rows, banded.data(), top, top + 96);
        EXPECT_EQ(whole, banded);
    }
}

TEST(WindowView, TitleNamesThePictureAndItsProgress) {
    // With 0 of 0 the progress part is left out along with its dash.
    EXPECT_EQ(window_title("VORKAS", 0, 0), "Vorkas \u2014 VORKAS");
    EXPECT_EQ(window_title("ZOOM1", 120, 281), "Vorkas \u2014 ZOOM1 \u2014 120/281");
}

}  // namespace
