#pragma once

#include <string>
#include <vector>

#include "kit/app_settings.h"

namespace twotaps::app {

/// Runs the app with `settings` (headless or in a window) until the frames are done, the app
/// quits or SIGINT / SIGTERM arrives. Returns the process exit code: 0, 2 for bad input such as
/// an unreadable input script or an option that cannot be used, 1 for an output that could not
/// be written (a trace cut short, a screenshot not saved) or a data directory that another
/// twotaps holds.
int run(Settings settings, const std::string& settingsFile, const std::vector<std::string>& given);

}  // namespace twotaps::app
