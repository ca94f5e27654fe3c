/*
 * Reads a text of timed commands and plays them into an engine's input. load() and parse() first
 * run check(), which passes the whole source through read() and goes back to the start; next()
 * then reads the same source again during play. Lines hands out raw lines from a descriptor or a
 * string, and read() holds the grammar. Both passes share the line counter and the last frame, so
 * check() resets them in between. The callback that install() registers keeps the script's
 * address, so the script must outlive it and must not be moved afterwards.
 */
#include "app/input_script.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "core/engine.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"

namespace twotaps::app {

namespace {

// Used only in the message for a bad key; a key added to kKeys has to be added here by hand.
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
    // Trimming the second part lets several spaces stand between the numbers; in "1 2 3" it is "2
    // 3", which the end check below refuses.
    const std::string_view xs = text.substr(0, space), ys = trim(text.substr(space + 1));
    float x = 0, y = 0;
    const auto [xe, xc] = std::from_chars(xs.data(), xs.data() + xs.size(), x);
    const auto [ye, yc] = std::from_chars(ys.data(), ys.data() + ys.size(), y);
    // from_chars stops at the first character it cannot use and still succeeds, so both ends are
    // compared too: "12px" would otherwise pass as 12.
    if (xc != std::errc() || yc != std::errc() || xe != xs.data() + xs.size() || ye != ys.data() + ys.size())
        return std::nullopt;
    // from_chars also accepts "inf" and "nan".
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return Vector2{x, y};
}

}  // namespace

/// The lines of a script: from an open file, a buffer at a time, or from a text in memory.
struct InputScript::Lines {
    int fd = -1;  // -1: the text is all in `buffer`
    std::string buffer;
    // Where the next unread line begins in `buffer`; fill() drops the bytes before it.
    size_t start = 0;
    bool atEnd = false;
    std::string error;

    ~Lines() {
        if (fd >= 0) ::close(fd);
    }

    /// The next line without its end, false at the end (or after a read error, in `error`).
    /// A line over kLongestLine comes back cut there, with `tooLong` set.
    bool next(std::string& line, bool& tooLong) {
        tooLong = false;
        while (true) {
            const size_t end = buffer.find('\n', start);
            // A line of exactly kLongestLine bytes still passes; a line end found further on falls
            // through to the length check below.
            if (end != std::string::npos && end - start <= kLongestLine) {
                line.assign(buffer, start, end - start);
                start = end + 1;
                return true;
            }
            // Checked before any further fill(), so a file without line ends cannot grow the
            // buffer past the limit plus one chunk. `start` stays put, so the caller must stop
            // here, as read() does by failing.
            if (buffer.size() - start > kLongestLine) {
                line.assign(buffer, start, kLongestLine);
                tooLong = true;
                return true;
            }
            if (atEnd || fd < 0) {
                // A last line without a line end still counts; a text that ends in one gives no
                // extra empty line.
                if (start >= buffer.size()) return false;
                line.assign(buffer, start);
                start = buffer.size();
                return true;
            }
            fill();
        }
    }

    void fill() {
        // The unread tail moves to the front, so a line split between two chunks is whole once the
        // next one is appended.
        buffer.erase(0, start);
        start = 0;
        char chunk[65536];
        ssize_t n = 0;
        do n = ::read(fd, chunk, sizeof chunk);
        while (n < 0 && errno == EINTR);
        if (n < 0) error = std::strerror(errno);
        // A read error ends the input just as the end of the file does; only `error` tells them
        // apart.
        if (n <= 0) atEnd = true;
        if (n > 0) buffer.append(chunk, static_cast<size_t>(n));
    }

    bool rewind() {
        start = 0;
        // A text in memory stays whole in `buffer`, since fill() is never called for it, so moving
        // `start` back is enough.
        if (fd < 0) return true;
        buffer.clear();
        atEnd = false;
        return ::lseek(fd, 0, SEEK_SET) == 0;
    }
};

