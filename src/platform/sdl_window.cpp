/*
 * Opens the game's SDL window together with its renderer, and turns SDL events into input for an
 * Engine. `open` builds the pair or returns null; `attach` then hooks `pumpEvents` into the
 * engine's BeforeInput phase, so polling happens inside the engine's own frame. Each pump first
 * matches SDL's text input to the focused field, then drains the event queue through
 * `handleEvent`, which queues pointer, wheel, key and text input. Pointer positions go through
 * `toCanvas` first, so the engine sees canvas coordinates at any window size or pixel density. The
 * held-button and held-finger flags carry over between events and decide which moves and releases
 * count.
 */
#include "platform/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/device.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/ui.h"

namespace twotaps::platform {

std::unique_ptr<SdlWindow> SdlWindow::open(const Options& options) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        log::error(std::string("Window: SDL video could not start (") + SDL_GetError() + ")");
        return nullptr;
    }
    int width = std::max(1, options.width), height = std::max(1, options.height);
    // A 960-point-high window does not fit every laptop screen: shrink it, keeping its shape.
    SDL_Rect usable;
    // With 1000 usable points the limit is 920, so a 540 by 960 request gives k of about 0.958:
    // the width of 517.5 is cut to 517 and the height ends up near 920. If the bounds cannot be
    // read, the requested size stands.
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && height > usable.h * 0.92) {
        const float k = static_cast<float>(usable.h) * 0.92f / static_cast<float>(height);
        width = std::max(1, static_cast<int>(static_cast<float>(width) * k));
        height = std::max(1, static_cast<int>(static_cast<float>(height) * k));
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!window) {
        log::error(std::string("Window: could not open a window (") + SDL_GetError() + ")");
        // Balances the SDL_InitSubSystem above. No SdlWindow exists yet whose destructor could do
        // it, so each failure path from here on has to undo the earlier steps itself.
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window, 180, 320);
    auto renderer = SdlRenderer::createForWindow(window);
    if (!renderer) {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    // Made only once both window and renderer exist, so the destructor never has to deal with a
    // half-opened pair.
    std::unique_ptr<SdlWindow> w(new SdlWindow());
    w->window_ = window;
    w->renderer_ = std::move(renderer);
    w->fullscreen_ = options.fullscreen;
    // Desktop SDL starts with text input on; the keyboard belongs to the game until a field has the focus.
    SDL_StopTextInput();
    return w;
}

SdlWindow::~SdlWindow() {
    // The callback captures `this`, so it has to be gone before the members it uses are.
    detach();
    if (SDL_IsTextInputActive()) SDL_StopTextInput();
    // The renderer draws into the window and must go before it. Left to ordinary member
    // destruction, it would outlive the SDL_DestroyWindow below.
    renderer_.reset();
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void SdlWindow::attach(Engine& engine) {
    // Drops an earlier registration first; otherwise attaching twice would leave two callbacks
    // pumping events.
    detach();
    engine_ = &engine;
    callback_ = engine.addPhaseCallback(Engine::Phase::BeforeInput, [this, &engine] { pumpEvents(engine); });
}

void SdlWindow::detach() {
    // The engine may already be gone at shutdown; only a live current engine has callbacks to drop.
    if (engine_ && callback_ && Engine::currentOrNull() == engine_) engine_->removePhaseCallback(callback_);
    // With both cleared, a second `detach` (from the destructor after an explicit one, say) does
    // nothing.
    engine_ = nullptr;
    callback_ = 0;
}

// Seconds since the previous call, so call it once a frame. A `lastFrame_` of 0 means there was no
// earlier call, and a nominal 1/60 is returned. The counters are subtracted as integers before the
// conversion, which keeps small differences exact: 20,000,000 ticks at 1,000,000,000 a second give
// 0.02. The result is not capped after a long pause.
float SdlWindow::frameSeconds() {
    const uint64_t now = SDL_GetPerformanceCounter();
    const uint64_t before = lastFrame_;
    lastFrame_ = now;
    if (before == 0) return 1.0f / 60.0f;
    return static_cast<float>(static_cast<double>(now - before) / static_cast<double>(SDL_GetPerformanceFrequency()));
}

// Goes from window points to output pixels, then through the fitted view to canvas units. On a
// high-density screen a window 400 points wide may have 800 pixels: the density is 2, and point
// 100 becomes pixel 200 before the fit.
Vector2 SdlWindow::toCanvas(float windowX, float windowY) const {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    // Without a usable output size, points are taken as pixels, which makes both densities 1.
    if (SDL_GetRendererOutputSize(renderer_->sdlRenderer(), &pw, &ph) != 0 || pw <= 0 || ph <= 0) pw = ww, ph = wh;
    const float density = ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f;
    const float densityY = wh > 0 ? static_cast<float>(ph) / static_cast<float>(wh) : 1.0f;
    return CanvasView::fit(pw, ph).toCanvas({windowX * density, windowY * densityY});
}

void SdlWindow::setFullscreen(bool on) {
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        log::error(std::string("Window: full screen could not be changed (") + SDL_GetError() + ")");
        return;
    }
    // Changed only after SDL agreed, so the next F11 toggles from the state the window is really
    // in.
    fullscreen_ = on;
}

