#include "app/scenes.h"

#include "core/scene.h"

namespace twotaps::app {

// Placeholder until the chooser scene is built.
void buildChooserScene(Scene& scene) { scene.create("chooser"); }

}  // namespace twotaps::app
