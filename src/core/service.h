#pragma once

#include <memory>
#include <tuple>
#include <type_traits>

namespace twotaps {

class AdClient;
class AudioDevice;
namespace db {
class Database;
}
namespace push {
class PushMessaging;
}
namespace remote {
class RemoteConfig;
}

/// The run's service back-ends, one per seam: the database (`db::Database`), remote
/// configuration (`remote::RemoteConfig`), push messages (`push::PushMessaging`), the ad client
/// (`AdClient`) and the sound device (`AudioDevice`). The engine holds the table
/// (`Engine::services()`); game code reads it through its engine, `engine().service<Seam>()`.
///
/// Ownership: the table owns nothing. Whoever installs an implementation (the app for the whole
/// run, a test fixture for one test) keeps it in a `std::unique_ptr` (or on its stack), installs
/// it with `install(p)`, and installs null again before it frees it, after the scenes that use it
/// have gone.
///
/// Threads: the main thread only. A client thread never needs the table (each client is handed
/// what it works on when it is made).
class Services {
public:
    Services();
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    /// The installed implementation of `Seam`; null when none is installed.
    template <class Seam>
    Seam* get() const {
        return std::get<Seam*>(seams_);
    }
    /// Installs `service` (null: none) as the `Seam` (named: `install<AdClient>(network)`); the
    /// caller keeps owning it.
    template <class Seam>
    void install(std::type_identity_t<Seam>* service) {
        std::get<Seam*>(seams_) = service;
    }
    /// The device sounds go to: the installed one, or, when none is installed, a silent one that
    /// belongs to the table (it keeps the sounds' time, so "is playing" answers as it would).
    AudioDevice& audio();

private:
    std::tuple<db::Database*, remote::RemoteConfig*, push::PushMessaging*, AdClient*, AudioDevice*> seams_{};
    std::unique_ptr<AudioDevice> silent_;
};

}  // namespace twotaps
