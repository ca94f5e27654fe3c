#include "platform/audio/mixer_library.h"

#include <SDL.h>

#include <mutex>

namespace twotaps::platform {

namespace {

// The library's name as Debian's package installs it (its soname).
constexpr const char* kMixerFile = "libSDL2_mixer-2.0.so.0";

struct Loaded {
    MixerLibrary functions;
    std::string error;  // empty when every function was found
};

// Looks `name` up into `out`; the first name not found is kept in `missing`.
template <class Function>
void find(void* library, const char* name, Function& out, const char*& missing) {
    out = reinterpret_cast<Function>(SDL_LoadFunction(library, name));
    if (!out && !missing) missing = name;
}

Loaded load() {
    Loaded loaded;
    // Kept for the process: the sound device's channels and effects live in it.
    void* library = SDL_LoadObject(kMixerFile);
    if (!library) {
        const char* why = SDL_GetError();
        loaded.error =
            std::string(kMixerFile) + " cannot be loaded" + (why && *why ? std::string(" (") + why + ")" : "");
        return loaded;
    }
    MixerLibrary& f = loaded.functions;
    const char* e = nullptr;
    find(library, "Mix_OpenAudioDevice", f.openAudioDevice, e);
    find(library, "Mix_CloseAudio", f.closeAudio, e);
    find(library, "Mix_AllocateChannels", f.allocateChannels, e);
    find(library, "Mix_LoadWAV_RW", f.loadWavRw, e);
    find(library, "Mix_FreeChunk", f.freeChunk, e);
    find(library, "Mix_PlayChannel", f.playChannel, e);
    find(library, "Mix_HaltChannel", f.haltChannel, e);
    find(library, "Mix_Playing", f.playing, e);
    find(library, "Mix_Volume", f.volume, e);
    find(library, "Mix_MasterVolume", f.masterVolume, e);
    find(library, "Mix_RegisterEffect", f.registerEffect, e);
    find(library, "Mix_UnregisterAllEffects", f.unregisterAllEffects, e);
    find(library, "Mix_SetPostMix", f.setPostMix, e);
    if (e) loaded.error = std::string(kMixerFile) + " has no " + std::string(e);
    return loaded;
}

}  // namespace

const MixerLibrary* mixerLibrary(std::string* error) {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.error.empty()) {
        if (error) *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace twotaps::platform
