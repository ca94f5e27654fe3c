#pragma once

// A small Stack game scene for the tests: the tower with its pool, a camera rig, the flow
// controller with its three panels and labels, a background manager with three pictures and a
// sound manager with six sources. Optionally Bullet physics and a catch plane under the tower.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/audio_source.h"
#include "core/database.h"
#include "core/engine.h"
#include "core/mesh.h"
#include "core/physics.h"
#include "core/scene.h"
#include "core/trace.h"
#include "core/ui.h"
#include "kit/app_settings.h"
#include "kit/local_scene_parts.h"
#include "kit/online_scene_parts.h"
#include "local/sound_manager.h"
#include "platform/db/database_memory.h"
#include "stack/background_manager.h"
#include "stack/destroy_block.h"
#include "stack/game_stack_controller.h"
#include "stack/the_stack.h"
#include "support/test_engine.h"

namespace twotaps::stacktest {

/// Collects the trace lines written while it lives.
class TraceLines {
public:
    TraceLines() {
        trace::setLogForwarding(false);
        trace::setSink([this](std::string_view line) { lines_.push_back(nlohmann::json::parse(line)); });
    }
    ~TraceLines() {
        trace::setSink(nullptr);
        trace::setLogForwarding(true);
    }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    /// Every line of `event`, in order.
    std::vector<nlohmann::json> of(const std::string& event) const {
        std::vector<nlohmann::json> out;
        for (const auto& line : lines_)
            if (line["event"] == event) out.push_back(line);
        return out;
    }
    /// The names of the "sound" events, in order.
    std::vector<std::string> sounds() const {
        std::vector<std::string> out;
        for (const auto& line : of("sound")) out.push_back(line["name"]);
        return out;
    }
    void clear() { lines_.clear(); }

private:
    std::vector<nlohmann::json> lines_;
};

inline std::shared_ptr<const AudioClip> beep(const char* name, float seconds) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = name;
    clip->channels = 1;
    clip->samples.assign(static_cast<size_t>(seconds * static_cast<float>(clip->sampleRate)), 1000);
    return clip;
}

struct StackScene {
    explicit StackScene(bool withPhysics = false, int numberOfBlock = 8, uint64_t seed = 1, bool online = false)
        : test(withPhysics, seed) {
        if (online) {
            database = std::make_unique<db::MemoryDatabase>(test.engine().mainThread(), store);
            other = std::make_unique<db::MemoryDatabase>(test.engine().mainThread(), store);
            test.engine().services().install<db::Database>(database.get());
        }
        test.build([&](Scene& scene) { build(scene, numberOfBlock, withPhysics, online); });
        test.runFrames(1);  // start hooks
    }
    ~StackScene() {
        if (!database) return;
        // The online components detach from the client as they go, so the scene goes first.
        test.build([](Scene&) {});
        test.engine().services().install<db::Database>(nullptr);
    }
    StackScene(const StackScene&) = delete;
    StackScene& operator=(const StackScene&) = delete;

    testing::TestEngine test;
    /// With `online`: the in-process database the scene's DataController and LeaderBoardManager
    /// use, and a second client on the same store that plays another device.
    std::shared_ptr<db::MemoryStore> store = db::MemoryDatabase::makeStore();
    std::unique_ptr<db::MemoryDatabase> database;
    std::unique_ptr<db::MemoryDatabase> other;
    TheStack* stack = nullptr;
    GameStackController* game = nullptr;
    BackgroundManager* background = nullptr;
    SoundManager* sound = nullptr;
    SceneObject* camera = nullptr;
    SceneObject* catchPlane = nullptr;
    ParticleSystem* effect = nullptr;
    UiText* score = nullptr;
    UiText* yourScore = nullptr;
    UiText* best = nullptr;
    UiText* serverBest = nullptr;
    UiText* serverName = nullptr;
    std::vector<std::shared_ptr<Sprite>> pictures;

    Engine& engine() { return test.engine(); }
    Scene& scene() { return test.scene(); }
    void run(int frames) { test.runFrames(frames); }
    void runSeconds(float seconds) { test.runFrames(testing::TestEngine::framesFor(seconds)); }
    void press(const std::string& name) {
        engine().input().queuePressNamed(name);
        run(1);
    }
    SceneObject& panel(const char* name) { return *scene().find(name); }
    SceneObject& tile() { return *stack->activeTile(); }

    /// Moves the sliding tile to `at` on its axis and taps: the placement happens at the end of
    /// the tap's frame, and the next tile stands still until the end of the frame after it.
    void placeAt(float at) {
        Vector3 p = tile().localPosition();
        p[stack->isMovingOnX ? 0 : 2] = at;
        tile().setLocalPosition(p);
        engine().input().queueTap();
        run(2);
    }
    /// A perfect placement: the tile exactly over the block below.
    void placePerfectly() { placeAt(stack->lastTilePosition[stack->isMovingOnX ? 0 : 2]); }
    /// A tile placed 3.5 beyond the block below: always a miss.
    void miss() { placeAt(stack->lastTilePosition[stack->isMovingOnX ? 0 : 2] + 3.5f); }

