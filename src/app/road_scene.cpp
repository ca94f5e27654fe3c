#include "app/scenes.h"

#include "core/scene.h"

namespace twotaps::app {

// Placeholder until the road scene is built.
void buildRoadScene(Scene& scene) { scene.create("road"); }

}  // namespace twotaps::app
