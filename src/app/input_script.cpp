#include "app/input_script.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "core/engine.h"
#include "core/files.h"
#include "core/text.h"

namespace twotaps::app {

namespace {

constexpr const char* kKeyNames = "space, enter, escape, backspace, delete, left, right, home, end";

/// The key a script names (its lower-case name), or nothing.
std::optional<Key> keyNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Key> kKeys[] = {
        {"space", Key::Space},         {"enter", Key::Enter},   {"escape", Key::Escape},
        {"backspace", Key::Backspace}, {"delete", Key::Delete}, {"left", Key::Left},
        {"right", Key::Right},         {"home", Key::Home},     {"end", Key::End}};
    for (const auto& [keyName, key] : kKeys)
        if (keyName == name) return key;
    return std::nullopt;
}

/// "X Y": a place on the canvas, two finite numbers; nothing otherwise.
std::optional<Vector2> canvasPoint(std::string_view text) {
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view xs = text.substr(0, space), ys = trim(text.substr(space + 1));
    float x = 0, y = 0;
    const auto [xe, xc] = std::from_chars(xs.data(), xs.data() + xs.size(), x);
    const auto [ye, yc] = std::from_chars(ys.data(), ys.data() + ys.size(), y);
    if (xc != std::errc() || yc != std::errc() || xe != xs.data() + xs.size() || ye != ys.data() + ys.size())
        return std::nullopt;
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return Vector2{x, y};
}

}  // namespace

Result<InputScript> InputScript::load(const std::filesystem::path& path) {
    const files::ReadResult read = files::readFile(path, files::kScriptFileLimit);
    if (!read) return twotaps::fail("cannot read the input script " + path.string() + ": " + read.error);
    return parse(*read.bytes, path.string());
}

Result<InputScript> InputScript::parse(const std::string& text, const std::string& source) {
    InputScript script;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    int64_t lastFrame = 0;
    auto fail = [&](const std::string& why) {
        return twotaps::fail(source + ":" + std::to_string(number) + ": " + why + ": \"" + sanitizeUtf8(line) + "\"");
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view content = trim(line);
        if (content.empty() || content.front() == '#') continue;
        // Leading blanks go; what follows "type " is kept to the letter (a name may end in spaces).
        std::string_view raw = line;
        while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
        const size_t space = raw.find(' ');
        const ParsedInt frame = parseInt32(raw.substr(0, space));
        if (!frame || *frame.value < 0) return fail("a line starts with its frame number (0 or more)");
        if (*frame.value < lastFrame) return fail("frame numbers must not decrease");
        lastFrame = *frame.value;
        if (space == std::string_view::npos) return fail("a command follows the frame number");
        std::string_view rest = raw.substr(space + 1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        const size_t split = rest.find(' ');
        const std::string_view verb = rest.substr(0, split);
        const std::string argument =
            split == std::string_view::npos ? std::string() : std::string(rest.substr(split + 1));
        Command command{*frame.value, Command::Kind::Tap, argument, std::nullopt};
        if (verb == "tap") {
            if (!trim(argument).empty()) {
                const std::optional<Vector2> at = canvasPoint(trim(argument));
                if (!at) return fail("tap takes nothing, or a place on the canvas: X Y (two numbers)");
                command.at = at;
            }
        } else if (verb == "press") {
            if (trim(argument).empty()) return fail("press needs the name of a control");
            command.kind = Command::Kind::Press;
            command.argument = std::string(trim(argument));
        } else if (verb == "key") {
            if (!keyNamed(trim(argument))) return fail("key takes one of " + std::string(kKeyNames));
            command.kind = Command::Kind::Key;
            command.argument = std::string(trim(argument));
        } else if (verb == "type") {
            command.kind = Command::Kind::Type;
        } else {
            return fail("the command is one of tap, press, key, type");
        }
        script.commands_.push_back(std::move(command));
    }
    return script;
}

void InputScript::install(Engine& engine) {
    engine.addPhaseCallback(Engine::Phase::BeforeInput, [this, &engine] {
        const int64_t frame = engine.frameCount();
        while (next_ < commands_.size() && commands_[next_].frame <= frame) {
            const Command& c = commands_[next_++];
            if (c.frame < frame) continue;  // a frame that never ran (the run started later)
            switch (c.kind) {
                case Command::Kind::Tap:
                    if (c.at) {
                        engine.input().queuePointerDown(*c.at);
                        engine.input().queuePointerUp(*c.at);
                    } else {
                        engine.input().queueTap();
                    }
                    break;
                case Command::Kind::Press:
                    engine.input().queuePressNamed(c.argument);
                    break;
                case Command::Kind::Key:
                    engine.input().queueKey(*keyNamed(c.argument));
                    break;
                case Command::Kind::Type:
                    engine.input().queueTypeIntoFocused(c.argument);
                    break;
            }
        }
    });
}

}  // namespace twotaps::app
