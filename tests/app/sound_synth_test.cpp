/*
 * Checks the synthesised sounds, their WAV encoding and the sound bank by measuring samples, with
 * no recordings to compare against. One table of clips drives the shared checks of level, silent
 * ends and repeatability, while the music and the touch sound get tests of their own for the loop
 * seam and the pitch. The WAV tests read the encoded bytes back with small little-endian readers
 * defined here. The bank test starts the synthesis, then compares the worker's set and the silent
 * set with one made on the calling thread.
 */
#include "kit/assets/sound_synth.h"

#include "kit/assets/sound_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/wav_encoder.h"

namespace twotaps::app {
namespace {

// The name is both the trace label and the name the clip itself must carry, which is why two rows
// can share "perfect". Holding a function instead of a clip lets each test synthesise afresh.
struct ClipCase {
    const char* name;
    std::function<AudioClip()> make;
    int channels;
    float minSeconds, maxSeconds;
};

// The touch and perfect sounds take a parameter, so lambdas fix it to fit a call without
// arguments. The length ranges are in seconds.
const ClipCase kClips[] = {
    {"music", synthMusic, 2, 10.0f, 20.0f},
    {"touch", [] { return synthTouch(); }, 1, 0.05f, 0.5f},
    {"correct", synthCorrect, 1, 0.2f, 1.2f},
    {"wrong", synthWrong, 1, 0.2f, 1.2f},
    {"victory", synthVictory, 1, 0.5f, 2.5f},
    {"click", synthClick, 1, 0.005f, 0.1f},
    {"perfect", [] { return synthPerfect(0); }, 1, 0.2f, 0.6f},
    {"perfect", [] { return synthPerfect(7); }, 1, 0.2f, 0.6f},
    {"gem", synthGem, 1, 0.1f, 0.4f},
    {"boost", synthBoostStart, 1, 0.2f, 1.0f},
    {"boost.end", synthBoostEnd, 1, 0.2f, 1.0f},
};

int peakOf(const AudioClip& clip) {
    int peak = 0;
    // Widened to int before abs, since the magnitude of -32768 does not fit in 16 bits.
    for (int16_t sample : clip.samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    return peak;
}

TEST(SoundSynth, EveryClipHasItsNameLengthAndSafeLevels) {
    for (const ClipCase& c : kClips) {
        SCOPED_TRACE(c.name);
        const AudioClip clip = c.make();
        EXPECT_EQ(clip.name, c.name);
        EXPECT_EQ(clip.sampleRate, kSynthSampleRate);
        ASSERT_EQ(clip.channels, c.channels);
        // Samples are interleaved, so a clip must hold whole frames. This and the channel check
        // are ASSERTs because the loops below step and divide by the channel count.
        ASSERT_EQ(clip.samples.size() % static_cast<size_t>(clip.channels), 0u);
        EXPECT_GE(clip.seconds(), c.minSeconds);
        EXPECT_LE(clip.seconds(), c.maxSeconds);

        // Audible, but never at or near full scale (a clipped peak sits at ±32767).
        const int peak = peakOf(clip);
        // With integer division the peak must lie above 3276 and below 29490.
        EXPECT_GT(peak, 32767 / 10);
        EXPECT_LT(peak, 32767 * 9 / 10);

        // No DC offset, per channel.
        for (int channel = 0; channel < clip.channels; ++channel) {
            double sum = 0.0;
            // Starts at the channel's own sample and steps over the others: for stereo, channel 1
            // reads samples 1, 3, 5 and so on.
            for (size_t i = channel; i < clip.samples.size(); i += clip.channels) sum += clip.samples[i];
            const double frames = static_cast<double>(clip.samples.size() / clip.channels);
            // The mean may be at most about 33 steps away from zero.
            EXPECT_LT(std::abs(sum / frames), 0.001 * 32767) << "channel " << channel;
        }
    }
}

TEST(SoundSynth, EffectsStartAndEndOnSilence) {
    // A clip that starts or stops away from zero clicks when it is played.
    for (const ClipCase& c : kClips) {
        // Leaves out the music, the one stereo clip in the table. It is played as a loop, so the
        // test of its seam applies instead.
        if (c.channels != 1) continue;
        SCOPED_TRACE(c.name);
        const AudioClip clip = c.make();
        EXPECT_LE(std::abs(clip.samples.front()), 64);
        EXPECT_LE(std::abs(clip.samples.back()), 64);
    }
}

TEST(SoundSynth, MusicLoopsWithoutAJumpAtTheSeam) {
    const AudioClip music = synthMusic();
    const size_t frames = music.samples.size() / 2;
    for (size_t channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        const auto at = [&](size_t frame) { return static_cast<int>(music.samples[frame * 2 + channel]); };
        // Played round, the first frame follows the last as any frame follows the one before: a
        // small step, on the line the last two frames were drawing.
        EXPECT_LT(std::abs(at(0) - at(frames - 1)), 32767 / 30);
        // Extends the line through the last two frames: if they are 100 and 110, the first frame
        // should be near 120, within 327. A jump in slope would be heard as a click even where the
        // step itself is small.
        const int predicted = 2 * at(frames - 1) - at(frames - 2);
        EXPECT_LT(std::abs(at(0) - predicted), 32767 / 100);
        // The same test one frame on, so that the slope is also right when leaving the seam.
        const int predictedSecond = 2 * at(0) - at(frames - 1);
        EXPECT_LT(std::abs(at(1) - predictedSecond), 32767 / 100);
    }
}

TEST(SoundSynth, MusicHasWholeBarsAndIsNotSilentAnywhere) {
    const AudioClip music = synthMusic();
    const size_t frames = music.samples.size() / 2;
    // Eight bars at 120 beats a minute: a whole number of beats, so the loop keeps the beat.
    EXPECT_EQ(frames % (kSynthSampleRate / 2), 0u);
    // Every half second holds music: no gap in the loop.
    const size_t window = kSynthSampleRate / 2;
    // The windows do not overlap, and each covers both channels, hence the factor 2 on the sample
    // indexes. The root mean square must exceed about 655.
    for (size_t start = 0; start + window <= frames; start += window) {
        double energy = 0.0;
        for (size_t i = start * 2; i < (start + window) * 2; ++i)
            energy += static_cast<double>(music.samples[i]) * music.samples[i];
        EXPECT_GT(std::sqrt(energy / (window * 2)), 0.02 * 32767) << "at frame " << start;
    }
}

TEST(SoundSynth, SynthesisIsDeterministic) {
    for (const ClipCase& c : kClips) {
        SCOPED_TRACE(c.name);
        // Two separate calls must agree sample for sample. State carried from one call to the
        // next, such as a running random generator, would show here.
        EXPECT_EQ(c.make().samples, c.make().samples);
    }
}

TEST(SoundSynth, TouchPitchFollowsItsParameter) {
    // An octave up halves the period: count rising zero crossings over the steady part.
    const auto crossings = [](const AudioClip& clip) {
        int count = 0;
        const size_t from = kSynthSampleRate / 20;  // after the rising pop
        const size_t to = kSynthSampleRate / 6;
        // A tone rises through zero once a period, so the count follows the frequency: over this
        // stretch of about 0.117 s a 600 Hz tone would give about 70.
        for (size_t i = from + 1; i < to; ++i) count += clip.samples[i - 1] < 0 && clip.samples[i] >= 0;
        return count;
    };
    const int base = crossings(synthTouch(0.0f));
    const int octaveUp = crossings(synthTouch(12.0f));
    const int octaveDown = crossings(synthTouch(-12.0f));
    // The counts are whole numbers over a fixed stretch, so a period cut at either end can shift
    // them. The tolerance of 2 allows for that.
    EXPECT_NEAR(octaveUp, 2 * base, 2);
    EXPECT_NEAR(octaveDown * 2, base, 2);
    EXPECT_NE(synthTouch(1.0f).samples, synthTouch(0.0f).samples);
}

uint32_t read32(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is cast before its shift, because a value of 128 or more shifted by 24 would
    // not fit in a signed int. The bytes 2C 01 00 00 give 300.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
// Gives 0 to 65535. Samples are cast to int16_t by the caller, which turns 0xFFFF into -1.
int read16(const std::vector<uint8_t>& bytes, size_t at) { return bytes[at] | bytes[at + 1] << 8; }

TEST(WavEncoder, WritesAPcmRiffHeaderAndLittleEndianSamples) {
    struct Case {
        int channels;
        int rate;
    };
    for (const Case c : {Case{1, 44100}, Case{2, 22050}}) {
        SCOPED_TRACE(c.channels);
        AudioClip clip;
        clip.channels = c.channels;
        clip.sampleRate = c.rate;
        // Six samples make whole frames for one channel and for two. They include both ends of the
        // range, and 0x1234 shows the byte order, as it must be stored as 34 12.
        clip.samples = {0, 1, -1, 32767, -32768, 0x1234};
        const std::vector<uint8_t> wav = encodeWav(clip);
        // A 44-byte header and 12 bytes of samples make 56, so the RIFF size field, which leaves
        // out its first 8 bytes, must read 48.
        ASSERT_EQ(wav.size(), 44u + clip.samples.size() * 2);
        EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
        EXPECT_EQ(read32(wav, 4), wav.size() - 8);
        EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(read32(wav, 16), 16u);
        EXPECT_EQ(read16(wav, 20), 1);  // PCM
        EXPECT_EQ(read16(wav, 22), c.channels);
        EXPECT_EQ(read32(wav, 24), static_cast<uint32_t>(c.rate));
        // Bytes per second come to 88200 in both cases, 44100 × 1 × 2 and 22050 × 2 × 2, so it is
        // the frame size below, 2 or 4, that tells them apart.
        EXPECT_EQ(read32(wav, 28), static_cast<uint32_t>(c.rate * c.channels * 2));
        EXPECT_EQ(read16(wav, 32), c.channels * 2);
        EXPECT_EQ(read16(wav, 34), 16);
        EXPECT_EQ(std::memcmp(wav.data() + 36, "data", 4), 0);
        EXPECT_EQ(read32(wav, 40), clip.samples.size() * 2);
        for (size_t i = 0; i < clip.samples.size(); ++i)
            EXPECT_EQ(static_cast<int16_t>(read16(wav, 44 + 2 * i)), clip.samples[i]) << "sample " << i;
    }
}

TEST(WavEncoder, RefusesClipsNoWavCanHold) {
    AudioClip noChannels;
    noChannels.channels = 0;
    noChannels.samples = {1, 2};
    AudioClip badRate;
    badRate.sampleRate = 0;
    AudioClip partFrame;
    partFrame.channels = 2;
    partFrame.samples = {1, 2, 3};
    // An empty result is how the encoder refuses. Three samples cannot be split into stereo
    // frames.
    for (const AudioClip* clip : {&noChannels, &badRate, &partFrame}) EXPECT_TRUE(encodeWav(*clip).empty());
}

// The worker's sounds are the sounds synthesised on the main thread, bit for bit; the silent
// stand-ins keep each clip's name, format and length (a silent device times them), and no sound.
TEST(SoundBank, WorkerSoundsAreTheSynthesisedOnesAndSilentOnesKeepTheirLengths) {
    // Comes first, so that the set compared below is the one the worker was started to make.
    startSoundSynthesis();
    const SoundSet& worker = synthesisedSounds();
    const SoundSet here = synthSoundSet();
    const SoundSet& silent = silentSounds();
    // Pointers to members pick the same sound out of all three sets, so a new sound has to be
    // added to a list only once.
    const std::shared_ptr<const AudioClip> SoundSet::*clips[] = {
        &SoundSet::music, &SoundSet::touch, &SoundSet::correct, &SoundSet::wrong, &SoundSet::victory, &SoundSet::click};
    // Each entry holds the clip made here, then the worker's and the silent one. The raw pointers
    // stay valid because the sets own the clips and outlive the list.
    std::vector<std::pair<const AudioClip*, std::pair<const AudioClip*, const AudioClip*>>> all;
    for (auto clip : clips) all.push_back({(here.*clip).get(), {(worker.*clip).get(), (silent.*clip).get()}});
    for (size_t step = 0; step < here.perfect.size(); ++step)
        all.push_back({here.perfect[step].get(), {worker.perfect[step].get(), silent.perfect[step].get()}});
    for (auto clip : {&SoundSet::gem, &SoundSet::boostStart, &SoundSet::boostEnd})
        all.push_back({(here.*clip).get(), {(worker.*clip).get(), (silent.*clip).get()}});
    for (const auto& [madeClip, others] : all) {
        const AudioClip& made = *madeClip;
        SCOPED_TRACE(made.name);
        EXPECT_EQ(others.first->samples, made.samples);
        const AudioClip& quiet = *others.second;
        EXPECT_EQ(quiet.name, made.name);
        EXPECT_EQ(quiet.channels, made.channels);
        EXPECT_EQ(quiet.sampleRate, made.sampleRate);
        EXPECT_EQ(quiet.samples.size(), made.samples.size());
        EXPECT_EQ(quiet.seconds(), made.seconds());
        // A peak of 0 means that each sample is zero.
        EXPECT_EQ(peakOf(quiet), 0);
    }
}

}  // namespace
}  // namespace twotaps::app
