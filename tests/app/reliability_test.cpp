// Whole-program runs against damaged, special and unreadable files and failing outputs.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/files.h"
#include "support/run_program.h"

namespace reliability_test {

namespace fs = std::filesystem;

using twotaps::testing::programUnderTest;
using twotaps::testing::runProgram;
using Outcome = twotaps::testing::ProgramOutcome;

/// A copy of the program that any user can run: the build folder may sit in a folder that only
/// its owner can enter (a clone made in a private temporary folder, say).
std::string binaryForAnyUser() {
    // The process id keeps test processes running side by side apart.
    // AnUnreadableFileIsLeftAloneAndNotWrittenOver builds the same path again to remove the
    // folder, so the two spellings have to stay equal.
    const fs::path dir = fs::temp_directory_path() / ("twotaps-rely-bin-" + std::to_string(::getpid()));
    const fs::path copy = dir / "twotaps";
    if (!fs::exists(copy)) {
        fs::create_directories(dir);
        fs::copy_file(programUnderTest(), copy, fs::copy_options::overwrite_existing);
        // Sets the whole mode to 0755, whatever the umask left. Without the execute bit for others
        // on the folder, user 65534 could not reach the copy inside it.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    return copy.string();
}

// Copies the bytes unchanged. A file that cannot be opened gives an empty string, so comparing
// with a non-empty text also fails when the file has gone.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// A fresh data directory of the test's own.
fs::path freshDir(const std::string& name) {
    // The same name gives the same path throughout a process, so a test that loops gets one path
    // emptied again on each pass.
    const fs::path dir = fs::temp_directory_path() / ("twotaps-rely-" + name + "-" + std::to_string(::getpid()));
    std::error_code ec;
    // The mode is opened up first, because a leftover directory without write or search permission
    // could not be emptied. The error code absorbs the usual case that there is no such directory
    // yet.
    fs::permissions(dir, fs::perms::all, ec);
    fs::remove_all(dir, ec);
    // Without an error code this throws on failure, so no test carries on without its directory.
    fs::create_directories(dir);
    return dir;
}

// Matches only at the beginning of a line. That tells a genuine log line from the same words
// quoted inside another one: "x\nerror: forged" printed with its newline escaped does not count as
// a line starting with "error: forged".
bool hasLine(const std::string& output, const std::string& start) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(start)) return true;
    return false;
}

// The seed and the frame count are fixed, so a run is bounded. Callers append further options such
// as --data-dir, each with its own leading space.
const std::string kRoadGame = "--headless --game road --autoplay=2 --seed 3 --frames 1500 --ads off";

/// A run that reads and writes `file`: the road game ends games (best score, gems); the Stack
/// game's leaderboard reads the device identifier.
std::string gameUsing(const std::string& file) {
    // For example "device-id" gives the 900-frame stack run, while "Gem.txt" and the other names
    // give kRoadGame.
    return file == "device-id" ? "--headless --game stack --autoplay=2 --seed 3 --frames 900 --ads off" : kRoadGame;
}

TEST(Reliability, SpecialFilesInTheDataDirectoryNeitherBlockNorAbort) {
    for (const char* name : {"Score2.txt", "preferences.json", "database.json", "push-token", "Gem.txt", "device-id"}) {
        SCOPED_TRACE(name);
        // The two kinds fail differently for a careless reader: a plain open of a FIFO waits for a
        // writer that never comes, and /dev/zero can be opened but has no end to read to.
        for (const bool fifo : {true, false}) {
            const fs::path dir = freshDir("special");
            if (fifo)
                ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0);
            else
                fs::create_symlink("/dev/zero", dir / name);
            const Outcome run = runProgram(gameUsing(name) + " --data-dir " + dir.string());
            // The special file costs the run nothing but a message, so it still ends with success.
            EXPECT_EQ(run.code, 0) << run.output;
            EXPECT_NE(run.output.find("not a regular file"), std::string::npos) << run.output;
            // Set aside like any damaged file, and the game made a fresh one where it writes it.
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / (std::string(name) + ".corrupt"))) ||
                        fs::is_symlink(fs::symlink_status(dir / (std::string(name) + ".corrupt"))));
            // Removes the symbolic link itself and does not follow it to /dev/zero.
            fs::remove_all(dir);
        }
    }
}

