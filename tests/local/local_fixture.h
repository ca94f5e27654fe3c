/*
 * Builds the scene that the tests of the local services share and hands back pointers to its
 * parts. The objects are made and wired in one pass: each service gets its references, and the
 * controls get handlers that look the service up through its Instance() when they fire. The
 * settings and gem controllers each use a LoadSaveCheck on their own object for their file. Both
 * popups are made in full and hidden only afterwards.
 */
#pragma once

// A small scene holding the local services as the game scenes wire them: the sound manager with
// its six sources, the settings popup with its save file, the volume button, the name popup and
// the gem counter with its save file.

#include <memory>
#include <string>

#include "core/audio_source.h"
#include "core/scene.h"
#include "core/ui.h"
#include "local/gem_controller.h"
#include "local/infor_button_controller.h"
#include "local/load_save_check.h"
#include "local/setting_controller.h"
#include "local/sound_manager.h"

namespace twotaps::testing {

// Handles into a built scene. The scene owns the objects behind the raw pointers, so they must not
// be used once it is replaced; they are null until buildLocalScene fills them.
struct LocalScene {
    SoundManager* sound = nullptr;
    AudioSource* music = nullptr;
    AudioSource* touch = nullptr;
    AudioSource* click = nullptr;
    UiImage* volumeImage = nullptr;
    // Two separate empty sprites, enough for a test to tell by pointer which of them the button
    // shows.
    std::shared_ptr<Sprite> volumeOn = std::make_shared<Sprite>();
    std::shared_ptr<Sprite> volumeOff = std::make_shared<Sprite>();

    SettingController* settings = nullptr;
    SceneObject* settingsContainer = nullptr;
    SceneObject* settingsCard = nullptr;
    UiToggle* sfxToggle = nullptr;
    UiToggle* musicToggle = nullptr;

    InforButtonController* name = nullptr;
    SceneObject* namePopup = nullptr;
    SceneObject* nameBody = nullptr;
    UiInputField* nameField = nullptr;
    UiText* counter = nullptr;
    UiText* welcome = nullptr;

    GemController* gems = nullptr;
    UiText* gemLabel = nullptr;
};

/// A clip of `seconds` of silence (the silent audio device plays it for that long).
inline std::shared_ptr<const AudioClip> silentClip(float seconds) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = "silence";
    clip->channels = 1;
    // With one channel, the number of samples is the length times the rate: at a rate of 44100,
    // 0.2 seconds would be 8820 zeros.
    clip->samples.assign(static_cast<size_t>(seconds * static_cast<float>(clip->sampleRate)), 0);
    return clip;
}

// Puts the source on a new child object of its own, with a silent clip of the given length.
inline AudioSource& addSource(Scene& scene, SceneObject& parent, const char* name, float seconds, bool loop) {
    AudioSource& source = scene.create(name, &parent).add<AudioSource>();
    source.clip = silentClip(seconds);
    source.loop = loop;
    return source;
}

/// A button at `at` (a fraction of its parent's rectangle): each control has a place of its own, as
/// a press reaches only the control on top.
inline UiButton& addButton(Scene& scene, SceneObject& parent, const char* name, Vector2 at) {
    SceneObject& object = scene.create(name, &parent);
    object.add<RectTransform>().place(at, {0, 0}, {20, 20});
    // The image is what a press can hit on this object, so it has to accept raycasts for the
    // button to be reached.
    object.add<UiImage>().raycastTarget = true;
    return object.add<UiButton>();
}

