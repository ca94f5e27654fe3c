#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/vector.h"

namespace twotaps {
class Engine;
}

namespace twotaps::app {

/// An input script: one command a line, `FRAME tap` (a game tap), `FRAME tap X Y` (a press and
/// release at canvas point X, Y, as a finger's tap there), `FRAME press NAME` (press the button,
/// toggle or text field whose scene object is called NAME), `FRAME key KEY` (a key press: space,
/// enter, escape, backspace, delete, left, right, home or end) or `FRAME type TEXT` (set the
/// focused text field's text). Blank lines and lines starting with '#' are ignored; frames count
/// from 0 and must not decrease.
class InputScript {
public:
    struct Command {
        int64_t frame;
        enum class Kind { Tap, Press, Key, Type } kind;
        std::string argument;
        /// A tap's place on the canvas; none: a game tap wherever it lands.
        std::optional<Vector2> at;
    };
    /// The longest line a script may hold, in bytes.
    static constexpr size_t kLongestLine = 64 * 1024;

    /// Opens a script file and checks every line, reading it a line at a time; the commands are
    /// then read again from the open file as their frames come, so a script of any length costs
    /// the memory of one line. A failure names the line number and its text.
    static Result<InputScript> load(const std::filesystem::path& path);
    /// A script held in memory (tests, fuzzing), checked and read the same way.
    static Result<InputScript> parse(std::string text, const std::string& source);

    /// The next command, in order; nothing at the end. A file that no longer reads as it did
    /// when it was checked (changed meanwhile) ends there, with a log line.
    std::optional<Command> next();
    /// Queues this script's commands into the engine's input at the start of their frames.
    void install(Engine& engine);

    InputScript(InputScript&&) noexcept;
    InputScript& operator=(InputScript&&) noexcept;
    ~InputScript();

private:
    struct Lines;
    InputScript(std::unique_ptr<Lines> lines, std::string source);
    /// Reads the next command: it, nothing at the end, or why the line is not one.
    Result<std::optional<Command>> read();
    /// Reads every line to check it, then goes back to the start.
    Status check();

    std::unique_ptr<Lines> lines_;
    std::string source_;
    int number_ = 0;
    int64_t lastFrame_ = 0;
    /// The command read ahead while playing, waiting for its frame.
    std::optional<Command> pending_;
    bool playing_ = false;
};

}  // namespace twotaps::app
