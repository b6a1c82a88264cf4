// What the page's own start-up asks of the browser back end.
#pragma once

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
