#include "local/gem_controller.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/hooks.h"
#include "core/log.h"
#include "core/text.h"

namespace twotaps {

void GemController::start() {
    LoadSaveCheck* file = _loadAndSave.get();
    if (!file) return logUnsetField("GemController", object(), "_loadAndSave");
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
    if (!file) return logUnsetField("GemController", object(), "_loadAndSave");
    file->Save(decimal(numberOfGem));
}

void GemController::showCount() {
    UiText* label = _gemNumerText.get();
    if (!label) return logUnsetField("GemController", object(), "_gemNumerText");
    label->text = decimal(numberOfGem);
}

}  // namespace twotaps
