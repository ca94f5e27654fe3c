/*
 * Tests the sound manager through its audio sources and its trace events. Calls are made directly
 * or by pressing the volume button, then frames are run and the volume, the playing state and the
 * order of events are compared. The timing cases depend on the engine's clock, which advances
 * about a sixtieth of a second a frame. The last test adds the settings popup, to show that the
 * volume button's state and the saved settings are separate.
 */
#include "local/sound_manager.h"

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/files.h"
#include "local_fixture.h"
#include "support/test_engine.h"
#include "trace_recorder.h"

namespace twotaps {
namespace {

using testing::TestEngine;
using Names = std::vector<std::string>;

struct SoundScene : ::testing::Test {
    TestEngine t;
    testing::LocalScene s;
    testing::TraceRecorder trace;

    void SetUp() override {
        t.build([&](Scene& scene) { s = testing::buildLocalScene(scene); });
        t.runFrames(1);
        ASSERT_EQ(SoundManager::Instance(), s.sound);
        ASSERT_TRUE(s.sound->effectsOn() && s.sound->musicOn());
        // Drops what the start-up traced, so the tests can compare whole event lists.
        trace.clear();
    }
};

TEST_F(SoundScene, TheMusicFadeStepsDownEveryTenthOfASecondAndStopsAfterOnePointOneSeconds) {
    s.sound->PlayBGM();
    ASSERT_TRUE(s.music->isPlaying());
    EXPECT_EQ(s.music->volume(), 0.6f);

    const double began = t.engine().time();
    s.sound->FadeOutBGM();
    // The first step is taken inside FadeOutBGM itself, so this already reads 0.54 and not 0.6.
    std::vector<float> volumes{s.music->volume()};
    double stopped = -1.0;
    // The limit of two seconds ends the loop if the fade does not stop the music; `stopped` then
    // stays at -1.
    for (int frame = 0; frame < 120 && stopped < 0; ++frame) {
        t.runFrames(1);
        // Recording changes alone leaves one entry per step, however many frames lie between
        // steps.
        if (s.music->volume() != volumes.back()) volumes.push_back(s.music->volume());
        if (!s.music->isPlaying()) stopped = t.engine().time();
    }
    ASSERT_EQ(volumes.size(), 11u);
    for (size_t i = 0; i < 10; ++i) EXPECT_NEAR(volumes[i], 0.54f - 0.06f * static_cast<float>(i), 1e-5f) << i;
    // Ten steps leave a small positive remainder, so an eleventh step is taken.
    EXPECT_GT(volumes[9], 0.0f);
    EXPECT_LE(volumes[10], 0.0f);
    // Eleven steps run from 0.0 to 1.0 seconds, and the stop follows one more tenth later. The
    // tolerance is half a frame.
    EXPECT_NEAR(stopped - began, 1.1, 0.5 / 60.0);
    EXPECT_EQ(trace.names("sound"), (Names{"music.play", "music.fade", "music.stop"}));
}

TEST_F(SoundScene, AFadeFromSilenceStopsTheMusicAtOnce) {
    s.sound->PlayBGM();
    s.music->setVolume(0.0f);
    s.sound->FadeOutBGM();
    // No frame has run since the call: at volume zero there is no step to wait for, yet the fade
    // is still traced.
    EXPECT_FALSE(s.music->isPlaying());
    EXPECT_EQ(trace.names("sound"), (Names{"music.play", "music.fade", "music.stop"}));
}

TEST_F(SoundScene, RestartingTheMusicEndsARunningFade) {
    s.sound->PlayBGM();
    s.sound->FadeOutBGM();
    s.sound->FadeOutBGM();  // fades may overlap
    t.runFrames(30);
    EXPECT_LT(s.music->volume(), 0.4f);
    s.sound->PlayBGM();
    EXPECT_EQ(s.music->volume(), 0.6f);
    // Three seconds, longer than a whole fade, so either of the two earlier fades would show if it
    // were still running.
    t.runFrames(180);
    EXPECT_TRUE(s.music->isPlaying());
    EXPECT_EQ(s.music->volume(), 0.6f);
}

TEST_F(SoundScene, TheSwitchesGateLaterCallsOnly) {
    s.sound->PlayBGM();
    s.sound->PlayTouchSound();
    s.sound->PlayCorrectSound();
    s.sound->PlayWrongSound();
    s.sound->PlayVictorySound();
    s.sound->PlayClickSound();
    EXPECT_EQ(trace.names("sound"), (Names{"music.play", "touch", "correct", "wrong", "victory", "click"}));
    trace.clear();

    // Switching off stops nothing that plays, and nothing new starts.
    s.sound->TurnOnSFX(false);
    s.sound->TurnOnBGM(false);
    EXPECT_TRUE(s.touch->isPlaying());
    // Stopped by hand, so that a refused PlayTouchSound can be told from a sound still playing.
    s.touch->stop();
    s.sound->FadeOutBGM();
    s.sound->PlayTouchSound();
    s.sound->PlayClickSound();
    // Two seconds would complete a fade, so the unchanged volume shows that FadeOutBGM was refused
    // too.
    t.runFrames(120);
    EXPECT_TRUE(s.music->isPlaying());
    EXPECT_EQ(s.music->volume(), 0.6f);
    EXPECT_FALSE(s.touch->isPlaying());
    s.music->stop();
    s.sound->PlayBGM();
    EXPECT_FALSE(s.music->isPlaying());
    // Refused calls leave no trace event either.
    EXPECT_TRUE(trace.names("sound").empty());
}

TEST_F(SoundScene, TheVolumeButtonFlipsTheEffectsAloneAndIsNotSaved) {
    auto press = [&](const char* name) {
        t.engine().input().queuePressNamed(name);
        t.runFrames(1);
    };
    press("volume");
    EXPECT_FALSE(s.sound->effectsOn());
    EXPECT_TRUE(s.sound->musicOn());
    EXPECT_EQ(s.volumeImage->sprite, s.volumeOff);
    s.sound->PlayTouchSound();
    EXPECT_FALSE(s.touch->isPlaying());

    press("volume");
    EXPECT_TRUE(s.sound->effectsOn());
    EXPECT_EQ(s.volumeImage->sprite, s.volumeOn);

    // The settings popup saves its own state, not the volume button's.
    press("volume");
    press("settings.open");
    t.runFrames(40);
    press("settings.close");
    t.runFrames(20);
    EXPECT_EQ(*files::readAll(t.dataDir() / "SoundSetting.txt").bytes, "11");
    // Closing the popup does not push its own "effects on" to the manager.
    EXPECT_FALSE(s.sound->effectsOn());
}

}  // namespace
}  // namespace twotaps
