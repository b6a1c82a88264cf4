#include "companions/temporaries.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <time.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

namespace {

// The remembered names live in slots that are never freed, so the signal
// handler can walk them at any moment without a lock: a slot is claimed
// (free -> filling), given its name, published (-> ready); the handler takes
// only ready slots (ready -> taken), and whoever wins that exchange acts.
enum SlotState : int { slot_free, slot_filling, slot_ready, slot_taken };

struct Slot {
    std::atomic<int> state{slot_free};
    std::atomic<int> held_fd{-1};
    char* path = nullptr;
    size_t capacity = 0;
};

constexpr int slots_per_chunk = 64;

struct Chunk {
    Slot slots[slots_per_chunk];
    std::atomic<Chunk*> next{nullptr};
};

Chunk first_chunk;

Slot* slot_of(int handle) {
    Chunk* chunk = &first_chunk;
    for (int c = handle / slots_per_chunk; c > 0 && chunk; --c)
        chunk = chunk->next.load(std::memory_order_acquire);
    return chunk ? &chunk->slots[handle % slots_per_chunk] : nullptr;
}

const char* program_name = "vorkas";

// The handler runs on whichever thread the system picks, and the others go
// on meanwhile: one making a temporary after the handler removed the ones it
// knew, or saving a file, would leave it behind. So such steps are counted
// while they run (with the end signals held on their thread), the handler
// lets them finish before it removes anything, and none starts once an end
// has begun.
std::atomic<int> held_steps{0};
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler touches them");

thread_local int hold_depth = 0;
#ifndef _WIN32
thread_local sigset_t mask_before_hold;
#endif

[[noreturn]] void on_end_signal(int signal_number) {
    ending.store(true);
    while (held_steps.load() != 0) {
#ifdef _WIN32
        Sleep(1);
#else
        const timespec a_moment = {0, 1000000};
        nanosleep(&a_moment, nullptr);
#endif
    }
    remove_remembered_temporaries();
#ifdef _WIN32
    _exit(128 + signal_number);
#else
    // Ended as the signal's default would have ended it, so a shell sees
    // 128 + the signal and a script calling us stops as it should.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal_number, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
#endif
}

#ifdef _WIN32
// The console's events in the signals' place: Ctrl-C and Ctrl-Break the
// interrupt, a closed console the hang-up, a logoff or shutdown the
// termination. Windows runs this on a thread of its own, which waits there
// for a file being finished; Windows ends the process anyway when its time
// is up.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            on_end_signal(2);
        case CTRL_CLOSE_EVENT:
            on_end_signal(1);
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            on_end_signal(15);
        default:
            return FALSE;
    }
}

#endif

[[noreturn]] void on_terminate() {
    remove_remembered_temporaries();
    const char* what = "an unexpected failure";
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            what = "not enough memory";
        } catch (const std::exception& x) {
            what = x.what();
        } catch (...) {
        }
    }
    std::fprintf(stderr, "%s: %s\n", program_name, what);
    _exit(1);
}

bool mkstemp_letters(const char* s) {
    for (int i = 0; i < 6; ++i)
        if (!std::isalnum(static_cast<unsigned char>(s[i]))) return false;
    return s[6] == '\0';
}

}  // namespace

int temporary_remember(const char* path) {
    const size_t length = std::strlen(path);
    Chunk* chunk = &first_chunk;
    for (int base = 0;; base += slots_per_chunk) {
        for (int i = 0; i < slots_per_chunk; ++i) {
            Slot& s = chunk->slots[i];
            int expected = slot_free;
            if (!s.state.compare_exchange_strong(expected, slot_filling)) continue;
            if (s.capacity < length + 1) {
                delete[] s.path;
                s.path = new char[length + 1];
                s.capacity = length + 1;
            }
            std::memcpy(s.path, path, length + 1);
            s.state.store(slot_ready, std::memory_order_release);
            return base + i;
        }
        Chunk* next = chunk->next.load(std::memory_order_acquire);
        if (!next) {
            Chunk* fresh = new Chunk;
            if (chunk->next.compare_exchange_strong(next, fresh))
                next = fresh;
            else
                delete fresh;  // another thread added one; next is it
        }
        chunk = next;
    }
}

void temporary_forget(int handle) {
    if (handle < 0) return;
    if (Slot* s = slot_of(handle)) {
        int expected = slot_ready;
        s->state.compare_exchange_strong(expected, slot_free);
    }
}

void temporary_hold(int handle, int fd) {
    if (Slot* s = handle >= 0 ? slot_of(handle) : nullptr) s->held_fd.store(fd);
}

int temporary_unhold(int handle) {
    Slot* s = handle >= 0 ? slot_of(handle) : nullptr;
    return s ? s->held_fd.exchange(-1) : -1;
}

void remove_remembered_temporaries() {
    for (Chunk* chunk = &first_chunk; chunk; chunk = chunk->next.load(std::memory_order_acquire))
        for (Slot& s : chunk->slots) {
            int expected = slot_ready;
            if (!s.state.compare_exchange_strong(expected, slot_taken)) continue;
            if (const int fd = s.held_fd.exchange(-1); fd >= 0) close(fd);
            unlink(s.path);
        }
}

void end_cleanly_on_signals(const char* program) {
    program_name = program;
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    // The others wait while one removes the files.
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_RESTART;
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
#endif
    std::set_terminate(on_terminate);
}

EndSignalsHeld::EndSignalsHeld() {
    if (hold_depth++ > 0) return;
#ifndef _WIN32
    sigset_t ends;
    sigemptyset(&ends);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ends, s);
    pthread_sigmask(SIG_BLOCK, &ends, &mask_before_hold);
#endif
    held_steps.fetch_add(1);
    if (ending.load()) {
        // Another thread is taking an end signal: it ends the process now.
        held_steps.fetch_sub(1);
        for (;;) {
#ifdef _WIN32
            Sleep(INFINITE);
#else
            pause();
#endif
        }
    }
}

EndSignalsHeld::~EndSignalsHeld() {
    if (--hold_depth > 0) return;
    held_steps.fetch_sub(1);
#ifndef _WIN32
    // A signal that came meanwhile is taken here, now that the file is whole.
    pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
#endif
}

#ifdef _WIN32

// A file Windows has open without leave to delete it (as the C library
// opens every file) cannot be removed while its writer lives: that is the lock.
bool hold_temporary_lock(int fd) { return fd >= 0; }

void remove_stale_temporaries(const std::string& folder, const std::string& base) {
    const std::string prefix = "." + base + ".";
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "\\" + prefix + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    do {
        if (std::strncmp(entry.cFileName, prefix.c_str(), prefix.size()) != 0 ||
            !mkstemp_letters(entry.cFileName + prefix.size()) ||
            (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            ticks(now) - ticks(entry.ftLastWriteTime) < 60ull * 10000000ull)
            continue;
        DeleteFileA((folder + "\\" + entry.cFileName).c_str());
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

#else

bool hold_temporary_lock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

void remove_stale_temporaries(const std::string& folder, const std::string& base) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const int dir_fd = dirfd(dir);
    const std::string prefix = "." + base + ".";
    const time_t now = std::time(nullptr);
    while (const dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0 ||
            !mkstemp_letters(e->d_name + prefix.size()))
            continue;
        const int fd = openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // Held locked while it goes, so no writer can take it up meanwhile.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= 60 &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dir_fd, e->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

#endif
