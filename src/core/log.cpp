/*
 * Turns each message into one bounded, escaped line and hands it to stderr and to the registered
 * sinks. A message passes through line, which cuts and then escapes it, before write takes the
 * registry's lock and delivers it. That one lock also guards adding and removing sinks, so every
 * receiver sees lines in the same order. Capture is a sink that stores lines behind a second lock
 * of its own.
 */
#include "core/log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/text.h"

namespace twotaps::log {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<int, Sink>> sinks;
    int nextId = 1;
    bool toStderr = true;
};

// Built on the first call, so logging works even from another file's static initializer.
Registry& registry() {
    static Registry r;
    return r;
}

void appendEscape(std::string& out, unsigned code) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    out += escape;
}

/// The escape of the control character that starts `text` (one, two or three bytes of valid
/// UTF-8), and its length; 0 when `text` starts with anything else.
size_t controlAt(std::string_view text, std::string& out) {
    // Plain char may be signed, which would make bytes from 0x80 up compare as negative. The text
    // must not be empty, as byte 0 is read at once.
    const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char byte = at(0);
    if (byte == '\n' || byte == '\r' || byte == '\t') {
        out += byte == '\n' ? "\\n" : byte == '\r' ? "\\r" : "\\t";
        return 1;
    }
    if (byte < 0x20 || byte == 0x7f) {
        appendEscape(out, byte);
        return 1;
    }
    // The C1 controls (U+0080..U+009F: CSI and NEL among them).
    if (byte == 0xc2 && text.size() > 1 && at(1) >= 0x80 && at(1) <= 0x9f) {
        // After the lead byte 0xc2 the second byte equals the code point: c2 9b is U+009B.
        appendEscape(out, at(1));
        return 2;
    }
    // The Unicode line and paragraph separators.
    if (byte == 0xe2 && text.size() > 2 && at(1) == 0x80 && (at(2) == 0xa8 || at(2) == 0xa9)) {
        appendEscape(out, at(2) == 0xa8 ? 0x2028 : 0x2029);
        return 3;
    }
    return 0;
}

}  // namespace

std::string printable(std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    if (plain) return std::string(text);
    const std::string valid = sanitizeUtf8(text);
    const std::string_view rest = valid;
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < rest.size();) {
        const size_t used = controlAt(rest.substr(i), out);
        // Other characters are copied byte by byte. Their continuation bytes can never match in
        // controlAt, which looks for a control or lead byte first.
        if (used == 0) out += rest[i++];
        i += used;
    }
    return out;
}

namespace {

bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

/// `text` cut at `at` (moved back to where the character there starts, when one starts up to
/// three bytes before), then "… (N bytes)".
std::string cutAt(std::string_view text, size_t at) {
    // Needs `at` below the text's size, since text[at] is read. With "é" (c3 a9) and `at` on a9,
    // one step back finds c3 and the whole character is dropped.
    for (size_t back = 1; back <= 3 && back <= at && isContinuation(text[at]); ++back)
        if (!isContinuation(text[at - back])) {
            at -= back;
            break;
        }
    return std::string(text.substr(0, at)) + "\u2026 (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

std::string excerpt(std::string_view text) {
    // A character is a byte that does not continue a sequence; a text of stray continuation bytes
    // is cut at four bytes a character, the longest a character takes.
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i >= kExcerptCharacters * 4) return cutAt(text, i);
        // Cuts where character 257 starts: 300 letters "a" become 256 of them and "… (300 bytes)",
        // while exactly 256 characters come back whole.
        if (!isContinuation(text[i]) && ++characters > kExcerptCharacters) return cutAt(text, i);
    }
    return std::string(text);
}

std::string line(std::string_view text) {
    if (text.size() <= kLineBytes) return printable(text);
    // Cutting first bounds the escaping work. The result can still exceed kLineBytes, as one
    // control byte may grow to six.
    return printable(cutAt(text, kLineBytes));
}

void write(Level level, std::string_view raw) {
    // Formatted before the lock is taken, so threads wait only for the delivery. Null bytes are
    // already escaped here and cannot end the %.*s output early.
    const std::string text = line(raw);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.toStderr)
        std::fprintf(stderr, "%s%.*s\n", level == Level::Error ? "error: " : "", static_cast<int>(text.size()),
                     text.data());
    // The mutex is not recursive, so a sink must not add or remove sinks either.
    for (auto& [id, sink] : r.sinks) sink(level, text);
}

void info(std::string_view text) { write(Level::Info, text); }
void error(std::string_view text) { write(Level::Error, text); }

int addSink(Sink sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const int id = r.nextId++;
    r.sinks.emplace_back(id, std::move(sink));
    return id;
}

// An unknown id is ignored. Since write holds the same lock while calling sinks, the removed sink
// is neither running nor called again once this returns.
void removeSink(int id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.sinks, [id](const auto& entry) { return entry.first == id; });
}

void setStderrEnabled(bool enabled) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.toStderr = enabled;
}

struct Capture::State {
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

Capture::Capture() : state_(new State) {
    // The sink holds the State pointer, not the Capture. Locks nest registry first, then state;
    // the readers below take only the state's, so the two cannot deadlock.
    sinkId_ = addSink([state = state_](Level level, std::string_view text) {
        std::lock_guard lock(state->mutex);
        state->lines.push_back({level, std::string(text)});
    });
}

Capture::~Capture() {
    // Must come before the delete, or a line from another thread could reach freed state.
    removeSink(sinkId_);
    delete state_;
}

std::vector<Capture::Line> Capture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<std::string> Capture::texts() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const Line& line : state_->lines) out.push_back(line.text);
    return out;
}

int Capture::count(std::string_view text) const {
    std::lock_guard lock(state_->mutex);
    int n = 0;
    // Compares with the text as written: a message with a real newline is stored with a backslash
    // and "n".
    for (const Line& line : state_->lines) n += line.text == text ? 1 : 0;
    return n;
}

int Capture::countPrefix(std::string_view prefix) const {
    std::lock_guard lock(state_->mutex);
    int n = 0;
    // The "error: " prefix goes to stderr only, so it is not part of the stored text.
    for (const Line& line : state_->lines) n += line.text.starts_with(prefix) ? 1 : 0;
    return n;
}

void Capture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace twotaps::log
