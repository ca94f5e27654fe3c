#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/engine.h"
#include "core/vector.h"
#include "platform/render/sdl_renderer.h"

struct SDL_Window;
union SDL_Event;

namespace twotaps {
class Engine;
class Input;
}  // namespace twotaps

namespace twotaps::platform {

/// SDL's video started ahead of a window, and stopped when this goes (the window holds its own
/// start as well). A program that opens a window starts it before it starts any thread: opening
/// X's input method reads the locale's compose table character by character, and once a process
/// has a second thread each character read takes a lock (8 ms more of a 540 × 960 window's first
/// frame under Xvfb, about a fifth of it).
class SdlVideo {
public:
    /// Starts SDL's video and events; a log line when they cannot start (the window says so again).
    SdlVideo();
    ~SdlVideo();
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;

private:
    bool started_ = false;
};

/// The app's window on SDL2: resizable, portrait, high-DPI aware. The engine's canvas takes the
/// window's shape (canvasSizeFor) and fills it, and its safe area the margins to keep clear of
/// (the screen's own, and Options::safeArea); F11 toggles full screen, F12 saves a screenshot. It turns
/// SDL's events into the engine's input: the left mouse button, the first finger of a touch and
/// the space bar press the primary pointer (mouse events that SDL makes up from touches are
/// dropped), Escape and a phone's back key are Escape, typed text goes to the focused field.
/// Phone keyboards (SDL text input) are on exactly while a text field has the focus.
///
///     auto window = platform::SdlWindow::open();
///     engine.setRenderer(&window->renderer());
///     window->attach(engine);
///     while (!engine.quitRequested()) engine.runFrame(window->frameSeconds());
class SdlWindow {
public:
    struct Options {
        std::string title = "twotaps";
        /// Size in window points; shrunk to fit the display (keeping the portrait shape).
        int width = 540;
        int height = 960;
        bool fullscreen = false;
        /// Where the renderer's choice is remembered (the data directory; empty: nowhere).
        std::filesystem::path dataDirectory = {};
        /// Margins in window points that the user interface keeps clear of, on top of what the
        /// screen itself reserves (`--safe-area`: to see a phone's notch and gesture bar).
        SafeArea safeArea{};
    };

    /// Opens the window and its renderer. Null, with a log line, when SDL has no video.
    static std::unique_ptr<SdlWindow> open(const Options& options);
    static std::unique_ptr<SdlWindow> open() { return open(Options{}); }
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    SdlRenderer& renderer() { return *renderer_; }
    SDL_Window* sdlWindow() const { return window_; }

    /// Pumps this window's events into `engine` before every input step of its frames, and keeps
    /// the engine's canvas and safe area to the window's size, until detach() or the window's end.
    /// The window closing asks the engine to quit.
    void attach(Engine& engine);
    void detach();
    /// Handles every waiting SDL event now (what the attached callback does each frame).
    void pumpEvents(Engine& engine);
    /// Handles one event (tests feed events through here or through SDL_PushEvent).
    void handleEvent(const SDL_Event& event, Engine& engine);

    /// Seconds since the previous call (the first call: 1/60): the real frame length.
    float frameSeconds();
    bool closeRequested() const { return closeRequested_; }

    /// Called when the window goes to the background (focus lost, minimised: false) and comes
    /// back (true). The window mutes the sound itself while in the background.
    std::function<void(bool foreground)> onForegroundChanged;
    bool foreground() const { return foreground_; }
    /// Mutes or unmutes every sound (the mixer's master volume).
    static void muteSound(bool muted);

    void setFullscreen(bool on);
    bool fullscreen() const { return fullscreen_; }

    /// Saves the last frame as "screenshot-YYYYMMDD-HHMMSS.png" in the data directory (or the
    /// working directory when there is none) and logs the path; empty on failure.
    std::filesystem::path saveScreenshot();

    /// A position in window points to canvas units (through the letterboxing and the display's
    /// pixel density).
    Vector2 toCanvas(float windowX, float windowY) const;

private:
    SdlWindow() = default;
    void updateTextInput();
    void handleWindowEvent(const SDL_Event& event, Engine& engine);
    void handleMouseEvent(const SDL_Event& event, Input& input);
    void handleFingerEvent(const SDL_Event& event, Input& input);
    void handleKey(const SDL_Event& event, Input& input);
    void setForeground(bool foreground);
    /// Sets the engine's canvas and safe area from the window's pixel size.
    void updateScreen(Engine& engine);

    SDL_Window* window_ = nullptr;
    std::unique_ptr<SdlRenderer> renderer_;
    Engine* engine_ = nullptr;
    int callback_ = 0;
    bool closeRequested_ = false;
    bool fullscreen_ = false;
    bool mouseHeld_ = false;
    bool fingerHeld_ = false;
    int64_t primaryFinger_ = 0;
    uint64_t lastFrame_ = 0;
    bool textInput_ = false;
    bool foreground_ = true;
    SafeArea safeArea_;
    /// The window's place before full screen, put back when it ends.
    int windowedX_ = 0;
    int windowedY_ = 0;
    int windowedWidth_ = 0;
    int windowedHeight_ = 0;
};

}  // namespace twotaps::platform
