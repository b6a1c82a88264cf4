// The explorer in a web page. The picture folder is the browser's storage;
// on the first visit it has no root picture, so one is computed first.
#include <cstring>

#include "app/startup.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/platform.h"
#include "platform/web/web.h"
#include "render/renderer.h"
#include "screen/ega.h"
#include "screen/text.h"

namespace {

// The whole set at count 100, as the other front ends make it.
void make_root_picture() {
    web_hold_keys(true);  // keys typed meanwhile are for the explorer
    set_video_mode(16);
    load_graphics_font();
    set_palette();
    reset_picture_state();
    std::strcpy(picture_state.name, "VORKAS");
    picture_state.x = -2.0;
    picture_state.y = -1.25;
    picture_state.xside = 2.5;
    picture_state.yside = 2.5;
    picture_state.count = 100;
    picture_state.seed_from_file = 1;
    clear_picture_area();
    draw_picture_frame(2);
    picture_state.rows_left = top_row_counter;
    picture_state.elapsed_seconds = 0;
    render_picture();
    clear_text_areas();
    save_picture(picture_state.name);
    web_hold_keys(false);
}

}  // namespace

int main() {
    if (plat_file_exists("VORKAS.PIC") == 0) make_root_picture();
    vorkas_main();
}
