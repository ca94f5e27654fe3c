#include <emscripten.h>

#include "platform/window/frame_loop.h"

namespace twotaps::platform {

namespace {

const std::function<bool()>* pageFrame = nullptr;

void onAnimationFrame() {
    if (pageFrame && !(*pageFrame)()) {
        pageFrame = nullptr;
        emscripten_cancel_main_loop();
    }
}

}  // namespace

bool threadsAvailable() { return false; }

void runFrameLoop(const std::function<bool()>& frame) {
    pageFrame = &frame;
    // fps 0: the browser's requestAnimationFrame paces the calls. Simulating an infinite loop
    // leaves this call without unwinding the stack, so `frame` and the caller's state stay valid.
    emscripten_set_main_loop(onAnimationFrame, 0, 1);
}

}  // namespace twotaps::platform
