// The window's title follows a computation: the rows done before each key
// test, and the picture's name alone once the computation has stopped, the
// same for the plain loop and the worker threads.
#include <gtest/gtest.h>

#include <string>

#include "commands/compute_menu.h"
#include "picture/picture_state.h"
#include "platform/headless/headless.h"
#include "render/renderer.h"
#include "support/render_support.h"

using namespace render_support;

namespace {

int16_t (*const renderers[])(BetweenRows) = {render_picture_reference, render_picture};

TEST(RenderTitle, ShowsTheRowsDoneAtEachKeyTest) {
    for (auto* render : renderers) {
        for (int done : {0, 1, 120, 280}) {
            SCOPED_TRACE(std::to_string(done) + " rows done");
            graphics_screen();
            set_region(-2.0, -1.25, 2.5, 2.5, 20);
            // The key test after `done` rows finds Q, and N ends the program.
            headless_push_wait(done);
            headless_push_key('q', 16, false);
            headless_push_key('n', 49, false);
            EXPECT_EQ(exit_status_of([&] { compute_picture(render); }), 0);
            EXPECT_EQ(headless_title(),
                      "Vorkas \u2014 TEST \u2014 " + std::to_string(done) + "/281");
        }
    }
}

TEST(RenderTitle, NamesThePictureAloneWhenTheComputationStops) {
    struct Case {
        const char* what;
        int16_t rows_left;
        bool abort;
        int16_t result;
    } cases[] = {
        {"finished", 280, false, 1},
        {"resumed and finished", 40, false, 1},
        {"aborted", 280, true, 0},
    };
    for (auto* render : renderers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            graphics_screen();
            set_region(-2.0, -1.25, 2.5, 2.5, 20);
            picture_state.rows_left = c.rows_left;
            if (c.abort) {
                headless_push_wait(10);
                headless_push_key('a', 30, false);
                headless_push_key('y', 21, false);
            }
            EXPECT_EQ(compute_picture(render), c.result);
            EXPECT_EQ(headless_title(), "Vorkas \u2014 TEST");
        }
    }
}

}  // namespace
