// What the page's own start-up asks of the browser back end.
#pragma once

#include <cstdint>

// While held, the key test answers "no key" and keystrokes stay buffered.
void web_hold_keys(bool hold);
// The page's link to a picture (the text after "#picture=") in a malloc'd
// string, or null without one. The page's address drops it, so that a
// reload does not open it again.
char* web_page_link();
// A line for the page's notice beside the picture list.
void web_notice(const char* text);
// Keys in the key-script language, typed before any of the user's.
void web_type_keys(const char* text);

// What the page reads of the picture it shows (its link, its PNGs' names).
struct ShownPicture {
    // x, y, xside, yside, count, Julia (1 or 0), the seed's x and y, bands (1 or 0)
    double fields[9];
    char name[26];
};
// describe fills one in on the program's thread for each frame the page
// is handed, so that what the page reads always goes with what it shows.
void web_describe_picture(void (*describe)(ShownPicture* out));

// On the page's thread: the picture and the screen (640 x 350 0xRRGGBB) of
// the frame it shows.
const ShownPicture& web_shown_picture();
void web_shown_screen_rgb(uint32_t* pixels);
