#include "app/runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/chooser_scene.h"
#include "app/command_line.h"
#include "app/first_frame_work.h"
#include "app/input_script.h"
#include "app/remote_services.h"
#include "core/audio_clip.h"
#include "core/engine.h"
#include "core/files.h"
#include "core/log.h"
#include "core/trace.h"
#include "core/ui.h"
#include "kit/ads_scene_parts.h"
#include "kit/assets/sound_bank.h"
#include "kit/games.h"
#include "kit/window_behaviour.h"
#include "platform/audio/sdl_audio.h"
#include "platform/db/database_memory.h"
#include "platform/physics/bullet_physics.h"
#include "platform/redis/database_redis.h"
#include "platform/render/sdl_renderer.h"
#include "platform/window/frame_loop.h"
#include "platform/window/sdl_window.h"

namespace twotaps::app {

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

/// Trace lines to a file or the standard output, buffered, flushed at the end. Every write is
/// checked: a trace cut short (a full disk, a closed pipe) is reported by close().
class TraceFile {
public:
    Status open(const std::string& target) {
        if (target.empty()) return {};
        target_ = target;
        if (target == "-") {
            file_ = stdout;
        } else {
            // Opened as the shell would: a pipe or a terminal is written through, never replaced.
            file_ = std::fopen(target.c_str(), "wb");
            if (!file_) return twotaps::fail("cannot write the trace file " + target + ": " + std::strerror(errno));
            owned_ = true;
        }
        trace::setSink([this](std::string_view line) {
            if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fputc('\n', file_) == EOF)
                noteFailure();
        });
        return {};
    }
    /// Flushes the trace to its end (to the disk, when it is a regular file) and closes it; fails
    /// when any of it could not be written.
    Status close() {
        if (!file_) return {};
        trace::setSink(nullptr);
        if (std::fflush(file_) != 0 || std::ferror(file_)) noteFailure();
        struct stat kind {};
        if (!failure_ && ::fstat(fileno(file_), &kind) == 0 && S_ISREG(kind.st_mode) && ::fsync(fileno(file_)) != 0)
            noteFailure();
        if (owned_ && std::fclose(file_) != 0) noteFailure();
        file_ = nullptr;
        if (!failure_) return {};
        return twotaps::fail("the trace could not be written to " +
                             (target_ == "-" ? std::string("the standard output") : target_) + ": " + *failure_);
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

/// The run's own message on the standard error, through the log's filter (it quotes paths and
/// files from outside).
void say(const std::string& message) { std::fprintf(stderr, "%s\n", log::line("twotaps: " + message).c_str()); }

/// Input that cannot be used (a bad option, an unreadable input script): exit status 2.
int failInput(const std::string& message) {
    say(message);
    return 2;
}

/// An output that could not be made, or a data directory already in use: exit status 1.
int failOutput(const std::string& message) {
    say(message);
    return 1;
}

/// What a run reads and holds before anything else: the data directory (locked), the settings
/// file, the input script and the trace. A set `status` means the run ends with it.
struct Start {
    std::optional<files::DirectoryLock> lock;
    std::optional<InputScript> script;
    std::optional<int> status;
};

Start prepare(Device& device, Settings& s, const std::string& settingsFile, const std::vector<std::string>& given,
              TraceFile& traceFile) {
    Start start;
    if (s.dataDir.empty()) s.dataDir = files::defaultDataDirectory();
    device.setDataDirectory(s.dataDir);
    // One process per data directory: a second one would overwrite the first one's saves.
    Result<files::DirectoryLock> lock = files::DirectoryLock::acquire(s.dataDir);
    if (!lock) {
        start.status = failOutput(lock.error() + "; use another --data-dir");
        return start;
    }
    start.lock.emplace(std::move(*lock));
    if (const int stale = files::removeStaleTemporaries(s.dataDir); stale > 0)
        log::info("Removed " + std::to_string(stale) + " temporary files left by an interrupted save");

    const std::string settingsPath = settingsFile.empty() ? (s.dataDir / "settings.json").string() : settingsFile;
    if (!settingsFile.empty() || files::exists(settingsPath))
        if (Status read = applySettingsFile(settingsPath, s, given); !read) start.status = failInput(read.error());
    if (!start.status && !s.inputScript.empty()) {
        Result<InputScript> script = InputScript::load(s.inputScript);
        if (script)
            start.script.emplace(std::move(*script));
        else
            start.status = failInput(script.error());
    }
    if (!start.status)
        if (Status opened = traceFile.open(s.trace); !opened) start.status = failInput(opened.error());
    return start;
}

/// The state a run starts from: the seed, the device, the stored preferences (the engine's), and
/// the signals that end it (the process's).
void startRun(Engine& engine, const Settings& s) {
    const uint64_t seed =
        s.seeded ? s.seed : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    engine.random().reseed(seed);
    if (s.seeded) engine.device().setIdentifierSeed(s.seed);
    engine.device().setNetworkReachable(!s.offline);
    engine.preferences().open(s.dataDir);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);  // a dropped database connection must not end the game
#endif
}

/// The services of one run, owned here for the whole run and installed in the engine's service
/// table. They post into the engine's main-thread queue, so they are made after the engine, and
/// they go before it.
struct RunServices {
    explicit RunServices(Engine& engine) : engine(engine) {}
    Engine& engine;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<RemoteServices> remote;
    std::unique_ptr<AdClient> ads;
    std::unique_ptr<AudioDevice> audio;

