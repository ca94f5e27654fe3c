/*
 * Drives the engine a frame at a time and checks the order of its steps, its clocks, the life of
 * components and how transforms combine. For the order, a recording renderer, physics world and
 * audio device, a probe component and several callbacks add words to one shared journal, which is
 * compared as a whole list. The scene tests build a small scene, keep pointers to its components
 * and look at them between frames. A pointer must not be used after the frame that destroys its
 * object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/audio_clip.h"
#include "core/engine.h"
#include "core/physics.h"
#include "core/renderer.h"
#include "core/scene.h"
#include "core/sequence.h"
#include "support/test_engine.h"

using namespace twotaps;
using twotaps::testing::TestEngine;

namespace {

// One list for the whole process, so entries from different objects fall into a single order. It
// outlives each test, and a test must clear it before relying on its content.
std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

class RecordingRenderer final : public Renderer {
public:
    void render(Scene&) override { journal().push_back("draw"); }
    Status writeScreenshot(const std::filesystem::path&) override { return fail("not drawn"); }
};

// Stepping and interpolating leave separate marks, so their order within a frame is checked too.
// Nothing moves.
class RecordingPhysics final : public PhysicsWorld {
public:
    void step(float) override { journal().push_back("physics step"); }
    void interpolate(float) override { journal().push_back("physics interpolate"); }
    Vector3 gravity() const override { return {}; }
    void setGravity(Vector3) override {}
};

class RecordingAudio final : public AudioDevice {
public:
    Voice play(std::shared_ptr<const AudioClip>, float, bool) override { return kNoVoice; }
    void stop(Voice) override {}
    void setVolume(Voice, float) override {}
    bool isPlaying(Voice) const override { return false; }
    void update(float) override { journal().push_back("audio update"); }
    const char* name() const override { return "recording"; }
};

// Starts each kind of postponed work from its own hooks, so that the journal shows where in a
// frame, or in which frame, the engine carries it out.
class Probe final : public Component {
protected:
    void awake() override { journal().push_back("awake"); }
    void onEnable() override { journal().push_back("enable"); }
    // All four are begun in the first frame. The delayed call and the end-of-frame sequence finish
    // in that same frame, the timed and next-frame ones in the second.
    void start() override {
        journal().push_back("start");
        startSequence(timed());
        startSequence(nextFrame());
        startSequence(endOfFrame());
        delayedCall(0.0f, [] { journal().push_back("delayed call"); });
    }
    void update() override {
        journal().push_back("update");
        if (engine().input().pressedThisFrame()) journal().push_back("tap seen");
        // True in the first frame alone, since the count is still 0 during it. The object "doomed"
        // must exist then, as the result of find is used without a check.
        if (engine().frameCount() == 0) {
            engine().mainThread().post([] { journal().push_back("main-thread queue"); });
            scene().destroy(*scene().find("doomed"));
        } else {
            // The scene asked for here replaces the one this component lives in, so "destroyed" is
            // written before "scene change".
            engine().loadScene([](Scene&) { journal().push_back("scene change"); });
        }
    }
    void onDestroy() override { journal().push_back("destroyed"); }

private:
    Sequence timed() {
        // Even a wait of zero seconds does not end in the frame that began it.
        co_await WaitSeconds{0.0f};
        journal().push_back("timed sequence");
    }
    Sequence nextFrame() {
        co_await NextFrame{};
        journal().push_back("next-frame sequence");
    }
    Sequence endOfFrame() {
        co_await EndOfFrame{};
        journal().push_back("end-of-frame sequence");
    }
};

// Sits on the object that Probe destroys, and so marks the moment when the postponed destruction
// is really carried out.
class DestroyProbe final : public Component {
protected:
    void onDestroy() override { journal().push_back("deferred destruction"); }
};

}  // namespace

// Every step of Engine::runFrame, as its comment in core/engine.h lists them.
TEST(FrameLoop, RunsItsStepsInTheDocumentedOrder) {
    // Declared before the renderer and the audio device, so the engine is destroyed after them.
    // This is why both pointers are taken back at the end of the test.
    TestEngine t;
    RecordingRenderer renderer;
    RecordingAudio audio;
    t.engine().services().install<AudioDevice>(&audio);
    t.engine().setRenderer(&renderer);
    t.engine().setPhysics(std::make_unique<RecordingPhysics>());
    using Phase = Engine::Phase;
    t.engine().addPhaseCallback(Phase::BeforeInput, [] { journal().push_back("before input"); });
    t.engine().addPhaseCallback(Phase::BeforeQueue, [] { journal().push_back("before queue"); });
    t.engine().addPhaseCallback(Phase::FrameEnd, [] { journal().push_back("frame end"); });
    // The Enter key queued below arrives here, which marks the point where input is handled.
    t.engine().input().onShortcut = [](Key) {
        journal().push_back("input");
        return true;
    };
    journal().clear();
    t.build([](Scene& s) {
        s.create("doomed").add<DestroyProbe>();
        s.create("probe").add<Probe>();
    });
    // Building the scene wakes and enables the component at once, but start waits for the first
    // frame.
    EXPECT_EQ(journal(), (std::vector<std::string>{"awake", "enable"}));
    journal().clear();
    t.engine().input().queueKey(Key::Enter);
    t.engine().input().queueTap();
    t.runFrames(1);
    EXPECT_EQ(journal(), (std::vector<std::string>{"before input", "input", "start", "update", "tap seen",
                                                   "physics step", "physics interpolate", "delayed call", "draw",
                                                   "end-of-frame sequence", "deferred destruction", "before queue",
                                                   "main-thread queue", "audio update", "frame end"}));
    journal().clear();
    t.runFrames(1);
    // The tap belonged to the frame it was queued for; waits begun in a frame end in a later one
    // (time first, then the next frame); a scene asked for during a frame replaces the old one
    // once the frame has ended.
    EXPECT_EQ(journal(), (std::vector<std::string>{"before input", "update", "physics step", "physics interpolate",
                                                   "timed sequence", "next-frame sequence", "draw", "before queue",
                                                   "audio update", "frame end", "destroyed", "scene change"}));
    // The engine holds plain pointers to these two locals and must let go of them before they are
    // destroyed. The physics world was handed over in a unique_ptr and needs no such step.
    t.engine().setRenderer(nullptr);
    t.engine().services().install<AudioDevice>(nullptr);
}

TEST(FrameLoop, TimeScaleScalesFrameTimeButNotUnscaledTime) {
    TestEngine t;
    // Ten frames of 0.1 put both clocks at 1.0. The ten at scale 0 then move the unscaled clock
    // alone, to 2.0.
    t.runFrames(10, 0.1f);
    t.engine().setTimeScale(0.0f);
    t.runFrames(10, 0.1f);
    EXPECT_NEAR(t.engine().time(), 1.0, 1e-6);
    EXPECT_NEAR(t.engine().unscaledTime(), 2.0, 1e-6);
    EXPECT_EQ(t.engine().deltaTime(), 0.0f);
    // A frame longer than a third of a second counts as a third (a debugger stop, a slow load).
    t.engine().setTimeScale(1.0f);
    t.engine().runFrame(5.0f);
    EXPECT_FLOAT_EQ(t.engine().deltaTime(), 1.0f / 3.0f);
}

namespace {
// Each one publishes itself on waking, so the last to wake is the one that Instance returns.
class Publisher final : public Component, public SingleInstance<Publisher> {
public:
    int value = 0;

protected:
    void awake() override { publishInstance(); }
};

class SeesFieldsInAwake final : public Component {
public:
    int configured = 0;
    // Starts at -1 so that a hook that has not run can be told from one that read the default 0.
    int seenInAwake = -1;

protected:
    void awake() override { seenInAwake = configured; }
};

// Each copy adds another in its own first update, so the object gains one component a frame.
class Spawner final : public Component {
public:
    int updates = 0;

protected:
    void update() override {
        ++updates;
        if (updates == 1) object().add<Spawner>();  // starts next frame
    }
};
}  // namespace

TEST(Scene, CreationHooksSeeSceneDataAndInstancesReplaceAndClear) {
    TestEngine t;
    SeesFieldsInAwake* probe = nullptr;
    t.build([&](Scene& s) {
        probe = &s.create("a").add<SeesFieldsInAwake>();
        // Set after add has returned, and still seen by awake: waking is held back long enough for
        // the build function to fill in the fields.
        probe->configured = 7;
        s.create("p1").add<Publisher>().value = 1;
        s.create("p2").add<Publisher>().value = 2;
    });
    EXPECT_EQ(probe->seenInAwake, 7);
    ASSERT_NE(Publisher::Instance(), nullptr);
    EXPECT_EQ(Publisher::Instance()->value, 2);  // the later instance replaced the earlier one
    t.scene().destroy(*t.scene().find("p2"));
    EXPECT_NE(Publisher::Instance(), nullptr);  // still there until the end of the frame
    t.runFrames(1);
    // Destroying the current instance leaves none. It does not fall back to the one on p1,
    // although that object is still alive.
    EXPECT_EQ(Publisher::Instance(), nullptr);
}

TEST(Scene, DestroyIsDeferredToTheEndOfTheFrameAndDestroyImmediateIsNot) {
    TestEngine t;
    t.build([](Scene& s) {
        SceneObject& parent = s.create("parent");
        s.create("old", &parent);
        s.create("gone", &parent);
    });
    SceneObject& parent = *t.scene().find("parent");
    // Only marked for destruction, so the count below is still three: old, gone and new.
    t.scene().destroy(*parent.child(0));
    t.scene().create("new", &parent);
    ASSERT_EQ(parent.childCount(), 3);
    EXPECT_EQ(parent.child(0)->name(), "old");  // still placed before the new one
    // Takes effect at once and leaves old and new. The end of the next frame then removes old as
    // well.
    t.scene().destroyImmediate(*t.scene().find("gone"));
    EXPECT_EQ(parent.childCount(), 2);
    t.runFrames(1);
    ASSERT_EQ(parent.childCount(), 1);
    EXPECT_EQ(parent.child(0)->name(), "new");
}

TEST(Scene, AComponentAddedDuringAFrameStartsInTheNextFrame) {
    TestEngine t;
    Spawner* first = nullptr;
    t.build([&](Scene& s) { first = &s.create("s").add<Spawner>(); });
    t.runFrames(1);
    EXPECT_EQ(first->updates, 1);
    // A copy of the list taken after the first frame. The second frame adds a third component, but
    // this list keeps its two entries.
    auto all = t.scene().find("s")->getAll<Spawner>();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]->updates, 0);
    t.runFrames(1);
    EXPECT_EQ(all[1]->updates, 1);
}

TEST(Scene, ComponentsOfAHiddenObjectWakeWhenItIsFirstShown) {
    TestEngine t;
    SeesFieldsInAwake* probe = nullptr;
    t.build([&](Scene& s) {
        SceneObject& panel = s.create("panel");
        // Hidden before the child exists, so the child is never visible while the scene is built.
        // Its awake then runs inside setActive(true), with no frame in between.
        panel.setActive(false);
        probe = &s.create("child", &panel).add<SeesFieldsInAwake>();
        probe->configured = 3;
    });
    EXPECT_EQ(probe->seenInAwake, -1);
    t.scene().find("panel")->setActive(true);
    EXPECT_EQ(probe->seenInAwake, 3);
}

TEST(Scene, TransformsCompose) {
    TestEngine t;
    t.build([](Scene& s) {
        SceneObject& root = s.create("root");
        root.setLocalPosition({1, 2, 3});
        root.setLocalScale({2, 2, 2});
        root.setLocalEulerAngles({0, 90, 0});
        // Scale comes first, then rotation, then the move: (1, 0, 0) becomes (2, 0, 0), a quarter
        // turn about y makes it (0, 0, -2), and adding (1, 2, 3) gives (1, 2, 1).
        s.create("child", &root).setLocalPosition({1, 0, 0});
    });
    SceneObject& child = *t.scene().find("child");
    const Vector3 p = child.position();
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 1.0f, 1e-5f);
    // Takes a world position, so the parent's move, turn and scale have to be undone to find the
    // local one. Reading the position back checks that both directions agree.
    child.setPosition({0, 0, 0});
    EXPECT_NEAR(child.position().x, 0.0f, 1e-5f);
    EXPECT_NEAR(child.position().z, 0.0f, 1e-5f);
}
