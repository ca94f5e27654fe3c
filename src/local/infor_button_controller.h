#pragma once

#include <cstdint>
#include <string>

#include "core/component.h"
#include "core/ref.h"
#include "core/tween.h"
#include "core/ui.h"

namespace twotaps {

/// The player's name: kept under the stored preference "PlayerName", shown on the welcome label,
/// and changed in the name popup, whose text field carries a "{0}/{1}" character counter. The
/// games read `nameOfPlayer` when they send a new best score online.
class InforButtonController final : public Component, public SingleInstance<InforButtonController> {
public:
    /// The name popup, shown while it is open.
    Ref<SceneObject> inforPopup;
    /// The popup's body, which grows when the popup opens and shrinks when it closes.
    Ref<SceneObject> ImageInfor;
    /// The name as last loaded or saved; never empty after the start hook.
    std::string nameOfPlayer;
    /// Where the name is typed; its character limit (UTF-16 units) is the name's maximum length.
    Ref<UiInputField> inputFieldGO;
    /// Shows the typed length over the limit, "9/12".
    Ref<UiText> countCharacters;
    Ref<UiText> WelcomePlayerNameText;

    static constexpr const char* kNameKey = "PlayerName";
    static constexpr const char* kDefaultName = "Anonymous";
    static constexpr float kTweenSeconds = 1.0f;

    /// Opens the name popup with the saved name in the field; nothing while it is already shown
    /// (also while it grows or shrinks).
    void OnInforButtonClicked();
    /// Shrinks the popup's body with a bounce, then hides the popup.
    void HidePopup();
    /// Bound to the text field's value change: updates the counter.
    void OnValueChange();
    /// Stores the typed name (white space kept) and closes the popup; a blank name is refused
    /// and the popup stays open.
    void OnSaveButtonClicked();

protected:
    void awake() override { publishInstance(); }
    void start() override;

private:
    void showCounter();
    void showWelcome();

    int32_t numberOfName = 0;
    int32_t maxLenght = 0;
    TweenHandle popupTween_;
};

}  // namespace twotaps
