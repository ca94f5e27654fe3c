// Drawing on the headless software path, pinned to one core:
// - Draw/SCENE/WxH: one frame of SCENE at an output of W × H pixels. "bench" is a fixed scene of
//   60 lit boxes (a stacked tower and tumbling rubble), 40 particles, a full-screen background
//   and a full popup panel; "chooser" is the game chooser (its cards' models turning); "stack" and
//   "road" are the games in play, driven by their built-in players. One game frame (not timed)
//   runs before each drawn frame of these three.
//   Sizes: 540x960 (the canvas) and 1080x2340 (a portrait phone). Pick with
//   --benchmark_filter=Draw/stack/1080x2340.
// - Window/SCENE/WxH: the same frames drawn by a window's renderer, the way the program's window
//   draws and shows them (the frame-rate limit included: compare the CPU column). It needs an X
//   server with room for the window, e.g. `xvfb-run -a -s "-screen 0 1200x2600x24"
//   twotaps_bench_render --benchmark_filter=Window/`; without DISPLAY and SDL_VIDEODRIVER it runs on
//   SDL's dummy video driver, whose small display shrinks the window (the case then fails).
// - start-up in a fresh process: SDL video (dummy driver), fonts, the renderer, the chooser scene
//   and its first frame drawn (goal ≤ 200 ms).
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <benchmark/benchmark.h>

#include "core/device.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/mesh.h"
#include "core/preferences.h"
#include "core/random.h"
#include "core/scene.h"
#include "kit/app_settings.h"
#include "kit/assets/textures.h"
#include "kit/games.h"
#include "kit/ui_kit.h"
#include "platform/db/heap_tuning.h"
#include "platform/physics/bullet_physics.h"
#include "platform/render/sdl_renderer.h"
#include "platform/window/sdl_window.h"
#include "stack/the_stack.h"
#include "support/app_scenes.h"

using namespace twotaps;
namespace ui = app::ui;

namespace {

void buildBenchScene(Scene& scene) {
    SceneObject& cameraObject = scene.create("camera");
    cameraObject.setLocalEulerAngles({30.0f, 45.0f, 0.0f});
    cameraObject.setPosition(Vector3{0, 14, 0} + cameraObject.rotation().rotate({0, 0, -30}));
    cameraObject.add<Camera>().size = 9.0f;

    auto material = std::make_shared<Material>();
    material->vertexColours = true;
    for (int i = 0; i < 60; ++i) {
        SceneObject& block = scene.create("block");
        const bool rubble = i >= 40;
        const float f = static_cast<float>(i);
        block.setPosition(rubble ? Vector3{2.5f + (i % 5) * 0.4f, f * 0.5f - 12, -1.5f + (i % 3)}
                                 : Vector3{0.1f * (i % 3), f * 0.5f, 0});
        block.setLocalScale(rubble ? Vector3{1.2f, 0.5f, 2.5f} : Vector3{3.5f, 0.5f, 3.5f});
        if (rubble) block.setLocalEulerAngles({f * 13, f * 29, f * 7});
        auto mesh = Mesh::cube();
        mesh->colors32.assign(24, Colour32(static_cast<uint8_t>(120 + i * 2), static_cast<uint8_t>(200 - i), 160, 255));
        block.add<MeshFilter>().sharedMesh = mesh;
        block.add<MeshRenderer>().sharedMaterials = {material};
    }
    SceneObject& sparkle = scene.create("sparkle");
    sparkle.setPosition({0, 16, 0});
    ParticleSystem& particles = sparkle.add<ParticleSystem>();
    particles.rate = 0;
    particles.lifetime = 1000;
    particles.gravity = {0, 0, 0};
    particles.spread = 180;
    particles.startSpeed = 0.001f;
    particles.radius = 4.0f;
    particles.startSize = 0.4f;
    particles.endSize = 1.0f;

    SceneObject& back = ui::canvas(scene, "background", -1);
    ui::background(back, "backdrop", app::assets::backgroundSprite(1));
    SceneObject& root = ui::canvas(scene, "ui");
    ui::Popup popup = ui::popup(root, "settings", "Settings", {460, 620});
    ui::label(popup.card, "music.label", "Music",
              {.anchor = {0, 0}, .offset = {40, 160}, .size = {240, 60}, .pivot = {0, 0.5f}}, 32, ui::kInk, false,
              TextAlign::Left);
    ui::switchToggle(popup.card, "music", {.anchor = {1, 0}, .offset = {-90, 160}}, true);
    ui::label(popup.card, "sound.label", "Sound",
              {.anchor = {0, 0}, .offset = {40, 250}, .size = {240, 60}, .pivot = {0, 0.5f}}, 32, ui::kInk, false,
              TextAlign::Left);
    ui::switchToggle(popup.card, "sound", {.anchor = {1, 0}, .offset = {-90, 250}}, false);
    ui::textField(popup.card, "name", "Your name", {.anchor = {0.5f, 0}, .offset = {0, 350}}, 12);
    ui::primaryButton(popup.card, "save", "Save", {.anchor = {0.5f, 1}, .offset = {0, -150}});
    ui::secondaryButton(popup.card, "cancel", "Cancel", {.anchor = {0.5f, 1}, .offset = {0, -60}});
    ui::counterLabel(root, "gems", ui::Icon::Gem, {.anchor = {0, 0}, .offset = {100, 60}});
    ui::bigScore(root, "score", {.anchor = {0.5f, 0}, .offset = {0, 130}});
}

// Headless services as a test run has them: stored preferences in memory, no ads, the built-in
// players on for the games.
void setUpHeadless(Engine& engine, app::Settings& settings, const std::string& game) {
    log::setStderrEnabled(false);
    const std::filesystem::path dataDir = std::filesystem::temp_directory_path() / "twotaps-render-bench";
    std::filesystem::remove_all(dataDir);
    engine.device().setDataDirectory(dataDir);
    engine.random().reseed(7);
    settings.game = game;
    settings.headless = true;
    settings.ads = "off";
    settings.autoplay = -1;
}

// Where a case draws: an offscreen picture, or a window of that size in pixels.
struct DrawTarget {
    std::unique_ptr<platform::SdlRenderer> offscreen;
    std::unique_ptr<platform::SdlWindow> window;
    platform::SdlRenderer* renderer = nullptr;

