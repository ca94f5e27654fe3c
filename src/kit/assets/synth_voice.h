#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "core/audio_clip.h"
#include "kit/assets/sound_synth.h"

namespace twotaps {
class Random;
}

/// The synthesiser's voices and mixing, shared by the music and the effects (sound_synth.cpp):
/// notes of harmonics with a level envelope, filtered noise, mixing into a mono or looped buffer,
/// and the last steps that make a clip.
namespace twotaps::app::synth {

inline constexpr int kRate = kSynthSampleRate;
/// Loops over samples work in blocks of this many, which the compiler turns into vector code.
inline constexpr int kLanes = 8;

/// Mono samples at kRate, nominally within ±1.
using Samples = std::vector<float>;

/// Frames in `seconds`, rounded.
inline int framesOf(double seconds) { return static_cast<int>(std::lround(seconds * kRate)); }

/// Frequency in Hz of the MIDI note number `note` (69 is A4, 440 Hz).
inline double midiHz(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

/// How one synthesised note sounds. Harmonic n (1-based) has amplitude
/// harmonics[n-1] · e^(-t/decay) · e^(-t·(n-1)/brightness): the upper harmonics die first, as on a
/// struck bar or a plucked string, which is what keeps long sessions easy on the ear.
struct ToneShape {
    std::span<const float> harmonics;
    float attack = 0.005f;      ///< seconds of raised-cosine fade-in
    float decay = 0.0f;         ///< seconds, amplitude time constant; 0 holds the level
    float brightness = 0.0f;    ///< seconds, extra time constant per harmonic above the first; 0: none
    float release = 0.02f;      ///< seconds of raised-cosine fade-out at the end
    float sustain = 0.0f;       ///< part of the level that does not decay with `decay` (0..1)
    float vibratoHz = 0.0f;     ///< pitch wobble rate
    float vibratoDepth = 0.0f;  ///< pitch wobble as a fraction of the pitch
    float vibratoDelay = 0.0f;  ///< seconds before the wobble fades in
    float tremoloHz = 0.0f;     ///< level wobble rate
    float tremoloDepth = 0.0f;  ///< level wobble depth (0..1)
};

/// Per-sample factor of an exponential decay with time constant `seconds` (0: no decay).
[[nodiscard]] float decayFactor(double seconds);

/// Renders `seconds` of a note whose pitch glides from `startHz` towards `endHz` with time constant
/// `glideSeconds` (exponentially, as a released string or a drum skin settles), or wobbles with
/// vibrato. All harmonics share one phase accumulator: harmonic n's phase is n times it, which
/// wraps exactly in 32 bits. A steady pitch takes a cheaper path (rotating lanes of sines).
[[nodiscard]] Samples tone(double startHz, double endHz, double glideSeconds, double seconds, const ToneShape& shape);

/// A note of `seconds` at the steady pitch `hz`.
[[nodiscard]] Samples tone(double hz, double seconds, const ToneShape& shape);

/// Which output of the noise filter a burst takes: band-pass or high-pass.
enum class Band { Pass, High };

/// A burst of filtered noise with a soft attack and an exponential decay.
[[nodiscard]] Samples noiseBurst(Random& random, double seconds, double hz, double q, Band band, double attack,
                                 double decay);

/// Removes the slow drift a decaying asymmetric wave leaves (a 20 Hz one-pole high-pass).
void removeDc(Samples& x);

/// Adds `note` · `gain` into `out` from frame `start`, growing `out` as needed.
void addAt(Samples& out, int start, const Samples& note, float gain);

/// Adds `note` · `gain` into the loop `out` from frame `start`; what runs past the end continues
/// at the beginning, which is what makes the loop seamless.
void addWrapped(Samples& out, int start, const Samples& note, float gain);

/// DC out, a last fade so the clip ends on silence, scaled so the loudest point drives the soft
/// clipper to `drive` (output peak = softClip(drive)).
[[nodiscard]] AudioClip finishMono(const char* name, Samples x, float drive);

/// A rational tanh (exact at 0, within 2 % up to |x| = 3): rounds the rare coinciding peaks
/// instead of cutting them flat. Callers scale their mix to at most ±1 first, so the result stays
/// within ±0.77 and needs no limiting (which also lets the compiler vectorise the loops).
inline float softClip(float x) {
    const float x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

/// A value within ±1 to the nearest 16-bit step.
inline int16_t toPcm(float x) {
    const float scaled = x * 32767.0f;
    return static_cast<int16_t>(static_cast<int>(scaled + std::copysign(0.5f, scaled)));
}

}  // namespace twotaps::app::synth