TEST(Reliability, AnInputScriptOrSettingsFileMustBeAReadableRegularFile) {
    // Serves both as the data directory of the runs and, in the last case, as the directory
    // wrongly given as a settings file.
    const fs::path dir = freshDir("input");
    struct Case {
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"--input /dev/zero", "cannot read the input script /dev/zero: it is not a regular file"},
        {"--input " + fs::temp_directory_path().string(),
         "cannot read the input script " + fs::temp_directory_path().string() + ": it is a directory, not a file"},
        {"--settings " + dir.string(), "cannot read the settings file " + dir.string() + ": it is a directory"},
    };
    // A path named on the command line is treated more strictly than a file in the data directory:
    // the run ends with 2 instead of carrying on.
    for (const Case& c : cases) {
        const Outcome run = runProgram("--headless --frames 5 --data-dir " + dir.string() + " " + c.args);
        EXPECT_EQ(run.code, 2) << c.args;
        EXPECT_NE(run.output.find("twotaps: " + c.says), std::string::npos) << run.output;
    }
    fs::remove_all(dir);
}

TEST(Reliability, ADirectoryAsTheDatabaseFileIsReportedAndLeftAlone) {
    const fs::path dir = freshDir("dbdir");
    // A directory at this path can be opened neither as text nor as JSON, and the reason has to
    // appear in the logged line.
    fs::create_directory(dir / "database.json");
    const Outcome run = runProgram(kRoadGame + " --data-dir " + dir.string());
    // The run carries on without the stored database, so the error is logged and the exit status
    // stays 0.
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(hasLine(run.output, "error: The database file " + (dir / "database.json").string() +
                                        " could not be read (it is a directory, not a file)"))
        << run.output;
    // Neither renamed to a .corrupt name nor replaced by a file, unlike the special files above.
    EXPECT_TRUE(fs::is_directory(dir / "database.json"));
    fs::remove_all(dir);
}

TEST(Reliability, AnUnreadableFileIsLeftAloneAndNotWrittenOver) {
    // Root reads any file: then the game runs as an unprivileged user on a directory it owns.
    const bool root = ::geteuid() == 0;
    // Shell text placed before the program. --clear-groups drops the supplementary groups of root,
    // which could otherwise still grant access. Without root it is empty, and mode 0 is enough to
    // keep the owner out.
    const std::string prefix = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string program = root ? binaryForAnyUser() : programUnderTest();
    for (const char* name : {"device-id", "Score2.txt", "Gem.txt", "preferences.json"}) {
        SCOPED_TRACE(name);
        const fs::path dir = freshDir("eacces");
        { std::ofstream(dir / name) << (std::string(name) == "preferences.json" ? "{\"PlayerScore\":9}" : "41"); }
        ::chmod((dir / name).c_str(), 0);
        // Only the directory changes hands. The file inside still belongs to root with mode 0, so
        // user 65534 cannot read it but, owning the directory, could rename it or put another in
        // its place. Leaving it alone is then the program's choice and not forced by permissions.
        if (root) ::chown(dir.c_str(), 65534, 65534);
        const Outcome run = runProgram(gameUsing(name) + " --data-dir " + dir.string(), prefix, program);
        EXPECT_EQ(run.code, 0) << run.output;
        EXPECT_NE(run.output.find("Permission denied"), std::string::npos) << run.output;
        ::chmod((dir / name).c_str(), 0600);
        // The mode was restored just before this, since a test run without root could not read the
        // file otherwise. Equal content shows that the game kept its own new values out of the
        // file.
        EXPECT_EQ(contentOf(dir / name), std::string(name) == "preferences.json" ? "{\"PlayerScore\":9}" : "41");
        // An unreadable file is not a damaged one: its content may be good, so it is not set
        // aside.
        EXPECT_FALSE(fs::exists(dir / (std::string(name) + ".corrupt")));
        fs::remove_all(dir);
    }
    std::error_code ec;
    // Without root no copy was made and nothing is removed. The error code keeps a failed clean-up
    // from throwing out of a test whose checks are done.
    fs::remove_all(fs::temp_directory_path() / ("twotaps-rely-bin-" + std::to_string(::getpid())), ec);
}

