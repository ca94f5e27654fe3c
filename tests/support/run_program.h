#pragma once

#include <string>

namespace twotaps::testing {

/// How a run of the real program ended.
struct ProgramOutcome {
    /// Exit status; 137 when it was killed for hanging.
    int code = -1;
    /// Its standard output and standard error, in the order written.
    std::string output;
};

/// The program under test: this build's, or another build's named by TWOTAPS_BINARY_UNDER_TEST
/// (to show that a test fails on a build without the fix).
std::string programUnderTest();

/// Runs `program` (the program under test by default) with `args`, a shell command line's
/// words (redirections allowed), folding stderr into the output. A run that hangs is killed
/// after 60 s. `prefix` goes in front of the whole command (e.g. "runuser -u nobody -- ", with a
/// `program` that user can run).
ProgramOutcome runProgram(const std::string& args, const std::string& prefix = "",
                          const std::string& program = programUnderTest());

}  // namespace twotaps::testing
