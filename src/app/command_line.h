#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "kit/app_settings.h"

namespace twotaps::app {

/// The result of reading the command line: settings to run with, or text to print and an exit
/// code (help: 0; a mistake: 2).
struct CommandLine {
    std::optional<Settings> settings;
    std::string message;
    int exitCode = 0;
    /// Where the settings file is (empty: DATA_DIR/settings.json when it exists).
    std::string settingsFile;
    /// Which settings were given on the command line (they win over the settings file).
    std::vector<std::string> given;
};

CommandLine parseCommandLine(const std::vector<std::string>& args);
std::string helpText();

/// Reads the settings file (JSON object) into `settings`, leaving what the command line gave.
/// Fails, saying why, when the file cannot be read or is not valid.
Status applySettingsFile(const std::string& path, Settings& settings, const std::vector<std::string>& given);
/// The same for the file's text; `path` names it in the failure.
Status applySettingsText(std::string_view text, const std::string& path, Settings& settings,
                         const std::vector<std::string>& given);

}  // namespace twotaps::app
