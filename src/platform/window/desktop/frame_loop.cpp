#include "platform/window/frame_loop.h"

namespace twotaps::platform {

bool threadsAvailable() { return true; }

void runFrameLoop(const std::function<bool()>& frame) {
    while (frame()) {
    }
}

}  // namespace twotaps::platform
