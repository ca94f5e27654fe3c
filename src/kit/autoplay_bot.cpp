#include "kit/autoplay_bot.h"

#include "core/engine.h"
#include "core/ui.h"

namespace twotaps::app {

bool AutoplayBot::waiting() {
    if (cooldown_ <= 0) return false;
    --cooldown_;
    return true;
}

bool AutoplayBot::pressIfShown(const char* name) {
    SceneObject* o = scene().find(name);
    if (!o || !o->activeInHierarchy()) return false;
    // As a player: a button that does not take presses yet, or one under an ad, is not pressed.
    if (UiButton* button = o->get<UiButton>(); button && !button->interactable) return false;
    if (UiEvents::coverOf(scene(), *o)) return false;
    engine().input().queuePressNamed(name);
    cooldown_ = kAfterPress;
    return true;
}

void AutoplayBot::tap() {
    engine().input().queueTap();
    cooldown_ = kAfterTap;
}

bool AutoplayBot::shown(const Ref<SceneObject>& object) { return object && object->activeInHierarchy(); }

}  // namespace twotaps::app