std::filesystem::path SdlWindow::saveScreenshot() {
    std::error_code ec;
    std::filesystem::path folder = device::dataDirectory();
    // Falls back to the working directory when there is no data directory or it is not a folder.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) folder = std::filesystem::current_path(ec);
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::filesystem::path path = folder / (std::string("screenshot-") + stamp + ".png");
    // The stamp only resolves seconds: a second picture within the same second gets the ending
    // "-2", a third "-3". If `exists` fails with an error it returns false, which ends the loop.
    for (int n = 2; std::filesystem::exists(path, ec); ++n)
        path = folder / (std::string("screenshot-") + stamp + "-" + std::to_string(n) + ".png");
    if (!renderer_->saveScreenshot(path)) return {};
    log::info("Screenshot saved: " + path.string());
    return path;
}

void SdlWindow::pumpEvents(Engine& engine) {
    // Done before polling, so the text events handled below are judged by the focus as it is now.
    updateTextInput();
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event, engine);
}

void SdlWindow::updateTextInput() {
    UiInputField* field = UiInputField::focusedField();
    const bool wanted = field != nullptr;
    // SDL is called only when a field gains focus from none, or the last focus goes, not on every
    // pump.
    if (wanted == textInput_) return;
    textInput_ = wanted;
    if (!wanted) {
        SDL_StopTextInput();
        return;
    }
    // Tell the phone keyboard (or the input method) where the field is.
    if (RectTransform* rt = field->get<RectTransform>()) {
        const UiRect r = rt->canvasRect();
        const CanvasView view = renderer_->view();
        int ww = 0, pw = 0, dummy = 0;
        SDL_GetWindowSize(window_, &ww, &dummy);
        SDL_GetRendererOutputSize(renderer_->sdlRenderer(), &pw, &dummy);
        // The reverse of the density in `toCanvas`, because SDL wants this rectangle in window
        // points: 400 points over 800 pixels give 0.5, so a field starting at pixel 200 is
        // reported at point 100.
        const float points = pw > 0 ? static_cast<float>(ww) / static_cast<float>(pw) : 1.0f;
        const Vector2 a = view.toPixels({r.x, r.y});
        SDL_Rect rect{static_cast<int>(a.x * points), static_cast<int>(a.y * points),
                      static_cast<int>(r.width * view.scale * points),
                      static_cast<int>(r.height * view.scale * points)};
        SDL_SetTextInputRect(&rect);
    }
    SDL_StartTextInput();
}

