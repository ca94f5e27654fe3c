#include "kit/assets/sound_synth.h"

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
#include "kit/assets/synth_voice.h"

namespace twotaps::app {

using namespace synth;

namespace {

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

AudioClip synthPerfect(int step) {
    // G major pentatonic from G5 up: each perfect drop in a row a step higher.
    constexpr std::array<int, kPerfectSteps> kSteps{79, 81, 83, 86, 88, 91, 93, 95};
    const int note = kSteps[static_cast<size_t>(std::clamp(step, 0, kPerfectSteps - 1))];
    ToneShape bell;
    bell.harmonics = kChimeHarmonics;
    bell.attack = 0.0015f;
    bell.decay = 0.16f;
    bell.brightness = 0.09f;
    bell.release = 0.06f;
    ToneShape sparkle;
    sparkle.harmonics = kPure;
    sparkle.attack = 0.001f;
    sparkle.decay = 0.04f;
    sparkle.release = 0.02f;
    Samples out = tone(midiHz(note), 0.38, bell);
    addAt(out, 0, tone(midiHz(note) * 3.0, 0.16, sparkle), 0.10f);
    addAt(out, framesOf(0.05), tone(midiHz(note + 12), 0.3, bell), 0.35f);
    return finishMono("perfect", std::move(out), 0.45f);
}

AudioClip synthGem() {
    ToneShape glint;
    glint.harmonics = kChimeHarmonics;
    glint.attack = 0.001f;
    glint.decay = 0.06f;
    glint.brightness = 0.05f;
    glint.release = 0.03f;
    Samples out = tone(midiHz(88), 0.2, glint);  // E6, then B6
    addAt(out, framesOf(0.045), tone(midiHz(95), 0.155, glint), 0.8f);
    return finishMono("gem", std::move(out), 0.4f);
}

AudioClip synthBoostStart() {
    ToneShape surge;
    surge.harmonics = kBuzzHarmonics;
    surge.attack = 0.03f;
    surge.sustain = 0.6f;
    surge.decay = 0.3f;
    surge.brightness = 0.2f;
    surge.release = 0.12f;
    // A rising surge over a swelling hiss.
    Samples out = tone(220.0, 880.0, 0.18, 0.5, surge);
    Random random(0x5eed0004u);
    addAt(out, 0, noiseBurst(random, 0.5, 2400.0, 0.9, Band::Pass, 0.2, 0.25), 0.35f);
    return finishMono("boost", std::move(out), 0.45f);
}

AudioClip synthBoostEnd() {
    ToneShape fall;
    fall.harmonics = kPopHarmonics;
    fall.attack = 0.01f;
    fall.sustain = 0.4f;
    fall.decay = 0.2f;
    fall.release = 0.1f;
    return finishMono("boost.end", tone(660.0, 220.0, 0.14, 0.4, fall), 0.4f);
}

SoundSet synthSoundSet() {
    SoundSet set;
    for (int step = 0; step < kPerfectSteps; ++step)
        set.perfect[static_cast<size_t>(step)] = std::make_shared<const AudioClip>(synthPerfect(step));
    set.gem = std::make_shared<const AudioClip>(synthGem());
    set.boostStart = std::make_shared<const AudioClip>(synthBoostStart());
    set.boostEnd = std::make_shared<const AudioClip>(synthBoostEnd());
    set.music = std::make_shared<const AudioClip>(synthMusic());
    set.touch = std::make_shared<const AudioClip>(synthTouch());
    set.correct = std::make_shared<const AudioClip>(synthCorrect());
    set.wrong = std::make_shared<const AudioClip>(synthWrong());
    set.victory = std::make_shared<const AudioClip>(synthVictory());
    set.click = std::make_shared<const AudioClip>(synthClick());
    return set;
}

}  // namespace twotaps::app
