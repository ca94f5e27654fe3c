#include "local/gem_controller.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/log.h"
#include "core/text.h"

namespace twotaps {

namespace {

void missing(const SceneObject& object, const char* field) {
    log::error(std::string("GemController on \"") + object.name() + "\": " + field + " is not set in the scene");
}

}  // namespace

void GemController::start() {
    LoadSaveCheck* file = _loadAndSave.get();
    if (!file) return missing(object(), "_loadAndSave");
    // A gem file that cannot be read or parsed ends this hook here: the count and the label keep
    // their scene values.
    numberOfGem = file->beforeLoad();
    showCount();
}

void GemController::UpdateGemNumber(int32_t _add) {
    // Summed wide and held at the 32-bit limits, so no count wraps round to the other sign.
    const int64_t sum = static_cast<int64_t>(numberOfGem) + _add;
    numberOfGem = static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    showCount();
}

void GemController::SaveGem() {
    LoadSaveCheck* file = _loadAndSave.get();
    if (!file) return missing(object(), "_loadAndSave");
    file->Save(decimal(numberOfGem));
}

void GemController::showCount() {
    UiText* label = _gemNumerText.get();
    if (!label) return missing(object(), "_gemNumerText");
    label->text = decimal(numberOfGem);
}

}  // namespace twotaps
