/*
 * Tests how the settings popup, the sound switches and the save file stay in step. A save file
 * written before the scene is built decides the switches and toggles at start; presses then change
 * them, and closing the popup writes them back. The popup cases also follow the container and the
 * scale of its card over a number of frames, since hiding comes later than saving. A damaged file
 * and toggles changed behind a hidden container are covered as well.
 */
#include "local/setting_controller.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/log.h"
#include "local_fixture.h"
#include "support/test_engine.h"
#include "trace_recorder.h"

namespace twotaps {
namespace {

using testing::TestEngine;

// Call it once the file exists, because the bytes are dereferenced without a check.
std::string settingsFile(TestEngine& t) { return *files::readAll(t.dataDir() / "SoundSetting.txt").bytes; }

void press(TestEngine& t, const char* name) {
    t.engine().input().queuePressNamed(name);
    t.runFrames(1);
}

TEST(SettingController, TheSettingsCodeSetsTheSwitchesAndTheToggles) {
    struct Case {
        const char* code;
        bool sfx, music;
    };
    // The expected values follow n / 10 != 0 for the effects and n % 10 != 0 for the music. So
    // "25" gives 2 and 5, both on, "20" gives 2 and 0, and "-3" gives 0 and -3, which leaves just
    // the music on.
    const Case cases[] = {{"11", true, true},  {"10", true, false}, {"01", false, true}, {"00", false, false},
                          {"0", false, false}, {"25", true, true},  {"20", true, false}, {"-3", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TestEngine t;
        // Written before the build so that the start hook finds it. The result converts to true on
        // failure, hence ASSERT_FALSE.
        ASSERT_FALSE(files::writeAtomic(t.dataDir() / "SoundSetting.txt", c.code));
        testing::LocalScene s;
        t.build([&](Scene& scene) { s = testing::buildLocalScene(scene); });
        t.runFrames(1);
        EXPECT_EQ(s.sound->effectsOn(), c.sfx);
        EXPECT_EQ(s.sound->musicOn(), c.music);
        // The toggles' own events fired while the container is hidden, and flipped nothing back.
        EXPECT_EQ(s.sfxToggle->isOn(), c.sfx);
        EXPECT_EQ(s.musicToggle->isOn(), c.music);
        EXPECT_EQ(s.settings->isTurnOnSFX, c.sfx);
        EXPECT_EQ(s.settings->isTurnOnBGM, c.music);
        // Loading does not rewrite the file: "25" stays "25" and is not reduced to "11".
        EXPECT_EQ(settingsFile(t), c.code);
    }
}

TEST(SettingController, ClosingThePopupWritesItsSwitchesAndHidesTheContainer) {
    TestEngine t;
    testing::TraceRecorder trace;
    testing::LocalScene s;
    t.build([&](Scene& scene) { s = testing::buildLocalScene(scene); });
    t.runFrames(1);

    press(t, "settings.open");
    EXPECT_TRUE(s.settingsContainer->activeSelf());
    t.runFrames(30);
    EXPECT_EQ(s.settingsCard->localScale(), Vector3::one());
    press(t, "settings.music");
    EXPECT_FALSE(s.sound->musicOn());
    press(t, "settings.close");
    // The file is written in the frame of the press, before the closing animation has ended.
    EXPECT_EQ(settingsFile(t), "10");
    EXPECT_TRUE(s.settingsContainer->activeSelf());  // still shrinking
    // Twelve more frames, 0.2 seconds, are enough for the card to reach zero and the container to
    // be hidden.
    t.runFrames(12);
    EXPECT_FALSE(s.settingsContainer->activeSelf());
    EXPECT_EQ(s.settingsCard->localScale(), Vector3::zero());

    press(t, "settings.open");
    // Pressed one frame after opening, without waiting for the card to reach full size.
    press(t, "settings.sfx");
    press(t, "settings.close");
    // The music is still off from the first round, and now the effects are off too.
    EXPECT_EQ(settingsFile(t), "00");
    EXPECT_FALSE(s.sound->effectsOn());

    // Reopened while it shrinks: the earlier close does not hide it.
    press(t, "settings.open");
    // A full second, well past the moment when the interrupted close would have hidden the
    // container.
    t.runFrames(60);
    EXPECT_TRUE(s.settingsContainer->activeSelf());
    EXPECT_EQ(s.settingsCard->localScale(), Vector3::one());

    const auto settings = trace.events("settings");
    // One event for each of the two closes; opening adds none.
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0]["sfx"], true);
    EXPECT_EQ(settings[0]["music"], false);
    EXPECT_EQ(settings[1]["sfx"], false);
    std::vector<bool> shown;
    for (const auto& e : trace.events("panel")) {
        EXPECT_EQ(e["name"], "settings.panel");
        shown.push_back(e["shown"]);
    }
    // Open, hidden, open, open again: the second close was cut short, so it reports no hiding.
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true, true}));

    // The next run starts from what was written.
    t.build([&](Scene& scene) { s = testing::buildLocalScene(scene); });
    // The pointers in `s` now belong to the new scene, whose start reads "00".
    t.runFrames(1);
    EXPECT_FALSE(s.sound->effectsOn());
    EXPECT_FALSE(s.sound->musicOn());
}

TEST(SettingController, TogglesSetWhileTheContainerIsHiddenChangeNothing) {
    TestEngine t;
    testing::LocalScene s;
    t.build([&](Scene& scene) { s = testing::buildLocalScene(scene); });
    t.runFrames(1);
    // The container has not been opened, so the change events reach the controller but must leave
    // its switches alone.
    s.sfxToggle->setIsOn(false);
    s.musicToggle->setIsOn(false);
    EXPECT_TRUE(s.sound->effectsOn());
    EXPECT_TRUE(s.sound->musicOn());
    EXPECT_TRUE(s.settings->isTurnOnSFX);
    EXPECT_TRUE(s.settings->isTurnOnBGM);
}

TEST(SettingController, ADamagedSettingsFileKeepsTheDefaultsAndNamesTheFile) {
    TestEngine t;
    const std::filesystem::path path = t.dataDir() / "SoundSetting.txt";
    ASSERT_FALSE(files::writeAtomic(path, "on"));
    // Has to exist before the build and the first frame, or the messages from the start hook would
    // be missed.
    log::Capture capture;
    testing::LocalScene s;
    t.build([&](Scene& scene) { s = testing::buildLocalScene(scene); });
    t.runFrames(1);
    EXPECT_TRUE(s.sound->effectsOn());
    EXPECT_TRUE(s.sound->musicOn());
    EXPECT_TRUE(s.sfxToggle->isOn());
    EXPECT_TRUE(s.musicToggle->isOn());
    EXPECT_EQ(capture.countPrefix("Save file " + path.string() + " does not hold a whole number"), 1);
    // The failed read ends the start hook, which leaves the switches and toggles in their initial
    // on state.
    EXPECT_EQ(capture.countPrefix("start hook of \"Settings\" failed"), 1);
    EXPECT_EQ(capture.count("Save file " + path.string() +
                            " does not hold a whole number: the text is not a decimal integer" +
                            "; it is kept as SoundSetting.txt.corrupt"),
              1);
    EXPECT_FALSE(files::exists(path));
    // The damaged content is moved aside unchanged, so it can still be looked at.
    EXPECT_EQ(*files::readAll(path.string() + ".corrupt").bytes, "on");
}

}  // namespace
}  // namespace twotaps
