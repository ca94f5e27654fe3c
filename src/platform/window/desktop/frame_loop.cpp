/*
 * Blocks in a loop calling iterate() until it returns false, then returns quit()'s result.
 */
#include "platform/window/frame_loop.h"

namespace twotaps::platform {

bool threadsAvailable() { return true; }

int runFrameLoop(std::unique_ptr<FrameDriven> app) {
    while (app->iterate()) {
    }
    return app->quit();
}

}  // namespace twotaps::platform
