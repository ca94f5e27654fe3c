/*
 * Builds the sound, settings, name and gem parts into one scene and works them by the names of
 * their controls, as a player would. A press is queued by name and handled in the next frame; the
 * tests then read the results from the scene, from the save files in the engine's data directory
 * and from the preferences. The engine outlives the scene, so building the scene a second time
 * plays the part of the next start.
 */
#include "kit/local_scene_parts.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/preferences.h"
#include "kit/app_settings.h"
#include "kit/ui_kit.h"
#include "local/gem_controller.h"
#include "local/infor_button_controller.h"
#include "local/setting_controller.h"
#include "local/sound_manager.h"
#include "local/trace_recorder.h"
#include "support/test_engine.h"

namespace twotaps {
namespace {

using testing::TestEngine;

struct PartsScene : ::testing::Test {
    TestEngine t;
    // A member, so it is listening before SetUp builds the scene and it records through the whole
    // test.
    testing::TraceRecorder trace;
    SoundManager* sound = nullptr;

    // Also called by a test in the middle of its run: it replaces the scene and points sound at
    // the new manager, while the data directory and its files stay.
    void SetUp() override {
        t.build([&](Scene& scene) {
            SceneObject& hud = app::ui::canvas(scene, "hud");
            sound = &app::addSoundManager(scene, app::Settings{});
            app::addVolumeButton(scene, hud, *sound);
            app::addSettings(scene, hud);
            app::addNameParts(scene, hud);
            app::addGemCounter(scene, hud);
        });
        t.runFrames(1);
    }
    // The press is only queued here; the frame that follows delivers it, so a caller can check the
    // result as soon as this returns.
    void press(const char* name) {
        t.engine().input().queuePressNamed(name);
        t.runFrames(1);
    }
    SceneObject& find(const char* name) {
        SceneObject* o = t.scene().find(name);
        EXPECT_NE(o, nullptr) << name;
        return *o;
    }
    // Counts the recorded "sound" events named "click"; each comparison adds 1 or 0.
    int clicks() const {
        int n = 0;
        for (const std::string& name : trace.names("sound")) n += name == "click";
        return n;
    }
};

TEST_F(PartsScene, TheSettingsPopupAndTheVolumeButtonWorkFromTheirNamedControls) {
    ASSERT_TRUE(sound->BGM && sound->BGM->clip && sound->BGM->loop);
    ASSERT_TRUE(sound->ButtonClickSound && sound->ButtonClickSound->clip);
    EXPECT_FALSE(find("settings.panel").activeSelf());

    press("settings.open");
    EXPECT_TRUE(find("settings.panel").activeSelf());
    // Gives the popup time to finish opening before a control inside it is pressed; the wait after
    // closing likewise lets it finish before the panel is checked.
    t.runFrames(30);
    press("settings.music");
    EXPECT_FALSE(sound->musicOn());
    press("settings.close");
    t.runFrames(15);
    EXPECT_FALSE(find("settings.panel").activeSelf());
    // The first digit is the effects and the second the music. Only the music was switched off, so
    // "11" has become "10".
    EXPECT_EQ(*files::readAll(t.dataDir() / "SoundSetting.txt").bytes, "10");

    press("volume");
    EXPECT_FALSE(sound->effectsOn());
    EXPECT_EQ(sound->VolumeButton->sprite, app::ui::icon(app::ui::Icon::SpeakerOff));
    // Every press clicked: the volume button plays its click before it turns the effects off.
    EXPECT_EQ(clicks(), 4);
}

TEST_F(PartsScene, TheSpeakerIsOneSwitchForAllSoundSharedWithThePopupAndSaved) {
    // Both helpers look their object up by name on each call, so they still work after SetUp has
    // replaced the scene further down.
    const auto speaker = [&] { return find("volume.icon").get<UiImage>()->sprite; };
    const auto toggle = [&](const char* name) { return find(name).get<UiToggle>()->isOn(); };
    // The music has to be playing first, or the checks that it stops and comes back would prove
    // nothing.
    sound->PlayBGM();
    ASSERT_TRUE(sound->BGM->isPlaying());
    press("volume");
    // All sound off: both switches, the popup's toggles, the file; the music stops now.
    EXPECT_FALSE(sound->effectsOn());
    EXPECT_FALSE(sound->musicOn());
    EXPECT_FALSE(toggle("settings.sfx"));
    EXPECT_FALSE(toggle("settings.music"));
    EXPECT_EQ(*files::readAll(t.dataDir() / "SoundSetting.txt").bytes, "00");
    EXPECT_FALSE(sound->BGM->isPlaying());
    EXPECT_EQ(speaker(), app::ui::icon(app::ui::Icon::SpeakerOff));
    press("volume");
    EXPECT_TRUE(sound->effectsOn() && sound->musicOn());
    EXPECT_TRUE(toggle("settings.sfx") && toggle("settings.music"));
    EXPECT_EQ(*files::readAll(t.dataDir() / "SoundSetting.txt").bytes, "11");
    EXPECT_TRUE(sound->BGM->isPlaying()) << "the music it stopped comes back";
    EXPECT_EQ(speaker(), app::ui::icon(app::ui::Icon::SpeakerOn));
    // The popup turning both off shows on the speaker too, and the next start reads it back.
    press("settings.open");
    t.runFrames(30);
    press("settings.sfx");
    press("settings.music");
    press("settings.close");
    t.runFrames(15);
    EXPECT_EQ(speaker(), app::ui::icon(app::ui::Icon::SpeakerOff));
    // Starts again from the "00" the popup saved. The switches and the speaker's picture must come
    // from the file now, as the scene they were set in is gone.
    SetUp();
    EXPECT_FALSE(sound->effectsOn() || sound->musicOn());
    EXPECT_EQ(speaker(), app::ui::icon(app::ui::Icon::SpeakerOff));
}

TEST_F(PartsScene, TheNamePopupAndTheGemCounterAreWired) {
    EXPECT_EQ(app::ui::textOf(find("welcome")).text, "Anonymous");
    EXPECT_TRUE(find("welcome").activeSelf());
    EXPECT_EQ(app::ui::textOf(find("gems")).text, "0");

    press("name.open");
    t.runFrames(60);
    // "Anonymous" has 9 characters, and the limit is 12.
    EXPECT_EQ(app::ui::textOf(find("name.counter")).text, "9/12");
    // Gives the field the focus, as the typed text goes to whichever field holds it.
    press("name.field");
    t.engine().input().queueTypeIntoFocused("A name longer than twelve");
    t.runFrames(1);
    // The typed text took the place of "Anonymous" and was cut at the limit: "A name longe" is 12
    // characters, counting its two spaces.
    EXPECT_EQ(app::ui::textOf(find("name.counter")).text, "12/12");
    press("name.save");
    t.runFrames(60);
    EXPECT_FALSE(find("name.panel").activeSelf());
    EXPECT_EQ(t.engine().preferences().getString("PlayerName"), "A name longe");
    EXPECT_EQ(app::ui::textOf(find("welcome")).text, "A name longe");

    // Enter in the field saves as Save does.
    press("name.open");
    t.runFrames(60);
    press("name.field");
    t.engine().input().queueTypeIntoFocused("Zoë");
    // Queued behind the text, so the name is complete when Enter saves it. No Save button is
    // pressed on this path.
    t.engine().input().queueKey(Key::Enter);
    t.runFrames(60);
    EXPECT_FALSE(find("name.panel").activeSelf());
    EXPECT_EQ(t.engine().preferences().getString("PlayerName"), "Zoë");

    GemController::Instance()->UpdateGemNumber(20);
    EXPECT_EQ(app::ui::textOf(find("gems")).text, "20");
    // The label has already changed; the file is checked only after this call, which writes it.
    GemController::Instance()->SaveGem();
    EXPECT_EQ(*files::readAll(t.dataDir() / "Gem.txt").bytes, "20");
}

}  // namespace
}  // namespace twotaps