TEST(Reliability, ADamagedFileThatCannotBeSetAsideIsKeptAsItIs) {
    struct Case {
        const char* name;
        const char* damaged;
        std::string run;
    };
    // Each content is wrong in its own way: "12 gems" begins like a number, "best" holds no digit,
    // and the preferences are JSON cut off after a colon.
    const Case cases[] = {
        {"Gem.txt", "12 gems", kRoadGame},
        {"Score2.txt", "best", kRoadGame},
        {"preferences.json",
         "{\"PlayerScore\":", "--headless --game stack --autoplay=4 --seed 3 --frames 900 --ads off"},
        {"push-token", "not a token", kRoadGame},
        {"device-id", "?", gameUsing("device-id")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = freshDir("aside");
        { std::ofstream(dir / c.name) << c.damaged; }
        // NAME.corrupt is a folder with something in it: nothing can be renamed onto it.
        fs::create_directories(dir / (std::string(c.name) + ".corrupt") / "kept");
        // The damaged file is met with its .corrupt name already taken by a folder that is not
        // empty, so the rename has to fail, for root as well.
        const Outcome run = runProgram(c.run + " --data-dir " + dir.string());
        EXPECT_EQ(run.code, 0) << run.output;
        EXPECT_NE(run.output.find("could not be set aside as " + std::string(c.name) + ".corrupt"), std::string::npos)
            << run.output;
        // The game ran on, yet the bytes are the original ones: with no copy set aside, writing
        // fresh values here would destroy the only one.
        EXPECT_EQ(contentOf(dir / c.name), c.damaged);
        // The folder was not emptied to make room either.
        EXPECT_TRUE(fs::exists(dir / (std::string(c.name) + ".corrupt") / "kept"));
        fs::remove_all(dir);
    }
}

TEST(Reliability, ASecondInstanceOnOneDataDirectorySaysSoAndExitsWithOne) {
    const fs::path dir = freshDir("lock");
    // Taken in the test's own process and held to the end of the test, so both passes below start
    // a second process against a lock that is still held.
    const twotaps::Result<twotaps::files::DirectoryLock> held = twotaps::files::DirectoryLock::acquire(dir);
    ASSERT_TRUE(held) << held.error();
    // The order matters: the second pass deletes the lock file, and after that the plain "held"
    // case could no longer be set up.
    for (const bool lockFileRemoved : {false, true}) {
        SCOPED_TRACE(lockFileRemoved ? "twotaps.lock removed while held" : "held");
        // The folder itself is what is locked: a lock file removed while it is held lets nobody in.
        if (lockFileRemoved) {
            // fs::remove returns false for a missing file, so this also shows that the refused run
            // of the first pass left twotaps.lock in place.
            ASSERT_TRUE(fs::remove(dir / "twotaps.lock"));
        }
        const Outcome run = runProgram("--headless --frames 5 --data-dir " + dir.string());
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.output.find("twotaps: the data directory " + dir.string() + " is in use by another twotaps"),
                  std::string::npos)
            << run.output;
        // The refused run stopped before it created a device identifier, so it left no such file
        // in a directory another process is using.
        EXPECT_FALSE(fs::exists(dir / "device-id"));
    }
    fs::remove_all(dir);
}

TEST(Reliability, ARelativeXdgDataHomeIsIgnored) {
    const fs::path dir = freshDir("xdg");
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "home");
    // No --data-dir is given, so the environment decides. The run starts inside work, where a
    // relative value, if it were used, would create work/relative.
    const Outcome run =
        runProgram("--headless --frames 2 --ads off",
                   "cd " + dir.string() + "/work && env XDG_DATA_HOME=relative HOME=" + dir.string() + "/home ");
    EXPECT_EQ(run.code, 0) << run.output;
    // With XDG_DATA_HOME ignored, the place is the standard fallback, .local/share under HOME.
    EXPECT_TRUE(fs::exists(dir / "home" / ".local" / "share" / "twotaps" / "twotaps.lock"));
    EXPECT_FALSE(fs::exists(dir / "work" / "relative"));
    fs::remove_all(dir);
}

