// Whole-program runs: vorkas-script (or vorkas-render) as a child process in
// a folder of the test's own, with its output and exit status.
#pragma once
#include <string>
#include <vector>

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    int signal = 0;   // the signal that ended the process; 0 when it exited
    std::string out;  // standard output
    std::string err;  // standard error
};

// A fresh empty folder under the system's temporary folder, removed by
// remove_tree (tests call it when they pass).
std::string make_temp_folder(const std::string& tag);
void remove_tree(const std::string& path);

// Runs program with args in folder; stdin_text (if any) is its standard input.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& folder, const std::string& stdin_text = "");
RunResult run_script(const std::vector<std::string>& args, const std::string& folder,
                     const std::string& stdin_text = "");
RunResult run_render(const std::vector<std::string>& args, const std::string& folder);

std::string read_file(const std::string& path);
// A picture file as read_file gives it, with the computation's elapsed
// seconds set to 0: two runs that compute the same picture write the same
// file but for that time, which grows with the machine's load.
std::string read_picture_but_time(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
