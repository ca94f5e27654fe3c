/*
 * Opens an SDL window with its renderer and carries events from SDL to the engine. Once attached,
 * a callback before the engine's input step drains SDL's event queue, turns window positions into
 * canvas units and queues pointer, wheel, key and text input, then refits the canvas and safe area
 * to the window. A few flags carry state between events: whether the mouse button or a finger is
 * held, whether a text field has the focus, whether the window is in front. open() takes its own
 * start of SDL's video, which the destructor gives back after the renderer and the window are
 * gone.
 */
#include "platform/window/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/engine.h"
#include "core/log.h"
#include "core/ui.h"
#include "platform/audio/sdl_audio.h"
#include "platform/window/page_text_input.h"
#include "platform/window/safe_area.h"
#include "platform/window/x11_screen.h"

namespace twotaps::platform {

// SDL counts the starts of a subsystem, so this one and the window's own nest: video stops when
// the last of them is given back.
SdlVideo::SdlVideo() : started_(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
    if (!started_) log::error(std::string("Window: SDL video could not start (") + SDL_GetError() + ")");
}

SdlVideo::~SdlVideo() {
    // Only a start that succeeded is given back; otherwise the count would drop below what other
    // holders took.
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

std::unique_ptr<SdlWindow> SdlWindow::open(const Options& options) {
    // From here on this function owns one start of SDL's video, so each failing return below has
    // to give it back.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        log::error(std::string("Window: SDL video could not start (") + SDL_GetError() + ")");
        return nullptr;
    }
    // At least 1 each, because both are divisors in the shrink factor below.
    int width = std::max(1, options.width), height = std::max(1, options.height);
    // A window larger than the screen (a 960-point-high one on a small laptop, a phone's size
    // asked with --size) is shrunk to fit, keeping its shape, and the log says so.
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // The smallest of three factors, so the window only ever shrinks and both sides fit. For
        // 540x960 on a usable 1366x728: height allows 728 * 0.92 / 960 = 0.698, width 1366 * 0.96
        // / 540 = 2.43, so k is 0.698 and the window opens at 376x669.
        const float k = std::min({1.0f, static_cast<float>(usable.h) * 0.92f / static_cast<float>(height),
                                  static_cast<float>(usable.w) * 0.96f / static_cast<float>(width)});
        if (k < 1.0f) {
            const int asked = width, askedHeight = height;
            width = std::max(1, static_cast<int>(static_cast<float>(width) * k));
            height = std::max(1, static_cast<int>(static_cast<float>(height) * k));
            log::info("Window: " + std::to_string(asked) + "x" + std::to_string(askedHeight) +
                      " points do not fit the screen (" + std::to_string(usable.w) + "x" + std::to_string(usable.h) +
                      " usable): the window opens at " + std::to_string(width) + "x" + std::to_string(height) +
                      ", the same shape");
        }
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!window) {
        log::error(std::string("Window: could not open a window (") + SDL_GetError() + ")");
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window, 180, 320);
    auto renderer = SdlRenderer::createForWindow(window, options.dataDirectory);
    // Undone in reverse order of creation: the window first, then the video start it depends on.
    if (!renderer) {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique. From here the destructor
    // releases the window, the renderer and the video start.
    std::unique_ptr<SdlWindow> w(new SdlWindow());
    w->window_ = window;
    w->renderer_ = std::move(renderer);
    w->fullscreen_ = options.fullscreen;
    w->safeArea_ = options.safeArea;
    // Desktop SDL starts with text input on; the keyboard belongs to the game until a field has the focus.
    SDL_StopTextInput();
    return w;
}

// The order matters: the engine's callback holds this object, so it goes first, and the renderer
// draws into the window, so it goes before the window does.
SdlWindow::~SdlWindow() {
    detach();
    if (SDL_IsTextInputActive()) SDL_StopTextInput();
    renderer_.reset();
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// Detaching first keeps it to one callback at a time, even when called twice. The screen is set at
// once, so the engine has a canvas of the right shape before its first frame. The callback keeps a
// reference to the engine and a pointer to this window, so the window must not move or die while
// it is registered.
void SdlWindow::attach(Engine& engine) {
    detach();
    engine_ = &engine;
    updateScreen(engine);
    callback_ = engine.addPhaseCallback(Engine::Phase::BeforeInput, [this, &engine] { pumpEvents(engine); });
}

void SdlWindow::updateScreen(Engine& engine) {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    // Without a usable size from the renderer the window's size in points stands in, as if the
    // density were 1.
    if (SDL_GetRendererOutputSize(renderer_->sdlRenderer(), &pw, &ph) != 0 || pw <= 0 || ph <= 0) pw = ww, ph = wh;
    // A window without an area keeps the last canvas and safe area; the division by pw below needs
    // it above 0 too.
    if (pw <= 0 || ph <= 0) return;
    const Vector2 canvas = canvasSizeFor(static_cast<float>(pw), static_cast<float>(ph));
    engine.setCanvasSize(canvas);
    // Points to canvas units: points to pixels (the display's density), pixels to canvas units.
    const float density = ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f;
    // One factor serves all four margins. With 540 points shown as 1080 pixels the density is 2;
    // if the canvas were 720 units wide, a point would be 2 * 720 / 1080 = 1.33 units, and a
    // 30-point margin 40 units.
    const float units = density * canvas.x / static_cast<float>(pw);
    const SafeArea screen = screenSafeArea();
    // On each side the larger margin wins and the two are not added: 20 points from the screen and
    // 30 from the options give 30.
    engine.setSafeArea({std::max(screen.left, safeArea_.left) * units, std::max(screen.top, safeArea_.top) * units,
                        std::max(screen.right, safeArea_.right) * units,
                        std::max(screen.bottom, safeArea_.bottom) * units});
}

void SdlWindow::detach() {
    // The engine may already be gone at shutdown; only a live current engine has callbacks to drop.
    if (engine_ && callback_ && Engine::currentOrNull() == engine_) engine_->removePhaseCallback(callback_);
    // Forgotten even when the engine is already gone, so that a second detach() does nothing.
    engine_ = nullptr;
    callback_ = 0;
}

// Each call moves the stored counter on, so a second caller within a frame would shorten the time
// the first one sees next. A long stall is returned in full, without a cap.
float SdlWindow::frameSeconds() {
    const uint64_t now = SDL_GetPerformanceCounter();
    const uint64_t before = lastFrame_;
    lastFrame_ = now;
    if (before == 0) return 1.0f / 60.0f;
    // The ticks are subtracted as integers and divided as doubles, since a large counter value
    // would lose its low digits in a float.
    return static_cast<float>(static_cast<double>(now - before) / static_cast<double>(SDL_GetPerformanceFrequency()));
}

// Goes from points to pixels by the density of each axis, then from pixels to canvas units through
// the fitted view. While attached it uses the engine's current canvas, otherwise the one this
// window size would give.
Vector2 SdlWindow::toCanvas(float windowX, float windowY) const {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (SDL_GetRendererOutputSize(renderer_->sdlRenderer(), &pw, &ph) != 0 || pw <= 0 || ph <= 0) pw = ww, ph = wh;
    const float density = ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f;
    const float densityY = wh > 0 ? static_cast<float>(ph) / static_cast<float>(wh) : 1.0f;
    const Vector2 canvas =
        engine_ ? engine_->canvasSize() : canvasSizeFor(static_cast<float>(pw), static_cast<float>(ph));
    return CanvasView::fit(pw, ph, canvas).toCanvas({windowX * density, windowY * densityY});
}

void SdlWindow::setFullscreen(bool on) {
    // Besides saving work, this keeps a repeated "on" from overwriting the remembered windowed
    // place with the full-screen one.
    if (on == fullscreen_) return;
    // An X server without a window manager ignores full-screen requests (SDL then draws a
    // screen-sized picture into the unchanged window): cover the display with a borderless window.
    if (!windowManagerRunning(window_)) {
        if (on) {
            // Read before the border and size change below, as these values are what leaving full
            // screen puts back.
            SDL_GetWindowPosition(window_, &windowedX_, &windowedY_);
            SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
            SDL_Rect display{0, 0, 0, 0};
            // SDL returns a negative index when it cannot tell the display; the first display is
            // used then.
            SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display);
            SDL_SetWindowBordered(window_, SDL_FALSE);
            SDL_SetWindowPosition(window_, display.x, display.y);
            SDL_SetWindowSize(window_, display.w, display.h);
        } else {
            SDL_SetWindowBordered(window_, SDL_TRUE);
            SDL_SetWindowSize(window_, windowedWidth_, windowedHeight_);
            SDL_SetWindowPosition(window_, windowedX_, windowedY_);
        }
        fullscreen_ = on;
        return;
    }
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        log::error(std::string("Window: full screen could not be changed (") + SDL_GetError() + ")");
        // The flag keeps its old value on failure, so the next F11 asks for the same change again.
        return;
    }
    fullscreen_ = on;
}