TEST(Reliability, OutputsThatCannotBeWrittenExitWithOne) {
    const fs::path dir = freshDir("outputs");
    // A directory occupies the output path, which makes saving fail even for root, whom permission
    // bits would not stop.
    fs::create_directory(dir / "shot.png");
    struct Case {
        std::string args;
        std::string says;
    };
    // /dev/full can be opened, but each write to it fails with ENOSPC, so the first case tests the
    // handling of failed writes and not of a failed open.
    const Case cases[] = {
        {"--trace /dev/full", "twotaps: the trace could not be written to /dev/full: No space left on device"},
        {"--screenshot " + (dir / "shot.png").string(),
         "twotaps: the screenshot could not be saved to " + (dir / "shot.png").string()},
    };
    for (const Case& c : cases) {
        const Outcome run = runProgram("--headless --game stack --frames 30 --data-dir " + dir.string() + " " + c.args);
        EXPECT_EQ(run.code, 1) << c.args << "\n" << run.output;
        // The texts are matched as the start of a line, so whatever reason follows the path of the
        // screenshot is left open.
        EXPECT_TRUE(hasLine(run.output, c.says)) << run.output;
    }
    // Here the trace goes to standard output, which the shell sends to /dev/full. Text written
    // there is lost, so the exit status is what gets checked.
    const Outcome toFull = runProgram("--headless --frames 30 --data-dir " + dir.string() + " --trace - >/dev/full");
    EXPECT_EQ(toFull.code, 1) << toFull.output;
    fs::remove_all(dir);
}

