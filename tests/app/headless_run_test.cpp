/*
 * Runs the real program twice with the same seed and arguments and requires byte-identical traces,
 * for scripted input and for autoplay in both games. seededRun clears the data directory, starts
 * the program through runQuietly and hands back the trace file's content. The trace is then parsed
 * line by line, so two equal but malformed traces do not pass.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The status from std::system has the exit code packed inside it, and WEXITSTATUS takes it out: on
// Linux a program ending with 2 gives 512, which becomes 2 again. Only the error stream is
// discarded.
int runQuietly(const std::string& args) {
    const std::string command = std::string(TWOTAPS_BINARY) + " " + args + " 2>/dev/null";
    return WEXITSTATUS(std::system(command.c_str()));
}

// One headless run in a fresh data directory at a fixed path; returns its trace.
std::string seededRun(const std::string& game, const std::filesystem::path& dir, const std::string& extra) {
    // Whatever the first run saved must not reach the second, or the two would start from
    // different states.
    std::filesystem::remove_all(dir);
    // The trace goes beside the data directory, not into it, so clearing the directory does not
    // touch it.
    const auto trace = dir.string() + ".trace.jsonl";
    const int code = runQuietly("--headless --game " + game + " --seed 11 --frames 2400 --data-dir " + dir.string() +
                                " --trace " + trace + " " + extra);
    EXPECT_EQ(code, 0);
    return readFile(trace);
}

}  // namespace

TEST(HeadlessRun, ASeededRunWritesTheSameTraceEveryTime) {
    // Per-process names: another test run on the same machine must not share the folder.
    const std::string suffix = std::to_string(::getpid());
    const auto dir = std::filesystem::temp_directory_path() / ("twotaps-repeat-" + suffix);
    const auto script = std::filesystem::temp_directory_path() / ("twotaps-repeat-script-" + suffix + ".txt");
    std::ofstream(script) << "30 press stack.play\n200 tap\n330 tap\n331 tap\n600 tap\n";
    for (const auto& [game, extra] : {std::pair<std::string, std::string>{"stack", "--input " + script.string()},
                                      {"stack", "--autoplay=6"},
                                      {"road", "--autoplay=12"}}) {
        const std::string first = seededRun(game, dir, extra);
        const std::string second = seededRun(game, dir, extra);
        // Two runs that wrote nothing would compare as equal, so emptiness is ruled out first.
        ASSERT_FALSE(first.empty()) << game << " " << extra;
        EXPECT_EQ(first, second) << game << " " << extra;
        // Every line is one JSON object with its frame, time and event.
        std::istringstream lines(first);
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            // With exceptions turned off a bad line gives a discarded value, which is not an
            // object, so the next check fails and shows the line.
            const auto json = nlohmann::json::parse(line, nullptr, false);
            ASSERT_TRUE(json.is_object()) << line;
            ASSERT_TRUE(json.contains("frame") && json.contains("t") && json.contains("event")) << line;
            ++count;
        }
        EXPECT_GT(count, 20);
    }
    std::filesystem::remove_all(dir);
}
