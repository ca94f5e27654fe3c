#include <emscripten.h>

#include "platform/window/frame_loop.h"

#include <string>

#include "core/log.h"

namespace twotaps::platform {

namespace {

/// The app the page drives (one run a page); null once its run is over.
FrameDriven* pageApp = nullptr;

void endPageRun() {
    if (!pageApp) return;
    emscripten_cancel_main_loop();
    FrameDriven* app = pageApp;
    pageApp = nullptr;
    const int status = app->quit();
    delete app;
    log::info("The page's run has ended (status " + std::to_string(status) + ")");
}

void onAnimationFrame() {
    if (pageApp && !pageApp->iterate()) endPageRun();
}

}  // namespace

bool threadsAvailable() { return false; }

/// The page is going away for good (not into the back-forward cache): the run ends here, as a
/// desktop run ends when its window closes.
extern "C" EMSCRIPTEN_KEEPALIVE void twotaps_page_leaving() { endPageRun(); }

int runFrameLoop(std::unique_ptr<FrameDriven> app) {
    pageApp = app.release();
    // clang-format off
    EM_ASM({
        addEventListener('pagehide', function (event) { if (!event.persisted) Module._twotaps_page_leaving(); });
    });
    // clang-format on
    // fps 0: the browser's requestAnimationFrame paces the calls. No simulated infinite loop: this
    // returns, and so does main; the page keeps the app.
    emscripten_set_main_loop(onAnimationFrame, 0, 0);
    return 0;
}

}  // namespace twotaps::platform
