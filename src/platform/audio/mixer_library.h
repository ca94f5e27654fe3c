#pragma once

#include <SDL_mixer.h>

#include <string>

namespace twotaps::platform {

/// The functions of SDL_mixer that the sound device and the window use. The desktop build loads
/// the library when they are first asked for: linked, SDL_mixer and the thirty-odd libraries of
/// its decoders were loaded before main() on every start, headless runs included, and took a
/// third of the time to the window's first frame. The browser build links it.
struct MixerLibrary {
    decltype(&Mix_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&Mix_CloseAudio) closeAudio = nullptr;
    decltype(&Mix_AllocateChannels) allocateChannels = nullptr;
    decltype(&Mix_LoadWAV_RW) loadWavRw = nullptr;
    decltype(&Mix_FreeChunk) freeChunk = nullptr;
    decltype(&Mix_PlayChannel) playChannel = nullptr;
    decltype(&Mix_HaltChannel) haltChannel = nullptr;
    decltype(&Mix_Playing) playing = nullptr;
    decltype(&Mix_Volume) volume = nullptr;
    decltype(&Mix_MasterVolume) masterVolume = nullptr;
    decltype(&Mix_RegisterEffect) registerEffect = nullptr;
    decltype(&Mix_UnregisterAllEffects) unregisterAllEffects = nullptr;
    decltype(&Mix_SetPostMix) setPostMix = nullptr;
};

/// SDL_mixer's functions, loaded on the first call (from any thread; later calls wait for it and
/// then return at once), or null when the library or one of its functions cannot be found: `error`,
/// when given, then says why. A start-up thread calls it early so that the window need not wait.
const MixerLibrary* mixerLibrary(std::string* error = nullptr);

}  // namespace twotaps::platform
