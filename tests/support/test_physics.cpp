// Compiled into the test programs whose tests run Bullet (tests/CMakeLists.txt, PHYSICS): a
// TestEngine with physics gets a Bullet world.
#include "platform/physics/bullet_physics.h"
#include "support/test_engine.h"

namespace {
struct InstallBullet {
    InstallBullet() {
        twotaps::testing::makeTestPhysics = [](twotaps::Scene& scene) -> std::unique_ptr<twotaps::PhysicsWorld> {
            return std::make_unique<twotaps::BulletPhysics>(scene);
        };
    }
} installBullet;
}  // namespace
