// A damaged file's row counter can ask for far more rows than a picture has;
// the threaded renderer then reuses its slots while the workers run ahead,
// and the rows committed last must still be those of the plain loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "commands/compute_menu.h"
#include "picture/picture_state.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "render/renderer.h"
#include "screen/text.h"
#include "support/render_support.h"

using namespace render_support;

namespace {

struct LongCounter : ::testing::Test {
    void TearDown() override { set_render_threads(0); }
};

DisplayMemory screen_after(bool reference, int threads, int16_t julia) {
    graphics_screen();
    headless_set_clock(1000, 1);
    set_region(-2.0, -1.25, 2.5, 2.5, 24);
    picture_state.julia = julia;
    picture_state.bands = 1;
    clear_picture_area();
    picture_state.rows_left = 1500;
    set_render_threads(threads);
    const int16_t result =
        reference ? compute_picture(render_picture_reference) : compute_picture();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(picture_state.rows_left, -1);
    return display_memory;
}

TEST_F(LongCounter, RowsBeyondTheSlotsEqualThePlainLoop) {
    for (int16_t julia : {int16_t{0}, int16_t{1}}) {
        const DisplayMemory want = screen_after(true, 1, julia);
        for (int threads : {1, 3, 0}) {
            SCOPED_TRACE("julia " + std::to_string(julia) + ", threads " + std::to_string(threads));
            const DisplayMemory got = screen_after(false, threads, julia);
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "the screens differ";
        }
    }
}

}  // namespace
