#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace twotaps {

/// This device as one run sees it: its data directory, its identifier and whether the network can
/// be reached. The run owns one (Engine::device()); a fresh engine starts with a temporary data
/// directory and the network reachable.
class Device {
public:
    Device();

    /// The persistent data directory (save files, preferences, the in-process database).
    const std::filesystem::path& dataDirectory() const { return directory_; }
    /// Sets (and creates) the data directory; the device identifier is read again from it.
    void setDataDirectory(const std::filesystem::path& directory);

    /// This device's identifier: created once per data directory (file "device-id") and kept.
    const std::string& identifier();
    /// Makes a new identifier repeatable (seeded headless runs); 0 draws a random one.
    void setIdentifierSeed(uint64_t seedForNew) { seed_ = seedForNew; }

    /// This device's secret (64 hex digits, random): it proves to a rules server that a write
    /// comes from this device (the server derives the device's public identifier from it).
    /// Created on first use in the data directory (file "device-secret") and kept like the
    /// identifier; never logged. Empty when it can neither be read nor made.
    const std::string& secret();

    /// The network reachability state (reachable unless the app runs offline). Safe from any thread.
    bool networkReachable() const { return reachable_.load(); }
    void setNetworkReachable(bool reachable) { reachable_ = reachable; }

private:
    std::filesystem::path directory_;
    std::string identifier_;
    std::string secret_;
    uint64_t seed_ = 0;
    std::atomic<bool> reachable_{true};
};

}  // namespace twotaps
