#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace twotaps::log {

enum class Level { Info, Error };

/// Every line is written through `line`: a text from outside (a name in the database, a
/// remote value) can never split a line, forge an "error:" line or reach the terminal as an
/// escape sequence, and no line runs past kLineBytes. Sinks (the trace, tests) receive the same
/// text as stderr. Text from outside is quoted in a line through `excerpt`, which bounds it.

/// The most characters of one outside text a line quotes (`excerpt`).
inline constexpr size_t kExcerptCharacters = 256;
/// The most bytes of one line before it is escaped (`line`).
inline constexpr size_t kLineBytes = 16 * 1024;

/// `text` as valid UTF-8 (invalid bytes become U+FFFD) with every control character written as
/// an escape: "\n", "\r", "\t", other C0 and C1 controls, DEL and U+2028 / U+2029 as "\u00XX"
/// ("\u001b", "\u2028"). A backslash is left as it is, so text escaped once is not changed again.
std::string printable(std::string_view text);

/// A text from outside as a line quotes it: unchanged up to kExcerptCharacters characters (so
/// that a line quoting it keeps its exact text), else its first kExcerptCharacters characters
/// followed by "… (N bytes)", N its whole length. Costs the excerpt, not the text: a 10 MB name
/// is neither copied nor scanned. Not escaped: the line is, as it is written.
std::string excerpt(std::string_view text);

/// The line as the log writes it: at most kLineBytes of `text` (a longer one ends in
/// "… (N bytes)"), then printable. Also for the program's own messages that are not log lines
/// (a usage error), so that every line it prints passes the one filter.
std::string line(std::string_view text);

/// Writes an information line. Safe from any thread.
void info(std::string_view text);
/// Writes an error line. Safe from any thread.
void error(std::string_view text);
void write(Level level, std::string_view text);

/// A receiver of every log line. Sinks are called under the log's lock, in the order lines are
/// written, so they must not log themselves.
using Sink = std::function<void(Level, std::string_view)>;
int addSink(Sink sink);
void removeSink(int id);
/// Lines go to stderr unless turned off (tests turn it off to keep their output readable).
void setStderrEnabled(bool enabled);

/// Collects the lines written while it lives (tests read them back).
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    struct Line {
        Level level;
        std::string text;
    };
    std::vector<Line> lines() const;
    std::vector<std::string> texts() const;
    /// Number of lines whose text equals `text` exactly.
    int count(std::string_view text) const;
    /// Number of lines whose text starts with `prefix`.
    int countPrefix(std::string_view prefix) const;
    bool contains(std::string_view text) const { return count(text) > 0; }
    void clear();

private:
    struct State;
    State* state_;
    int sinkId_;
};

}  // namespace twotaps::log