/// Builds the scene; call inside TestEngine::build. The save files are "SoundSetting.txt"
/// (default "11") and "Gem.txt" (default "0"); the name field's limit is 12.
inline LocalScene buildLocalScene(Scene& scene) {
    // Filled along the way and returned by value. No handler below may capture it by reference, as
    // this local is gone by the time a button is pressed.
    LocalScene s;
    SceneObject& soundObject = scene.create("SoundManager");
    s.sound = &soundObject.add<SoundManager>();
    // The one source that loops, and a long one; the effects last 0.2 seconds, so a few frames do
    // not outlast them at usual frame rates.
    s.music = &addSource(scene, soundObject, "BGM", 30.0f, true);
    s.touch = &addSource(scene, soundObject, "Touch", 0.2f, false);
    s.sound->BGM = s.music;
    s.sound->TouchSound = s.touch;
    // This source and the next two have no handle in the struct; a test reaches them through the
    // sound manager.
    s.sound->CorrectSound = addSource(scene, soundObject, "Correct", 0.2f, false);
    s.sound->WrongSound = addSource(scene, soundObject, "Wrong", 0.2f, false);
    s.sound->VictorySound = addSource(scene, soundObject, "Victory", 0.2f, false);
    s.click = &addSource(scene, soundObject, "Click", 0.2f, false);
    s.sound->ButtonClickSound = s.click;

    SceneObject& canvas = scene.create("Canvas");
    canvas.add<Canvas>();
    canvas.add<RectTransform>().stretch();

    UiButton& volume = addButton(scene, canvas, "volume", {0.1f, 0.05f});
    s.volumeImage = volume.object().get<UiImage>();
    s.volumeImage->sprite = s.volumeOn;
    s.sound->VolumeButton = s.volumeImage;
    s.sound->VolumeOnSprite = s.volumeOn;
    s.sound->VolumeOffSprite = s.volumeOff;
    // Looks up the manager at the time of the press, so the handler holds no pointer into the
    // scene.
    volume.bind([] { SoundManager::Instance()->OnVolumeButtonClicked(); });

    SceneObject& settingsObject = scene.create("Settings");
    LoadSaveCheck& settingsFile = settingsObject.add<LoadSaveCheck>();
    settingsFile.filename = "SoundSetting.txt";
    // Both switches on: the first digit is the effects, the second the music.
    settingsFile.defaultValue = "11";
    s.settings = &settingsObject.add<SettingController>();
    s.settings->_loadAndSave = settingsFile;
    // The popup has two levels: the panel fills the canvas and is what gets hidden here, while the
    // card inside it holds the controls.
    s.settingsContainer = &scene.create("settings.panel", &canvas);
    s.settingsContainer->add<RectTransform>().stretch();
    s.settingsCard = &scene.create("settings.card", s.settingsContainer);
    s.settingsCard->add<RectTransform>();
    s.sfxToggle = &scene.create("settings.sfx", s.settingsCard).add<UiToggle>();
    s.musicToggle = &scene.create("settings.music", s.settingsCard).add<UiToggle>();
    s.sfxToggle->object().add<RectTransform>().place({0.2f, 0.2f}, {0, 0}, {20, 20});
    s.musicToggle->object().add<RectTransform>().place({0.8f, 0.2f}, {0, 0}, {20, 20});
    // The new value is not passed on: the controller's methods take no argument. They run on a
    // change of the toggle, whatever caused it.
    s.sfxToggle->onValueChanged.push_back([](bool) { SettingController::Instance()->TurnOnSFX(); });
    s.musicToggle->onValueChanged.push_back([](bool) { SettingController::Instance()->TurnOnBGM(); });
    addButton(scene, *s.settingsCard, "settings.close", {0.5f, 0.8f}).bind([] {
        SettingController::Instance()->CloseSettingPopup();
    });
    addButton(scene, canvas, "settings.open", {0.3f, 0.05f}).bind([] {
        SettingController::Instance()->OpenSettingPopup();
    });
    s.settings->SfxButton = s.sfxToggle;
    s.settings->BgmButton = s.musicToggle;
    // The controller is given the card, not the panel around it.
    s.settings->SettingPopupGO = s.settingsCard;
    // Hidden last, when the controls inside exist and the controller has its references.
    s.settingsContainer->setActive(false);

    SceneObject& nameObject = scene.create("Name");
    s.name = &nameObject.add<InforButtonController>();
    s.welcome = &scene.create("welcome", &canvas).add<UiText>();
    // Starts hidden, so a test that finds the label active knows that the controller has shown it.
    s.welcome->object().setActive(false);
    s.namePopup = &scene.create("name.panel", &canvas);
    s.namePopup->add<RectTransform>().stretch();
    s.nameBody = &scene.create("name.card", s.namePopup);
    s.nameBody->add<RectTransform>();
    SceneObject& fieldObject = scene.create("name.field", s.nameBody);
    fieldObject.add<RectTransform>().place({0.5f, 0.2f}, {0, 0}, {20, 20});
    s.nameField = &fieldObject.add<UiInputField>();
    // The same 12 as in the counter's text, such as "9/12".
    s.nameField->characterLimit = 12;
    // Runs when the text is set from code as well as when it is typed, so a test can call setText
    // and then read the counter.
    s.nameField->onValueChanged.push_back(
        [](const std::string&) { InforButtonController::Instance()->OnValueChange(); });
    s.counter = &scene.create("name.counter", s.nameBody).add<UiText>();
    addButton(scene, *s.nameBody, "name.save", {0.2f, 0.8f}).bind([] {
        InforButtonController::Instance()->OnSaveButtonClicked();
    });
    addButton(scene, *s.nameBody, "name.close", {0.8f, 0.8f}).bind([] {
        InforButtonController::Instance()->HidePopup();
    });
    addButton(scene, canvas, "name.open", {0.5f, 0.05f}).bind([] {
        InforButtonController::Instance()->OnInforButtonClicked();
    });
    // The name controller gets both levels: the tests see the panel switched on and off, and the
    // card scaled between zero and one.
    s.name->inforPopup = s.namePopup;
    s.name->ImageInfor = s.nameBody;
    s.name->inputFieldGO = s.nameField;
    s.name->countCharacters = s.counter;
    s.name->WelcomePlayerNameText = s.welcome;
    s.namePopup->setActive(false);

    SceneObject& gemObject = scene.create("Gems");
    LoadSaveCheck& gemFile = gemObject.add<LoadSaveCheck>();
    gemFile.filename = "Gem.txt";
    gemFile.defaultValue = "0";
    s.gems = &gemObject.add<GemController>();
    s.gems->_loadAndSave = gemFile;
    s.gemLabel = &scene.create("gems", &canvas).add<UiText>();
    // Neither the default of the save file nor a number, so it shows whether the controller has
    // written the label.
    s.gemLabel->text = "-";
    s.gems->_gemNumerText = s.gemLabel;
    // The copy stays good, as its pointers lead to objects held by the scene and not to this
    // local.
    return s;
}

}  // namespace twotaps::testing
