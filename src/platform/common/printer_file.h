// The printer file of the back ends: VORKAS.PRN (or another name), written
// a byte at a time, opened only as a regular file of its own (no link, no
// FIFO or device, never waiting to open), and put back as it was when a
// job does not reach its end.
#pragma once

#include <cstdint>

void printer_file_set_path(const char* path);
const char* printer_file_path();
// INT 17h's answer for one byte: 90h taken, 08h I/O error.
uint8_t printer_file_put(uint8_t byte);
// Ends the job in progress as a whole one and closes the file.
void printer_file_close();
// Called at the end of each print job: whole when all of it is in the file.
void printer_file_on_job_end(void (*noticed)(bool whole));