    /// The database, remote configuration, push messages and ads (the sound comes with the
    /// window). False when the run cannot go on: an error was printed (exit status 2).
    bool start(const Settings& s) {
        if (s.db == "memory") {
            // A window's store works on a thread of its own; headless runs keep every step on the
            // main thread, in the frame's queue, so that a seeded run repeats exactly.
            const bool ownThread = !s.headless && platform::threadsAvailable();
            database = std::make_unique<db::MemoryDatabase>(
                engine.mainThread(), s.dataDir,
                ownThread ? db::StoreThreading::OwnThread : db::StoreThreading::MainThread);
        } else {
            // A page's server is behind a WebSocket gateway; the desktop's is a redis:// address.
            db::RedisAddressResult address = db::isGatewayAddress(s.db)
                                                 ? db::parseGatewayAddress(s.db, s.dbUser, s.dbPrefix)
                                                 : db::parseRedisAddress(s.db);
            if (!address.address) {
                failInput("--db: " + address.error);
                return false;
            }
            const char* password = std::getenv("TWOTAPS_DB_PASSWORD");
            if (db::isGatewayAddress(s.db))
                database = std::make_unique<db::RedisDatabase>(engine.mainThread(), std::move(address),
                                                               password ? password : "");
            else
                database = std::make_unique<db::RedisDatabase>(engine.mainThread(), s.db, password ? password : "");
        }
        engine.services().install<db::Database>(database.get());
        remote = installRemoteServices(engine, s);
        return true;
    }
    void useAudio(std::unique_ptr<AudioDevice> device) {
        audio = std::move(device);
        engine.services().install<AudioDevice>(audio.get());
    }
    /// Uninstalls and frees the services (once the last scene has gone); again does nothing.
    void stop() {
        uninstallAdClient(engine);
        ads.reset();
        remote.reset();
        engine.services().install<db::Database>(nullptr);
        engine.services().install<AudioDevice>(nullptr);
        audio.reset();
    }
    /// A run that ends early leaves no service installed that is freed.
    ~RunServices() { stop(); }
    RunServices(const RunServices&) = delete;
    RunServices& operator=(const RunServices&) = delete;
};

/// Where frames are drawn: a window (with sound), or headless an offscreen picture when a
/// screenshot is asked for.
struct Output {
    std::unique_ptr<platform::SdlWindow> window;
    std::unique_ptr<platform::SdlRenderer> offscreen;

