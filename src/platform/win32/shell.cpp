// The compute menu's Dos entry: %COMSPEC% (or cmd.exe) in the console the
// program was started from, or in a console of its own when it has none,
// until it ends. The shell holds the console's interrupt keys meanwhile.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/common/host.h"
#include "platform/win32/wide.h"

int run_user_shell() {
    std::wstring shell(MAX_PATH, L'\0');
    DWORD n = GetEnvironmentVariableW(L"COMSPEC", shell.data(), MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        n = GetSystemDirectoryW(shell.data(), MAX_PATH);
        if (n == 0 || n >= MAX_PATH - 10) return 0;
        shell.resize(n);
        shell += L"\\cmd.exe";
    } else {
        shell.resize(n);
    }
    DWORD mode = 0;
    const bool console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    std::fflush(stdout);
    std::wstring command = L"\"" + shell + L"\"";
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    shell_holds_console(true);
    const bool started =
        CreateProcessW(shell.c_str(), command.data(), nullptr, nullptr, FALSE,
                       console ? 0 : CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process) != 0;
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    shell_holds_console(false);
    return started ? 1 : 0;
}
