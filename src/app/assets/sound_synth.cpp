#include "app/assets/sound_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "core/random.h"

namespace twotaps::app {

namespace {

constexpr int kRate = kSynthSampleRate;
constexpr double kPi = std::numbers::pi;
// Nothing is drawn above 0.45 of the sample rate, so no partial folds back as an alias.
constexpr double kHighestPartial = 0.45 * kRate;
constexpr double kPhaseUnitsPerCycle = 4294967296.0;

using Samples = std::vector<float>;

int framesOf(double seconds) { return static_cast<int>(std::lround(seconds * kRate)); }

double midiHz(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

/// One cycle of a sine in 4096 steps plus a guard point, read with linear interpolation: the error
/// (~3e-7) lies far below 16-bit resolution at a fraction of the cost of std::sin.
class SineTable {
public:
    SineTable() {
        for (int i = 0; i <= kSize; ++i) table_[i] = static_cast<float>(std::sin(2.0 * kPi * i / kSize));
    }

    /// `phase` is a fraction of a cycle in units of 2^-32, so that it wraps by itself.
    float operator()(uint32_t phase) const {
        const uint32_t index = phase >> kFracBits;
        const float frac = static_cast<float>(phase & kFracMask) * kFracScale;
        const float a = table_[index];
        return a + (table_[index + 1] - a) * frac;
    }

private:
    static constexpr int kBits = 12;
    static constexpr int kSize = 1 << kBits;
    static constexpr int kFracBits = 32 - kBits;
    static constexpr uint32_t kFracMask = (1u << kFracBits) - 1u;
    static constexpr float kFracScale = 1.0f / static_cast<float>(1u << kFracBits);
    std::array<float, kSize + 1> table_{};
};

const SineTable& sine() {
    static const SineTable table;
    return table;
}

/// Per-sample factor of an exponential decay with time constant `seconds` (0: no decay).
float decayFactor(double seconds) {
    return seconds > 0.0 ? static_cast<float>(std::exp(-1.0 / (seconds * kRate))) : 1.0f;
}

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

/// Raised-cosine fades at both ends, so that a note starts and ends on silence without a click.
/// The curve 0.5 - 0.5·cos(πx) is sin²(πx/2), a quarter cycle of the sine table.
void shapeEnds(Samples& out, double attackSeconds, double releaseSeconds) {
    const int n = static_cast<int>(out.size());
    const SineTable& sin = sine();
    const auto fade = [&sin](float* x, int length, int direction) {
        if (length <= 0) return;
        const double step = kPhaseUnitsPerCycle / 4.0 / length;
        double phase = 0.5 * step;
        for (int i = 0; i < length; ++i, phase += step) {
            const float s = sin(static_cast<uint32_t>(phase));
            x[i * direction] *= s * s;
        }
    };
    fade(out.data(), std::min(n, framesOf(attackSeconds)), 1);
    if (n > 0) fade(out.data() + n - 1, std::min(n, framesOf(releaseSeconds)), -1);
}

constexpr int kLanes = 8;

/// Per-harmonic start gain and per-sample decay factor of `shape`.
struct HarmonicGains {
    std::array<float, 16> gain{};
    std::array<float, 16> step{};
    int count = 0;

    explicit HarmonicGains(const ToneShape& shape) {
        count = static_cast<int>(std::min(shape.harmonics.size(), gain.size()));
        for (int h = 0; h < count; ++h) {
            gain[h] = shape.harmonics[h];
            step[h] = h > 0 && shape.brightness > 0.0f ? decayFactor(shape.brightness / h) : 1.0f;
        }
    }
};

/// Multiplies `out` by the note's level: sustain + (1 - sustain) · e^(-t/decay), with tremolo.
void applyLevel(Samples& out, const ToneShape& shape) {
    if (shape.decay > 0.0f && shape.sustain < 1.0f) {
        // Eight lanes a frame apart, each stepped eight frames at a time, keep this vectorisable.
        const float step = decayFactor(shape.decay);
        std::array<float, kLanes> env{};
        env[0] = 1.0f;
        for (int j = 1; j < kLanes; ++j) env[j] = env[j - 1] * step;
        const float blockStep = env[kLanes - 1] * step;
        const float sustain = shape.sustain;
        float* x = out.data();
        const size_t blocks = out.size() / kLanes;
        for (size_t b = 0; b < blocks; ++b, x += kLanes) {
            for (int j = 0; j < kLanes; ++j) {
                x[j] *= sustain + (1.0f - sustain) * env[j];
                env[j] *= blockStep;
            }
        }
        for (size_t i = blocks * kLanes; i < out.size(); ++i) out[i] *= sustain + (1.0f - sustain) * env[i % kLanes];
    }
    if (shape.tremoloDepth > 0.0f) {
        const auto tremoloStep = static_cast<uint32_t>(shape.tremoloHz / kRate * kPhaseUnitsPerCycle);
        uint32_t phase = 0;
        const SineTable& sin = sine();
        for (float& sample : out) {
            sample *= 1.0f - shape.tremoloDepth * (0.5f + 0.5f * sin(phase));
            phase += tremoloStep;
        }
    }
}

/// A note at a steady pitch. Each harmonic is a sine drawn by rotating eight lanes (frames i..i+7)
/// by eight frames' worth of angle at a time: exact to float rounding over a whole note, and
/// several times cheaper than a table read per frame. Harmonics at or above the alias limit are
/// left out; a harmonic stops once it has decayed below -120 dB.
Samples steadyTone(double hz, double seconds, const ToneShape& shape) {
    const size_t frames = static_cast<size_t>(framesOf(seconds));
    const size_t blocks = (frames + kLanes - 1) / kLanes;
    Samples out(blocks * kLanes, 0.0f);
    const HarmonicGains harmonics(shape);
    for (int h = 0; h < harmonics.count; ++h) {
        const double partialHz = hz * (h + 1);
        if (partialHz >= kHighestPartial || harmonics.gain[h] <= 0.0f) continue;
        const double angle = 2.0 * kPi * partialHz / kRate;
        std::array<float, kLanes> sine{};
        std::array<float, kLanes> cosine{};
        std::array<float, kLanes> gain{};
        for (int j = 0; j < kLanes; ++j) {
            sine[j] = static_cast<float>(std::sin(angle * j));
            cosine[j] = static_cast<float>(std::cos(angle * j));
            gain[j] = static_cast<float>(harmonics.gain[h] * std::pow(static_cast<double>(harmonics.step[h]), j));
        }
        const auto turnCos = static_cast<float>(std::cos(angle * kLanes));
        const auto turnSin = static_cast<float>(std::sin(angle * kLanes));
        const auto gainStep = static_cast<float>(std::pow(static_cast<double>(harmonics.step[h]), kLanes));
        float* x = out.data();
        for (size_t b = 0; b < blocks && gain[0] > 1e-6f; ++b, x += kLanes) {
            for (int j = 0; j < kLanes; ++j) {
                x[j] += gain[j] * sine[j];
                const float turnedSine = sine[j] * turnCos + cosine[j] * turnSin;
                cosine[j] = cosine[j] * turnCos - sine[j] * turnSin;
                sine[j] = turnedSine;
                gain[j] *= gainStep;
            }
        }
    }
    out.resize(frames);
    applyLevel(out, shape);
    shapeEnds(out, shape.attack, shape.release);
    return out;
}

/// Renders `seconds` of a note whose pitch glides from `startHz` towards `endHz` with time constant
/// `glideSeconds` (exponentially, as a released string or a drum skin settles), or wobbles with
/// vibrato. All harmonics share one phase accumulator: harmonic n's phase is n times it, which
/// wraps exactly in 32 bits. A steady pitch takes the cheaper path above.
Samples tone(double startHz, double endHz, double glideSeconds, double seconds, const ToneShape& shape) {
    if (startHz == endHz && shape.vibratoDepth <= 0.0f) return steadyTone(endHz, seconds, shape);
    Samples out(static_cast<size_t>(framesOf(seconds)), 0.0f);
    HarmonicGains harmonics(shape);
    const float glideStep = decayFactor(glideSeconds);
    const auto vibratoStep = static_cast<uint32_t>(shape.vibratoHz / kRate * kPhaseUnitsPerCycle);
    const int vibratoStart = framesOf(shape.vibratoDelay);
    const int vibratoRamp = std::max(1, framesOf(0.15));
    const auto hzToStep = static_cast<float>(kPhaseUnitsPerCycle / kRate);
    const auto highest = static_cast<float>(kHighestPartial);

    float glide = 1.0f;
    uint32_t phase = 0;
    uint32_t vibratoPhase = 0;
    const SineTable& sin = sine();
    for (size_t i = 0; i < out.size(); ++i) {
        auto hz = static_cast<float>(endHz + (startHz - endHz) * glide);
        if (shape.vibratoDepth > 0.0f && static_cast<int>(i) > vibratoStart) {
            const float ramp = std::min(1.0f, static_cast<float>(static_cast<int>(i) - vibratoStart) / vibratoRamp);
            hz *= 1.0f + shape.vibratoDepth * ramp * sin(vibratoPhase);
            vibratoPhase += vibratoStep;
        }
        const int below = std::min(harmonics.count, static_cast<int>(highest / hz));
        float sum = 0.0f;
        for (int h = 0; h < below; ++h) {
            if (harmonics.gain[h] > 1e-6f) sum += harmonics.gain[h] * sin(phase * static_cast<uint32_t>(h + 1));
            harmonics.gain[h] *= harmonics.step[h];
        }
        out[i] = sum;
        phase += static_cast<uint32_t>(hz * hzToStep);
        glide *= glideStep;
    }
    applyLevel(out, shape);
    shapeEnds(out, shape.attack, shape.release);
    return out;
}

Samples tone(double hz, double seconds, const ToneShape& shape) { return tone(hz, hz, 0.0, seconds, shape); }

/// Topology-preserving state-variable filter (one of the few filters that stays well behaved when
/// its frequency is high relative to the sample rate).
class StateVariableFilter {
public:
    StateVariableFilter(double hz, double q) {
        const double g = std::tan(kPi * hz / kRate);
        k_ = static_cast<float>(1.0 / q);
        a1_ = static_cast<float>(1.0 / (1.0 + g * (g + 1.0 / q)));
        a2_ = static_cast<float>(g) * a1_;
        a3_ = static_cast<float>(g) * a2_;
    }

    struct Out {
        float low, band, high;
    };

    Out process(float v0) {
        const float v3 = v0 - ic2_;
        const float v1 = a1_ * ic1_ + a2_ * v3;
        const float v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
        ic1_ = 2.0f * v1 - ic1_;
        ic2_ = 2.0f * v2 - ic2_;
        return {v2, v1, v0 - k_ * v1 - v2};
    }

private:
    float k_, a1_, a2_, a3_;
    float ic1_ = 0.0f, ic2_ = 0.0f;
};

enum class Band { Pass, High };

/// A burst of filtered noise with a soft attack and an exponential decay.
Samples noiseBurst(Random& random, double seconds, double hz, double q, Band band, double attack, double decay) {
    Samples out(static_cast<size_t>(framesOf(seconds)));
    StateVariableFilter filter(hz, q);
    const float step = decayFactor(decay);
    float env = 1.0f;
    for (float& sample : out) {
        const auto filtered = filter.process(random.value01() * 2.0f - 1.0f);
        sample = env * (band == Band::Pass ? filtered.band : filtered.high);
        env *= step;
    }
    shapeEnds(out, attack, 0.005);
    return out;
}

/// Removes the slow drift a decaying asymmetric wave leaves (a 20 Hz one-pole high-pass).
void removeDc(Samples& x) {
    const auto r = static_cast<float>(1.0 - 2.0 * kPi * 20.0 / kRate);
    float previousIn = 0.0f;
    float previousOut = 0.0f;
    for (float& sample : x) {
        const float y = sample - previousIn + r * previousOut;
        previousIn = sample;
        previousOut = y;
        sample = y;
    }
}

/// target += gain · source. Blocks of eight let the compiler use vector instructions.
void mix(float* __restrict target, const float* __restrict source, size_t count, float gain) {
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (size_t j = 0; j < kLanes; ++j) target[i + j] += gain * source[i + j];
    for (; i < count; ++i) target[i] += gain * source[i];
}

/// Adds `note` · `gain` into `out` from frame `start`, growing `out` as needed.
void addAt(Samples& out, int start, const Samples& note, float gain) {
    if (out.size() < start + note.size()) out.resize(start + note.size(), 0.0f);
    mix(out.data() + start, note.data(), note.size(), gain);
}

/// Adds `note` · `gain` into the loop `out` from frame `start`; what runs past the end continues
/// at the beginning, which is what makes the loop seamless.
void addWrapped(Samples& out, int start, const Samples& note, float gain) {
    const size_t loop = out.size();
    size_t at = static_cast<size_t>(start) % loop;
    size_t done = 0;
    while (done < note.size()) {
        const size_t run = std::min(note.size() - done, loop - at);
        mix(out.data() + at, note.data() + done, run, gain);
        done += run;
        at = 0;
    }
}

float peakOf(const Samples& x) {
    float peak = 0.0f;
    for (float sample : x) peak = std::max(peak, std::abs(sample));
    return peak;
}

/// A rational tanh (exact at 0, within 2 % up to |x| = 3): rounds the rare coinciding peaks
/// instead of cutting them flat. Callers scale their mix to at most ±1 first, so the result stays
/// within ±0.77 and needs no limiting (which also lets the compiler vectorise the loops).
float softClip(float x) {
    const float x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

/// A value within ±1 to the nearest 16-bit step.
int16_t toPcm(float x) {
    const float scaled = x * 32767.0f;
    return static_cast<int16_t>(static_cast<int>(scaled + std::copysign(0.5f, scaled)));
}

/// DC out, a last fade so the clip ends on silence, scaled so the loudest point drives the soft
/// clipper to `drive` (output peak = softClip(drive)).
AudioClip finishMono(const char* name, Samples x, float drive) {
    removeDc(x);
    shapeEnds(x, 0.0, 0.004);
    const float peak = peakOf(x);
    const float scale = peak > 0.0f ? drive / peak : 0.0f;
    AudioClip clip;
    clip.name = name;
    clip.sampleRate = kRate;
    clip.channels = 1;
    clip.samples.resize(x.size());
    for (size_t i = 0; i < x.size(); ++i) clip.samples[i] = toPcm(softClip(x[i] * scale));
    return clip;
}

// ------------------------------------------------------------------------------------ music

constexpr int kBeat = kRate / 2;  // 120 beats a minute
constexpr int kEighth = kBeat / 2;
constexpr int kBar = 4 * kBeat;
constexpr int kBars = 8;
constexpr int kLoopFrames = kBars * kBar;

struct Chord {
    int bass;                // MIDI note, octave 2–3
    std::array<int, 4> arp;  // arpeggio voicing, low to high, around C5
    std::array<int, 3> pad;  // sustained voicing around C4, voice-led from chord to chord
};

constexpr Chord kChordC{48, {72, 76, 79, 84}, {60, 64, 67}};
constexpr Chord kChordG{43, {71, 74, 79, 83}, {59, 62, 67}};
constexpr Chord kChordAm{45, {72, 76, 81, 84}, {60, 64, 69}};
constexpr Chord kChordF{41, {72, 77, 81, 84}, {60, 65, 69}};

// I–V–vi–IV, then I–V–IV–V: the phrase ends on the dominant, which leads back into the first bar.
constexpr std::array<const Chord*, kBars> kProgression{&kChordC, &kChordG, &kChordAm, &kChordF,
                                                       &kChordC, &kChordG, &kChordF,  &kChordG};

// Eighth-note figures over the four arpeggio tones: rising in the first half, falling in the second.
constexpr std::array<int, 8> kRollingUp{0, 1, 2, 3, 2, 1, 2, 3};
constexpr std::array<int, 8> kRollingDown{3, 2, 1, 2, 0, 1, 2, 1};

constexpr std::array<float, 6> kMalletHarmonics{1.0f, 0.45f, 0.25f, 0.15f, 0.08f, 0.05f};
constexpr std::array<float, 3> kBassHarmonics{1.0f, 0.35f, 0.12f};
constexpr std::array<float, 2> kPadHarmonics{1.0f, 0.12f};
constexpr std::array<float, 1> kPure{1.0f};

struct Stereo {
    Samples left = Samples(kLoopFrames, 0.0f);
    Samples right = Samples(kLoopFrames, 0.0f);
};

/// The arpeggio, its notes leaning left and right in turn. Returns what feeds the echo.
Samples addArpeggio(Stereo& mix) {
    constexpr float kFar = 0.78f;
    ToneShape mallet;
    mallet.harmonics = kMalletHarmonics;
    mallet.attack = 0.004f;
    mallet.decay = 0.30f;
    mallet.brightness = 0.35f;
    mallet.release = 0.06f;
    std::map<int, Samples> notes;
    Random random(0x5eed0001u);
    Samples echoSend(kLoopFrames, 0.0f);
    for (int bar = 0; bar < kBars; ++bar) {
        const Chord& chord = *kProgression[bar];
        const auto& figure = bar < kBars / 2 ? kRollingUp : kRollingDown;
        for (int step = 0; step < 8; ++step) {
            const int note = chord.arp[figure[step]];
            auto found = notes.find(note);
            if (found == notes.end()) found = notes.emplace(note, tone(midiHz(note), 1.1, mallet)).first;
            // Downbeats lead, off-beats lean back, and a little spread keeps it from sounding stamped.
            const float accent = step == 0 ? 1.0f : step % 2 == 0 ? 0.82f : 0.68f;
            const float velocity = 0.24f * accent * random.rangeInclusive(0.94f, 1.06f);
            const bool leftLeaning = step % 2 == 0;
            const int start = bar * kBar + step * kEighth;
            addWrapped(mix.left, start, found->second, leftLeaning ? velocity : kFar * velocity);
            addWrapped(mix.right, start, found->second, leftLeaning ? kFar * velocity : velocity);
            addWrapped(echoSend, start, found->second, velocity);
        }
    }
    return echoSend;
}

/// Ping-pong echo of the arpeggio, a dotted eighth apart: left, right, left, ... each repeat
/// quieter. It runs round the loop after a few seconds of warm-up, so that the echoes at the start
/// are those of the loop's end (after 3 s they are 60 dB down, below the last bit).
void addEcho(const Samples& send, Stereo& mix) {
    constexpr int kDelay = 3 * kEighth / 2;
    constexpr float kFeedback = 0.42f;
    constexpr float kWet = 0.30f;
    Samples lineLeft(kDelay, 0.0f);
    Samples lineRight(kDelay, 0.0f);
    int position = 0;
    const int warmUp = 3 * kRate;
    int index = kLoopFrames - warmUp;
    for (int n = -warmUp; n < kLoopFrames; ++n) {
        const float outLeft = lineLeft[position];
        const float outRight = lineRight[position];
        lineLeft[position] = send[index] + kFeedback * outRight;
        lineRight[position] = kFeedback * outLeft;
        if (n >= 0) {
            mix.left[index] += kWet * outLeft;
            mix.right[index] += kWet * outRight;
        }
        if (++position == kDelay) position = 0;
        if (++index == kLoopFrames) index = 0;
    }
}

void addBass(Stereo& mix) {
    ToneShape bass;
    bass.harmonics = kBassHarmonics;
    bass.attack = 0.008f;
    bass.decay = 0.12f;
    bass.sustain = 0.55f;
    bass.brightness = 0.35f;
    bass.release = 0.04f;
    // Dotted quarter, eighth, half: a gentle push into the middle of the bar.
    struct Hit {
        int start, length;
    };
    constexpr std::array<Hit, 3> kPattern{Hit{0, 3 * kEighth}, Hit{3 * kEighth, kEighth}, Hit{2 * kBeat, 2 * kBeat}};
    constexpr int kGap = kRate / 50;
    std::map<std::pair<int, int>, Samples> notes;
    for (int bar = 0; bar < kBars; ++bar) {
        const int note = kProgression[bar]->bass;
        for (const Hit& hit : kPattern) {
            const auto key = std::make_pair(note, hit.length);
            auto found = notes.find(key);
            if (found == notes.end()) {
                Samples rendered = tone(midiHz(note), static_cast<double>(hit.length - kGap) / kRate, bass);
                // A slow decay over the note as well, so that long notes breathe out.
                const float fall = decayFactor(1.5);
                float level = 1.0f;
                for (float& sample : rendered) {
                    sample *= level;
                    level *= fall;
                }
                found = notes.emplace(key, std::move(rendered)).first;
            }
            const float gain = hit.start == 0 ? 0.34f : 0.28f;
            addWrapped(mix.left, bar * kBar + hit.start, found->second, gain);
            addWrapped(mix.right, bar * kBar + hit.start, found->second, gain);
        }
    }
}

/// A bar-long swell of the chord, the left ear a few cents flat and the right a few sharp, for a
/// soft chorus; each bar's release overlaps the next bar's attack.
void addPad(Stereo& mix) {
    ToneShape pad;
    pad.harmonics = kPadHarmonics;
    pad.attack = 0.45f;
    pad.release = 0.6f;
    const double seconds = static_cast<double>(kBar) / kRate + 0.6;
    const double detune = std::exp2(6.0 / 1200.0);
    // Chords share tones (C4 sounds in three of them), so notes are rendered once each.
    std::map<int, std::pair<Samples, Samples>> notes;
    for (int bar = 0; bar < kBars; ++bar) {
        for (int note : kProgression[bar]->pad) {
            auto found = notes.find(note);
            if (found == notes.end())
                found = notes
                            .emplace(note, std::make_pair(tone(midiHz(note) / detune, seconds, pad),
                                                          tone(midiHz(note) * detune, seconds, pad)))
                            .first;
            addWrapped(mix.left, bar * kBar, found->second.first, 0.055f);
            addWrapped(mix.right, bar * kBar, found->second.second, 0.055f);
        }
    }
}

void addDrums(Stereo& mix) {
    ToneShape skin;
    skin.harmonics = kPure;
    skin.attack = 0.001f;
    skin.decay = 0.10f;
    skin.release = 0.03f;
    Samples kick = tone(140.0, 50.0, 0.035, 0.4, skin);
    removeDc(kick);

    Random random(0x5eed0002u);
    ToneShape body;
    body.harmonics = kPure;
    body.attack = 0.001f;
    body.decay = 0.04f;
    Samples snap = noiseBurst(random, 0.2, 1600.0, 0.9, Band::Pass, 0.001, 0.035);
    addAt(snap, 0, tone(260.0, 0.2, body), 0.3f);
    removeDc(snap);

    // Four takes of the shaker, so that the eighths do not repeat one identical grain.
    std::array<Samples, 4> shaker;
    for (Samples& take : shaker) take = noiseBurst(random, 0.12, 4500.0, 0.7, Band::High, 0.003, 0.022);

    for (int bar = 0; bar < kBars; ++bar) {
        for (int beat = 0; beat < 4; ++beat) {
            const int at = bar * kBar + beat * kBeat;
            if (beat % 2 == 0) {
                addWrapped(mix.left, at, kick, 0.42f);
                addWrapped(mix.right, at, kick, 0.42f);
            } else {
                addWrapped(mix.left, at, snap, 0.11f);
                addWrapped(mix.right, at, snap, 0.11f);
            }
        }
        for (int eighth = 0; eighth < 8; ++eighth) {
            const Samples& take = shaker[(bar * 8 + eighth) % shaker.size()];
            const float gain = eighth % 2 == 1 ? 0.10f : 0.055f;
            const int at = bar * kBar + eighth * kEighth;
            addWrapped(mix.left, at, take, gain * 0.8f);
            addWrapped(mix.right, at, take, gain);
        }
    }
}

// ---------------------------------------------------------------------------------- effects

constexpr std::array<float, 2> kPopHarmonics{1.0f, 0.22f};
constexpr std::array<float, 3> kChimeHarmonics{1.0f, 0.30f, 0.12f};
constexpr std::array<float, 9> kBuzzHarmonics{1.0f, 0.0f, 0.33f, 0.0f, 0.2f, 0.0f, 0.14f, 0.0f, 0.1f};
constexpr std::array<float, 6> kBrassHarmonics{1.0f, 0.5f, 0.3f, 0.18f, 0.1f, 0.06f};
constexpr std::array<float, 3> kTickHarmonics{1.0f, 0.0f, 0.25f};

}  // namespace

AudioClip synthMusic() {
    Stereo mix;
    addEcho(addArpeggio(mix), mix);
    addBass(mix);
    addPad(mix);
    addDrums(mix);

    // Over a whole loop the mean is the DC; taking it out keeps the loop periodic.
    std::array<float, 2> mean{};
    std::array<float, 2> peak{};
    std::array<float*, 2> channels{mix.left.data(), mix.right.data()};
    for (int c = 0; c < 2; ++c) {
        float* x = channels[c];
        std::array<float, kLanes> sums{};
        for (int i = 0; i < kLoopFrames; i += kLanes)
            for (int j = 0; j < kLanes; ++j) sums[j] += x[i + j];
        double sum = 0.0;
        for (float part : sums) sum += part;
        mean[c] = static_cast<float>(sum / kLoopFrames);
        std::array<float, kLanes> high{};
        for (int i = 0; i < kLoopFrames; i += kLanes)
            for (int j = 0; j < kLanes; ++j) high[j] = std::max(high[j], std::abs(x[i + j] - mean[c]));
        peak[c] = *std::max_element(high.begin(), high.end());
    }
    const float highest = std::max(peak[0], peak[1]);
    const float scale = highest > 0.0f ? 0.85f / highest : 0.0f;

    AudioClip clip;
    clip.name = "music";
    clip.sampleRate = kRate;
    clip.channels = 2;
    clip.samples.resize(2 * static_cast<size_t>(kLoopFrames));
    for (int c = 0; c < 2; ++c) {
        float* x = channels[c];
        for (int i = 0; i < kLoopFrames; i += kLanes)
            for (int j = 0; j < kLanes; ++j) x[i + j] = softClip((x[i + j] - mean[c]) * scale);
    }
    int16_t* out = clip.samples.data();
    for (int i = 0; i < kLoopFrames; i += kLanes, out += 2 * kLanes) {
        for (int j = 0; j < kLanes; ++j) {
            out[2 * j] = toPcm(mix.left[i + j]);
            out[2 * j + 1] = toPcm(mix.right[i + j]);
        }
    }
    return clip;
}

AudioClip synthTouch(float semitones) {
    const double hz = midiHz(76.0 + std::clamp(static_cast<double>(semitones), -24.0, 24.0));
    ToneShape pop;
    pop.harmonics = kPopHarmonics;
    pop.attack = 0.0015f;
    pop.decay = 0.055f;
    pop.brightness = 0.04f;
    pop.release = 0.03f;
    // The pitch springs up from below in a few milliseconds: that rise is what makes it a "pop".
    return finishMono("touch", tone(hz * 0.55, hz, 0.012, 0.22, pop), 0.5f);
}

AudioClip synthCorrect() {
    ToneShape chime;
    chime.harmonics = kChimeHarmonics;
    chime.attack = 0.002f;
    chime.brightness = 0.12f;
    chime.release = 0.08f;
    ToneShape shimmer;
    shimmer.harmonics = kPure;
    shimmer.attack = 0.001f;
    shimmer.decay = 0.05f;
    shimmer.release = 0.02f;

    Samples out;
    const int second = framesOf(0.085);
    chime.decay = 0.22f;
    addAt(out, 0, tone(midiHz(79), 0.45, chime), 0.8f);
    addAt(out, 0, tone(midiHz(79) * 2.76, 0.2, shimmer), 0.07f);
    chime.decay = 0.32f;
    addAt(out, second, tone(midiHz(84), 0.62, chime), 1.0f);
    addAt(out, second, tone(midiHz(84) * 2.76, 0.2, shimmer), 0.08f);
    return finishMono("correct", std::move(out), 0.5f);
}

AudioClip synthWrong() {
    ToneShape buzz;
    buzz.harmonics = kBuzzHarmonics;
    buzz.attack = 0.006f;
    buzz.decay = 0.4f;
    buzz.sustain = 0.3f;
    buzz.brightness = 0.3f;
    buzz.release = 0.03f;
    ToneShape thud;
    thud.harmonics = kPure;
    thud.attack = 0.002f;
    thud.decay = 0.07f;
    thud.release = 0.05f;

    Samples out;
    addAt(out, 0, tone(233.08, 0.17, buzz), 0.8f);  // B flat 3
    const int second = framesOf(0.19);
    buzz.release = 0.08f;
    buzz.tremoloHz = 14.0f;
    buzz.tremoloDepth = 0.25f;
    addAt(out, second, tone(196.0, 138.6, 0.18, 0.42, buzz), 0.8f);  // G3 sagging to C sharp 3
    addAt(out, second, tone(110.0, 50.0, 0.04, 0.3, thud), 0.7f);
    return finishMono("wrong", std::move(out), 0.42f);
}

AudioClip synthVictory() {
    ToneShape brass;
    brass.harmonics = kBrassHarmonics;
    brass.attack = 0.012f;
    brass.decay = 0.25f;
    brass.sustain = 0.15f;
    brass.brightness = 0.25f;
    brass.release = 0.08f;

    Samples out;
    constexpr std::array<int, 4> kRise{67, 72, 76, 79};  // G4 C5 E5 G5
    for (size_t i = 0; i < kRise.size(); ++i)
        addAt(out, framesOf(0.09 * static_cast<double>(i)), tone(midiHz(kRise[i]), 0.45, brass), 0.8f);

    // The landing chord rings longer, its top note with a late, gentle vibrato.
    const int land = framesOf(0.4);
    brass.decay = 0.6f;
    brass.sustain = 0.0f;
    brass.release = 0.3f;
    brass.brightness = 0.4f;
    for (int note : {72, 76, 79}) addAt(out, land, tone(midiHz(note), 1.1, brass), 0.45f);
    brass.vibratoHz = 5.5f;
    brass.vibratoDepth = 0.004f;
    brass.vibratoDelay = 0.2f;
    addAt(out, land, tone(midiHz(84), 1.1, brass), 0.8f);
    return finishMono("victory", std::move(out), 0.55f);
}

AudioClip synthClick() {
    ToneShape tick;
    tick.harmonics = kTickHarmonics;
    tick.attack = 0.0006f;
    tick.decay = 0.006f;
    tick.release = 0.004f;
    Samples out = tone(1800.0, 0.03, tick);
    Random random(0x5eed0003u);
    addAt(out, 0, noiseBurst(random, 0.02, 4000.0, 1.2, Band::Pass, 0.0003, 0.002), 0.3f);
    return finishMono("click", std::move(out), 0.35f);
}

SoundSet synthSoundSet() {
    SoundSet set;
    set.music = std::make_shared<const AudioClip>(synthMusic());
    set.touch = std::make_shared<const AudioClip>(synthTouch());
    set.correct = std::make_shared<const AudioClip>(synthCorrect());
    set.wrong = std::make_shared<const AudioClip>(synthWrong());
    set.victory = std::make_shared<const AudioClip>(synthVictory());
    set.click = std::make_shared<const AudioClip>(synthClick());
    return set;
}

}  // namespace twotaps::app