    /// False, with an error printed, when the window or the offscreen picture cannot be made.
    bool open(Engine& engine, const Settings& s, RunServices& services) {
        if (s.headless) {
            // No sound device: a silent one keeps the sounds' time. The picture's shape is the
            // canvas's, and its margins in pixels the safe area's.
            services.useAudio(std::make_unique<SilentAudioDevice>());
            const Vector2 canvas = canvasSizeFor(static_cast<float>(s.width), static_cast<float>(s.height));
            engine.setCanvasSize(canvas);
            const float units = canvas.x / static_cast<float>(s.width);
            engine.setSafeArea(
                {s.safeArea.left * units, s.safeArea.top * units, s.safeArea.right * units, s.safeArea.bottom * units});
            if (!s.screenshot.empty()) {
                offscreen = platform::SdlRenderer::createOffscreen(s.width, s.height);
                if (!offscreen) {
                    failInput("cannot draw offscreen for the screenshot");
                    return false;
                }
            }
            return true;
        }
        platform::SdlWindow::Options options;
        options.width = s.width, options.height = s.height;
        options.dataDirectory = s.dataDir;
        options.safeArea = s.safeArea;
        window = platform::SdlWindow::open(options);
        if (!window) {
            failInput("cannot open a window (no video device); try --headless");
            return false;
        }
        engine.setRenderer(&window->renderer());
        window->attach(engine);
        services.useAudio(openAudioDevice());
        return true;
    }
};

/// Esc (a phone's back) closes the top popup or ad (the input step does that), pauses a running
/// road game, goes home from a score panel, leaves a game for the chooser, and on the chooser asks
/// before the app quits; Space and Enter replay from the score panels. (The window's focus reaches
/// the app as an event: App::init.)
void bindAppKeys(Engine& engine, const SceneContext& context) {
    Games& games = context.games;
    engine.input().onBack = [&engine, &context] { goBack(engine, context); };
    engine.input().onShortcut = [&engine, &games](Key key) { return onShortcutKey(games, engine.scene(), key); };
}

/// Saves the screenshot asked for; the exit status (1 when it could not be saved).
int saveScreenshot(Engine& engine, const Settings& s, const Output& output) {
    if (s.screenshot.empty()) return 0;
    Renderer* renderer = output.offscreen ? static_cast<Renderer*>(output.offscreen.get()) : engine.renderer();
    // A run stopped before its last frame (a signal, a quit) draws the state it stopped in.
    if (renderer && engine.renderer() != renderer) renderer->render(engine.scene());
    const Status saved =
        renderer ? renderer->writeScreenshot(s.screenshot) : Status(twotaps::fail("nothing was drawn"));
    if (!saved) {
        log::error("The screenshot could not be saved");
        return failOutput("the screenshot could not be saved to " + s.screenshot.string() + ": " + saved.error());
    }
    log::info("Screenshot saved to " + s.screenshot.string());
    return 0;
}

}  // namespace

/// Everything a run holds, in the order it is made (and the reverse of the order it goes): the
/// trace outlives the engine, the engine outlives the services, the services the window.
struct App::Run {
    // Before any thread of the run (platform::SdlVideo says why); it goes after the window.
    std::optional<platform::SdlVideo> video;
    TraceFile traceFile;
    Engine engine;
    std::optional<Start> start;
    std::optional<RunServices> services;
    Output output;
    Games games = registeredGames();
    // After the games, whose descriptions it reads: it is waited for before they go.
    FirstFrameWork firstFrame;
    std::optional<SceneContext> context;
    bool quit = false;
};

App::App(Settings settings, std::string settingsFile, std::vector<std::string> given)
    : settings_(std::move(settings)), settingsFile_(std::move(settingsFile)), given_(std::move(given)) {}

App::~App() {
    if (run_ && !run_->quit) quit();
}

Engine& App::engine() { return run_->engine; }

