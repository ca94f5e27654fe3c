/*
 * Fills one static table with the addresses of the SDL2_mixer functions linked into the program.
 * The pointer handed out is therefore never null and stays valid, and the error text parameter is
 * left untouched.
 */
#include "platform/audio/mixer_library.h"

namespace twotaps::platform {

const MixerLibrary* mixerLibrary(std::string*) {
    static const MixerLibrary linked{
        .openAudioDevice = &Mix_OpenAudioDevice,
        .closeAudio = &Mix_CloseAudio,
        .allocateChannels = &Mix_AllocateChannels,
        .loadWavRw = &Mix_LoadWAV_RW,
        .freeChunk = &Mix_FreeChunk,
        .playChannel = &Mix_PlayChannel,
        .haltChannel = &Mix_HaltChannel,
        .playing = &Mix_Playing,
        .volume = &Mix_Volume,
        .masterVolume = &Mix_MasterVolume,
        .registerEffect = &Mix_RegisterEffect,
        .unregisterAllEffects = &Mix_UnregisterAllEffects,
        .setPostMix = &Mix_SetPostMix,
    };
    return &linked;
}

}  // namespace twotaps::platform
