#include "local/setting_controller.h"

#include <string>

#include "core/engine.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/text.h"
#include "core/trace.h"
#include "local/sound_manager.h"

namespace twotaps {

void SettingController::start() {
    // Before the sound file, whose failure ends this hook.
    isShowColourSymbols = engine().preferences().getInt(kHideSymbolsKey) == 0;
    if (UiToggle* toggle = SymbolsButton.get()) toggle->setIsOn(isShowColourSymbols);
    LoadSaveCheck* file = _loadAndSave.get();
    if (!file) return logUnsetField("SettingController", object(), "_loadAndSave");
    // A file that cannot be read or parsed ends this hook here: the switches stay on and the
    // toggles stay as the scene set them.
    ProgressionSetting(file->BeforeLoadSettingSound());
}

void SettingController::ProgressionSetting(int32_t _value) {
    isTurnOnSFX = _value / 10 != 0;
    isTurnOnBGM = _value % 10 != 0;
    SoundManager* sound = SoundManager::Instance();
    if (!sound) return log::error("SettingController: there is no SoundManager in the scene");
    sound->TurnOnSFX(isTurnOnSFX);
    sound->TurnOnBGM(isTurnOnBGM);
    if (UiToggle* toggle = SfxButton.get())
        toggle->setIsOn(isTurnOnSFX);
    else
        logUnsetField("SettingController", object(), "SfxButton");
    if (UiToggle* toggle = BgmButton.get())
        toggle->setIsOn(isTurnOnBGM);
    else
        logUnsetField("SettingController", object(), "BgmButton");
}

SceneObject* SettingController::container() const {
    SceneObject* popup = SettingPopupGO.get();
    return popup ? popup->parent() : nullptr;
}

void SettingController::TurnOnSFX() {
    SceneObject* shown = container();
    if (!shown || !shown->activeSelf()) return;
    isTurnOnSFX = !isTurnOnSFX;
    if (SoundManager* sound = SoundManager::Instance()) sound->TurnOnSFX(isTurnOnSFX);
}

void SettingController::TurnOnBGM() {
    SceneObject* shown = container();
    if (!shown || !shown->activeSelf()) return;
    isTurnOnBGM = !isTurnOnBGM;
    if (SoundManager* sound = SoundManager::Instance()) sound->TurnOnBGM(isTurnOnBGM);
}

void SettingController::TurnOnSymbols() {
    SceneObject* shown = container();
    if (!shown || !shown->activeSelf()) return;
    isShowColourSymbols = !isShowColourSymbols;
    engine().preferences().setInt(kHideSymbolsKey, isShowColourSymbols ? 0 : 1);
    TraceEvent("settings").add("symbols", isShowColourSymbols);
}

void SettingController::OpenSettingPopup() {
    SceneObject* popup = SettingPopupGO.get();
    SceneObject* box = container();
    if (!popup || !box)
        return logUnsetField("SettingController", object(), "SettingPopupGO (with its container as parent)");
    box->setActive(true);
    tracePanel(box->name(), true);
    popup->setLocalScale(Vector3::zero());
    // One popup tween at a time: a close still shrinking must not hide the reopened popup.
    popupTween_.kill();
    popupTween_ = engine().tweens().scale(*popup, Vector3::one(), kOpenSeconds).setEase(Ease::Spring);
}

void SettingController::saveSwitches() {
    const std::string code = format("{0}{1}", {isTurnOnSFX ? "1" : "0", isTurnOnBGM ? "1" : "0"});
    LoadSaveCheck* file = _loadAndSave.get();
    if (!file) return logUnsetField("SettingController", object(), "_loadAndSave");
    // A file that cannot be written is logged by the save component; the caller goes on (the
    // popup still closes, so that the player is never stuck behind it).
    try {
        file->beforeSaveSettingSound(code);
        TraceEvent("settings").add("sfx", isTurnOnSFX).add("music", isTurnOnBGM);
    } catch (const SaveFileError&) {
    }
}

void SettingController::ToggleAllSound() {
    const bool on = !anySoundOn();
    isTurnOnSFX = isTurnOnBGM = on;
    SoundManager* sound = SoundManager::Instance();
    if (!sound) return log::error("SettingController: there is no SoundManager in the scene");
    sound->TurnOnSFX(on);
    sound->TurnOnBGM(on);
    if (on)
        sound->ResumeMusicAfterMute();
    else
        sound->SilenceMusicForMute();
    // The popup's toggles show the same switch (their events change nothing while it is closed).
    if (UiToggle* toggle = SfxButton.get()) toggle->setIsOn(on);
    if (UiToggle* toggle = BgmButton.get()) toggle->setIsOn(on);
    saveSwitches();
}

void SettingController::CloseSettingPopup() {
    SceneObject* popup = SettingPopupGO.get();
    if (!popup || !container())
        return logUnsetField("SettingController", object(), "SettingPopupGO (with its container as parent)");
    saveSwitches();
    popupTween_.kill();
    Ref<SceneObject> box = container();
    popupTween_ = engine().tweens().scale(*popup, Vector3::zero(), kCloseSeconds).onComplete([box] {
        SceneObject* shown = box.get();
        if (!shown || !shown->activeSelf()) return;
        shown->setActive(false);
        tracePanel(shown->name(), false);
    });
}

}  // namespace twotaps
