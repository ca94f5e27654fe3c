#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/desktop/push_command.h"
#include "app/runner.h"
#include "platform/db/heap_tuning.h"

int main(int argc, char** argv) {
    twotaps::platform::keepLargeBlocks();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "push") return twotaps::app::runPushCommand({args.begin() + 1, args.end()});
    const twotaps::app::CommandLine line = twotaps::app::parseCommandLine(args);
    if (!line.settings) {
        std::fputs(line.message.c_str(), line.exitCode == 0 ? stdout : stderr);
        return line.exitCode;
    }
    return twotaps::app::run(*line.settings, line.settingsFile, line.given);
}
