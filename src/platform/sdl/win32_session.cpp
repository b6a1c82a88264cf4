// The end of a Windows session (a logoff, a shutdown) as the termination
// signal elsewhere: noted for the next platform call, so an unfinished
// picture is saved for later. Windows asks the window (WM_QUERYENDSESSION,
// then WM_ENDSESSION), which SDL passes on as system events.
#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

#include "platform/common/key_script.h"
#include "platform/common/pending.h"
#include "platform/sdl/sdl_backend.h"

void watch_session_end() { SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); }

void on_system_message(const SDL_SysWMmsg* message) {
    if (message == nullptr || message->subsystem != SDL_SYSWM_WINDOWS) return;
    const UINT kind = message->msg.win.msg;
    if (kind == WM_QUERYENDSESSION || (kind == WM_ENDSESSION && message->msg.win.wParam != 0))
        pending_note_end_signal(terminate_signal);
}
