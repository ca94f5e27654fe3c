#include "app/page_options.h"

#include <map>
#include <optional>

#include "app/command_line.h"
#include "core/text.h"
#include "kit/ads_scene_parts.h"

namespace twotaps::app {

namespace {

/// The command-line words for one page option, or nothing for a name that is not one.
std::optional<std::vector<std::string>> commandLineWords(const std::string& name, const std::string& value) {
    if (name == "autoplay") return std::vector<std::string>{value.empty() ? "--autoplay" : "--autoplay=" + value};
    for (const char* known : {"game", "seed", "autoplay-boost", "ads", "dt"})
        if (name == known) return std::vector<std::string>{"--" + name, value};
    return std::nullopt;
}

/// The command line's message without its "twotaps: " start and its help hint.
std::string reason(const std::string& message) {
    std::string text = message;
    if (text.starts_with("twotaps: ")) text.erase(0, 9);
    if (const size_t end = text.find('\n'); end != std::string::npos) text.erase(end);
    return text;
}

}  // namespace

PageOptions parsePageOptions(const std::vector<std::pair<std::string, std::string>>& query) {
    PageOptions result;
    std::vector<std::string> args;
    std::map<std::string, std::vector<std::string>> accepted;
    auto reject = [&](const std::string& name, const std::string& why) {
        result.messages.push_back("Page option \"" + sanitizeUtf8(name) + "\": " + why + "; using the default");
    };
    for (const auto& [name, value] : query) {
        if (name == "trace") {
            if (value == "console")
                result.traceToConsole = true;
            else
                reject(name, "trace is console, not \"" + sanitizeUtf8(value) + "\"");
            continue;
        }
        const std::optional<std::vector<std::string>> words = commandLineWords(name, value);
        if (!words) {
            reject(name, "not an option of the page (game, seed, autoplay, autoplay-boost, ads, dt, trace)");
            continue;
        }
        const CommandLine alone = parseCommandLine(*words);
        if (!alone.settings) {
            reject(name, reason(alone.message));
            continue;
        }
        if (name == "ads") {
            if (const Result<AdsChoice> choice = parseAdsSetting(value); !choice) {
                reject(name, choice.error());
                continue;
            }
        }
        // A name given again replaces its earlier value (the command line takes each option once).
        accepted[name] = *words;
        if (name == "dt") result.settings.fixedFrameTime = true;
    }
    for (const auto& [name, words] : accepted) args.insert(args.end(), words.begin(), words.end());
    // Every word was accepted on its own, so together they are too.
    const CommandLine line = parseCommandLine(args);
    const bool fixed = result.settings.fixedFrameTime;
    if (line.settings) result.settings = *line.settings;
    result.settings.fixedFrameTime = fixed;
    return result;
}

}  // namespace twotaps::app
