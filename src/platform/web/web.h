// What the page's own start-up asks of the browser back end.
#pragma once

// While held, the key test answers "no key" and keystrokes stay buffered.
void web_hold_keys(bool hold);