void SdlWindow::handleEvent(const SDL_Event& event, Engine& engine) {
    Input& input = engine.input();
    switch (event.type) {
        case SDL_QUIT:
            closeRequested_ = true;
            engine.requestQuit();
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                // SDL can send both this and SDL_QUIT when its last window closes, so the two
                // cases do the same work and either is enough.
                closeRequested_ = true;
                engine.requestQuit();
            }
            // The window's picture may be gone (uncovered, shown again): draw it even if nothing moved.
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
                event.window.event == SDL_WINDOWEVENT_RESTORED)
                renderer_->redrawNextFrame();
            break;
        case SDL_MOUSEBUTTONDOWN:
            // Touches arrive as finger events; SDL's mouse copies of them would count twice.
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) break;
            mouseHeld_ = true;
            input.queuePointerDown(toCanvas(static_cast<float>(event.button.x), static_cast<float>(event.button.y)));
            break;
        case SDL_MOUSEBUTTONUP:
            // A release counts only after a press that was accepted here, so the engine gets no
            // pointer-up without its pointer-down.
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT || !mouseHeld_) break;
            mouseHeld_ = false;
            input.queuePointerUp(toCanvas(static_cast<float>(event.button.x), static_cast<float>(event.button.y)));
            break;
        case SDL_MOUSEMOTION:
            // Plain hovering is not reported; moves matter only during a drag.
            if (event.motion.which == SDL_TOUCH_MOUSEID || !mouseHeld_) break;
            input.queuePointerMove(toCanvas(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)));
            break;
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) break;
            float lines = event.wheel.preciseY;
            // A flipped wheel (natural scrolling) reports the opposite sign: -1.5 becomes 1.5, so
            // `queueWheel` gets one convention.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) lines = -lines;
            // Hover moves are dropped above, so the pointer is first brought to the cursor;
            // otherwise the wheel would act at the last pressed or dragged position.
            input.queuePointerMove(
                toCanvas(static_cast<float>(event.wheel.mouseX), static_cast<float>(event.wheel.mouseY)));
            input.queueWheel(lines);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Only the first finger is the primary pointer; others are ignored until it lifts.
            if (event.type == SDL_FINGERDOWN) {
                if (fingerHeld_) break;
                // A separate flag, so that no finger id has to be reserved to mean "none".
                fingerHeld_ = true;
                primaryFinger_ = static_cast<int64_t>(event.tfinger.fingerId);
            } else if (!fingerHeld_ || primaryFinger_ != static_cast<int64_t>(event.tfinger.fingerId)) {
                break;
            }
            // SDL gives finger positions as fractions of the window, while `toCanvas` expects
            // points: 0.5 across a window 400 points wide is point 200.
            int ww = 0, wh = 0;
            SDL_GetWindowSize(window_, &ww, &wh);
            const Vector2 p =
                toCanvas(event.tfinger.x * static_cast<float>(ww), event.tfinger.y * static_cast<float>(wh));
            if (event.type == SDL_FINGERDOWN)
                input.queuePointerDown(p);
            else if (event.type == SDL_FINGERMOTION)
                input.queuePointerMove(p);
            else {
                // From here the next finger to go down becomes the primary one. A finger already
                // resting on the screen does not take over, since its moves fail the check above.
                fingerHeld_ = false;
                input.queuePointerUp(p);
            }
            break;
        }
        // Editing and caret keys pass on the keyboard's auto-repeat, so holding Backspace keeps
        // deleting. Space, Enter, Escape, F11 and F12 act once per press; repeats would, for
        // example, flip full screen back and forth.
        case SDL_KEYDOWN: {
            const SDL_Keycode key = event.key.keysym.sym;
            const bool repeat = event.key.repeat != 0;
            switch (key) {
                case SDLK_SPACE:
                    if (!repeat) input.queueKey(Key::Space);
                    break;
                case SDLK_BACKSPACE:
                    input.queueKey(Key::Backspace);
                    break;
                case SDLK_DELETE:
                    input.queueKey(Key::Delete);
                    break;
                case SDLK_LEFT:
                    input.queueKey(Key::Left);
                    break;
                case SDLK_RIGHT:
                    input.queueKey(Key::Right);
                    break;
                case SDLK_HOME:
                    input.queueKey(Key::Home);
                    break;
                case SDLK_END:
                    input.queueKey(Key::End);
                    break;
                case SDLK_RETURN:
                case SDLK_KP_ENTER:
                    if (!repeat) input.queueKey(Key::Enter);
                    break;
                case SDLK_ESCAPE:
                // The Android back button, treated like Escape.
                case SDLK_AC_BACK:
                    if (!repeat) input.queueKey(Key::Escape);
                    break;
                case SDLK_F11:
                    if (!repeat) setFullscreen(!fullscreen_);
                    break;
                case SDLK_F12:
                    if (!repeat) saveScreenshot();
                    break;
                default:
                    break;
            }
            break;
        }
        case SDL_TEXTINPUT:
            // Text that arrives while no field has the focus is dropped.
            if (textInput_) input.queueText(event.text.text);
            break;
        default:
            break;
    }
}

}  // namespace twotaps::platform
