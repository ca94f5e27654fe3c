#pragma once

#include <cstdint>

#include "core/component.h"
#include "core/ref.h"
#include "core/tween.h"
#include "core/ui.h"
#include "local/load_save_check.h"

namespace twotaps {

/// The settings popup: an effects toggle and a music toggle that set SoundManager's switches, kept
/// in the sound-settings file as two digits, effects first ("10": effects on, music off). The
/// popup's parent is the settings container, hidden when the scene starts and shown while the
/// popup is open.
class SettingController final : public Component, public SingleInstance<SettingController> {
public:
    /// The switches as the popup holds them; written to the file when the popup closes.
    bool isTurnOnSFX = true;
    bool isTurnOnBGM = true;
    /// The sound-settings file.
    Ref<LoadSaveCheck> _loadAndSave;
    Ref<UiToggle> SfxButton;
    Ref<UiToggle> BgmButton;
    /// The popup card that grows and shrinks; its parent is the settings container.
    Ref<SceneObject> SettingPopupGO;
    /// The "Colour symbols" switch of the Colour road game (on by default): kept in the stored
    /// preference kHideSymbolsKey (1: hidden; 0 or absent: shown), written when it is flipped.
    bool isShowColourSymbols = true;
    /// Its toggle; scenes without one (the Stack game) leave it unset.
    Ref<UiToggle> SymbolsButton;
    static constexpr const char* kHideSymbolsKey = "HideColourSymbols";

    static constexpr float kOpenSeconds = 0.5f;
    static constexpr float kCloseSeconds = 0.2f;

    /// Shows the container and grows the popup from nothing with a spring.
    void OpenSettingPopup();
    /// Writes the settings code, then shrinks the popup and hides the container.
    void CloseSettingPopup();
    /// Bound to the effects toggle's value change: flips the effects switch, but only while the
    /// container is shown (the toggles' events fired by the start-up set-up change nothing).
    void TurnOnSFX();
    /// The same for the music toggle and the music switch.
    void TurnOnBGM();
    /// The same for the symbols toggle, which also stores the new state at once.
    void TurnOnSymbols();

    /// The speaker button: one switch for all sound, the same switch as the popup's two toggles
    /// (which follow it), saved at once in the sound-settings file. With any sound on it turns
    /// effects and music off and silences the music now; with both off it turns both on and
    /// brings back the music it silenced.
    void ToggleAllSound();
    /// Whether any sound is on: what the speaker button shows.
    bool anySoundOn() const { return isTurnOnSFX || isTurnOnBGM; }

protected:
    void awake() override { publishInstance(); }
    void start() override;

private:
    void ProgressionSetting(int32_t _value);
    /// Writes the switches as the settings code ("{0}{1}", effects first).
    void saveSwitches();
    [[nodiscard]] SceneObject* container() const;

    TweenHandle popupTween_;
};

}  // namespace twotaps
