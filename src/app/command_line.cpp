#include "app/command_line.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/text.h"

namespace twotaps::app {

std::string helpText() {
    return R"(twotaps: two one-touch games (the Stack game and the Colour road game)

usage: twotaps [options]
       twotaps push [--db URL] [--to TOKEN] [--from SENDER] [KEY=VALUE ...]

  --game stack|road         open a game directly (default: the game chooser)
  --headless                no window and no sound device; runs as fast as it can
  --frames N                stop after N frames (default: run until stopped)
  --dt SECONDS              fixed frame time of headless runs (default 1/60)
  --seed N                  seed the random generator, for repeatable runs
  --data-dir DIR            save files, preferences and the in-process database
                            (default: $XDG_DATA_HOME/twotaps or ~/.local/share/twotaps)
  --db memory|redis://[USER@]HOST:PORT[/PREFIX]
                            the database (default: memory, kept in the data directory);
                            the Redis password comes from TWOTAPS_DB_PASSWORD
  --offline                 the network reports itself unreachable
  --input FILE              play an input script: "FRAME tap", "FRAME press NAME",
                            "FRAME type TEXT", one a line
  --autoplay[=N]            a built-in bot plays (N blocks or walls a game; default forever)
  --autoplay-boost=on|off   the Colour road bot buys boosts (default on)
  --trace FILE|-            one JSON object a line for every game event and log line
  --screenshot FILE         save a PNG of the last frame drawn (headless too)
  --ads sim[:fill=F,latency=S,fail=TEXT,video=S,seed=N]|off
                            the simulated ad network (default sim) or none: fill rate 0..1,
                            load latency and video length in seconds, failure message
  --settings FILE           settings file (JSON; default DATA_DIR/settings.json if present)
  --help                    this text
  --version                 print the version

In a window: tap, click or press the space bar to play; Esc goes back to the chooser;
F11 toggles full screen; F12 saves a screenshot.
)";
}

namespace {

bool parseInt64(std::string_view text, int64_t& out) {
    const auto* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

bool parseFloat(std::string_view text, float& out) {
    const auto* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    Settings s;
    auto fail = [&](const std::string& message) {
        result.settings.reset();
        result.message = "twotaps: " + message + "\n(see twotaps --help)\n";
        result.exitCode = 2;
        return result;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        if (arg.starts_with("--")) {
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        auto value = [&](std::string& out) -> bool {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        auto noValue = [&] { return !inlineValue.has_value(); };
        std::string v;
        if (arg == "--version") {
            result.message = std::string("twotaps ") + TWOTAPS_VERSION + "\n";
            return result;
        }
        if (arg == "--help" || arg == "-h") {
            result.message = helpText();
            result.exitCode = 0;
            return result;
        } else if (arg == "--game") {
            if (!value(v)) return fail("--game needs stack or road");
            if (v != "stack" && v != "road") return fail("--game is stack or road, not \"" + sanitizeUtf8(v) + "\"");
            s.game = v;
        } else if (arg == "--headless") {
            if (!noValue()) return fail("--headless takes no value");
            s.headless = true;
        } else if (arg == "--frames") {
            int64_t n = 0;
            if (!value(v) || !parseInt64(v, n) || n < 0) return fail("--frames needs a number of frames (0 or more)");
            s.frames = n;
        } else if (arg == "--dt") {
            float dt = 0;
            if (!value(v) || !parseFloat(v, dt) || !(dt > 0.0f) || dt > 1.0f)
                return fail("--dt needs seconds between 0 and 1");
            s.dt = dt;
        } else if (arg == "--seed") {
            int64_t n = 0;
            if (!value(v) || !parseInt64(v, n) || n < 0) return fail("--seed needs a whole number (0 or more)");
            s.seed = static_cast<uint64_t>(n);
            s.seeded = true;
        } else if (arg == "--data-dir") {
            if (!value(v) || v.empty()) return fail("--data-dir needs a directory");
            s.dataDir = v;
        } else if (arg == "--db") {
            if (!value(v) || (v != "memory" && !v.starts_with("redis://")))
                return fail("--db is memory or redis://[USER@]HOST:PORT[/PREFIX]");
            s.db = v;
            result.given.push_back("db");
        } else if (arg == "--offline") {
            if (!noValue()) return fail("--offline takes no value");
            s.offline = true;
        } else if (arg == "--input") {
            if (!value(v) || v.empty()) return fail("--input needs a script file");
            s.inputScript = v;
        } else if (arg == "--autoplay") {
            if (inlineValue) {
                int64_t n = 0;
                if (!parseInt64(*inlineValue, n) || n < 0 || n > 1000000000)
                    return fail("--autoplay=N needs a number (0 or more)");
                s.autoplay = static_cast<int>(n);
            } else {
                s.autoplay = -1;
            }
        } else if (arg == "--autoplay-boost") {
            if (!value(v) || (v != "on" && v != "off")) return fail("--autoplay-boost is on or off");
            s.autoplayBoost = v == "on";
        } else if (arg == "--trace") {
            if (!value(v) || v.empty()) return fail("--trace needs a file, or - for the standard output");
            s.trace = v;
        } else if (arg == "--screenshot") {
            if (!value(v) || v.empty()) return fail("--screenshot needs a PNG file");
            s.screenshot = v;
        } else if (arg == "--ads") {
            if (!value(v) || v.empty()) return fail("--ads needs sim[:...] or off");
            s.ads = v;
            result.given.push_back("ads");
        } else if (arg == "--settings") {
            if (!value(v) || v.empty()) return fail("--settings needs a file");
            result.settingsFile = v;
        } else {
            return fail("unknown option \"" + sanitizeUtf8(args[i]) + "\"");
        }
    }
    result.settings = std::move(s);
    return result;
}

std::optional<std::string> applySettingsFile(const std::string& path, Settings& settings,
                                             const std::vector<std::string>& given) {
    const files::ReadResult read = files::readAll(path);
    if (!read) return "cannot read the settings file " + path + ": " + read.error;
    const nlohmann::json json = nlohmann::json::parse(*read.bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return "the settings file " + path + " is not a JSON object";
    auto isGiven = [&](const char* key) { return std::find(given.begin(), given.end(), key) != given.end(); };
    struct Field {
        const char* key;
        std::string* target;
    } fields[] = {{"ads", &settings.ads},
                  {"db", &settings.db},
                  {"adAppId", &settings.adAppId},
                  {"adBannerId", &settings.adBannerId},
                  {"adInterstitialId", &settings.adInterstitialId},
                  {"adRewardedId", &settings.adRewardedId}};
    for (const Field& f : fields) {
        if (!json.contains(f.key) || isGiven(f.key)) continue;
        if (!json[f.key].is_string())
            return std::string("the settings file ") + path + ": \"" + f.key + "\" must be a string";
        *f.target = json[f.key].get<std::string>();
    }
    for (const auto& item : json.items()) {
        const std::string& key = item.key();  // a named reference: clang 14 cannot capture a binding
        const bool known =
            std::any_of(std::begin(fields), std::end(fields), [&](const Field& f) { return key == f.key; });
        if (!known) return "the settings file " + path + " has an unknown setting \"" + key + "\"";
    }
    return std::nullopt;
}

}  // namespace twotaps::app
