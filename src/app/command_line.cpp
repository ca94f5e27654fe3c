/*
 * Turns the program's arguments into a CommandLine, and fills remaining settings from a JSON file.
 * parseCommandLine walks the arguments once, looks each name up in kOptions and runs its handler,
 * which reads its value through the shared Parser and stores it in the pending settings. The first
 * mistake ends the pass with a message and exit code 2, while help and version end it with code 0.
 * The settings file is meant to be applied after that pass, with the list of given keys, so that
 * the command line wins over the file.
 */
#include "app/command_line.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <set>
#include <type_traits>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "kit/ads_scene_parts.h"
#include "kit/games.h"

namespace twotaps::app {

namespace {

// The registered games' ids as a choice: "stack or road", "a, b or c".
std::string gameChoice() {
    const Games games = registeredGames();
    std::string text;
    const std::vector<GameModule>& all = games.all();
    for (size_t i = 0; i < all.size(); ++i) {
        // The last separator is " or " and the earlier ones are commas: two ids give "a or b",
        // three give "a, b or c".
        if (i > 0) text += i + 1 == all.size() ? " or " : ", ";
        text += all[i].id;
    }
    return text;
}

}  // namespace

std::string helpText() {
    std::string game = "  --game " + registeredGames().ids("|");
    // Pads the line to column 28, where the descriptions of the other options start. Ids "a|b"
    // make 12 characters and get 16 spaces; a list that already reaches the column gets a single
    // space, so the text never runs together.
    game += std::string(game.size() < 28 ? 28 - game.size() : 1, ' ');
    return R"(twotaps: two one-touch games (the Stack game and the Colour road game)

usage: twotaps [options]
       twotaps push [--db URL] [--to TOKEN] [--from SENDER] [KEY=VALUE ...]
       twotaps server setup|check --db redis://ADMIN@HOST:PORT/PREFIX [--aclfile FILE]

)" + game + R"(open a game directly (default: the game chooser)
  --headless                no window and no sound device; runs as fast as it can
  --frames N                stop after N frames (default: run until stopped)
  --dt SECONDS              fixed frame time of headless runs (default 1/60)
  --seed N                  seed the random generator, for repeatable runs
  --data-dir DIR            save files, preferences and the in-process database
                            (default: $XDG_DATA_HOME/twotaps or ~/.local/share/twotaps)
  --db memory|redis://[USER@]HOST:PORT[/PREFIX]
     |redis+sentinel://[USER@]HOST[:PORT],HOST[:PORT],.../SERVICE[/PREFIX]
                            the database (default: memory, kept in the data directory);
                            the Redis password comes from TWOTAPS_DB_PASSWORD
  --offline                 the network reports itself unreachable
  --input FILE              play an input script: "FRAME tap", "FRAME press NAME",
                            "FRAME key space|enter|escape|...", "FRAME type TEXT", one a line
  --autoplay[=N]            a built-in bot plays (N blocks or walls a game; default forever)
  --autoplay-boost=on|off   the Colour road bot buys boosts (default on)
  --trace FILE|-            one JSON object a line for every game event and log line
  --screenshot FILE         save a PNG of the last frame drawn (headless too)
  --size WIDTHxHEIGHT       window size in points, or headless picture size in pixels
                            (default 540x960; e.g. 1080x2340 for a portrait phone); the
                            picture fills any shape, from 4:3 tablets to 21:9 phones
  --safe-area TOP,RIGHT,BOTTOM,LEFT
                            margins the buttons and labels keep clear of (a notch, the
                            gesture bar), in the units of --size (default 0,0,0,0)
  --ads sim[:fill=F,latency=S,fail=TEXT,video=S,seed=N]|off
                            the simulated ad network (default sim) or none: fill rate 0..1,
                            load latency and video length in seconds, failure message
  --settings FILE           settings file (JSON; default DATA_DIR/settings.json if present)
  --developer               show the developer controls (the about panel's remote configuration)
  --help                    this text
  --version                 print the version

In a window: tap, click or press the space bar to play; Esc closes a popup or an ad, pauses
a running Colour road game, goes back to the chooser, and asks there before quitting;
F11 toggles full screen; F12 saves a screenshot.
)";
}

namespace {

// The whole text has to be the number: empty text, "12x", a leading space, a leading plus sign and
// values beyond 64 bits all fail. A failed call may still have changed `out`, as "12x" does, so
// callers use it only after success.
bool parseInt64(std::string_view text, int64_t& out) {
    const auto* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

// "WIDTHxHEIGHT", each a whole number from kLeastSide to kMostSide.
constexpr int64_t kLeastSide = 16;
constexpr int64_t kMostSide = 8192;
bool parseSize(std::string_view text, int& width, int& height) {
    // Splits at the first x, so "1080x2340" gives 1080 and 2340, while a second x ends up in the
    // height and makes parseInt64 fail.
    const size_t x = text.find('x');
    int64_t w = 0, h = 0;
    if (x == std::string_view::npos || !parseInt64(text.substr(0, x), w) || !parseInt64(text.substr(x + 1), h))
        return false;
    // The range is checked on the 64-bit values, before the casts to int could cut them down. The
    // outputs are written only once both sides have passed.
    if (w < kLeastSide || h < kLeastSide || w > kMostSide || h > kMostSide) return false;
    width = static_cast<int>(w), height = static_cast<int>(h);
    return true;
}

// Same whole-text rule as parseInt64, so "1/60" is refused. The words "inf" and "nan" do parse as
// numbers, which leaves it to the caller to check the range.
bool parseFloat(std::string_view text, float& out) {
    const auto* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

/// The longest database address and host name accepted (a DNS name has at most 253 characters).
constexpr size_t kLongestDbAddress = 1024;
constexpr size_t kLongestHostName = 253;
constexpr const char* kDbForms =
    "--db is memory, redis://[USER@]HOST:PORT[/PREFIX] or redis+sentinel://[USER@]HOST:PORT,.../SERVICE[/PREFIX]";

/// Why a database address cannot be used, or nothing. The address itself is never repeated: it
/// may be huge, or hold what should not be in a log.
std::optional<std::string> dbAddressError(std::string_view address) {
    // Only the scheme and the lengths are judged here. The address is first cut down to its host
    // part: the scheme goes, then everything from the first slash, then the user up to the last @.
    constexpr std::string_view kScheme = "redis://";
    constexpr std::string_view kSentinelScheme = "redis+sentinel://";
    if (address == "memory") return std::nullopt;
    // Decides how the host part is read: commas separate hosts only in the sentinel form.
    const bool sentinel = address.starts_with(kSentinelScheme);
    if (!sentinel && !address.starts_with(kScheme)) return std::string(kDbForms);
    if (address.size() > kLongestDbAddress)
        return "--db: the address is longer than " + std::to_string(kLongestDbAddress) + " characters";
    std::string_view authority = address.substr(sentinel ? kSentinelScheme.size() : kScheme.size());
    authority = authority.substr(0, authority.find('/'));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // Each host of a sentinel list on its own.
    while (true) {
        const size_t comma = sentinel ? authority.find(',') : std::string_view::npos;
        const std::string_view one = authority.substr(0, comma);
        // A bracketed IPv6 host contains colons, so it ends at the closing bracket instead:
        // "[::1]:6379" is measured as "[::1". With no end mark found, the whole piece counts as
        // the host.
        const size_t hostEnd = one.starts_with("[") ? one.find(']') : one.find(':');
        if (one.substr(0, hostEnd).size() > kLongestHostName)
            return "--db: the host name is longer than " + std::to_string(kLongestHostName) + " characters";
        // Has to leave before the prefix is removed: npos + 1 wraps to 0, so nothing would be
        // removed and the loop would never end.
        if (comma == std::string_view::npos) break;
        authority.remove_prefix(comma + 1);
    }
    return std::nullopt;
}

/// The state of one pass over the arguments; options read their values through it.
struct Parser {
    // Keeps a reference to the arguments, which must outlive the parser.
    explicit Parser(const std::vector<std::string>& arguments) : args(arguments) {}
    const std::vector<std::string>& args;
    size_t index = 0;
    std::string name;                        // the option being read, as given ("--frames")
    std::optional<std::string> inlineValue;  // the VALUE of "--name=VALUE"
    CommandLine result;
    Settings settings;
    bool finished = false;  // the option printed its text (help): the run ends with it

    /// The option's value: inline, or the next argument. False when there is none.
    bool value(std::string& out) {
        // An inline value counts even when it is empty, as in "--ads=", so handlers that need text
        // test for that themselves.
        if (inlineValue) {
            out = *inlineValue;
            return true;
        }
        if (index + 1 >= args.size()) return false;
        // Steps onto the value, so that the loop in parseCommandLine goes on after it. The next
        // argument is taken whatever it looks like: in "--trace --headless" the second word
        // becomes the trace file's name.
        out = args[++index];
        return true;
    }
    bool noValue() const { return !inlineValue.has_value(); }
};

/// An option's handler: reads what it needs through the parser; the mistake, or nothing.
using Mistake = std::optional<std::string>;
using Handler = Mistake (*)(Parser&);
// Handlers are plain function pointers, so a lambda in the table must capture nothing; all state
// goes through the Parser.
struct Option {
    std::string_view name;
    Handler handle;
};

Mistake help(Parser& p) {
    p.result.message = helpText();
    p.result.exitCode = 0;
    // Makes parseCommandLine return right after this handler, so later arguments are not looked at
    // and the settings gathered so far are not handed over.
    p.finished = true;
    return std::nullopt;
}

Mistake version(Parser& p) {
    p.result.message = std::string("twotaps ") + TWOTAPS_VERSION + "\n";
    p.result.exitCode = 0;
    p.finished = true;
    return std::nullopt;
}

Mistake game(Parser& p) {
    std::string v;
    if (!p.value(v)) return "--game needs " + gameChoice();
    if (!registeredGames().find(v)) return "--game is " + gameChoice() + ", not \"" + log::excerpt(v) + "\"";
    p.settings.game = v;
    return std::nullopt;
}

/// A switch: no value, sets `Settings::*field`.
template <bool Settings::*field>
Mistake flag(Parser& p) {
    // Refuses "--headless=1" and also "--headless=". A separate word after a switch is not
    // consumed and is read as the next option.
    if (!p.noValue()) return p.name + " takes no value";
    p.settings.*field = true;
    return std::nullopt;
}

Mistake frames(Parser& p) {
    std::string v;
    int64_t n = 0;
    if (!p.value(v) || !parseInt64(v, n) || n < 0) return "--frames needs a number of frames (0 or more)";
    p.settings.frames = n;
    return std::nullopt;
}

Mistake frameTime(Parser& p) {
    std::string v;
    float dt = 0;
    // Written as !(dt > 0) so that NaN, for which every comparison is false, is refused too.
    // Exactly 1 is accepted, 0 is not.
    if (!p.value(v) || !parseFloat(v, dt) || !(dt > 0.0f) || dt > 1.0f) return "--dt needs seconds between 0 and 1";
    p.settings.dt = dt;
    return std::nullopt;
}

Mistake seed(Parser& p) {
    std::string v;
    int64_t n = 0;
    // Parsed as a signed number, so the largest seed is 2^63 - 1 and the cast to unsigned below
    // cannot change the value.
    if (!p.value(v) || !parseInt64(v, n) || n < 0) return "--seed needs a whole number (0 or more)";
    p.settings.seed = static_cast<uint64_t>(n);
    // Tells an explicit seed of 0 apart from no seed at all.
    p.settings.seeded = true;
    return std::nullopt;
}

Mistake database(Parser& p) {
    std::string v;
    if (!p.value(v)) return kDbForms;
    if (Mistake error = dbAddressError(v)) return error;
    p.settings.db = v;
    // Recorded so that applySettingsText leaves this setting alone. The key has to be spelled as
    // in the settings file.
    p.result.given.emplace_back("db");
    return std::nullopt;
}

Mistake ads(Parser& p) {
    std::string v;
    if (!p.value(v) || v.empty()) return "--ads needs sim[:...] or off";
    // The parsed choice is used only to find mistakes early; what is stored is the text itself.
    if (const Result<AdsChoice> choice = parseAdsSetting(v); !choice) return choice.error();
    p.settings.ads = v;
    p.result.given.emplace_back("ads");
    return std::nullopt;
}

Mistake autoplay(Parser& p) {
    // Stands for playing without end, and stays if no number follows.
    p.settings.autoplay = -1;
    // Reads only the inline form, because the value is optional: "--autoplay 5" would leave 5 to
    // be refused as an unknown option.
    if (!p.inlineValue) return std::nullopt;
    int64_t n = 0;
    // The upper limit keeps the cast to int below within range.
    if (!parseInt64(*p.inlineValue, n) || n < 0 || n > 1000000000) return "--autoplay=N needs a number (0 or more)";
    p.settings.autoplay = static_cast<int>(n);
    return std::nullopt;
}

Mistake autoplayBoost(Parser& p) {
    std::string v;
    if (!p.value(v) || (v != "on" && v != "off")) return "--autoplay-boost is on or off";
    p.settings.autoplayBoost = v == "on";
    return std::nullopt;
}

/// "TOP,RIGHT,BOTTOM,LEFT": four whole numbers from 0 to 4096, as CSS lists a box's margins.
bool parseSafeArea(std::string_view text, SafeArea& out) {
    int64_t parts[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',');
        // A comma must follow the first three numbers and must not follow the fourth. "1,2,3"
        // therefore fails at the third number and "1,2,3,4,5" at the fourth.
        if ((comma == std::string_view::npos) != (i == 3)) return false;
        if (!parseInt64(text.substr(0, comma), parts[i]) || parts[i] < 0 || parts[i] > 4096) return false;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    // Reorders the numbers, as SafeArea is filled starting from the left: "110,0,66,0" becomes {0,
    // 110, 0, 66}. Nothing is written unless all four were accepted.
    out = {static_cast<float>(parts[3]), static_cast<float>(parts[0]), static_cast<float>(parts[1]),
           static_cast<float>(parts[2])};
    return true;
}

Mistake safeArea(Parser& p) {
    std::string v;
    if (!p.value(v) || !parseSafeArea(v, p.settings.safeArea))
        return "--safe-area needs TOP,RIGHT,BOTTOM,LEFT, each 0 to 4096 (e.g. 110,0,66,0), not \"" + sanitizeUtf8(v) +
               "\"";
    return std::nullopt;
}

Mistake size(Parser& p) {
    std::string v;
    if (!p.value(v) || !parseSize(v, p.settings.width, p.settings.height))
        return "--size needs WIDTHxHEIGHT in pixels, each 16 to 8192 (e.g. 1080x2340), not \"" + log::excerpt(v) + "\"";
    return std::nullopt;
}

/// An option whose value is a non-empty path or text, stored as it is.
template <auto field>
Mistake text(Parser& p, const char* mistake) {
    std::string v;
    if (!p.value(v) || v.empty()) return mistake;
    // Chosen at compile time by the template argument: a pointer to a Settings member stores
    // there, while nullptr, which could not be dereferenced like one, selects the settings file's
    // path in the result.
    if constexpr (std::is_member_object_pointer_v<decltype(field)>)
        p.settings.*field = v;
    else
        p.result.settingsFile = v;
    return std::nullopt;
}

// Names are matched exactly, with no abbreviations, and "-h" is the only short form. Options that
// share the `text` template are wrapped in lambdas because it takes its error message as a second
// parameter.
const Option kOptions[] = {
    {"--help", help},
    {"-h", help},
    {"--version", version},
    {"--game", game},
    {"--headless", flag<&Settings::headless>},
    {"--frames", frames},
    {"--dt", frameTime},
    {"--seed", seed},
    {"--data-dir", [](Parser& p) { return text<&Settings::dataDir>(p, "--data-dir needs a directory"); }},
    {"--db", database},
    {"--offline", flag<&Settings::offline>},
    {"--input", [](Parser& p) { return text<&Settings::inputScript>(p, "--input needs a script file"); }},
    {"--autoplay", autoplay},
    {"--autoplay-boost", autoplayBoost},
    {"--trace",
     [](Parser& p) { return text<&Settings::trace>(p, "--trace needs a file, or - for the standard output"); }},
    {"--screenshot", [](Parser& p) { return text<&Settings::screenshot>(p, "--screenshot needs a PNG file"); }},
    {"--size", size},
    {"--safe-area", safeArea},
    {"--ads", ads},
    {"--settings", [](Parser& p) { return text<nullptr>(p, "--settings needs a file"); }},
    {"--developer", flag<&Settings::developer>},
};

/// Splits "--name=VALUE" into the name (returned) and the parser's inline value.
std::string splitInlineValue(Parser& p) {
    std::string arg = p.args[p.index];
    // Without this, the value of an earlier "--name=VALUE" would still be there for the next
    // option.
    p.inlineValue.reset();
    if (!arg.starts_with("--")) return arg;
    // Only the first equals sign splits, so "--ads=sim:fill=0.5" gives the name "--ads" and the
    // value "sim:fill=0.5".
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return arg;
    p.inlineValue = arg.substr(eq + 1);
    return arg.substr(0, eq);
}

/// A usage error: one line through the log's filter (what it quotes from the command line can
/// neither forge a line nor send escapes), and the hint.
CommandLine mistake(const std::string& message) {
    CommandLine result;
    result.message = log::line("twotaps: " + message) + "\n(see twotaps --help)\n";
    result.exitCode = 2;
    return result;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    Parser p(args);
    // The views point at names in kOptions and at literals, not at p.name, which changes with
    // every option.
    std::set<std::string_view> seen;
    for (; p.index < args.size(); ++p.index) {
        p.name = splitInlineValue(p);
        const Option* option =
            std::find_if(std::begin(kOptions), std::end(kOptions), [&](const Option& o) { return o.name == p.name; });
        // Quotes the whole argument, including any inline value. The index still points at it,
        // since no handler has run yet.
        if (option == std::end(kOptions)) return mistake("unknown option \"" + log::excerpt(args[p.index]) + "\"");
        // Each option once: a second value would silently win over the first.
        if (!seen.insert(option->name == "-h" ? "--help" : option->name).second)
            return mistake(p.name + " is given twice");
        if (Mistake error = option->handle(p)) return mistake(*error);
        if (p.finished) return p.result;
    }
    // Settings are handed over only after every argument was accepted; a mistake returns a fresh
    // result instead.
    p.result.settings = std::move(p.settings);
    return p.result;
}

Status applySettingsFile(const std::string& path, Settings& settings, const std::vector<std::string>& given) {
    // The read is bounded by kSettingsFileLimit, and a file that cannot be read is an error here,
    // so a caller for whom the file is optional has to decide beforehand whether to call this.
    const files::ReadResult read = files::readFile(path, files::kSettingsFileLimit);
    if (!read) return fail("cannot read the settings file " + path + ": " + read.error);
    return applySettingsText(*read.bytes, path, settings, given);
}

Status applySettingsText(std::string_view text, const std::string& path, Settings& settings,
                         const std::vector<std::string>& given) {
    // The last argument turns exceptions off: broken JSON comes back as a discarded value, tested
    // on the next line. An array or a bare number parses but is refused as well.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return fail("the settings file " + path + " is not a JSON object");
    auto isGiven = [&](const char* key) { return std::find(given.begin(), given.end(), key) != given.end(); };
    // These are all the keys a file may hold; the table serves both for storing values and for
    // spotting unknown ones, so a new setting needs only a row here.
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
        // A key given on the command line is skipped before its type is checked. Values are stored
        // as the loop goes, so on an error the earlier ones have already been replaced.
        if (!json.contains(f.key) || isGiven(f.key)) continue;
        if (!json[f.key].is_string())
            return fail(std::string("the settings file ") + path + ": \"" + f.key + "\" must be a string");
        *f.target = json[f.key].get<std::string>();
    }
    // An address from the command line was checked by its handler. Otherwise the current one is
    // checked, whether it came from the file or was in the settings before.
    if (std::find(given.begin(), given.end(), "db") == given.end())
        if (Mistake error = dbAddressError(settings.db)) return fail("the settings file " + path + ": " + *error);
    // An unknown key is an error, so a misspelled name is reported and not silently ignored; the
    // match is case-sensitive.
    for (const auto& [key, value] : json.items()) {
        (void)value;
        // The init-capture gives the lambda an ordinary reference, as some compilers do not let a
        // structured binding be captured directly.
        const bool known =
            std::any_of(std::begin(fields), std::end(fields), [&key = key](const Field& f) { return key == f.key; });
        if (!known) return fail("the settings file " + path + " has an unknown setting \"" + log::excerpt(key) + "\"");
    }
    return {};
}

}  // namespace twotaps::app
