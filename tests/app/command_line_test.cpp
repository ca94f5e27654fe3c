/*
 * Checks how the program takes its settings: from command-line words, from input scripts and from
 * a JSON settings text. Some tests start the program through runProgram and judge its exit code
 * and output; others call the parser in-process and inspect the returned settings or message.
 * Script tests parse text or load a file, then draw commands one at a time until none is left.
 * Temporary files carry the process id in their names, so test processes running side by side do
 * not overwrite each other's.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/command_line.h"
#include "app/input_script.h"
#include "core/log.h"
#include "support/run_program.h"

using namespace twotaps::app;

namespace {

using twotaps::testing::runProgram;
using Outcome = twotaps::testing::ProgramOutcome;

// The stream is a temporary object, so it is flushed and closed before the path is returned, and a
// program started next can read the whole content. A second call with the same name in one process
// overwrites the first file. Removing the file is left to the caller.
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
        {"--size 1080", "--size needs WIDTHxHEIGHT"},
        {"--size 0x960", "--size needs WIDTHxHEIGHT"},
        {"--size 1080x-5", "--size needs WIDTHxHEIGHT"},
        {"--size 99999x2340", "--size needs WIDTHxHEIGHT"},
        {"--headless --input " + script.string(), script.string() + ":5: frame numbers must not decrease: \"3 tap\""},
        {"--headless --input /nonexistent/script", "cannot read the input script"},
        {"--headless --frames 1 --trace /nonexistent/dir/trace.jsonl", "cannot write the trace file"},
    };
    // Each row is a run of its own. Searching for a fragment, not comparing the whole output,
    // leaves room for the "see twotaps --help" hint that follows a message.
    for (const Case& c : cases) {
        const Outcome o = runProgram(c.args);
        EXPECT_EQ(o.code, 2) << c.args << "\n" << o.output;
        EXPECT_NE(o.output.find(c.says), std::string::npos) << c.args << "\n" << o.output;
    }
}

TEST(CommandLine, AHugeDatabaseHostAndARepeatedAdsKeyAreRefusedWithoutEchoingThem) {
    // A host this long breaks the 1024-character limit on the whole address, so that message is
    // expected and not the one about the host name.
    const std::string host(100000, 'h');
    const Outcome huge = runProgram("--headless --frames 1 --db redis://" + host + ":6379");
    EXPECT_EQ(huge.code, 2);
    EXPECT_NE(huge.output.find("twotaps: --db: the address is longer than 1024 characters"), std::string::npos)
        << huge.output.substr(0, 300);
    // No expected message has four h's in a row, so finding them would mean that part of the host
    // was echoed.
    EXPECT_EQ(huge.output.find("hhhh"), std::string::npos);
    // With 300 characters the host keeps the address under 1024, so the 253-character limit on the
    // host name is the one that answers.
    const Outcome longHost = runProgram("--headless --frames 1 --db redis://game@" + std::string(300, 'h') + ":6379/x");
    EXPECT_EQ(longHost.code, 2);
    EXPECT_NE(longHost.output.find("--db: the host name is longer than 253 characters"), std::string::npos);
    EXPECT_EQ(longHost.output.find("hhhh"), std::string::npos);
    // The second sentinel of a set is held to the same limit as a single host.
    const Outcome longSentinel = runProgram("--headless --frames 1 --db redis+sentinel://game@h1:26379," +
                                            std::string(300, 'h') + ":26379/twotaps/x");
    EXPECT_EQ(longSentinel.code, 2);
    EXPECT_NE(longSentinel.output.find("--db: the host name is longer than 253 characters"), std::string::npos);
    EXPECT_EQ(longSentinel.output.find("hhhh"), std::string::npos);
    // Another key stands between the two fills, so a repeat has to be noticed even when it is not
    // adjacent.
    const Outcome twice = runProgram("--headless --frames 1 --ads sim:fill=0.5,latency=1,fill=0.6");
    EXPECT_EQ(twice.code, 2);
    EXPECT_NE(twice.output.find("\"fill\" is given twice"), std::string::npos) << twice.output;
}

TEST(CommandLine, EveryOptionSetsItsSetting) {
    // The words mix both spellings, "--frames=120" as one word and "--dt", "0.02" as two, so one
    // call covers both ways of giving a value.
    const CommandLine line = parseCommandLine({"--game",
                                               "road",
                                               "--headless",
                                               "--frames=120",
                                               "--dt",
                                               "0.02",
                                               "--seed",
                                               "9",
                                               "--data-dir",
                                               "/tmp/d",
                                               "--db",
                                               "redis://game@db.example:6379/game",
                                               "--offline",
                                               "--input",
                                               "in.txt",
                                               "--autoplay=4",
                                               "--autoplay-boost",
                                               "off",
                                               "--trace",
                                               "-",
                                               "--screenshot",
                                               "s.png",
                                               "--ads",
                                               "off",
                                               "--settings",
                                               "s.json"});
    // The next line dereferences settings, which is empty after a refusal; ASSERT stops the test
    // here and prints the reason.
    ASSERT_TRUE(line.settings) << line.message;
    const Settings& s = *line.settings;
    EXPECT_EQ(s.game, "road");
    EXPECT_TRUE(s.headless);
    EXPECT_EQ(s.frames, 120);
    // The comparison is exact: the text has to turn into the very float that the literal 0.02f
    // gives.
    EXPECT_EQ(s.dt, 0.02f);
    EXPECT_EQ(s.seed, 9u);
    EXPECT_TRUE(s.seeded);
    EXPECT_EQ(s.dataDir, "/tmp/d");
    EXPECT_EQ(s.db, "redis://game@db.example:6379/game");
    EXPECT_TRUE(s.offline);
    EXPECT_EQ(s.inputScript, "in.txt");
    EXPECT_EQ(s.autoplay, 4);
    EXPECT_FALSE(s.autoplayBoost);
    EXPECT_EQ(s.trace, "-");
    EXPECT_EQ(s.screenshot, "s.png");
    EXPECT_EQ(s.ads, "off");
    EXPECT_EQ(line.settingsFile, "s.json");
    // Only "db" and "ads" are recorded here, although many more options were given. A list of this
    // form is what applySettingsText takes as its last argument, to know which settings the file
    // must leave alone.
    EXPECT_EQ(line.given, (std::vector<std::string>{"db", "ads"}));
    // Without a number, autoplay is stored as -1. The list of wrong words below shows that -1
    // cannot be typed as a value.
    EXPECT_EQ(parseCommandLine({"--autoplay"}).settings->autoplay, -1);
    // "-h" ends the parsing with success: the unknown "--bogus" after it is not reported, and
    // settings stays empty although the exit code is 0. Callers therefore need both fields to tell
    // help from a mistake.
    const CommandLine help = parseCommandLine({"--frames", "3", "-h", "--bogus"});
    EXPECT_FALSE(help.settings);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.message, helpText());
    // Covers a value on a plain switch, numbers out of range, a missing value and a database
    // scheme that is not supported.
    for (const char* wrong :
         {"--headless=yes", "--offline=1", "--autoplay=-1", "--dt=0", "--frames", "--db=mysql://x"}) {
        const CommandLine bad = parseCommandLine({wrong});
        EXPECT_FALSE(bad.settings) << wrong;
        EXPECT_EQ(bad.exitCode, 2) << wrong;
    }
    EXPECT_EQ(parseCommandLine({"--headless=yes"}).message,
              "twotaps: --headless takes no value\n(see twotaps --help)\n");
}

TEST(CommandLine, EachOptionIsGivenOnceAtMost) {
    // Each option with a value it takes, in either spelling; the second one is refused whatever it
    // says, since the last would silently win.
    const std::vector<std::vector<std::string>> options = {
        {"--game", "road"}, {"--headless"},      {"--frames=120"},         {"--dt", "0.02"},
        {"--seed", "9"},    {"--data-dir", "d"}, {"--db", "memory"},       {"--offline"},
        {"--input", "i"},   {"--autoplay=4"},    {"--autoplay-boost=off"}, {"--trace", "-"},
        {"--screenshot=s"}, {"--size", "64x64"}, {"--ads", "off"},         {"--settings", "s.json"},
    };
    for (const std::vector<std::string>& words : options) {
        // The words are doubled as a group, so {"--game", "road"} becomes "--game road --game
        // road" and a value stays next to its option.
        std::vector<std::string> twice = words;
        twice.insert(twice.end(), words.begin(), words.end());
        const CommandLine line = parseCommandLine(twice);
        // For "--frames=120" this cuts at the equals sign and leaves "--frames". Without one, find
        // returns npos and substr keeps the whole word.
        const std::string name = words[0].substr(0, words[0].find('='));
        EXPECT_FALSE(line.settings) << name;
        EXPECT_EQ(line.exitCode, 2) << name;
        EXPECT_EQ(line.message, "twotaps: " + name + " is given twice\n(see twotaps --help)\n");
    }
    // The bare form and the form with a number count as the same option.
    EXPECT_EQ(parseCommandLine({"--autoplay", "--autoplay=3"}).exitCode, 2);
    // The same refusal seen from outside: the program prints this message and nothing else.
    const Outcome run = runProgram("--headless --frames 1 --game road --game stack");
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.output, "twotaps: --game is given twice\n(see twotaps --help)\n");
}

TEST(CommandLine, HelpListsEveryOption) {
    const Outcome o = runProgram("--help");
    EXPECT_EQ(o.code, 0);
    // A plain substring search in the output; "push" is looked for without dashes.
    for (const char* option : {"--game", "--headless", "--frames", "--dt", "--seed", "--data-dir", "--db", "--offline",
                               "--input", "--autoplay", "--trace", "--screenshot", "--size", "--ads", "push"})
        EXPECT_NE(o.output.find(option), std::string::npos) << option;
}

TEST(CommandLine, SizeSetsTheHeadlessPictureSize) {
    // The directory is emptied first, so a picture left by an earlier process with the same id
    // cannot satisfy the checks.
    const auto dir = std::filesystem::temp_directory_path() / ("twotaps-size-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto png = dir / "phone.png";
    const Outcome o = runProgram("--headless --frames 2 --seed 1 --ads off --size 1080x2340 --data-dir " +
                                 dir.string() + " --screenshot " + png.string());
    ASSERT_EQ(o.code, 0) << o.output;
    // A PNG's header chunk holds the width and height, big-endian, at bytes 16 and 20.
    std::ifstream file(png, std::ios::binary);
    // 24 bytes reach just past the height, which fills bytes 20 to 23. Zeroed beforehand, the
    // array yields 0 and not leftover memory if the file is missing or short.
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    // Joins four bytes, highest first. A width of 1080 is stored as 00 00 04 38 in hex: 4 shifted
    // by 8 is 1024, and 0x38 adds 56.
    auto at = [&](int i) { return (header[i] << 24) | (header[i + 1] << 16) | (header[i + 2] << 8) | header[i + 3]; };
    EXPECT_EQ(at(16), 1080);
    EXPECT_EQ(at(20), 2340);
    std::filesystem::remove_all(dir);
}

/// Every command the script still has, in order.
std::vector<InputScript::Command> commandsOf(InputScript& script) {
    // Drawing commands uses the script up, so a second call on the same script finds nothing; keep
    // the returned vector. The loop ends at the first empty optional.
    std::vector<InputScript::Command> commands;
    while (std::optional<InputScript::Command> command = script.next()) commands.push_back(std::move(*command));
    return commands;
}

TEST(InputScript, ParsesTheThreeCommands) {
    // Two commands share frame 5, which is allowed: frame numbers may repeat but not decrease.
    auto script = InputScript::parse("0 tap\n5 press name.save\n5 type  Zoë  \n", "s");
    ASSERT_TRUE(script) << script.error();
    const std::vector<InputScript::Command> commands = commandsOf(*script);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1].argument, "name.save");
    EXPECT_EQ(commands[2].argument, " Zoë  ");  // kept to the letter after "type "
    // In turn: no frame, a frame that is not a number, no command, press without a name, an
    // unknown command, and text after tap.
    for (const char* bad : {"tap", "x tap", "4", "4 press", "4 jump", "4 tap now"}) {
        const auto refused = InputScript::parse(bad, "s");
        EXPECT_FALSE(refused) << bad;
        EXPECT_NE(refused.error().find("s:1:"), std::string::npos) << refused.error();
    }
}

TEST(InputScript, AFileIsCheckedWholeThenReadAsItIsPlayed) {
    const auto path = tempFile("twotaps-stream-script.txt", "0 tap\n5 press name.save\n9 tap\n");
    auto script = InputScript::load(path);
    ASSERT_TRUE(script) << script.error();
    // The file is read again as frames come, not held: the line a change broke ends the script
    // there, and says so.
    { std::ofstream(path) << "0 tap\n5 press name.save\nnine tap\n"; }
    // The failure is expected, so it is kept off stderr; the capture still records it for the
    // count below. Stderr is switched on again before the checks, since a failing ASSERT would
    // leave the test early.
    twotaps::log::setStderrEnabled(false);
    twotaps::log::Capture log;
    const std::vector<InputScript::Command> played = commandsOf(*script);
    twotaps::log::setStderrEnabled(true);
    // The two unchanged lines still play; only the third, now "nine tap", ends the script.
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].argument, "name.save");
    EXPECT_EQ(log.countPrefix("The input script " + path.string() + " no longer reads as it did when it was checked (" +
                              path.string() + ":3: a line starts with its frame number"),
              1);
    // After the failure the script stays at its end.
    EXPECT_FALSE(script->next());
    std::filesystem::remove(path);

    // A line is bounded, and so is its echo in the refusal.
    const auto refused = InputScript::parse("0 type " + std::string(100000, 'x') + "\n", "long.txt");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("long.txt:1: a line is longer than 65536 bytes: \"0 type xxx"));
    // The refused line has 100007 bytes, so a bound of 1000 shows that only its beginning is
    // quoted.
    EXPECT_LT(refused.error().size(), 1000u);
}

TEST(InputScript, AFileReadInPiecesGivesTheCommandsOfItsText) {
    // Lines across the reader's 64 KiB pieces, one of them nearly the longest a line may be.
    std::string text;
    // These lines come to about 203,000 bytes, more than three pieces of 65536. Every seventh
    // frame, starting with 0, is a press line ending in a carriage return and line feed.
    for (int frame = 0; frame < 20000; ++frame) text += std::to_string(frame) + (frame % 7 ? " tap\n" : " press b\r\n");
    // "20000 type " takes 11 characters, so this line is 9 short of the limit. The last command
    // has no line end and must still be read.
    text += "20000 type " + std::string(InputScript::kLongestLine - 20, 'z') + "\n20001 tap";
    const auto path = tempFile("twotaps-pieces-script.txt", text);
    auto fromFile = InputScript::load(path);
    auto fromText = InputScript::parse(text, "text");
    ASSERT_TRUE(fromFile) << fromFile.error();
    ASSERT_TRUE(fromText) << fromText.error();
    const std::vector<InputScript::Command> a = commandsOf(*fromFile), b = commandsOf(*fromText);
    // 20000 numbered lines plus the two added ones. Both sizes are asserted before the loop
    // indexes the vectors.
    ASSERT_EQ(a.size(), 20002u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].frame, b[i].frame);
        EXPECT_EQ(a[i].kind, b[i].kind);
        EXPECT_EQ(a[i].argument, b[i].argument);
    }
    EXPECT_EQ(a[20000].argument.size(), InputScript::kLongestLine - 20);
    std::filesystem::remove(path);
}

TEST(SettingsFile, TakesTextSettingsLeavesWhatTheCommandLineGaveAndRefusesTheRest) {
    Settings settings;
    // Stands for a database given on the command line; naming "db" in the last argument makes the
    // file's value for it give way.
    settings.db = "redis://given:1";
    const twotaps::Status taken =
        applySettingsText(R"({"db": "redis://file:2", "ads": "off", "adAppId": "app"})", "s.json", settings, {"db"});
    EXPECT_TRUE(taken) << taken.error();
    EXPECT_EQ(settings.db, "redis://given:1");
    EXPECT_EQ(settings.ads, "off");
    EXPECT_EQ(settings.adAppId, "app");

    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"[1]", "the settings file s.json is not a JSON object"},
        {R"({"ads": 3})", "the settings file s.json: \"ads\" must be a string"},
        {R"({"colour": "red"})", "the settings file s.json has an unknown setting \"colour\""},
        {"", "the settings file s.json is not a JSON object"},
    };
    // Each text gets fresh settings and an empty list of given options, so no row depends on
    // another. Empty text is refused with the same words as an array.
    for (const auto& c : refused) {
        Settings fresh;
        const twotaps::Status refused = applySettingsText(c.text, "s.json", fresh, {});
        EXPECT_FALSE(refused) << c.text;
        EXPECT_EQ(refused.error(), c.error) << c.text;
    }
}
