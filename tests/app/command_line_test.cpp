#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/command_line.h"
#include "app/input_script.h"

using namespace twotaps::app;

namespace {

struct Outcome {
    int code;
    std::string output;
};

// Runs the real program with `args` (stderr folded into the output).
Outcome runProgram(const std::string& args) {
    const std::string command = std::string(TWOTAPS_BINARY) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer{};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    const int status = pclose(pipe);
    return {WEXITSTATUS(status), output};
}

std::filesystem::path tempFile(const std::string& name, const std::string& content) {
    const auto path = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
    std::ofstream(path) << content;
    return path;
}

}  // namespace

TEST(CommandLine, MistakesExitWithCodeTwoAndSayWhat) {
    const auto script = tempFile("twotaps-bad-script.txt", "# comment\n0 tap\n\n12 press stack.play\n3 tap\n");
    struct Case {
        std::string args;
        std::string says;
    } cases[] = {
        {"--bogus", "unknown option \"--bogus\""},
        {"--game chess", "--game is stack or road"},
        {"--frames -3", "--frames needs"},
        {"--headless --input " + script.string(), script.string() + ":5: frame numbers must not decrease: \"3 tap\""},
        {"--headless --input /nonexistent/script", "cannot read the input script"},
        {"--headless --frames 1 --trace /nonexistent/dir/trace.jsonl", "cannot write the trace file"},
    };
    for (const Case& c : cases) {
        const Outcome o = runProgram(c.args);
        EXPECT_EQ(o.code, 2) << c.args << "\n" << o.output;
        EXPECT_NE(o.output.find(c.says), std::string::npos) << c.args << "\n" << o.output;
    }
}

TEST(CommandLine, HelpListsEveryOption) {
    const Outcome o = runProgram("--help");
    EXPECT_EQ(o.code, 0);
    for (const char* option : {"--game", "--headless", "--frames", "--dt", "--seed", "--data-dir", "--db", "--offline",
                               "--input", "--autoplay", "--trace", "--screenshot", "--ads", "push"})
        EXPECT_NE(o.output.find(option), std::string::npos) << option;
}

TEST(InputScript, ParsesTheThreeCommands) {
    std::string error;
    auto script = InputScript::parse("0 tap\n5 press name.save\n5 type  Zoë  \n", "s", error);
    ASSERT_TRUE(script) << error;
    ASSERT_EQ(script->commands().size(), 3u);
    EXPECT_EQ(script->commands()[1].argument, "name.save");
    EXPECT_EQ(script->commands()[2].argument, " Zoë  ");  // kept to the letter after "type "
    for (const char* bad : {"tap", "x tap", "4", "4 press", "4 jump", "4 tap now"})
        EXPECT_FALSE(InputScript::parse(bad, "s", error)) << bad;
    EXPECT_NE(error.find("s:1:"), std::string::npos);
}
