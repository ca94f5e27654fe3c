/*
 * Builds a shell command for the program, reads its output to the end and returns it with the exit
 * status.
 */
#include "support/run_program.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace twotaps::testing {

std::string programUnderTest() {
    const char* other = std::getenv("TWOTAPS_BINARY_UNDER_TEST");
    return other && *other ? other : TWOTAPS_BINARY;
}

ProgramOutcome runProgram(const std::string& args, const std::string& prefix, const std::string& program) {
    // The shell applies redirections from left to right, so with `> file` in `args` the final 2>&1
    // sends stderr to that file too.
    const std::string command = prefix + "timeout -s KILL 60 " + program + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "could not start: " + command};
    std::string output;
    std::array<char, 4096> buffer{};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    const int status = pclose(pipe);
    return {WEXITSTATUS(status), output};
}

}  // namespace twotaps::testing