std::optional<int> App::init() {
    Settings& s = settings_;
    run_ = std::make_unique<Run>();
    Run& r = *run_;
    if (!s.headless) r.video.emplace();
    // The sounds are made while the window and the services start (headless runs play none).
    // Without threads (the browser) the sounds are made when first needed, on this thread.
    if (!s.headless && platform::threadsAvailable()) startSoundSynthesis();
    const Start& start = r.start.emplace(prepare(r.engine.device(), s, settingsFile_, given_, r.traceFile));
    if (start.status) return status_ = *start.status;
    // From here on the settings are the run's, read-only, for as long as it lasts.
    const Settings& settings = s;
    startRun(r.engine, settings);

    RunServices& services = r.services.emplace(r.engine);
    if (!services.start(settings)) return status_ = 2;
    if (r.start->script) r.start->script->install(r.engine);
    if (!installAdClient(r.engine, settings, services.ads)) return status_ = 2;
    // Started once the services have started their threads: making a thread waits for a library
    // being loaded (the sound library, on this work's thread).
    const std::string firstScene = settings.game.empty() ? "chooser" : settings.game;
    if (!s.headless && platform::threadsAvailable()) r.firstFrame = FirstFrameWork::start(r.games, firstScene);
    if (!r.output.open(r.engine, settings, services)) return status_ = 2;
    const SceneContext& context = r.context.emplace(SceneContext{settings, r.games});
    bindAppKeys(r.engine, context);
    if (r.output.window)
        r.output.window->onForegroundChanged = [this](bool front) {
            event(front ? AppEvent::Foreground : AppEvent::Background);
        };
    r.engine.setPhysics(std::make_unique<BulletPhysics>(r.engine.scene(), r.firstFrame.finish(r.games)));
    r.games.open(context, firstScene);
    return std::nullopt;
}

bool App::iterate() {
    if (!run_ || run_->quit || status_) return false;
    Run& r = *run_;
    const Settings& s = settings_;
    if (stopRequested || r.engine.quitRequested() || (s.frames >= 0 && frames_ >= s.frames)) return false;
    // Headless screenshots show the last frame: it alone is drawn.
    if (r.output.offscreen && s.frames >= 0 && frames_ == s.frames - 1) r.engine.setRenderer(r.output.offscreen.get());
    r.engine.runFrame(r.output.window && !s.fixedFrameTime ? r.output.window->frameSeconds() : s.dt);
    ++frames_;
    return true;
}

void App::event(AppEvent event) {
    if (!run_ || !run_->context) return;
    Run& r = *run_;
    switch (event) {
        case AppEvent::Back:
            r.engine.input().queueKey(Key::Escape);
            break;
        case AppEvent::Quit:
            r.engine.requestQuit();
            break;
        case AppEvent::Background:
        case AppEvent::Foreground:
            onWindowForeground(r.games, r.engine.scene(), event == AppEvent::Foreground);
            break;
    }
}

int App::quit() {
    if (!run_ || run_->quit) return status_.value_or(0);
    Run& r = *run_;
    r.quit = true;
    // A run whose init failed ends the same way, with the status init gave.
    const bool started = !status_;
    int status = status_.value_or(0);
    if (started) {
        if (stopRequested) log::info("Stopped by a signal after " + std::to_string(frames_) + " frames");
        status = saveScreenshot(r.engine, settings_, r.output);
    }
    r.engine.setRenderer(nullptr);
    r.engine.loadScene([](Scene&) {});  // unload while the services still exist
    r.engine.mainThread().drain();
    if (r.services) r.services->stop();
    if (r.output.window) r.output.window->detach();
    if (Status closed = r.traceFile.close(); !closed && started) status = failOutput(closed.error());
    if (r.start) r.start->lock.reset();  // the data directory is free for the next run
    status_ = status;
    return status;
}

int run(Settings settings, const std::string& settingsFile, const std::vector<std::string>& given) {
    auto app = std::make_unique<App>(std::move(settings), settingsFile, given);
    if (std::optional<int> status = app->init()) return *status;
    return platform::runFrameLoop(std::move(app));
}

}  // namespace twotaps::app
