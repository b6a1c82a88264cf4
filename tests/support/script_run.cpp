/*
 * Runs a program as a child process and collects its output, with the file helpers that tests use
 * around such runs. run_script and run_render pick the program and hand over to run_program, which
 * has one body for Windows and one for POSIX. Both bodies write the input text to a temporary
 * file, connect the child's standard streams to files, wait for the child to end, then read the
 * output back and delete the folder. With files in place of pipes, a child that writes a lot does
 * not block waiting for a reader.
 */
#include "support/script_run.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; passing it to the spawn gives the child the test's
// current environment.
extern char** environ;
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "picture/picture_file.h"

std::string make_temp_folder(const std::string& tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("vorkas-" + tag + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X's, so the pattern must be writable and is
    // itself the result.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void remove_tree(const std::string& path) {
    std::error_code ec;
    // A folder whose owner lacks write or search permission can't be emptied, so these are added
    // first, on path itself but not on folders below it. Errors go to ec instead of being thrown.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::string& path) {
    // A file that can't be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string read_picture_but_time(const std::string& path) {
    std::string bytes = read_file(path);
    // A file of another size has no trailer at the known place; returned unchanged, it still shows
    // up as different in a comparison.
    if (bytes.size() != static_cast<size_t>(picture_file_bytes)) return bytes;
    // Points into bytes, so writing the trailer back changes the string that is returned.
    uint8_t* trailer_bytes_at = reinterpret_cast<uint8_t*>(bytes.data()) + trailer_offset;
    PictureTrailer trailer;
    trailer_from_bytes(trailer_bytes_at, &trailer);
    trailer.elapsed_seconds = 0;
    trailer_to_bytes(trailer, trailer_bytes_at);
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

#ifdef _WIN32

namespace {

// One argument of a command line as Windows' C runtime splits it.
std::string quoted(const std::string& arg) {
    // Backslashes alone need no quoting, but an empty argument does, or it would vanish from the
    // command line.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes just before a quote, so there they are doubled and one more
        // escapes the quote: one backslash and a quote become three and a quote. Before other
        // characters they stay as they are.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows, so trailing backslashes are doubled to keep them from escaping
    // it.
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

HANDLE inherited(const std::string& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& folder, const std::string& stdin_text) {
    std::string base = make_temp_folder("io");
    std::string in_path = base + "/in", out_path = base + "/out", err_path = base + "/err";
    write_file(in_path, stdin_text);
    std::string command = quoted(program);
    for (const std::string& a : args) command += " " + quoted(a);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inherited(in_path, GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inherited(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inherited(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process;
    RunResult result;
    if (CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.c_str(), &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        result.status = static_cast<int>(status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        // status keeps its -1 here, and the message takes the place of the child's error output.
        result.err = "CreateProcess failed with error " + std::to_string(GetLastError()) + "\n";
    }
    // Closed before the folder is removed, since Windows would not delete files still held open
    // without delete sharing.
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) CloseHandle(h);
    result.out = read_file(out_path);
    result.err += read_file(err_path);
    remove_tree(base);
    return result;
}

#else

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& folder, const std::string& stdin_text) {
    std::string base = make_temp_folder("io");
    std::string in_path = base + "/in", out_path = base + "/out", err_path = base + "/err";
    write_file(in_path, stdin_text);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Actions run in the order they were added, so the three files are opened before the child
    // changes folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    RunResult result;
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status))
            result.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) {
            // The shell's convention: a child killed by signal 11 gives 139, and the signal field
            // tells it from a plain exit with 139.
            result.status = 128 + WTERMSIG(status);
            result.signal = WTERMSIG(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    remove_tree(base);
    return result;
}

#endif

RunResult run_script(const std::vector<std::string>& args, const std::string& folder,
                     const std::string& stdin_text) {
    return run_program(VORKAS_SCRIPT, args, folder, stdin_text);
}

RunResult run_render(const std::vector<std::string>& args, const std::string& folder) {
    return run_program(VORKAS_RENDER, args, folder);
}
