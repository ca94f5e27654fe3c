#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace twotaps::log {

enum class Level { Info, Error };

/// Every line is written through `printable`: a text from outside (a name in the database, a
/// remote value) can never split a line, forge an "error:" line or reach the terminal as an
/// escape sequence. Sinks (the trace, tests) receive the same printable text as stderr.

/// `text` as valid UTF-8 (invalid bytes become U+FFFD) with every control character written as
/// an escape: "\n", "\r", "\t", other C0 and C1 controls, DEL and U+2028 / U+2029 as "\u00XX"
/// ("\u001b", "\u2028"). A backslash is left as it is, so text escaped once is not changed again.
std::string printable(std::string_view text);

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