// Picks a folder, finds a file name not yet taken and lets the renderer write the picture. An
// empty path tells the caller that the write failed.
std::filesystem::path SdlWindow::saveScreenshot() {
    std::error_code ec;
    std::filesystem::path folder = engine_ ? engine_->device().dataDirectory() : std::filesystem::temp_directory_path();
    // A data directory that is unset or does not exist must not lose the picture, so the working
    // directory takes over.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) folder = std::filesystem::current_path(ec);
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::filesystem::path path = folder / (std::string("screenshot-") + stamp + ".png");
    // The stamp counts whole seconds, so a second picture within the same second gets "-2" and a
    // third "-3" instead of replacing the first.
    for (int n = 2; std::filesystem::exists(path, ec); ++n)
        path = folder / (std::string("screenshot-") + stamp + "-" + std::to_string(n) + ".png");
    if (const Status saved = renderer_->writeScreenshot(path); !saved) {
        log::error("Screenshot: could not save " + path.string() + ": " + saved.error());
        return {};
    }
    log::info("Screenshot saved: " + path.string());
    return path;
}

void SdlWindow::pumpEvents(Engine& engine) {
    // Comes before the events, because typed text is accepted only while textInput_ is set: a
    // field focused during the last frame gets the text waiting now.
    updateTextInput();
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event, engine);
    // After the events: a resize has its new canvas before this frame's input is laid out.
    updateScreen(engine);
}

