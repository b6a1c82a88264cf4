// The explorer in a web page. The picture folder is the browser's storage;
// on the first visit it has no root picture, so one is computed first. A
// link to a picture (index.html#picture=...) computes that picture into the
// folder under a name of its own and opens it; the page also asks here for
// the current picture's fields and for the screen's images.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/make_picture.h"
#include "app/startup.h"
#include "companions/picture_png.h"
#include "picture/picture_state.h"
#include "platform/common/screen_image.h"
#include "platform/platform.h"
#include "platform/web/web.h"
#include "screen/layout.h"

namespace {

// A number of a link as the Coords prompts take one: the characters they
// accept (digits, sign, point, E, in any case), all of it a finite number.
// Longer than the prompts' 19 characters is allowed: a double's shortest
// form may take 24.
bool link_number(const std::string& text, double* out) {
    if (text.empty() || text.size() > 32) return false;
    for (const char c : text)
        if (std::strchr("0123456789+-.eE", c) == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

// X,Y,XSIDE,YSIDE,COUNT[,julia,SX,SY][,bands] into request; the empty
// string, or what is wrong.
std::string parse_link(const std::string& text, PictureRequest* request) {
    const std::vector<std::string> fields = split(text);
    if (fields.size() < 5) return "it wants X,Y,XSIDE,YSIDE,COUNT";
    static const char* const names[] = {"x", "y", "xside", "yside"};
    double* const values[] = {&request->x, &request->y, &request->xside, &request->yside};
    for (size_t i = 0; i < 4; ++i)
        if (!link_number(fields[i], values[i]))
            return std::string("its ") + names[i] + " is not a number: " + fields[i];
    char* end = nullptr;
    const long count = std::strtol(fields[4].c_str(), &end, 10);
    if (fields[4].empty() || *end != 0 || count < 1 || count > 32767)
        return "its count is not a whole number from 1 to 32767: " + fields[4];
    request->count = static_cast<int16_t>(count);
    size_t next = 5;
    if (next < fields.size() && fields[next] == "julia") {
        if (fields.size() < next + 3) return "julia wants the seed's SX,SY";
        if (!link_number(fields[next + 1], &request->seed_x))
            return "its seed's x is not a number: " + fields[next + 1];
        if (!link_number(fields[next + 2], &request->seed_y))
            return "its seed's y is not a number: " + fields[next + 2];
        request->julia = 1;
        next += 3;
    }
    if (next < fields.size() && fields[next] == "bands") {
        request->bands = 1;
        ++next;
    }
    if (next < fields.size()) return "it ends in what it does not know: " + fields[next];
    return "";
}

// The picture of the page's link, computed under the first free name
// LINK1, LINK2, ... with the root as its parent, then loaded.
void open_link() {
    char* text = web_page_link();
    if (text == nullptr) return;
    const std::string link = text;
    std::free(text);
    PictureRequest request = root_picture_request;
    request.parent_name = root_picture_name;
    const std::string wrong = parse_link(link, &request);
    if (!wrong.empty()) {
        web_notice(("The link's picture is not opened: " + wrong + ".").c_str());
        return;
    }
    char name[16] = "";
    for (int n = 1; n <= 9999 && name[0] == 0; ++n) {
        char file[24];
        std::snprintf(file, sizeof file, "LINK%d.PIC", n);
        if (plat_file_exists(file) == 0) std::snprintf(name, sizeof name, "LINK%d", n);
    }
    if (name[0] == 0) {
        web_notice("The link's picture is not opened: LINK1 to LINK9999 are all taken.");
        return;
    }
    request.name = name;
    double seconds = 0;
    web_hold_keys(true);
    const int16_t saved = make_picture(request, &seconds);
    web_hold_keys(false);
    if (saved == 0) return;  // the page has said that the file was not saved
    // Past the title, then Load with the new name.
    web_type_keys(("x L \"" + std::string(name) + "\" Enter").c_str());
}

// The current picture, as the page reads it with each frame.
void describe_picture(ShownPicture* out) {
    const double values[] = {picture_state.x,
                             picture_state.y,
                             picture_state.xside,
                             picture_state.yside,
                             static_cast<double>(picture_state.count),
                             picture_state.picture_is_julia != 0 ? 1.0 : 0.0,
                             picture_state.seed_x,
                             picture_state.seed_y,
                             picture_state.bands != 0 ? 1.0 : 0.0};
    static_assert(sizeof values == sizeof out->fields, "the link's fields");
    std::memcpy(out->fields, values, sizeof values);
    static_assert(sizeof picture_state.name == sizeof out->name, "the picture's name");
    std::memcpy(out->name, picture_state.name, sizeof out->name);
}

std::vector<uint32_t> image;

}  // namespace

// What the page asks of the explorer (exported by cmake/web.cmake), on the
// page's thread: of the picture it shows.
extern "C" {

// x, y, xside, yside, count, Julia (1 or 0), the seed's x and y, bands (1 or 0).
const double* web_picture_fields() { return web_shown_picture().fields; }

const char* web_picture_name() { return web_shown_picture().name; }

// 0xRRGGBB pixels: the screen as the window's screenshot shows it (its 4:3
// image, 640 x 480), or with picture_only the picture area alone (541 x 281).
const uint32_t* web_screen_image(int picture_only, int* width, int* height) {
    std::vector<uint32_t> screen(static_cast<size_t>(screen_width_px) * screen_height_px);
    web_shown_screen_rgb(screen.data());
    if (picture_only == 0) {
        image = aspect_pixels(screen.data());
        *width = screen_width_px;
        *height = aspect_height;
        return image.data();
    }
    const auto columns = static_cast<size_t>(picture_columns),
               rows = static_cast<size_t>(picture_rows);
    const auto left = static_cast<size_t>(picture_left), top = static_cast<size_t>(picture_top);
    const auto stride = static_cast<size_t>(screen_width_px);
    image.resize(columns * rows);
    for (size_t y = 0; y < rows; ++y)
        for (size_t x = 0; x < columns; ++x)
            image[y * columns + x] = screen[(top + y) * stride + left + x];
    *width = picture_columns;
    *height = picture_rows;
    return image.data();
}

}  // extern "C"

int main() {
    web_describe_picture(describe_picture);
    if (plat_file_exists("VORKAS.PIC") == 0) {
        web_hold_keys(true);  // keys typed meanwhile are for the explorer
        double seconds = 0;
        make_picture(root_picture_request, &seconds);
        web_hold_keys(false);
    }
    open_link();
    vorkas_main();
}
