// How the 640 x 350 screen is shown in a window of any size: where it goes,
// how it is scaled, which screen pixel lies under a point of the window, and
// the window's title. Shared by the window back end and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class Scaling : uint8_t {
    sharp,    // whole multiples by repetition, then linear to the 4:3 area
    integer,  // 4:3, every screen row a whole number of window rows, sharp across
    nearest,  // the nearest screen pixel for every window pixel, 4:3
    square,   // square pixels, a whole multiple of 640 x 350, black bars around
};

struct ViewRect {
    int x, y, w, h;
};

// The opening size of the window on a usable desktop of usable_w x
// usable_h: the largest multiple of 640 x 480 that leaves a tenth of the
// width and room for a title bar of title_bar pixels (1280 x 960 on a 1080p
// desktop, with or without a panel; 2560 x 1920 on 4K); 640 x 480 at least.
void window_size_for_desktop(int usable_w, int usable_h, int title_bar, int* width, int* height);

// Where a window opens. displays are the usable areas of the desktop's
// displays (display 0 first); remembered the size and frame corner the
// window had last, or null. The whole frame (the window and a title bar of
// title_bar pixels above it) must fit the usable area of the display its
// corner lands on: then the window opens where it was; otherwise at its
// remembered size when that fits there, else at the size for that display
// (window_size_for_desktop), centred on it.
struct DisplayArea {
    int x, y, w, h;
};
struct WindowPlace {
    int width, height;
    bool centred;       // on display; else at (x, y), the frame's corner
    bool from_desktop;  // the size is the display's opening size
    int display;
    int x, y;
};
struct WindowGeometry;
WindowPlace place_window(const DisplayArea* displays, int count, const WindowGeometry* remembered,
                         int title_bar);
// A size asked for on the command line, each side cut to what the display
// shows (its whole area, w x h): true when it had to be cut.
bool limit_to_display(int* width, int* height, int display_w, int display_h);

// The largest whole number of window rows to a screen row whose 4:3 area
// (350 k rows, 4/3 of that across) fits width x height; 0 when not even
// k = 1 fits.
int integer_row_factor(int width, int height);
// The largest whole multiple of 640 x 350 that fits; 0 when none does.
int square_factor(int width, int height);
// Where the screen is drawn, centred: the largest 4:3 area (sharp,
// nearest); for integer the 4:3 area of its row factor; for square
// 640 k x 350 k. The largest 4:3 area when the integer or square one
// cannot fit.
ViewRect screen_rect(Scaling scaling, int width, int height);

// Along one axis, what each of `out` pixels shows of `in` source pixels:
// source[i], blended toward source[i] + 1 by weight[i] / 256.
struct AxisMap {
    std::vector<int> source;
    std::vector<uint16_t> weight;
};
// Nearest: the source pixel under each output pixel's centre. Sharp, when
// an output has at least two pixels per source pixel: repeated ceil(out/in)
// times and then sampled linearly, so an edge blends over at most one output
// pixel; with fewer, a blend would leave some source pixels no pure pixel
// at all, so that axis is nearest.
// (integer and square: nearest, which their whole multiples make exact.)
AxisMap axis_map(Scaling scaling, int in, int out);
// The maps of a mode's view rect: integer is sharp across and exact down.
void view_maps(Scaling scaling, const ViewRect& rect, AxisMap* columns, AxisMap* rows);

// Scales src (in_w x in_h 0xRRGGBB pixels) into dst (the rect's w x h), for
// the output rows first_row .. last_row only (a band that changed).
void scale_screen(const uint32_t* src, int in_w, int in_h, const AxisMap& columns,
                  const AxisMap& rows, uint32_t* dst, int first_row, int last_row);

// The screen pixel (0..in_w-1, 0..in_h-1) shown at drawable pixel (px, py),
// as the centre of that pixel falls; false outside the rect.
bool screen_pixel_at(const ViewRect& rect, int in_w, int in_h, int px, int py, int* x, int* y);

// "Vorkas — NAME", and while it is computed "Vorkas — NAME — 120/281".
std::string window_title(const char* name, int rows_done, int rows_total);
