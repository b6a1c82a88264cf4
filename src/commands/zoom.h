#pragma once
// Go: the box between mark and cursor becomes a new picture.
void zoom_command();
