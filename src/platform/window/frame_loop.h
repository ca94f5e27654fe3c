#pragma once

#include <memory>

namespace twotaps::platform {

/// Whether this build can start threads of its own (the browser build cannot: a page that is not
/// cross-origin isolated has none).
bool threadsAvailable();

/// What a frame loop drives (the app): one frame a call until its run is over, then its end.
class FrameDriven {
public:
    virtual ~FrameDriven() = default;
    /// Runs one frame; false once the run is over.
    virtual bool iterate() = 0;
    /// Ends the run; its exit status.
    virtual int quit() = 0;
};

/// Drives `app` to its end. On the desktop a plain loop: iterate until it returns false, then
/// quit; returns quit's status once `app` is freed. In the browser the page's animation frame
/// calls iterate: this returns 0 at once, and the page keeps `app` until its run is over (iterate
/// returned false, or the page is going away), then quits and frees it.
int runFrameLoop(std::unique_ptr<FrameDriven> app);

}  // namespace twotaps::platform