/// Reads everything written into the FIFO at `path` on a thread of its own (the program's write
/// would wait for a reader), from before the program opens it to the program's close.
class PipeReader {
public:
    // O_NONBLOCK lets the open return although no writer exists yet, so the pipe has a reader as
    // soon as the constructor is done. A program started afterwards finds it.
    explicit PipeReader(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
        // After a failed open no thread is started, and finish() returns an empty string.
        if (fd_ < 0) return;
        ::fcntl(fd_, F_SETFL, 0);
        // The descriptor is blocking again by now: a read waits while a writer is connected but
        // has sent nothing. With no writer at all it returns 0 at once, which is why the loop
        // sleeps between tries.
        thread_ = std::thread([this] {
            // Until the program has written and closed: a read of 0 before any writer came is
            // no end yet.
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0) bytes_.append(buffer, static_cast<size_t>(n));
                if (n > 0) continue;
                // A read of 0 ends the loop in two cases: bytes have come, so the writer has
                // closed, or finish() has asked to stop and there was nothing to read. With 5000
                // bytes the reads might give 4096, 904 and then 0, which ends it.
                if (n == 0 && (!bytes_.empty() || stop_)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    /// What the program wrote (empty when it never wrote).
    std::string finish() {
        // Has to come before the join: if the program never wrote, the thread would otherwise go
        // on polling for ever.
        stop_ = true;
        // Once joined, the thread touches neither the descriptor nor the bytes, so closing the one
        // and returning the other need no lock.
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        // Makes a second call harmless: the destructor runs finish() again after a test has called
        // it, and then finds no thread to join and no descriptor to close.
        fd_ = -1;
        return bytes_;
    }
    // Destroying a std::thread that is still joinable ends the process, so a test that leaves
    // early must join here too.
    ~PipeReader() { finish(); }

private:
    int fd_;
    std::string bytes_;
    // Set by the calling thread while the reading thread tests it, hence atomic. The bytes need no
    // such care, as they are read only after the join.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(Reliability, AScreenshotIsWrittenThroughAPipeOrADeviceAndNeverReplacesIt) {
    const fs::path dir = freshDir("shots");
    const std::string run = "--headless --game stack --frames 2 --size 64x64 --ads off --data-dir " + dir.string();
    // The first four bytes of the PNG signature, enough to tell a picture from the "old" text
    // below.
    const std::string png = "\x89PNG";

    // A pipe that nothing reads is refused at once (the program neither waits nor replaces it);
    // one that is read gets the picture.
    const fs::path pipe = dir / "pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // Runs before the PipeReader exists. With a reader already there the program would have no
    // reason to refuse.
    const Outcome unread = runProgram(run + " --screenshot " + pipe.string());
    EXPECT_EQ(unread.code, 1) << unread.output;
    EXPECT_TRUE(hasLine(unread.output, "twotaps: the screenshot could not be saved to " + pipe.string() + ": " +
                                           pipe.string() + " is a pipe that no process reads"))
        << unread.output;
    EXPECT_FALSE(hasLine(unread.output, "Screenshot saved")) << unread.output;
    EXPECT_TRUE(fs::is_fifo(pipe));
    // Must be made before the next run, or the pipe would again have no reader and be refused.
    PipeReader reader(pipe);
    const Outcome read = runProgram(run + " --screenshot " + pipe.string());
    EXPECT_EQ(read.code, 0) << read.output;
    EXPECT_TRUE(hasLine(read.output, "Screenshot saved to " + pipe.string())) << read.output;
    EXPECT_TRUE(reader.finish().starts_with(png));
    EXPECT_TRUE(fs::is_fifo(pipe));

    // A link to a picture keeps pointing at it; the picture is replaced.
    { std::ofstream(dir / "old.png") << "old"; }
    fs::create_symlink(dir / "old.png", dir / "link.png");
    const Outcome linked = runProgram(run + " --screenshot " + (dir / "link.png").string());
    EXPECT_EQ(linked.code, 0) << linked.output;
    // Had the program renamed a finished file onto link.png, the link itself would be gone and
    // old.png would still say "old".
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_TRUE(contentOf(dir / "old.png").starts_with(png));

    // Device nodes of the test's own (the numbers of /dev/null and /dev/full), where it may make
    // them (root, on a file system that allows devices).
    if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
    // The null device accepts and drops the bytes, so this counts as a saved picture. The full
    // device differs only in that its writes fail, and that has to become exit status 1.
    const Outcome toNull = runProgram(run + " --screenshot " + (dir / "null").string());
    EXPECT_EQ(toNull.code, 0) << toNull.output;
    const Outcome toFull = runProgram(run + " --screenshot " + (dir / "full").string());
    EXPECT_EQ(toFull.code, 1) << toFull.output;
    EXPECT_TRUE(hasLine(toFull.output, "twotaps: the screenshot could not be saved to " + (dir / "full").string() +
                                           ": " + (dir / "full").string() + ": cannot write: No space left on device"))
        << toFull.output;
    EXPECT_FALSE(hasLine(toFull.output, "Screenshot saved")) << toFull.output;
    // Both nodes are still devices: a program that writes a new file and renames it into place
    // would have turned them into regular files.
    for (const char* node : {"null", "full"}) EXPECT_TRUE(fs::is_character_file(dir / node)) << node;
    fs::remove_all(dir);
}

TEST(Reliability, TextFromTheDatabaseCannotForgeALogLine) {
    const fs::path dir = freshDir("forge");
    std::ofstream(dir / "database.json")
        << R"({"remote_config":{"config_test_string":"x\nerror: forged\u001b[2J"},)"
        << R"("Leaders":{"a":{"name":"Eve\nerror: forged too","score":"5\nerror: forged"}}})";
    std::ofstream(dir / "input.txt") << "10 press about.open\n40 press about.fetch\n80 press about.display\n";
    const Outcome run = runProgram("--headless --developer --frames 120 --ads off --data-dir " + dir.string() +
                                   " --input " + (dir / "input.txt").string());
    EXPECT_EQ(run.code, 0);
    // The forged words may appear in the output, but not at the start of a line, where they would
    // pass for a message of the program.
    EXPECT_FALSE(hasLine(run.output, "error: forged")) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    // The doubled backslashes match a literal backslash in the output: the newline and ESC come
    // out as visible escapes within one line.
    EXPECT_NE(run.output.find("config_test_string: x\\nerror: forged\\u001b[2J"), std::string::npos) << run.output;
    fs::remove_all(dir);
}

TEST(Reliability, AHugeStoredNameIsQuotedNotCopiedIntoTheLog) {
    const fs::path dir = freshDir("huge-name");
    // 1 MiB: the bound does not depend on the size (scripts/log-volume.sh measures 10 MB).
    const std::string name(1024 * 1024, 'N');
    std::ofstream(dir / "database.json") << R"({"Leaders":{"0":{"name":")" << name
                                         << R"(","score":50,"date":"01/01/2026","deviceID":"another"}}})";
    std::ofstream(dir / "preferences.json") << R"({"PlayerName":"Bob"})";
    // The board is read at the start and again after this device's new best is submitted.
    const Outcome run =
        runProgram("--headless --game stack --autoplay=3 --seed 3 --frames 1500 --ads off --data-dir " + dir.string());
    EXPECT_EQ(run.code, 0) << run.output.substr(0, 2000);
    // The whole line is compared: 256 letters, an ellipsis, the full size of 1048576 bytes and the
    // score. A longer or shorter cut would not count.
    std::istringstream lines(run.output);
    int quoted = 0;
    for (std::string line; std::getline(lines, line);)
        quoted += line == "Leaders entry : " + name.substr(0, 256) + "\u2026 (1048576 bytes) - 50" ? 1 : 0;
    EXPECT_EQ(quoted, 2);
    EXPECT_TRUE(hasLine(run.output, "Leaders entry : Bob - ")) << "a name within the bound is quoted whole";
    // Each quoted line takes about 300 bytes, so 8 KiB leaves ample room for the rest of the log,
    // while a single full copy of the name would go far over it.
    EXPECT_LT(run.output.size(), 8u * 1024);
    fs::remove_all(dir);
}

