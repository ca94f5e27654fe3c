#pragma once

#include "core/scene.h"
#include "core/ui.h"

namespace twotaps {
class SoundManager;
class SettingController;
class InforButtonController;
class GemController;
}  // namespace twotaps

namespace twotaps::app {

struct Settings;

/// The shared services' scene data, as both game scenes add it: the sound manager, the settings
/// popup, the volume button, the name popup with the welcome label, and the gem counter.
///
/// Each `add...` puts its on-screen controls under the parent it is given, at a default place
/// (top corners of a full-canvas parent) that the caller may change through the returned object's
/// RectTransform. The two popups go on their own canvas ("local.popups", drawn over the game's
/// panels), which the first of them creates. Object names are those the input scripts use:
/// `settings.open`, `settings.sfx`, `settings.music`, `settings.close`, `volume`, `name.open`,
/// `name.field`, `name.save`, `name.close`. Every button plays the click sound.

/// Binds the click sound (through the single SoundManager, at press time) to `button`.
UiButton& withClickSound(UiButton& button);
/// Plays the click sound (what every button of the app does first).
void playClick();

/// The object "SoundManager" with its audio sources on the synthesised clips (silent ones of the
/// same lengths when `settings` are headless): the music (looping), the five effects, and the
/// perfect-drop chime, the gem and the boost's start and end; the music loops.
SoundManager& addSoundManager(Scene& scene, const Settings& settings);

/// The round volume button `volume` under `parent`, top right: the speaker, one switch for all
/// sound shared with the settings popup and saved (SettingController::ToggleAllSound); its picture
/// shows whether any sound is on.
SceneObject& addVolumeButton(Scene& scene, SceneObject& parent, SoundManager& sound);

/// The settings button `settings.open` under `parent` (top right, left of the volume button) and
/// the settings popup: container `settings.panel`, hidden at start, whose card grows with a spring;
/// toggles `settings.sfx` and `settings.music`, close button `settings.close`; the sound-settings
/// file "SoundSetting.txt" (default "11"). `withColourSymbols` adds the Colour road game's switch
/// `settings.symbols` ("Colour symbols", kept in preferences.json). Returns the settings button.
SceneObject& addSettings(Scene& scene, SceneObject& parent, bool withColourSymbols = false);

/// What addNameParts made.
struct NameParts {
    /// `name.open`, top left.
    SceneObject* button = nullptr;
    /// The welcome label that shows the player's name, right of the button.
    SceneObject* welcome = nullptr;
    InforButtonController* controller = nullptr;
};
/// The name button and the welcome label under `parent`, and the name popup: container
/// `name.panel` with a text field `name.field` limited to 12 characters, its "{0}/{1}" counter,
/// `name.save` and `name.close`.
NameParts addNameParts(Scene& scene, SceneObject& parent);

/// The gem counter (a gem picture and the count) under `parent`, top left below the name, with its
/// GemController and the gem file "Gem.txt" (default "0"). Returns the counter object.
SceneObject& addGemCounter(Scene& scene, SceneObject& parent);

/// Name of the settings save file and of the gem file.
inline constexpr const char* kSoundSettingFile = "SoundSetting.txt";
inline constexpr const char* kGemFile = "Gem.txt";
/// The name field's character limit (UTF-16 units).
inline constexpr int kNameLimit = 12;

}  // namespace twotaps::app
