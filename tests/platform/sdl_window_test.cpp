#include "platform/window/sdl_window.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/files.h"
#include "core/log.h"

#include "platform/window/x11_screen.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace twotaps;

namespace {

SDL_Event windowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

TEST(SdlWindow, GoingToTheBackgroundAndBackIsReportedOnce) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    log::setStderrEnabled(false);
    Engine engine;
    auto window = platform::SdlWindow::open({.title = "test", .width = 540, .height = 960});
    ASSERT_NE(window, nullptr);
    std::vector<bool> reports;
    window->onForegroundChanged = [&](bool front) { reports.push_back(front); };
    const Uint8 events[] = {SDL_WINDOWEVENT_FOCUS_LOST,   SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED,
                            SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_FOCUS_GAINED};
    for (Uint8 e : events) window->handleEvent(windowEvent(e), engine);
    EXPECT_EQ(reports, (std::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(window->foreground());
}

// An X server of its own for one test, without a window manager; stopped with the test.
// Xvfb writes its display number and then, in a second write, a newline; it dies if that second
// write finds the pipe closed. So the number is read up to its newline, and the pipe stays open
// for the server's life.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        pipe_ = fds[0];
        if (pid_ < 0) return;
        std::string number;
        char c = 0;
        while (number.size() < 16) {
            const ssize_t n = read(pipe_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        if (c == '\n' && !number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (pipe_ >= 0) close(pipe_);
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    int pipe_ = -1;
    std::string display_;
};

TEST(SdlWindow, FullScreenFillsTheScreenWithoutAWindowManager) {
#if defined(__SANITIZE_ADDRESS__)
    // Libraries SDL loads and unloads for an X display keep a few bytes that the leak checker
    // can no longer name; what this test allocates is not checked for leaks.
    __lsan::ScopedDisabler notCheckedForLeaks;
#endif
    Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    log::setStderrEnabled(false);
    Engine engine;
    // A busy server may take a moment to take connections after it named its display.
    std::unique_ptr<platform::SdlWindow> window;
    for (int attempt = 0; attempt < 50 && !window; ++attempt) {
        window = platform::SdlWindow::open({.title = "test", .width = 270, .height = 480});
        if (!window) SDL_Delay(100);
    }
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // Where X really has the window (SDL's own idea of it follows what it asked for).
    auto geometry = [&] {
        const std::optional<SDL_Rect> r = platform::x11WindowGeometry(window->sdlWindow());
        EXPECT_TRUE(r.has_value());
        return r.value_or(SDL_Rect{-1, -1, -1, -1});
    };
    // Events are pumped until X has had the window `width` wide for ten rounds (a loaded
    // machine takes its time, and SDL hears of it after X), for at most 10 s.
    auto settle = [&](int width) {
        for (int i = 0, since = 0; i < 1000 && since < 10; ++i) {
            window->pumpEvents(engine);
            const std::optional<SDL_Rect> r = platform::x11WindowGeometry(window->sdlWindow());
            since = r && r->w == width ? since + 1 : 0;
            SDL_Delay(10);
        }
    };
    settle(270);
    const SDL_Rect before = geometry();
    EXPECT_EQ(before.w, 270);

    window->setFullscreen(true);
    settle(800);
    const SDL_Rect full = geometry();
    EXPECT_EQ(full.x, 0);
    EXPECT_EQ(full.y, 0);
    EXPECT_EQ(full.w, 800);
    EXPECT_EQ(full.h, 600);
    int pw = 0, ph = 0;
    SDL_GetRendererOutputSize(window->renderer().sdlRenderer(), &pw, &ph);
    EXPECT_EQ(pw, 800);
    EXPECT_EQ(ph, 600);

    window->setFullscreen(false);
    settle(270);
    const SDL_Rect back = geometry();
    EXPECT_EQ(back.w, 270);
    EXPECT_EQ(back.h, 480);
    EXPECT_FALSE(window->fullscreen());
}
// OpenGL on llvmpipe is given up for SDL's software renderer once, and the choice remembered in
// the data directory: later windows make the software renderer at once; a damaged record is said
// and the renderer chosen again.
TEST(SdlWindow, TheSoftwareRendererChosenOverEmulatedOpenGlIsRemembered) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler notCheckedForLeaks;  // as above: the X libraries' loading
#endif
    Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    log::setStderrEnabled(false);
    const std::filesystem::path data = std::filesystem::path(::testing::TempDir()) / "twotaps-renderer-choice";
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    std::vector<std::string> lines;
    const int sink = log::addSink([&](log::Level, std::string_view line) { lines.emplace_back(line); });
    auto open = [&] {
        lines.clear();
        std::unique_ptr<platform::SdlWindow> window;
        for (int attempt = 0; attempt < 50 && !window; ++attempt) {
            window = platform::SdlWindow::open({.title = "test", .width = 270, .height = 480, .dataDirectory = data});
            if (!window) SDL_Delay(100);
        }
        EXPECT_NE(window, nullptr) << SDL_GetError();
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    };
    const std::filesystem::path file = data / "renderer.json";
    const std::string first = open();
    if (first.find("OpenGL runs on") == std::string::npos)
        GTEST_SKIP() << "OpenGL here is not a CPU rasteriser:\n" << first;
    EXPECT_NE(first.find("drawing with SDL's software renderer"), std::string::npos) << first;
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(files::readAll(file).bytes.value_or("").find("\"renderer\":\"software\""), std::string::npos);

    const std::string second = open();
    EXPECT_NE(second.find("software renderer, as chosen before"), std::string::npos) << second;
    EXPECT_EQ(second.find("OpenGL runs on"), std::string::npos) << second;

    ASSERT_FALSE(files::writeAtomic(file, "{\"renderer\": 3}"));
    const std::string third = open();
    EXPECT_NE(third.find("cannot be used"), std::string::npos) << third;
    EXPECT_NE(third.find("OpenGL runs on"), std::string::npos) << third;
    EXPECT_NE(files::readAll(file).bytes.value_or("").find("\"renderer\":\"software\""), std::string::npos);
    log::removeSink(sink);
}
}  // namespace