// Compares whether some field has the focus with what was last told to SDL and acts only on a
// change, so calling it every frame does not restart the keyboard.
void SdlWindow::updateTextInput() {
    UiInputField* field = engine_ ? engine_->input().focusedField() : nullptr;
    const bool wanted = field != nullptr;
    if (wanted == textInput_) return;
    textInput_ = wanted;
    if (!wanted) {
        SDL_StopTextInput();
        hidePageTextInput();
        return;
    }
    // Tell the phone keyboard (or the input method) where the field is.
    SDL_Rect rect{0, 0, 0, 0};
    if (RectTransform* rt = field->get<RectTransform>()) {
        const UiRect r = rt->canvasRect();
        const CanvasView view = renderer_->view();
        int ww = 0, pw = 0, dummy = 0;
        SDL_GetWindowSize(window_, &ww, &dummy);
        SDL_GetRendererOutputSize(renderer_->sdlRenderer(), &pw, &dummy);
        // Pixels back to points, the inverse of the density: 540 points over 1080 pixels give 0.5,
        // so a field starting at pixel 200 is reported at point 100.
        const float points = pw > 0 ? static_cast<float>(ww) / static_cast<float>(pw) : 1.0f;
        const Vector2 a = view.toPixels({r.x, r.y});
        rect = {static_cast<int>(a.x * points), static_cast<int>(a.y * points),
                static_cast<int>(r.width * view.scale * points), static_cast<int>(r.height * view.scale * points)};
        SDL_SetTextInputRect(&rect);
    }
    SDL_StartTextInput();
    // A field without a RectTransform still opens the box, with an empty rectangle at the window's
    // corner.
    showPageTextInput({rect.x, rect.y, rect.w, rect.h}, field->text(), field->characterLimit);
}

// Sorts events by kind. Quitting is only requested here; the frame loop decides when to stop, so
// events behind a quit in the queue are still handled.
void SdlWindow::handleEvent(const SDL_Event& event, Engine& engine) {
    switch (event.type) {
        case SDL_QUIT:
            closeRequested_ = true;
            engine.requestQuit();
            break;
        case SDL_WINDOWEVENT:
            handleWindowEvent(event, engine);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEWHEEL:
            handleMouseEvent(event, engine.input());
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            handleFingerEvent(event, engine.input());
            break;
        case SDL_KEYDOWN:
            handleKey(event, engine.input());
            break;
        case SDL_TEXTINPUT:
            // Text that arrives while no field has the focus is dropped.
            if (textInput_) engine.input().queueText(event.text.text);
            break;
        default:
            break;
    }
}

void SdlWindow::handleWindowEvent(const SDL_Event& event, Engine& engine) {
    // The window's picture may be gone (uncovered, shown again): draw it even if nothing moved.
    if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
        event.window.event == SDL_WINDOWEVENT_RESTORED)
        renderer_->redrawNextFrame();
    switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            closeRequested_ = true;
            engine.requestQuit();
            break;
        // In the background: the focus went elsewhere or the window was minimised.
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            setForeground(false);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            // A window can be shown without getting the focus, so being shown counts as in front
            // only if it has the input focus; the other two events count by themselves.
            if (event.window.event != SDL_WINDOWEVENT_SHOWN || (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS))
                setForeground(true);
            break;
        default:
            break;
    }
}

