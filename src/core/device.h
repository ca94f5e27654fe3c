#pragma once

#include <filesystem>
#include <string>

namespace twotaps::device {

/// The persistent data directory (save files, preferences, the in-process database).
const std::filesystem::path& dataDirectory();
/// Sets (and creates) the data directory; the device identifier is read again from it.
void setDataDirectory(const std::filesystem::path& directory);

/// This device's identifier: created once per data directory (file "device-id") and kept.
/// `seedForNew` makes a new identifier repeatable (seeded headless runs); 0 draws a random one.
const std::string& identifier();
void setIdentifierSeed(uint64_t seedForNew);

/// The network reachability state (reachable unless the app runs offline). Safe from any thread.
bool networkReachable();
void setNetworkReachable(bool reachable);

/// Asks the app to end at the end of this frame.
void quit();

}  // namespace twotaps::device
