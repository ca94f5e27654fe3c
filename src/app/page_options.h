#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/app_settings.h"

namespace twotaps::app {

/// The browser page's options, from its URL's query, named like the command-line options:
/// `game=stack|road`, `seed=N`, `autoplay[=N]`, `autoplay-boost=on|off`, `ads=...`,
/// `dt=SECONDS` (a fixed frame time, also for the page's frames) and `trace=console`; and the
/// page's own `pixel-ratio=N` and `db=ws[s]://HOST:PORT[/PATH]` (a gateway on this machine, in
/// place of the deployment file's: for tests; an address only, never a user or a password).
struct PageOptions {
    Settings settings;
    /// Every trace line also goes to the browser's console (`trace=console`).
    bool traceToConsole = false;
    /// The most device pixels the canvas has for each CSS pixel (`pixel-ratio`, 1 to 4): a phone
    /// at 3× draws at 2× unless asked, since software WebGL lost a third of its frame rate at 3×.
    float maxPixelRatio = 2.0f;
    /// `db`: the gateway to use instead of the deployment file's.
    std::optional<std::string> db;
    /// One line for each option that was left at its default because its value (or its name)
    /// was not understood; shown on the page and logged.
    std::vector<std::string> messages;
};

/// A URL's query split into its (name, value) pairs, each decoded ('+' is a space, %XX a byte),
/// and one message for each pair left out: a broken %-escape, text that is not UTF-8, a control
/// character (a line break, NUL: they would split or cut a line), a name over 32 bytes or a value
/// over 256 (named by its length, never shown whole), and the pairs past the first 32.
struct PageQuery {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> messages;
};
PageQuery decodePageQuery(std::string_view search);

/// Reads the query's (name, value) pairs, already URL-decoded, in their order; a later pair of
/// the same name wins. A bad pair changes nothing but adds its message (in the player's words,
/// its quoted text bounded). Options that name files (data directory, input script, screenshot,
/// settings file) are not page options; `db` names only a gateway on this machine.
PageOptions parsePageOptions(const std::vector<std::pair<std::string, std::string>>& query);
/// The same from the URL's query text (`location.search`, with or without its "?").
PageOptions parsePageSearch(std::string_view search);

}  // namespace twotaps::app
