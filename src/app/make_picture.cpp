/*
 * Turns a request into a picture without the command loop. The two-argument compute_picture sets
 * up the screen, fills the shared picture_state from the request and hands over to the
 * compute_picture without arguments, which works from that state. make_picture then saves the
 * result under the name held there, so whatever picture_state held before is replaced.
 */
#include "app/make_picture.h"

#include <chrono>
#include <cstring>

#include "app/command_loop.h"
#include "app/startup.h"
#include "commands/compute_menu.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "screen/ega.h"
#include "screen/text.h"

const PictureRequest root_picture_request{
    root_picture_name, "", -2.5, -1.25, 3.5, 2.5, 100, 0, 0, -0.75, 0.1};

void compute_picture(const PictureRequest& request, double* seconds) {
    set_video_mode(16);
    // This sets the mode once more, so the palette has to come after it.
    load_graphics_font();
    set_palette();

    // Comes first, so that the request's values overwrite the starting ones.
    start_picture_state();
    std::strcpy(picture_state.name, request.name);
    std::strcpy(picture_state.parent_name, request.parent_name);
    picture_state.x = request.x;
    picture_state.y = request.y;
    picture_state.xside = request.xside;
    picture_state.yside = request.yside;
    picture_state.count = request.count;
    picture_state.bands = request.bands;
    picture_state.julia = request.julia;
    picture_state.seed_x = request.seed_x;
    picture_state.seed_y = request.seed_y;

    clear_picture_area();
    draw_picture_frame(2);
    const auto begun = std::chrono::steady_clock::now();
    compute_picture();  // no key is ever waiting here
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
    *seconds = took.count();
    // The fraction is dropped: 2.9 seconds are recorded as 2, while the caller gets 2.9.
    picture_state.elapsed_seconds = static_cast<int32_t>(took.count());
}

int16_t make_picture(const PictureRequest& request, double* seconds) {
    compute_picture(request, seconds);
    clear_text_areas();
    return save_picture(picture_state.name);
}
