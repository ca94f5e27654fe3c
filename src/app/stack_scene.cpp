#include "app/scenes.h"

#include "core/scene.h"

namespace twotaps::app {

// Placeholder until the stack scene is built.
void buildStackScene(Scene& scene) { scene.create("stack"); }

}  // namespace twotaps::app
