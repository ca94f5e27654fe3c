/*
 * Loads the player's name from the preferences at start and lets the player edit it in an animated
 * popup. The member nameOfPlayer holds the accepted name, while the text field holds a draft that
 * replaces it only on a save. Opening and closing share one tween handle, so each cancels the
 * animation the other left running. The counter relies on the limit that the start hook takes from
 * the field.
 */
#include "local/infor_button_controller.h"

#include "core/engine.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/text.h"
#include "core/trace.h"

namespace twotaps {

void InforButtonController::start() {
    Preferences& preferences = engine().preferences();
    nameOfPlayer = preferences.getString(kNameKey);
    if (nameOfPlayer.empty()) {
        nameOfPlayer = kDefaultName;
        preferences.setString(kNameKey, nameOfPlayer);
    }
    // Done before the field check, so the name is shown even when no text field is set.
    showWelcome();
    UiInputField* field = inputFieldGO.get();
    if (!field) return logUnsetField("InforButtonController", object(), "inputFieldGO");
    maxLenght = field->characterLimit;
    // Counted from the name itself: "Anonymous" with a limit of 12 shows "9/12".
    numberOfName = utf16Length(nameOfPlayer);
    field->setText(nameOfPlayer);
    showCounter();
}

void InforButtonController::showWelcome() {
    UiText* welcome = WelcomePlayerNameText.get();
    if (!welcome) return logUnsetField("InforButtonController", object(), "WelcomePlayerNameText");
    welcome->text = nameOfPlayer;
    welcome->object().setActive(true);
}

void InforButtonController::showCounter() {
    UiText* counter = countCharacters.get();
    if (!counter) return logUnsetField("InforButtonController", object(), "countCharacters");
    counter->text = format("{0}/{1}", {decimal(numberOfName), decimal(maxLenght)});
}

void InforButtonController::OnInforButtonClicked() {
    SceneObject* popup = inforPopup.get();
    SceneObject* body = ImageInfor.get();
    if (!popup || !body) return logUnsetField("InforButtonController", object(), "inforPopup / ImageInfor");
    // The popup stays active until the shrink completes, so a press during closing is ignored too.
    if (popup->activeSelf()) return;
    // An unsaved edit from an earlier opening is dropped.
    if (UiInputField* field = inputFieldGO.get(); field && !nameOfPlayer.empty()) field->setText(nameOfPlayer);
    // Scaled to zero before activation, so the body never appears at full size ahead of the
    // growth.
    body->setLocalScale(Vector3::zero());
    popup->setActive(true);
    tracePanel(popup->name(), true);
    // HidePopup can start a shrink even while the popup is hidden; left running, it would hide the
    // popup just opened.
    popupTween_.kill();
    popupTween_ = engine().tweens().scale(*body, Vector3::one(), kTweenSeconds).setEase(Ease::BounceOut);
}

void InforButtonController::HidePopup() {
    SceneObject* body = ImageInfor.get();
    if (!body || !inforPopup) return logUnsetField("InforButtonController", object(), "inforPopup / ImageInfor");
    // One popup tween at a time, so a close pressed while the popup grows is not undone by it.
    popupTween_.kill();
    // The callback captures this reference, not the controller, and checks it again when the tween
    // ends.
    Ref<SceneObject> popup = inforPopup;
    popupTween_ =
        engine().tweens().scale(*body, Vector3::zero(), kTweenSeconds).setEase(Ease::BounceIn).onComplete([popup] {
            SceneObject* shown = popup.get();
            if (!shown || !shown->activeSelf()) return;
            shown->setActive(false);
            tracePanel(shown->name(), false);
        });
}

void InforButtonController::OnValueChange() {
    UiInputField* field = inputFieldGO.get();
    if (!field) return logUnsetField("InforButtonController", object(), "inputFieldGO");
    // A character outside the Basic Multilingual Plane, such as most emoji, counts as two.
    numberOfName = utf16Length(field->text());
    showCounter();
}

void InforButtonController::OnSaveButtonClicked() {
    UiInputField* field = inputFieldGO.get();
    if (!field) return logUnsetField("InforButtonController", object(), "inputFieldGO");
    if (trim(field->text()).empty()) return;
    // Set before showWelcome, which reads this member and not the field.
    nameOfPlayer = field->text();
    engine().preferences().setString(kNameKey, nameOfPlayer);
    showWelcome();
    HidePopup();
}

}  // namespace twotaps
