#pragma once

#include "kit/assets/sound_synth.h"

namespace twotaps::app {

/// Starts synthesising the game's sounds on a worker thread, so that the ~25 ms of synthesis
/// overlaps with opening the window and the sound device. Later calls do nothing.
void startSoundSynthesis();

/// The game's sounds, synthesised once and shared for the life of the app: the worker's result
/// (waiting for it if it is still running), or synthesised now when no worker was started.
/// Main thread only.
[[nodiscard]] const SoundSet& synthesisedSounds();

/// Silent clips with the names, formats and lengths of the synthesised ones, made without
/// synthesis: for runs with no sound device, where a clip only keeps time. Shared, made once.
[[nodiscard]] const SoundSet& silentSounds();

/// Length of each synthesised clip in sample frames (what silentSounds() gives them).
struct ClipLengths {
    int music, touch, correct, wrong, victory, click, perfect, gem, boostStart, boostEnd;
};
inline constexpr ClipLengths kClipFrames{705600, 9702, 31091, 26901, 66150, 1323, 16758, 8821, 22050, 17640};

}  // namespace twotaps::app
