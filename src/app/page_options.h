#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kit/app_settings.h"

namespace twotaps::app {

/// The browser page's options, from its URL's query, named like the command-line options:
/// `game=stack|road`, `seed=N`, `autoplay[=N]`, `autoplay-boost=on|off`, `ads=...`,
/// `dt=SECONDS` (a fixed frame time, also for the page's frames) and `trace=console`.
struct PageOptions {
    Settings settings;
    /// Every trace line also goes to the browser's console (`trace=console`).
    bool traceToConsole = false;
    /// One line for each option that was left at its default because its value (or its name)
    /// was not understood; shown on the page and logged.
    std::vector<std::string> messages;
};

/// Reads the query's (name, value) pairs, already URL-decoded, in their order; a later pair of
/// the same name wins. A bad pair changes nothing but adds its message. Options that name files
/// or servers (data directory, database, input script, screenshot, settings file) are not page
/// options.
PageOptions parsePageOptions(const std::vector<std::pair<std::string, std::string>>& query);

}  // namespace twotaps::app