void SdlWindow::setForeground(bool foreground) {
    // One user action can send several events, such as focus lost and then minimised. Only the
    // first gets past this line, so the sound and the listener change once.
    if (foreground == foreground_) return;
    foreground_ = foreground;
    log::info(foreground ? "Window: back in front; sound on" : "Window: in the background; sound muted");
    muteSound(!foreground);
    // The listener is optional, and calling an empty std::function would throw.
    if (onForegroundChanged) onForegroundChanged(foreground);
}

void SdlWindow::muteSound(bool muted) { setSdlAudioMuted(muted); }

// Turns the left button into the primary pointer. mouseHeld_ pairs each release with a press seen
// here and lets moves through only during a drag.
void SdlWindow::handleMouseEvent(const SDL_Event& event, Input& input) {
    // Touches arrive as finger events; SDL's mouse copies of them would count twice.
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) break;
            mouseHeld_ = true;
            input.queuePointerDown(toCanvas(static_cast<float>(event.button.x), static_cast<float>(event.button.y)));
            break;
        case SDL_MOUSEBUTTONUP:
            // A release whose press never came through here is dropped, so the engine gets no
            // pointer up without a pointer down.
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT || !mouseHeld_) break;
            mouseHeld_ = false;
            input.queuePointerUp(toCanvas(static_cast<float>(event.button.x), static_cast<float>(event.button.y)));
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which == SDL_TOUCH_MOUSEID || !mouseHeld_) break;
            input.queuePointerMove(toCanvas(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)));
            break;
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) break;
            float lines = event.wheel.preciseY;
            // SDL marks the values as flipped under "natural" scrolling; negating them gives both
            // settings the same sign.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) lines = -lines;
            // The position is queued before the wheel step, since plain hovering is not reported
            // and the engine may hold an old position.
            input.queuePointerMove(
                toCanvas(static_cast<float>(event.wheel.mouseX), static_cast<float>(event.wheel.mouseY)));
            input.queueWheel(lines);
            break;
        }
        default:
            break;
    }
}

void SdlWindow::handleFingerEvent(const SDL_Event& event, Input& input) {
    // Only the first finger is the primary pointer; others are ignored until it lifts.
    if (event.type == SDL_FINGERDOWN) {
        if (fingerHeld_) return;
        fingerHeld_ = true;
        // The id is kept because moves and lifts of other fingers arrive in the same stream and
        // are told apart only by it.
        primaryFinger_ = static_cast<int64_t>(event.tfinger.fingerId);
    } else if (!fingerHeld_ || primaryFinger_ != static_cast<int64_t>(event.tfinger.fingerId)) {
        return;
    }
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    // SDL gives touches as fractions of the window, while toCanvas() expects points: 0.5 across a
    // 540-point window is point 270.
    const Vector2 p = toCanvas(event.tfinger.x * static_cast<float>(ww), event.tfinger.y * static_cast<float>(wh));
    if (event.type == SDL_FINGERDOWN) {
        input.queuePointerDown(p);
    } else if (event.type == SDL_FINGERMOTION) {
        input.queuePointerMove(p);
    } else {
        // Only the primary finger gets this far. A finger still resting on the screen does not
        // take over; the next one put down does.
        fingerHeld_ = false;
        input.queuePointerUp(p);
    }
}

// Runs in two passes: editing keys are queued on every event, repeats included, and the rest only
// after repeats are filtered out. Otherwise holding F11 would keep toggling full screen and
// holding F12 would write one picture after another.
void SdlWindow::handleKey(const SDL_Event& event, Input& input) {
    const bool repeat = event.key.repeat != 0;
    // Keys that edit text repeat while held; the others act once per press.
    switch (event.key.keysym.sym) {
        case SDLK_BACKSPACE:
            return input.queueKey(Key::Backspace);
        case SDLK_DELETE:
            return input.queueKey(Key::Delete);
        case SDLK_LEFT:
            return input.queueKey(Key::Left);
        case SDLK_RIGHT:
            return input.queueKey(Key::Right);
        case SDLK_HOME:
            return input.queueKey(Key::Home);
        case SDLK_END:
            return input.queueKey(Key::End);
        default:
            break;
    }
    if (repeat) return;
    switch (event.key.keysym.sym) {
        case SDLK_SPACE:
            return input.queueKey(Key::Space);
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return input.queueKey(Key::Enter);
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return input.queueKey(Key::Escape);
        case SDLK_F11:
            return setFullscreen(!fullscreen_);
        case SDLK_F12:
            saveScreenshot();
            return;
        default:
            return;
    }
}

}  // namespace twotaps::platform
