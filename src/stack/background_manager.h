#pragma once

#include <memory>
#include <vector>

#include "core/component.h"
#include "core/ref.h"
#include "core/texture.h"
#include "core/ui.h"

namespace twotaps {

/// Shows a background picture drawn at random from a list.
class BackgroundManager final : public Component, public SingleInstance<BackgroundManager> {
public:
    /// The pictures to choose from; at least one.
    std::vector<std::shared_ptr<Sprite>> listBackground;
    /// The element that shows the chosen picture.
    Ref<UiImage> backgroundImage;

    /// Shows a picture drawn uniformly from the list (the same one may come again).
    void ChangeNewBackground();

protected:
    void awake() override { publishInstance(); }
};

}  // namespace twotaps
