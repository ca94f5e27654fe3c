#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/desktop/push_command.h"
#include "app/desktop/server_command.h"
#include "app/runner.h"
#include "platform/db/heap_tuning.h"

namespace {

/// What went to the standard output is checked to its end: a help text or a version that could
/// not be written (a full disk, a closed pipe) is a failure, exit status 1.
int finishStandardOutput(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "twotaps: the standard output could not be written: %s\n", std::strerror(errno));
    return status == 0 ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
    twotaps::platform::keepLargeBlocks();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "push")
        return finishStandardOutput(twotaps::app::runPushCommand({args.begin() + 1, args.end()}));
    if (!args.empty() && args[0] == "server")
        return finishStandardOutput(twotaps::app::runServerCommand({args.begin() + 1, args.end()}));
    const twotaps::app::CommandLine line = twotaps::app::parseCommandLine(args);
    if (!line.settings) {
        std::fputs(line.message.c_str(), line.exitCode == 0 ? stdout : stderr);
        return finishStandardOutput(line.exitCode);
    }
    return finishStandardOutput(twotaps::app::run(*line.settings, line.settingsFile, line.given));
}
