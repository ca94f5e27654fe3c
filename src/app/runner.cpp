#include "app/runner.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/ads_scene_parts.h"
#include "app/assets/sound_bank.h"
#include "app/command_line.h"
#include "app/input_script.h"
#include "app/remote_services.h"
#include "app/scenes.h"
#include "app/window_behaviour.h"
#include "core/audio_clip.h"
#include "core/device.h"
#include "core/engine.h"
#include "core/files.h"
#include "core/log.h"
#include "core/preferences.h"
#include "core/random.h"
#include "core/trace.h"
#include "platform/bullet_physics.h"
#include "platform/database_memory.h"
#include "platform/database_redis.h"
#include "platform/frame_loop.h"
#include "platform/sdl_audio.h"
#include "platform/sdl_renderer.h"
#include "platform/sdl_window.h"

namespace twotaps::app {

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

/// Trace lines to a file or the standard output, buffered, flushed at the end. Every write is
/// checked: a trace cut short (a full disk, a closed pipe) is reported by close().
class TraceFile {
public:
    bool open(const std::string& target, std::string& error) {
        if (target.empty()) return true;
        target_ = target;
        if (target == "-") {
            file_ = stdout;
        } else {
            file_ = std::fopen(target.c_str(), "wb");
            if (!file_) {
                error = "cannot write the trace file " + target;
                return false;
            }
            owned_ = true;
        }
        trace::setSink([this](std::string_view line) {
            if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fputc('\n', file_) == EOF)
                noteFailure();
        });
        return true;
    }
    /// Flushes and closes the trace; the reason when any of it could not be written.
    std::optional<std::string> close() {
        if (!file_) return std::nullopt;
        trace::setSink(nullptr);
        if (std::fflush(file_) != 0 || std::ferror(file_)) noteFailure();
        if (owned_ && std::fclose(file_) != 0) noteFailure();
        file_ = nullptr;
        if (!failure_) return std::nullopt;
        return "the trace could not be written to " + (target_ == "-" ? std::string("the standard output") : target_) +
               ": " + *failure_;
    }
    ~TraceFile() { (void)close(); }

private:
    void noteFailure() {
        if (!failure_) failure_ = std::strerror(errno);
    }
    FILE* file_ = nullptr;
    bool owned_ = false;
    std::string target_;
    std::optional<std::string> failure_;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "twotaps: %s\n", message.c_str());
    return 2;
}

/// An output that could not be made, or a data directory already in use: exit status 1.
int failOutput(const std::string& message) {
    std::fprintf(stderr, "twotaps: %s\n", message.c_str());
    return 1;
}

}  // namespace

int run(Settings s, const std::string& settingsFile, const std::vector<std::string>& given) {
    // The sounds are made while the window and the services start (headless runs play none).
    // Without threads (the browser) the sounds are made when first needed, on this thread.
    if (!s.headless && platform::threadsAvailable()) startSoundSynthesis();
    if (s.dataDir.empty()) s.dataDir = files::defaultDataDirectory();
    device::setDataDirectory(s.dataDir);
    // One process per data directory: a second one would overwrite the first one's saves.
    std::string lockError;
    const files::DirectoryLock lock = files::DirectoryLock::acquire(s.dataDir, lockError);
    if (!lock.held()) return failOutput(lockError + "; use another --data-dir");
    if (const int stale = files::removeStaleTemporaries(s.dataDir); stale > 0)
        log::info("Removed " + std::to_string(stale) + " temporary files left by an interrupted save");

    const std::string settingsPath = settingsFile.empty() ? (s.dataDir / "settings.json").string() : settingsFile;
    if (!settingsFile.empty() || files::exists(settingsPath))
        if (auto error = applySettingsFile(settingsPath, s, given)) return fail(*error);

    std::optional<InputScript> script;
    if (!s.inputScript.empty()) {
        std::string error;
        script = InputScript::load(s.inputScript, error);
        if (!script) return fail(error);
    }
    TraceFile traceFile;
    if (std::string error; !traceFile.open(s.trace, error)) return fail(error);

    settings() = s;
    const uint64_t seed =
        s.seeded ? s.seed : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    Random::game().reseed(seed);
    if (s.seeded) device::setIdentifierSeed(s.seed);
    device::setNetworkReachable(!s.offline);
    Preferences::instance().open(s.dataDir);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);  // a dropped database connection must not end the game
