// The command loop, its two menus and the status redraws.
#pragma once

[[noreturn]] void command_loop();
void show_main_menu();
void show_compute_menu();
void show_status();
void clear_text_areas();
// The finish shared by a new and a resumed computation: blank the text
// areas, save under the picture's name, redraw the status, report a failure.
void save_finished_picture();
