// The BIOS scan codes of the keys the program answers to. Keys are told
// apart by scan code alone, so a letter works in either case.
#pragma once
#include <cstdint>

// Letters: the main menu, the compute menu, the seed menus, yes and no.
constexpr uint16_t scan_q = 0x10;
constexpr uint16_t scan_y = 0x15;
constexpr uint16_t scan_p = 0x19;
constexpr uint16_t scan_a = 0x1E;
constexpr uint16_t scan_s = 0x1F;
constexpr uint16_t scan_d = 0x20;
constexpr uint16_t scan_f = 0x21;
constexpr uint16_t scan_g = 0x22;
constexpr uint16_t scan_j = 0x24;
constexpr uint16_t scan_l = 0x26;
constexpr uint16_t scan_x = 0x2D;
constexpr uint16_t scan_c = 0x2E;
constexpr uint16_t scan_b = 0x30;
constexpr uint16_t scan_n = 0x31;
constexpr uint16_t scan_m = 0x32;

constexpr uint16_t scan_enter = 0x1C;

// The cursor keys of the numeric keypad.
constexpr uint16_t scan_home = 0x47;
constexpr uint16_t scan_up = 0x48;
constexpr uint16_t scan_page_up = 0x49;
constexpr uint16_t scan_left = 0x4B;
constexpr uint16_t scan_right = 0x4D;
constexpr uint16_t scan_end = 0x4F;
constexpr uint16_t scan_down = 0x50;
constexpr uint16_t scan_page_down = 0x51;