    /// Writes as another device and waits until the write is done.
    void write(const std::string& path, db::Json value) {
        const Task<Unit> task = other->setValue(path, std::move(value));
        ASSERT_TRUE(test.runUntil([&] { return task.isDone(); }, 600));
    }
    /// The node's value as the database holds it now (null when absent).
    db::Json read(const std::string& path) {
        std::optional<db::Json> value;
        const db::ListenerId id = other->reference(path).addValueListener(
            [&](const db::ValueEvent& event) { value = event.snapshot.value(); });
        EXPECT_TRUE(test.runUntil([&] { return value.has_value(); }, 600));
        other->removeValueListener(id);
        return value.value_or(db::Json());
    }

private:
    void build(Scene& scene, int numberOfBlock, bool withCatchPlane, bool online) {
        auto material = std::make_shared<Material>();
        material->vertexColours = true;

        camera = &scene.create("camera rig");
        camera->add<Camera>();

        auto& effectObject = scene.create("effect");
        effect = &effectObject.add<ParticleSystem>();

        auto& tower = scene.create("tower");
        stack = &tower.add<TheStack>();
        stack->NumberOfBlock = numberOfBlock;
        stack->BlockPrefabs = [material](Scene& s) -> SceneObject& {
            SceneObject& block = s.create("block");
            block.add<MeshFilter>().sharedMesh = Mesh::cube();
            block.add<MeshRenderer>().sharedMaterials = {material};
            block.add<BoxCollider>();
            block.setLocalScale({3.5f, 1.0f, 3.5f});
            return block;
        };
        stack->gameColors = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {250, 250, 250}};
        stack->stackMat = material;
        stack->_mainCamera = camera;
        stack->effectGO = effect;

        if (withCatchPlane) {
            catchPlane = &scene.create("catch plane");
            catchPlane->setPosition({0.0f, -12.0f, 0.0f});
            catchPlane->add<BoxCollider>().size = {60.0f, 1.0f, 60.0f};
            catchPlane->add<DestroyBlock>();
        }

        auto& soundObject = scene.create("sound");
        sound = &soundObject.add<SoundManager>();
        auto source = [&](const char* name, float seconds, bool loop) {
            auto& s = scene.create(name, &soundObject).add<AudioSource>();
            s.clip = beep(name, seconds);
            s.loop = loop;
            return Ref<AudioSource>(s);
        };
        sound->BGM = source("music", 10.0f, true);
        sound->TouchSound = source("touch", 0.1f, false);
        sound->CorrectSound = source("correct", 0.1f, false);
        sound->WrongSound = source("wrong", 0.3f, false);
        sound->VictorySound = source("victory", 0.5f, false);
        sound->ButtonClickSound = source("click", 0.05f, false);

        auto& canvasObject = scene.create("canvas");
        canvasObject.add<Canvas>();
        canvasObject.add<RectTransform>().stretch();

        auto& backgroundObject = scene.create("background", &canvasObject);
        backgroundObject.add<RectTransform>().stretch();
        auto& image = backgroundObject.add<UiImage>();
        background = &backgroundObject.add<BackgroundManager>();
        for (int i = 0; i < 3; ++i) pictures.push_back(std::make_shared<Sprite>());
        background->listBackground = pictures;
        background->backgroundImage = image;

        auto panelOf = [&](const char* name) -> SceneObject& {
            auto& p = scene.create(name, &canvasObject);
            p.add<RectTransform>().stretch();
            return p;
        };
        auto label = [&](const char* name, SceneObject& parent) -> UiText& {
            auto& o = scene.create(name, &parent);
            o.add<RectTransform>();
            return o.add<UiText>();
        };
        // Each button has a place of its own: a press reaches only the control on top.
        float nextX = 60.0f;
        auto button = [&](const char* name, SceneObject& parent) -> UiButton& {
            auto& o = scene.create(name, &parent);
            o.add<RectTransform>().place({0, 1}, {nextX, -60}, {80, 80});
            nextX += 100.0f;
            o.add<UiImage>().raycastTarget = true;
            return o.add<UiButton>();
        };

        auto& home = panelOf("HomePanel");
        auto& play = panelOf("PlayPanel");
        auto& scorePanel = panelOf("ScorePanel");
        score = &label("score", play);
        yourScore = &label("your score", scorePanel);
        best = &label("best", scorePanel);
        serverBest = &label("server best", scorePanel);
        serverName = &label("server name", serverBest->object());

        auto& controllerObject = scene.create("game");
        game = &controllerObject.add<GameStackController>();
        game->HomePanel = home;
        game->PlayPanel = play;
        game->ScorePanel = scorePanel;
        game->stackManager = stack;
        game->currentScoreText = score;
        game->yourScoreText = yourScore;
        game->highScoreText = best;
        game->highScoreFromServerText = serverBest;
        game->nameOfPlayerFromSever = serverName;

        if (online) {
            app::addNameParts(scene, home);
            app::addOnlineSceneParts(scene, app::Settings{}, &home);
        }

        GameStackController* g = game;
        button("stack.play", home).bind([g] { g->OnPlayButtonClicked(); });
        button("stack.replay", scorePanel).bind([g] { g->OnReplayClicked(); });
        button("stack.home", scorePanel).bind([g] { g->OnHomeButtonClick(); });
        button("stack.exit", scorePanel).bind([g] { g->OnExitButtonClick(); });
    }
};

}  // namespace twotaps::stacktest
