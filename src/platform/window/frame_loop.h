#pragma once

#include <functional>

namespace twotaps::platform {

/// Whether this build can start threads of its own (the browser build cannot: a page that is not
/// cross-origin isolated has none).
bool threadsAvailable();

/// Calls `frame` once a frame until it returns false. On the desktop that is a plain loop, and
/// the call returns when the loop ends. In the browser the page's animation frame calls it: the
/// call never returns to its caller (the caller's locals stay alive for the page's lifetime), and
/// a false return stops the calls.
void runFrameLoop(const std::function<bool()>& frame);

}  // namespace twotaps::platform
