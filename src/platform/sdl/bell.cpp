// The bell: the PC speaker's beep through SDL audio. No audio subsystem
// stays up between bells: SDL's sound threads wake many times a second, and
// an idle window is to sleep.
#include <SDL.h>

#include <cstdint>

#include "platform/sdl/sdl_backend.h"

namespace {

constexpr int tone_rate = 22050;
constexpr int tone_hertz = 896;  // the PC speaker's beep
constexpr int tone_ms = 150;

SDL_AudioDeviceID audio_device = 0;
bool audio_failed = false;
Uint64 audio_close_ms = 0;  // when the bell's device may be let go

void close_audio() {
    if (audio_device != 0) SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

void sound_bell() {
    if (audio_failed) return;
    if (audio_device == 0) {
#ifdef VORKAS_ALSA_QUIET
        quiet_alsa();
#endif
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            audio_failed = true;
            close_audio();
            return;
        }
        SDL_AudioSpec wanted;
        SDL_zero(wanted);
        wanted.freq = tone_rate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        wanted.samples = 1024;
        audio_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
        if (audio_device == 0) {
            audio_failed = true;
            close_audio();
            return;
        }
        SDL_PauseAudioDevice(audio_device, 0);
    }
    constexpr int samples = tone_rate * tone_ms / 1000;
    // A burst of bells is one tone, not a queue that plays on and on.
    audio_close_ms = SDL_GetTicks64() + 2 * tone_ms + 100;
    if (SDL_GetQueuedAudioSize(audio_device) > samples * sizeof(int16_t)) return;
    static int16_t tone[samples];
    for (int i = 0; i < samples; ++i)
        tone[i] = ((i * 2 * tone_hertz / tone_rate) % 2 == 0) ? 2500 : -2500;
    SDL_QueueAudio(audio_device, tone, sizeof tone);
}

void close_audio_when_played() {
    if (audio_device == 0 || SDL_GetTicks64() < audio_close_ms) return;
    if (SDL_GetQueuedAudioSize(audio_device) == 0)
        close_audio();
    else
        audio_close_ms = SDL_GetTicks64() + tone_ms;
}

Sint64 bell_idle_ms(Uint64 now) {
    if (audio_device == 0) return -1;
    return audio_close_ms > now ? static_cast<Sint64>(audio_close_ms - now) : 0;
}
