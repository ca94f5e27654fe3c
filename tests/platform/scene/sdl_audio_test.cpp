#include "platform/audio/sdl_audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "core/log.h"
#include "kit/assets/sound_synth.h"

namespace twotaps {
namespace {

namespace fs = std::filesystem;

// The audio thread runs on its own clock, so these tests wait for what it has written, polling
// with a deadline, instead of driving time themselves.
bool waitFor(const std::function<bool()>& condition, AudioDevice* device = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (device) device->update(0.001f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

const std::shared_ptr<const AudioClip>& music() {
    static const auto clip = std::make_shared<const AudioClip>(app::synthMusic());
    return clip;
}

/// SDL's "disk" driver writes the mix to a file: what the player would have heard.
class DiskAudio : public ::testing::Test {
protected:
    void SetUp() override {
        log::setStderrEnabled(false);
        path_ = fs::temp_directory_path() / ("twotaps-disk-audio-" + std::to_string(::getpid()) + ".raw");
        fs::remove(path_);
        setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);  // a millisecond a buffer: faster than real time
        SdlAudioOptions options;
        options.driver = "disk";
        Result<std::unique_ptr<SdlAudioDevice>> opened = SdlAudioDevice::open(options);
        ASSERT_TRUE(opened) << opened.error();
        device_ = std::move(*opened);
        EXPECT_EQ(device_->driver(), "disk");
    }

    void TearDown() override {
        device_.reset();
        fs::remove(path_);
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }

    size_t bytesWritten() const {
        std::error_code error;
        const auto size = fs::file_size(path_, error);
        return error ? 0 : static_cast<size_t>(size);
    }

    /// Closes the device (which flushes the file) and reads back the interleaved stereo mix.
    std::vector<int16_t> closeAndRead() {
        device_.reset();
        std::ifstream in(path_, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    void playToTheEnd(const std::shared_ptr<const AudioClip>& clip, float volume) {
        const AudioDevice::Voice voice = device_->play(clip, volume, false);
        ASSERT_NE(voice, AudioDevice::kNoVoice);
        EXPECT_TRUE(device_->isPlaying(voice));
        ASSERT_TRUE(waitFor([&] { return !device_->isPlaying(voice); }, device_.get()));
    }

    fs::path path_;
    std::unique_ptr<SdlAudioDevice> device_;
};

int peakOf(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t sample : samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    return peak;
}

TEST_F(DiskAudio, PlayingTheTouchClipWritesThatSound) {
    const auto touch = std::make_shared<const AudioClip>(app::synthTouch());
    playToTheEnd(touch, 1.0f);
    const std::vector<int16_t> mix = closeAndRead();

    // The mono clip comes out on both ears, sample for sample at the mix's headroom (SDL's
    // conversion and volume may round by one or two steps).
    const auto loud = [](int16_t sample) { return std::abs(static_cast<int>(sample)) >= 200; };
    // The same sample in the mix, at the headroom (the mixer scales by 89 / 128, dropping the rest).
    const auto loudInMix = [](int16_t sample) {
        return std::abs(static_cast<int>(sample)) >= 200 * SdlAudioDevice::kVoiceVolume / 128;
    };
    const auto clipStart = std::find_if(touch->samples.begin(), touch->samples.end(), loud) - touch->samples.begin();
    const auto mixStart = std::find_if(mix.begin(), mix.end(), loudInMix) - mix.begin();
    ASSERT_LT(static_cast<size_t>(mixStart), mix.size()) << "nothing but silence was written";
    const size_t frame = static_cast<size_t>(mixStart) / 2;
    ASSERT_GE(mix.size() / 2, frame - clipStart + touch->samples.size());
    int worst = 0;
    for (size_t i = 0; i < touch->samples.size(); ++i) {
        const size_t at = (frame - clipStart + i) * 2;
        const int expected = static_cast<int>(std::lround(touch->samples[i] * SdlAudioDevice::kVoiceShare));
        worst = std::max({worst, std::abs(mix[at] - expected), std::abs(mix[at + 1] - expected)});
    }
    EXPECT_LE(worst, 2);
}

TEST_F(DiskAudio, VolumeScalesWhatIsWritten) {
    const auto touch = std::make_shared<const AudioClip>(app::synthTouch());
    const int clipPeak = peakOf(touch->samples);
    playToTheEnd(touch, 0.0f);
    playToTheEnd(touch, 0.5f);
    const std::vector<int16_t> mix = closeAndRead();

    // Only one play sounded, at half height: the one at volume 0 wrote nothing but zeros.
    const auto nonZero = [](int16_t sample) { return sample != 0; };
    const auto first = std::find_if(mix.begin(), mix.end(), nonZero);
    ASSERT_NE(first, mix.end());
    const auto last = std::find_if(mix.rbegin(), mix.rend(), nonZero).base();
    EXPECT_LE(static_cast<size_t>(last - first), touch->samples.size() * 2);
    EXPECT_NEAR(peakOf(mix), clipPeak / 2 * SdlAudioDevice::kVoiceShare, clipPeak / 100);
}

TEST_F(DiskAudio, ThePeaksOfAPileUpOfSoundsStayUnderTheCeiling) {
    // A Colour road moment: the music and a wall's chime, a tap and a gem at the same instant.
    const std::shared_ptr<const AudioClip> clips[] = {
        std::make_shared<const AudioClip>(app::synthCorrect()), std::make_shared<const AudioClip>(app::synthTouch()),
        std::make_shared<const AudioClip>(app::synthGem()), std::make_shared<const AudioClip>(app::synthVictory())};
    const AudioDevice::Voice loop = device_->play(music(), 0.6f, true);
    for (const auto& clip : clips) ASSERT_NE(device_->play(clip, 1.0f, false), AudioDevice::kNoVoice);
    // The longest of them (the fanfare) is over 1.5 s of mix after they start (16-bit stereo, 4
    // bytes a frame); the driver may have written silence before, while the clips were prepared.
    const size_t started = bytesWritten();
    ASSERT_TRUE(waitFor([&] { return bytesWritten() > started + 44100 * 4 * 16 / 10; }, device_.get()));
    device_->stop(loop);
    const std::vector<int16_t> mix = closeAndRead();
    // -1 dBFS is 29204: the limiter holds the mix at -1.2 dBFS.
    EXPECT_LE(peakOf(mix), 28508);
    EXPECT_GT(peakOf(mix), 10000) << "and it was loud";
}

TEST_F(DiskAudio, StopSilencesALoopingVoice) {
    // A silent first play hands the clip to the mixer, so the measured play starts at once.
    const std::shared_ptr<const AudioClip>& clip = music();
    device_->stop(device_->play(clip, 0.0f, true));
    const size_t atPlay = bytesWritten();
    const AudioDevice::Voice voice = device_->play(clip, 1.0f, true);
    ASSERT_NE(voice, AudioDevice::kNoVoice);
    ASSERT_TRUE(waitFor([&] { return bytesWritten() >= atPlay + 64 * 1024; }));

    device_->stop(voice);
    EXPECT_FALSE(device_->isPlaying(voice));
    const size_t atStop = bytesWritten();
    // Past the stop, the file's buffer and the fade, what is written is silence.
    ASSERT_TRUE(waitFor([&] { return bytesWritten() >= atStop + 128 * 1024; }, device_.get()));
    const std::vector<int16_t> mix = closeAndRead();
    ASSERT_GE(mix.size() * 2, atStop + 128 * 1024);

    const std::vector<int16_t> playing(mix.begin() + atPlay / 2, mix.begin() + atStop / 2);
    EXPECT_GT(peakOf(playing), 1000) << "the music never played";
    // The loop begins mid-note (its first sample is far from zero), so it glides in, not clicks.
    ASSERT_GT(std::abs(clip->samples[0]), 1000);
    const auto start = std::find_if(playing.begin(), playing.end(), [](int16_t sample) { return sample != 0; });
    ASSERT_NE(start, playing.end());
    EXPECT_LT(std::abs(*start), 200);
    const std::vector<int16_t> tail(mix.end() - 48 * 1024, mix.end());
    EXPECT_EQ(peakOf(tail), 0);
}

TEST_F(DiskAudio, AStaleVoiceDoesNotReachALaterSoundOnItsChannel) {
    const auto touch = std::make_shared<const AudioClip>(app::synthTouch());
    const AudioDevice::Voice first = device_->play(touch, 1.0f, false);
    ASSERT_TRUE(waitFor([&] { return !device_->isPlaying(first); }, device_.get()));
    const AudioDevice::Voice second = device_->play(music(), 1.0f, true);
    ASSERT_NE(second, first);
    device_->stop(first);
    device_->setVolume(first, 0.0f);
    EXPECT_TRUE(device_->isPlaying(second));
    EXPECT_FALSE(device_->isPlaying(first));
}

TEST(SdlAudioFallback, NoDeviceMeansOneLogLineAndSilentSound) {
    log::setStderrEnabled(false);
    setenv("SDL_DISKAUDIOFILE", "/nonexistent-twotaps-dir/out.raw", 1);
    for (const char* driver : {"none", "disk"}) {
        SCOPED_TRACE(driver);
        log::Capture capture;
        SdlAudioOptions options;
        options.driver = driver;
        std::unique_ptr<AudioDevice> device = openAudioDevice(options);
        ASSERT_TRUE(device);
        EXPECT_STREQ(device->name(), "silent");
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.countPrefix("Audio: no sound device ("), 1);
        EXPECT_NE(capture.texts()[0].find("); the game runs silently"), std::string::npos);

        // The game goes on: sounds are accepted and keep time.
        const auto click = std::make_shared<const AudioClip>(app::synthClick());
        const AudioDevice::Voice voice = device->play(click, 1.0f, false);
        EXPECT_TRUE(device->isPlaying(voice));
        device->update(1.0f);
        EXPECT_FALSE(device->isPlaying(voice));
    }
    unsetenv("SDL_DISKAUDIOFILE");

    // A failed attempt leaves nothing behind: the next open on a working driver succeeds.
    SdlAudioOptions dummy;
    dummy.driver = "dummy";
    EXPECT_STREQ(openAudioDevice(dummy)->name(), "sdl");
}

}  // namespace
}  // namespace twotaps
