#pragma once

#include <cstdint>
#include <filesystem>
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

    /// Reads and parses a script; a failure names the line number and its text.
    static Result<InputScript> load(const std::filesystem::path& path);
    static Result<InputScript> parse(const std::string& text, const std::string& source);

    /// Queues this script's commands into the engine's input at the start of their frames.
    void install(Engine& engine);
    const std::vector<Command>& commands() const { return commands_; }

private:
    std::vector<Command> commands_;
    size_t next_ = 0;
};

}  // namespace twotaps::app
