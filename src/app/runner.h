#pragma once

#include <string>
#include <vector>

#include "app/app_settings.h"

namespace twotaps::app {

/// Runs the app with `settings` (headless or in a window) until the frames are done, the app
/// quits or SIGINT / SIGTERM arrives. Returns the process exit code (2 for bad input such as an
/// unreadable input script or an unwritable trace file).
int run(Settings settings, const std::string& settingsFile, const std::vector<std::string>& given);

}  // namespace twotaps::app
