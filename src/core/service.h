#pragma once

#include <atomic>

namespace twotaps {

/// The service locator of one seam (`Database`, `RemoteConfig`, `PushMessaging`, `AdClient`,
/// `AudioDevice`): the seam derives from `Service<Seam>` and so gets the same two calls as every
/// other one.
///
/// Ownership: the locator owns nothing. Whoever installs an implementation (`app::run` for the
/// whole run, a test fixture for one test) keeps it in a `std::unique_ptr` (or on its stack),
/// publishes it with `setInstance(p)`, and calls `setInstance(nullptr)` before it frees it, after
/// the scenes that use it have gone.
///
/// Threads: `setInstance` is called on the main thread, before the first frame that uses the
/// service and after the last one. `instance()` may be read on any thread (the pointer is atomic);
/// the game reads it on the main thread, and a client thread never needs it (each client is
/// handed what it works on when it is made).
template <class Seam>
class Service {
public:
    /// The installed implementation; null when none is installed.
    static Seam* instance() { return instance_.load(std::memory_order_acquire); }
    /// Publishes `service` (null: none); the caller keeps owning it.
    static void setInstance(Seam* service) { instance_.store(service, std::memory_order_release); }

private:
    static inline std::atomic<Seam*> instance_{nullptr};
};

}  // namespace twotaps
