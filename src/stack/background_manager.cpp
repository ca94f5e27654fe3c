/*
 * Puts a randomly drawn picture on the background image, leaving the current one when the list is
 * empty.
 */
#include "stack/background_manager.h"

#include "core/engine.h"
#include "core/log.h"

namespace twotaps {

void BackgroundManager::ChangeNewBackground() {
    if (listBackground.empty()) {
        log::error("BackgroundManager: listBackground is empty; the background stays as it is");
        return;
    }
    // Both ends are included, hence the -1: three pictures give 0 to 2.
    const int index = engine().random().rangeInclusive(0, static_cast<int>(listBackground.size()) - 1);
    if (UiImage* image = backgroundImage.get()) image->sprite = listBackground[static_cast<size_t>(index)];
}

}  // namespace twotaps