#endif

    Engine engine;
    engine.setPhysics(std::make_unique<BulletPhysics>(engine.scene()));

    // The database client posts into the engine's main-thread queue, so it is made after the
    // engine and goes before it.
    std::unique_ptr<db::Database> database;
    if (s.db == "memory") {
        database = std::make_unique<db::MemoryDatabase>(engine.mainThread(), s.dataDir);
    } else {
#if TWOTAPS_HAVE_REDIS
        const db::RedisAddressResult address = db::parseRedisAddress(s.db);
        if (!address.address) return fail("--db: " + address.error);
        const char* password = std::getenv("TWOTAPS_DB_PASSWORD");
        database = std::make_unique<db::RedisDatabase>(engine.mainThread(), s.db, password ? password : "");
#else
        return fail("--db: this build has only the in-process database (memory)");
#endif
    }
    db::Database::setInstance(database.get());
    const std::unique_ptr<RemoteServices> remote = installRemoteServices(engine, s);
    if (script) script->install(engine);
    if (!installAdClient(engine, s)) return 2;

    // A window with sound, or headless: no window, no sound device, a fixed frame time, and an
    // offscreen picture only when a screenshot is asked for.
    std::unique_ptr<platform::SdlWindow> window;
    std::unique_ptr<platform::SdlRenderer> offscreen;
    if (s.headless) {
        AudioDevice::setInstance(nullptr);
        if (!s.screenshot.empty()) {
            offscreen = platform::SdlRenderer::createOffscreen(s.width, s.height);
            if (!offscreen) return fail("cannot draw offscreen for the screenshot");
        }
    } else {
        platform::SdlWindow::Options options;
        options.width = s.width, options.height = s.height;
        window = platform::SdlWindow::open(options);
        if (!window) return fail("cannot open a window (no video device); try --headless");
        engine.setRenderer(&window->renderer());
        window->attach(engine);
        AudioDevice::setInstance(openAudioDevice());
    }
    // Esc (a phone's back) leaves a game for the chooser, and leaves the app from the chooser.
    engine.input().onBack = [&] {
        if (currentSceneName() != "chooser")
            openScene("chooser");
        else if (platform::threadsAvailable())  // a page has nothing to quit to
            engine.requestQuit();
    };
    // Space, Enter and Escape on the score panels; a window in the background pauses the road game.
    engine.input().onShortcut = [&engine](Key key) { return onShortcutKey(engine.scene(), key); };
    if (window) window->onForegroundChanged = [&engine](bool front) { onWindowForeground(engine.scene(), front); };
    openScene(s.game.empty() ? "chooser" : s.game);

    int64_t frames = 0;
    int status = 0;
    platform::runFrameLoop([&] {
        if (stopRequested || engine.quitRequested() || (s.frames >= 0 && frames >= s.frames)) return false;
        // Headless screenshots show the last frame: it alone is drawn.
        if (offscreen && s.frames >= 0 && frames == s.frames - 1) engine.setRenderer(offscreen.get());
        engine.runFrame(window && !s.fixedFrameTime ? window->frameSeconds() : s.dt);
        ++frames;
        return true;
    });
    if (stopRequested) log::info("Stopped by a signal after " + std::to_string(frames) + " frames");
    if (!s.screenshot.empty()) {
        Renderer* renderer = offscreen ? static_cast<Renderer*>(offscreen.get()) : engine.renderer();
        // A run stopped before its last frame (a signal, a quit) draws the state it stopped in.
        if (renderer && engine.renderer() != renderer) renderer->render(engine.scene());
        if (!renderer || !renderer->saveScreenshot(s.screenshot)) {
            log::error("The screenshot could not be saved");
            status = failOutput("the screenshot could not be saved to " + s.screenshot.string());
        } else {
            log::info("Screenshot saved to " + s.screenshot.string());
        }
    }
    engine.setRenderer(nullptr);
    engine.loadScene([](Scene&) {});  // unload while the services still exist
    engine.mainThread().drain();
    uninstallAdClient();
    db::Database::setInstance(nullptr);
    AudioDevice::setInstance(nullptr);
    if (window) window->detach();
    if (std::optional<std::string> traceError = traceFile.close()) status = failOutput(*traceError);
    return status;
}

}  // namespace twotaps::app
