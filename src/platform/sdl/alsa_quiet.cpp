// ALSA tells of a missing sound card on standard error; without one the
// bell is silent, and says nothing.
#include <alsa/asoundlib.h>

#include "platform/sdl/sdl_backend.h"

namespace {

extern "C" void say_nothing(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_alsa() { snd_lib_error_set_handler(say_nothing); }
