#include "kit/assets/synth_voice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "core/random.h"

namespace twotaps::app::synth {

namespace {

constexpr double kPi = std::numbers::pi;
// Nothing is drawn above 0.45 of the sample rate, so no partial folds back as an alias.
constexpr double kHighestPartial = 0.45 * kRate;
constexpr double kPhaseUnitsPerCycle = 4294967296.0;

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

/// target += gain · source. Blocks of eight let the compiler use vector instructions.
void mix(float* __restrict target, const float* __restrict source, size_t count, float gain) {
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (size_t j = 0; j < kLanes; ++j) target[i + j] += gain * source[i + j];
    for (; i < count; ++i) target[i] += gain * source[i];
}

float peakOf(const Samples& x) {
    float peak = 0.0f;
    for (float sample : x) peak = std::max(peak, std::abs(sample));
    return peak;
}

}  // namespace

float decayFactor(double seconds) {
    return seconds > 0.0 ? static_cast<float>(std::exp(-1.0 / (seconds * kRate))) : 1.0f;
}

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

void addAt(Samples& out, int start, const Samples& note, float gain) {
    if (out.size() < start + note.size()) out.resize(start + note.size(), 0.0f);
    mix(out.data() + start, note.data(), note.size(), gain);
}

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

}  // namespace twotaps::app::synth
