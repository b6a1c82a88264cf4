// Keyboard primitives and the two dialogues of the message line.
#pragma once
#include <cstdint>

void read_key(uint16_t* ascii, uint16_t* scan);
int16_t shift_held();
void wait_key();
void beep();
int16_t prompt_line(char* buffer, int16_t size, const char* prompt, int16_t numeric);
int16_t ask_yes_no(const char* question);