    std::string open(bool inWindow, int width, int height) {
        if (!inWindow) {
            offscreen = platform::SdlRenderer::createOffscreen(width, height);
            renderer = offscreen.get();
            return renderer ? "" : "no offscreen renderer";
        }
        if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
        window = platform::SdlWindow::open({.title = "bench", .width = width, .height = height});
        if (!window) return "no window";
        renderer = &window->renderer();
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window->sdlWindow(), &w, &h);
        if (w != width || h != height)
            return "the window is " + std::to_string(w) + "x" + std::to_string(h) +
                   ": the display is too small (run under xvfb-run -s \"-screen 0 1200x2600x24\")";
        return "";
    }
};

void drawScene(benchmark::State& state, const std::string& scene, int width, int height, bool inWindow) {
    constexpr float kDt = 1.0f / 60.0f;
    twotaps::testing::AppScenes scenes;
    Engine engine;
    setUpHeadless(engine, scenes.settings, scene);
    engine.setPhysics(std::make_unique<BulletPhysics>(engine.scene()));
    DrawTarget target;
    if (const std::string error = target.open(inWindow, width, height); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The canvas takes the picture's shape, as the app's window and headless runs make it (an
    // attached window sets it again from its own size).
    engine.setCanvasSize(canvasSizeFor(static_cast<float>(width), static_cast<float>(height)));
    if (target.window) target.window->attach(engine);
    platform::SdlRenderer* renderer = target.renderer;
    const bool animated = scene != "bench";
    if (scene == "bench") {
        engine.loadScene(buildBenchScene);
        engine.runFrames(2);
        engine.scene().find("sparkle")->get<ParticleSystem>()->burst(40);
        engine.runFrames(1);
    } else {
        engine.loadScene(scenes.scene(scene));
        // Into the game: the player presses play and places some blocks or passes some walls.
        for (int i = 0; i < 600; ++i) engine.runFrame(kDt);
    }
    renderer->render(engine.scene());  // fills the caches, as every frame after the first finds them
    for (auto _ : state) {
        if (animated) {
            state.PauseTiming();
            engine.runFrame(kDt);
            state.ResumeTiming();
        }
        renderer->render(engine.scene());
    }
    engine.loadScene([](Scene&) {});
    if (target.window) target.window->detach();
}

void registerDrawCases() {
    for (const char* kind : {"Draw", "Window"})
        for (const char* scene : {"bench", "chooser", "stack", "road"})
            for (const auto& [w, h] : {std::pair{540, 960}, std::pair{1080, 2340}}) {
                const std::string name =
                    std::string(kind) + "/" + scene + "/" + std::to_string(w) + "x" + std::to_string(h);
                const bool inWindow = std::string_view(kind) == "Window";
                benchmark::RegisterBenchmark(
                    name.c_str(), [scene = std::string(scene), w = w, h = h,
                                   inWindow](benchmark::State& state) { drawScene(state, scene, w, h, inWindow); })
                    ->Unit(benchmark::kMillisecond)
                    ->Repetitions(3)
                    ->ReportAggregatesOnly(true);
            }
}

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The drawing's memory over a long Stack game at 1080 × 2340: the built-in player places
// state.range(0) blocks while one frame in every eight is drawn (the caches see the tower's every
// step: its colours, the backgrounds as they change, the score's texts), and the resident memory
// is noted after the first thousand blocks, at its peak and at the end, with the C library's heap
// at the end: what is in use, and what it holds from the system (in use plus free). Takes
// minutes. TWOTAPS_MEMORY_TIMELINE=1 writes the same every 4,096 frames to stderr.
void BM_DrawingMemory(benchmark::State& state) {
    constexpr float kDt = 1.0f / 60.0f;
    platform::keepLargeBlocks();  // the heap as the program sets it up
    twotaps::testing::AppScenes scenes;
    Engine engine;
    setUpHeadless(engine, scenes.settings, "stack");
    engine.setPhysics(std::make_unique<BulletPhysics>(engine.scene()));
    auto renderer = platform::SdlRenderer::createOffscreen(1080, 2340);
    engine.loadScene(scenes.scene("stack"));
    engine.runFrames(2);
    const TheStack* stack = engine.scene().find("stack.tower")->get<TheStack>();
    const int blocks = static_cast<int>(state.range(0));
    long early = 0, peak = 0;
    int64_t frames = 0;
    const bool timeline = std::getenv("TWOTAPS_MEMORY_TIMELINE") != nullptr;
    for (auto _ : state) {
        while (stack->scoreCount < blocks) {
            engine.runFrame(kDt);
            if (++frames % 8 == 0) renderer->render(engine.scene());
            if (frames % 4096 == 0) {
                const long now = residentKiB();
                if (timeline) {
                    const struct mallinfo2 heap = mallinfo2();
                    std::fprintf(stderr, "blocks %d resident %ld KiB heap in use %zu KiB, held %zu KiB\n",
                                 stack->scoreCount, now, (heap.uordblks + heap.hblkhd) / 1024,
                                 (heap.arena + heap.hblkhd) / 1024);
                }
                if (early == 0 && stack->scoreCount >= 1000) early = now;
                peak = std::max(peak, now);
            }
        }
    }
    const long end = residentKiB();
    state.counters["blocks"] = stack->scoreCount;
    state.counters["rss_at_1000_MB"] = static_cast<double>(early) / 1024.0;
    state.counters["rss_peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["rss_end_MB"] = static_cast<double>(end) / 1024.0;
    state.counters["growth_pct"] =
        early > 0 ? 100.0 * static_cast<double>(end - early) / static_cast<double>(early) : 0;
    const struct mallinfo2 heap = mallinfo2();
    state.counters["heap_in_use_MB"] = static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
    state.counters["heap_held_MB"] = static_cast<double>(heap.arena + heap.hblkhd) / (1024.0 * 1024.0);
    engine.loadScene([](Scene&) {});
}
BENCHMARK(BM_DrawingMemory)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond);

// What a fresh process does before its first picture; the result (milliseconds) is written to `fd`.
int startUpChild(int fd) {
    const auto start = std::chrono::steady_clock::now();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    log::setStderrEnabled(false);
    double ms = -1;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        const twotaps::testing::AppScenes scenes;
        Engine engine;
        auto renderer = platform::SdlRenderer::createOffscreen(540, 960);
        if (renderer) {
            engine.setRenderer(renderer.get());
            engine.loadScene(scenes.scene("chooser"));
            engine.runFrame(1.0f / 60.0f);
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            engine.setRenderer(nullptr);
        }
    }
    [[maybe_unused]] const ssize_t written = write(fd, &ms, sizeof ms);
    return ms < 0 ? 1 : 0;
}

std::string selfPath;

// The start-up runs in a new process each time (this program again), so that nothing is warm:
// SDL, SDL_ttf, the fonts, the generated pictures. Process creation itself is not counted.
void BM_StartUpToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl(selfPath.c_str(), selfPath.c_str(), "--start-up-child", fd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        double ms = -1;
        const ssize_t got = read(fds[0], &ms, sizeof ms);
        close(fds[0]);
        waitpid(child, nullptr, 0);
        if (got != sizeof ms || ms < 0) {
            state.SkipWithError("the start-up failed in the child process");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}
BENCHMARK(BM_StartUpToFirstFrame)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--start-up-child") return startUpChild(std::atoi(argv[2]));
    selfPath = "/proc/self/exe";
    char resolved[4096];
    if (const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1); n > 0)
        selfPath.assign(resolved, static_cast<size_t>(n));
    // One core, as a phone's main thread gets: the software renderer is single-threaded anyway.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
    sched_setaffinity(0, sizeof one, &one);
    registerDrawCases();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