InputScript::InputScript(std::unique_ptr<Lines> lines, std::string source)
    : lines_(std::move(lines)), source_(std::move(source)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete Lines to
// delete it, and the header only declares that type.
InputScript::InputScript(InputScript&&) noexcept = default;
InputScript& InputScript::operator=(InputScript&&) noexcept = default;
InputScript::~InputScript() = default;

Result<InputScript> InputScript::load(const std::filesystem::path& path) {
    const files::Opened opened = files::openForReading(path, files::kScriptFileLimit);
    if (opened.fd < 0) return twotaps::fail("cannot read the input script " + path.string() + ": " + opened.error);
    auto lines = std::make_unique<Lines>();
    // From here the destructor of Lines closes the descriptor, also when the check fails.
    lines->fd = opened.fd;
    InputScript script(std::move(lines), path.string());
    if (Status checked = script.check(); !checked) return twotaps::fail(checked.error());
    return script;
}

Result<InputScript> InputScript::parse(std::string text, const std::string& source) {
    auto lines = std::make_unique<Lines>();
    lines->buffer = std::move(text);
    InputScript script(std::move(lines), source);
    if (Status checked = script.check(); !checked) return twotaps::fail(checked.error());
    return script;
}

Status InputScript::check() {
    while (true) {
        Result<std::optional<Command>> command = read();
        if (!command) return twotaps::fail(command.error());
        if (!*command) break;
    }
    // read() reports a failed read as a plain end, so the error has to be looked at separately.
    if (!lines_->error.empty())
        return twotaps::fail("cannot read the input script " + source_ + ": read error: " + lines_->error);
    if (!lines_->rewind()) return twotaps::fail("cannot read the input script " + source_ + " again from its start");
    // Without this reset a script with frames 0 and 30 would fail when played, as its first 0 is
    // less than the 30 left by the check.
    number_ = 0;
    lastFrame_ = 0;
    return {};
}

Result<std::optional<InputScript::Command>> InputScript::read() {
    std::string line;
    bool tooLong = false;
    // Hides twotaps::fail, hence the qualified call inside. `line` is held by reference, so the
    // message quotes the line being parsed.
    auto fail = [&](const std::string& why) {
        return twotaps::fail(source_ + ":" + std::to_string(number_) + ": " + why + ": \"" + log::excerpt(line) + "\"");
    };
    while (lines_ && lines_->next(line, tooLong)) {
        ++number_;
        if (tooLong) return fail("a line is longer than " + std::to_string(kLongestLine) + " bytes");
        // Files with CRLF line ends would otherwise leave the '\r' at the end of a typed text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view content = trim(line);
        if (content.empty() || content.front() == '#') continue;
        // Leading blanks go; what follows "type " is kept to the letter (a name may end in spaces).
        std::string_view raw = line;
        while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
        // Without a space the whole line is taken as the number, so a lone "12" passes the number
        // checks and fails at the missing command.
        const size_t space = raw.find(' ');
        const ParsedInt frame = parseInt32(raw.substr(0, space));
        if (!frame || *frame.value < 0) return fail("a line starts with its frame number (0 or more)");
        // Equal frames are allowed: several commands may share one.
        if (*frame.value < lastFrame_) return fail("frame numbers must not decrease");
        lastFrame_ = *frame.value;
        if (space == std::string_view::npos) return fail("a command follows the frame number");
        std::string_view rest = raw.substr(space + 1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        const size_t split = rest.find(' ');
        const std::string_view verb = rest.substr(0, split);
        // Just one space after the verb is dropped: "5 type  Bob " gives " Bob ", with both outer
        // spaces kept. The other verbs trim the argument themselves.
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
            // Refusing unknown names here is what lets install() use the result of keyNamed()
            // without a check.
            if (!keyNamed(trim(argument))) return fail("key takes one of " + std::string(kKeyNames));
            command.kind = Command::Kind::Key;
            command.argument = std::string(trim(argument));
        } else if (verb == "type") {
            command.kind = Command::Kind::Type;
        } else {
            return fail("the command is one of tap, press, key, type");
        }
        return std::optional<Command>(std::move(command));
    }
    return std::optional<Command>();
}

std::optional<InputScript::Command> InputScript::next() {
    if (!lines_) return std::nullopt;
    Result<std::optional<Command>> command = read();
    // A read error can come along with a cut last line that still parses, so a command is handed
    // out only while `error` is empty.
    if (command && lines_ && lines_->error.empty()) return std::move(*command);
    log::error("The input script " + source_ + " no longer reads as it did when it was checked (" +
               (command ? "read error: " + lines_->error : command.error()) + "); the rest of it is not played");
    // Closes the file and makes every later call return nothing.
    lines_.reset();
    return std::nullopt;
}

void InputScript::install(Engine& engine) {
    engine.addPhaseCallback(Engine::Phase::BeforeInput, [this, &engine] {
        const int64_t frame = engine.frameCount();
        if (!playing_) {
            playing_ = true;
            pending_ = next();
        }
        // Plays everything due: with commands at 10, 10 and 12, frame 10 queues the first two and
        // the third stays in pending_.
        while (pending_ && pending_->frame <= frame) {
            // Taken out first, because the read ahead on the next line overwrites pending_.
            const Command c = std::move(*pending_);
            pending_ = next();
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