TEST(Reliability, UsageErrorsAndEchoedTextPassTheOneFilter) {
    const fs::path dir = freshDir("usage");
    { std::ofstream(dir / "script.txt") << "0 tap\n5 \x1b[31mtap\nerror: forged\n"; }
    { std::ofstream(dir / "s.json") << R"({"\u001b[2J\nerror: forged": "x"})"; }
    // Words with raw bytes, made by the shell's printf: a newline, ESC, invalid UTF-8.
    const std::string forged = "\"$(printf 'x\\n\\033[31merror: forged\\033[0m')\"";
    struct Case {
        std::string args;
        int code;
        std::string says;
    };
    const std::string run = "--headless --frames 2 ";
    // Only the data directory that cannot be opened gives 1, the others are usage errors and give
    // 2. The bytes \377 and \376 are not UTF-8, so each is shown as U+FFFD. In the last case the
    // 256 bytes quoted are the two dashes and 254 letters, of 120002 in all.
    const Case cases[] = {
        {run + "--data-dir \"$(printf '/proc/x\\n\\033[31merror: forged')\"", 1,
         "twotaps: cannot open the data directory /proc/x\\n\\u001b[31merror: forged"},
        {run + "--data-dir " + dir.string() + " " + forged, 2, "twotaps: unknown option \"x\\n\\u001b[31merror"},
        {run + "--data-dir " + dir.string() + " --game " + forged, 2, "twotaps: --game is stack or road, not \"x\\n"},
        {run + "--data-dir " + dir.string() + " --ads \"$(printf 'sim:\\377\\376=1')\"", 2,
         "twotaps: --ads \"sim:\xef\xbf\xbd\xef\xbf\xbd=1\": unknown setting"},
        {run + "--data-dir " + dir.string() + " --input " + (dir / "script.txt").string(), 2,
         "twotaps: " + (dir / "script.txt").string() +
             ":2: the command is one of tap, press, key, type: \"5 \\u001b[31mtap\""},
        {run + "--data-dir " + dir.string() + " --settings " + (dir / "s.json").string(), 2,
         "twotaps: the settings file " + (dir / "s.json").string() +
             " has an unknown setting \"\\u001b[2J\\nerror: forged\""},
        // A huge word is quoted up to the bound.
        {run + "--" + std::string(120000, 'u'), 2,
         "twotaps: unknown option \"--" + std::string(254, 'u') + "\u2026 (120002 bytes)\""},
    };
    for (const Case& c : cases) {
        // The last case has over 120000 characters of arguments, so the trace is cut.
        SCOPED_TRACE(c.args.substr(0, 120));
        const Outcome o = runProgram(c.args);
        EXPECT_EQ(o.code, c.code) << o.output;
        EXPECT_TRUE(hasLine(o.output, c.says)) << o.output.substr(0, 600);
        EXPECT_FALSE(hasLine(o.output, "error: forged")) << o.output.substr(0, 600);
        EXPECT_EQ(o.output.find('\x1b'), std::string::npos);
        // 0xFF occurs in no valid UTF-8 text, so finding it would mean that a raw byte of the
        // argument was echoed.
        EXPECT_EQ(o.output.find('\xff'), std::string::npos);
        EXPECT_LT(o.output.size(), 2000u);
    }
    fs::remove_all(dir);
}

}  // namespace reliability_test
