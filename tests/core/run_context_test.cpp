#include <gtest/gtest.h>

#include <string>

#include "core/engine.h"
#include "core/scene.h"
#include "core/ui.h"
#include "support/test_engine.h"

using namespace twotaps;
using twotaps::testing::TestEngine;

namespace {

class Controller final : public Component, public SingleInstance<Controller> {
public:
    std::string label;

protected:
    void awake() override { publishInstance(); }
};

/// Counts its frames in the run's state and remembers which controller its frames saw.
class Observer final : public Component {
public:
    std::string seen;

protected:
    void update() override {
        const Controller* controller = Controller::Instance();
        seen = controller ? controller->label : "none";
        ++engine().runState<int>();
    }
};

struct World {
    TestEngine t;
    Observer* observer = nullptr;
    UiInputField* field = nullptr;

    explicit World(const std::string& label) {
        t.build([&](Scene& s) {
            s.create("controller").add<Controller>().label = label;
            observer = &s.create("observer").add<Observer>();
            SceneObject& canvas = s.create("canvas");
            canvas.add<Canvas>();
            SceneObject& name = s.create("name", &canvas);
            name.add<RectTransform>();
            field = &name.add<UiInputField>();
        });
    }
};

}  // namespace

TEST(RunContext, TwoEnginesInOneProcessDoNotSeeEachOther) {
    World a("a");
    World b("b");
    a.t.runFrames(3);
    b.t.runFrames(1);
    a.t.runFrames(1);
    // Each engine's frames see the controller published in its own scene, and count in its own
    // run state.
    EXPECT_EQ(a.observer->seen, "a");
    EXPECT_EQ(b.observer->seen, "b");
    EXPECT_EQ(a.t.engine().runState<int>(), 4);
    EXPECT_EQ(b.t.engine().runState<int>(), 1);
    // Outside a frame the running engine is the last one made, unless a guard says otherwise.
    EXPECT_EQ(Controller::Instance()->label, "b");
    {
        Engine::Running running(a.t.engine());
        EXPECT_EQ(Controller::Instance()->label, "a");
    }
    // The focused text field is the engine's own.
    a.field->focus();
    EXPECT_EQ(a.t.engine().input().focusedField(), a.field);
    EXPECT_EQ(b.t.engine().input().focusedField(), nullptr);
    b.field->focus();
    EXPECT_TRUE(a.field->focused());
    // The generator, the stored preferences and the device are each run's own: a draw in one run
    // does not move the other's sequence.
    Engine& ea = a.t.engine();
    Engine& eb = b.t.engine();
    ea.random().reseed(9);
    eb.random().reseed(9);
    const uint32_t first = ea.random().nextU32();
    (void)ea.random().nextU32();
    EXPECT_EQ(eb.random().nextU32(), first);
    ea.preferences().setString("PlayerName", "Ann");
    EXPECT_EQ(eb.preferences().getString("PlayerName"), "");
    ea.device().setNetworkReachable(false);
    EXPECT_TRUE(eb.device().networkReachable());
    EXPECT_NE(ea.device().dataDirectory(), eb.device().dataDirectory());
    // A controller gone from one engine leaves the other's in place.
    a.t.build([](Scene&) {});
    EXPECT_EQ(Controller::Instance()->label, "b");
    Engine::Running running(a.t.engine());
    EXPECT_EQ(Controller::Instance(), nullptr);
}
