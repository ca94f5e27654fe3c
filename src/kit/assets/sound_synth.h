#pragma once

#include <array>
#include <memory>

#include "core/audio_clip.h"

namespace twotaps::app {

/// The game's sounds, made from waves at start-up: the repository holds no audio files.
///
/// Every clip is 44.1 kHz signed 16-bit PCM, soft-clipped, free of DC and peaking well below full
/// scale. Synthesis is deterministic: the same call gives the same samples, bit for bit (the only
/// noise comes from fixed seeds). All six clips take about 20 ms on one core, nearly all of it the
/// music (bench/sound_synth_bench.cpp); make them once and share them.

/// Sample rate of every synthesised clip, in frames per second.
inline constexpr int kSynthSampleRate = 44100;

/// Background music: a mallet arpeggio over I–V–vi–IV, I–V–IV–V in C major at 120 beats a minute,
/// with a ping-pong echo, a soft bass, a chorused pad and quiet kick, snap and shaker. Stereo,
/// exactly 16 s (eight bars), and seamless when looped: notes that ring past the end are folded
/// back onto the start, so the last sample runs on into the first. Peaks near −3 dBFS (the game
/// plays it at volume 0.6). Name "music".
[[nodiscard]] AudioClip synthMusic();

/// A soft rising pop (~0.2 s, mono) around E5, moved by `semitones` (a combo can climb a scale;
/// values are limited to ±24). Name "touch".
[[nodiscard]] AudioClip synthTouch(float semitones = 0.0f);

/// A bright two-note chime, G5 then C6 (~0.7 s, mono). Name "correct".
[[nodiscard]] AudioClip synthCorrect();

/// A low descending buzz over a thud (~0.6 s, mono). Name "wrong".
[[nodiscard]] AudioClip synthWrong();

/// A short rising fanfare arpeggio G4 C5 E5 G5 that lands on a ringing C major chord (~1.5 s,
/// mono). Name "victory".
[[nodiscard]] AudioClip synthVictory();

/// A tiny UI tick (~30 ms, mono). Name "click".
[[nodiscard]] AudioClip synthClick();

/// Steps of the perfect-drop chime's scale.
inline constexpr int kPerfectSteps = 8;

/// A bright bell on step `step` (0..kPerfectSteps − 1) of G major pentatonic from G5, with its
/// octave above (~0.38 s, mono): a perfect drop, one step higher with each in a row. Name "perfect".
[[nodiscard]] AudioClip synthPerfect(int step);

/// A glint of two quick high notes, E6 then B6 (~0.2 s, mono): a gem picked up. Name "gem".
[[nodiscard]] AudioClip synthGem();

/// A surge rising from A3 to A5 over a swelling hiss (~0.5 s, mono): a boost begins. Name "boost".
[[nodiscard]] AudioClip synthBoostStart();

/// A falling tone from E5 to A3 (~0.4 s, mono): a boost ends. Name "boost.end".
[[nodiscard]] AudioClip synthBoostEnd();

/// All the clips, shared by the scenes' audio sources for the life of the app.
struct SoundSet {
    std::shared_ptr<const AudioClip> music;
    std::shared_ptr<const AudioClip> touch;
    std::shared_ptr<const AudioClip> correct;
    std::shared_ptr<const AudioClip> wrong;
    std::shared_ptr<const AudioClip> victory;
    std::shared_ptr<const AudioClip> click;
    /// The perfect-drop chime, a clip a step.
    std::array<std::shared_ptr<const AudioClip>, kPerfectSteps> perfect;
    std::shared_ptr<const AudioClip> gem;
    std::shared_ptr<const AudioClip> boostStart;
    std::shared_ptr<const AudioClip> boostEnd;
};

/// Synthesises every clip once.
[[nodiscard]] SoundSet synthSoundSet();

}  // namespace twotaps::app
