#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/app_settings.h"
#include "platform/window/frame_loop.h"

namespace twotaps {
class Engine;
}

namespace twotaps::app {

/// What reaches the app from outside its window's own events.
enum class AppEvent {
    /// The platform's back (a phone's back button, the browser's back gesture): as Escape.
    Back,
    /// The platform asks the app to end (its window closed, the page going away): the next
    /// iterate ends the run.
    Quit,
    /// The app went to the background or came back (the window's focus, the page's visibility).
    Background,
    Foreground,
};

/// One run of the app, as an object driven from outside: made once, `init` once, `iterate` once a
/// frame until it returns false, `event` whenever something comes from outside, `quit` once. The
/// desktop loop, the browser's animation frame, headless runs and tests all drive the same
/// iterate step:
///
///     App app(settings, settingsFile, given);
///     if (std::optional<int> status = app.init()) return *status;
///     while (app.iterate()) {}
///     return app.quit();
///
/// The App owns everything of the run: the engine and its scenes, the services, the window, the
/// trace, the data directory's lock. The run's settings are read-only once init has begun.
class App final : public platform::FrameDriven {
public:
    App(Settings settings, std::string settingsFile, std::vector<std::string> given);
    /// Quits first when the run was started and not quit.
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// Starts the run: the data directory (locked), the settings file, the input script, the
    /// trace, the engine's services, the window (or headless output) and the first scene. Nothing
    /// when the run can go on; otherwise its exit status (2 for bad input such as an unreadable
    /// input script or an option that cannot be used, 1 for a data directory another twotaps
    /// holds or an output that cannot be opened), with the reason printed.
    std::optional<int> init();
    /// Runs one frame. False, without running one, once the run is over: its frames are done, the
    /// app asked to quit, or SIGINT / SIGTERM arrived.
    bool iterate() override;
    void event(AppEvent event);
    /// Ends the run: the screenshot asked for is saved, the last scene unloaded, the services
    /// stopped, the trace closed. Returns the exit status: 0, or 1 for an output that could not be
    /// written (a trace cut short, a screenshot not saved). A second call returns the same.
    int quit() override;

    /// The run's engine (after init).
    Engine& engine();
    /// Frames run so far.
    int64_t frames() const { return frames_; }

private:
    struct Run;
    Settings settings_;
    std::string settingsFile_;
    std::vector<std::string> given_;
    std::unique_ptr<Run> run_;
    int64_t frames_ = 0;
    std::optional<int> status_;
};

/// Runs the app with `settings` (headless or in a window) until the frames are done, the app
/// quits or SIGINT / SIGTERM arrives, through platform::runFrameLoop. Returns the process exit
/// code (see App::init and App::quit). In the browser it returns once the run has started, and
/// the page drives the rest.
int run(Settings settings, const std::string& settingsFile, const std::vector<std::string>& given);

}  // namespace twotaps::app
