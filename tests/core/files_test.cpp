/*
 * Exercises the file functions and the log's text functions on real files and captured lines. Each
 * file test works in its own scratch directory, and most check both the returned message and what
 * is on disk afterwards. Several walk a table of cases with one loop. Error messages are mostly
 * compared as exact text, so rewording one in the file code means changing it here as well. The
 * test that needs a lost permission runs in a child process, and the one about parallel writers
 * uses threads.
 */
#include "core/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/log.h"

namespace twotaps {
namespace {

namespace fs = std::filesystem;

/// A fresh directory of its own, removed at the end.
struct TempDir {
    fs::path path;
    TempDir() {
        // The process id keeps two test programs running side by side apart, and the object's
        // address does the same for two directories alive in one process.
        path = fs::temp_directory_path() / ("twotaps-files-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)));
        // Process ids and addresses are reused, so a crashed run that skipped the destructor may
        // have left files under this very name. They go first, so that each test starts empty.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overloads keep a failed clean-up from throwing out of a destructor, which
        // would end the whole test program.
        fs::permissions(path, fs::perms::all, ec);
        fs::remove_all(path, ec);
    }
};

// The stream is a temporary that closes at the end of the statement, so the bytes have left its
// buffer before put returns and a test can read them back at once.
void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

/// Root reads every file whatever its mode: to see "permission denied", a child process gives up
/// root first (the data directory is opened to everyone for it).
void becomeUnprivileged(const fs::path& directory) {
    // Without root the mode bits already apply, so there is nothing to give up.
    if (::geteuid() != 0) return;
    ::chmod(directory.c_str(), 0777);
    // The group goes first: once setuid has dropped root, the process may no longer change its
    // group. Exit code 3 is used nowhere else in the child, so it points to this step.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
}

TEST(Files, ReadsOnlyRegularFilesUpToTheirLimit) {
    TempDir dir;
    put(dir.path / "plain", "12");
    put(dir.path / "big", std::string(100, 'x'));
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0644), 0);
    // The link is followed to an endless device, so a reader that waited for the end of the data
    // would never finish by itself.
    fs::create_symlink("/dev/zero", dir.path / "zero");
    fs::create_directory(dir.path / "folder");
    struct Case {
        const char* name;
        files::ReadStatus status;
        const char* error;
    };
    // Three kinds of failure are kept apart: nothing there, something there with the wrong kind or
    // size, and something that cannot be read at all.
    const Case cases[] = {
        {"plain", files::ReadStatus::Ok, ""},
        {"missing", files::ReadStatus::Missing, "there is no such file"},
        // A FIFO is refused without waiting for a writer, a device without reading a byte.
        {"fifo", files::ReadStatus::Damaged, "it is not a regular file (a pipe, device or socket); it is not read"},
        {"zero", files::ReadStatus::Damaged, "it is not a regular file (a pipe, device or socket); it is not read"},
        {"big", files::ReadStatus::Damaged, "it is larger than its limit of 99 bytes"},
        {"folder", files::ReadStatus::Unreadable, "it is a directory, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const files::ReadResult read = files::readFile(dir.path / c.name, 99);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.error, c.error);
        // Bytes are present exactly when the status is Ok, so a refused file never hands its
        // caller a partial content.
        EXPECT_EQ(read.bytes.has_value(), c.status == files::ReadStatus::Ok);
    }
    // The limit is inclusive: the 100 bytes refused above under a limit of 99 come back whole
    // under 100.
    EXPECT_EQ(*files::readFile(dir.path / "big", 100).bytes, std::string(100, 'x'));
}

TEST(Files, AnUnreadableFileIsNeverWrittenOverInTheSameRun) {
    TempDir dir;
    const fs::path path = dir.path / "device-id";
    put(path, "kept");
    ::chmod(path.c_str(), 0);
    // The block runs in a child process, so giving up root there does not touch the tests that
    // follow. The read comes before the write, because the refusal is wanted in the run that saw
    // the read fail. The child may write to the directory, so the system would allow a rename over
    // the file and the refusal must come from writeAtomic. Codes 1, 2 and 4 tell a wrong status, a
    // wrong message and a missing refusal apart.
    EXPECT_EXIT(
        {
            becomeUnprivileged(dir.path);
            const files::ReadResult read = files::readFile(path, 100);
            if (read.status != files::ReadStatus::Unreadable) _exit(1);
            if (read.error != "cannot open the file: Permission denied") _exit(2);
            const std::optional<std::string> refused = files::writeAtomic(path, "new");
            if (!refused || refused->find("left as it is") == std::string::npos) _exit(4);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(path.c_str(), 0600);
    // With the mode restored, the parent confirms on disk that the child's refused write changed
    // nothing.
    EXPECT_EQ(*files::readFile(path, 100).bytes, "kept");
}

TEST(Files, TheAtomicWriteNeverFollowsAPlantedLinkAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path outside = dir.path / "outside.txt";
    put(outside, "outside");
    fs::create_directory(dir.path / "data");
    const fs::path path = dir.path / "data" / "preferences.json";
    // The temporary names of earlier versions, planted as links to a file outside.
    fs::create_symlink(outside, dir.path / "data" / "preferences.json.tmp");
    // writeAtomic returns an error text or nothing, so a false value here means that the write
    // succeeded.
    ASSERT_FALSE(files::writeAtomic(path, "{}"));
    // A write that opened the fixed name preferences.json.tmp would have followed the link and
    // changed this file.
    EXPECT_EQ(*files::readFile(outside, 100).bytes, "outside");
    EXPECT_EQ(*files::readFile(path, 100).bytes, "{}");
    int entries = 0;
    // A temporary left behind would raise the count to three.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path / "data")) ++entries;
    EXPECT_EQ(entries, 2);  // the file and the planted link
}

TEST(Files, OnlyARegularFileOrNothingIsReplaced) {
    TempDir dir;
    put(dir.path / "plain", "old");
    put(dir.path / "named", "old");
    fs::create_symlink(dir.path / "named", dir.path / "link");
    fs::create_symlink(dir.path / "nowhere", dir.path / "dangling");
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0644), 0);
    fs::create_directory(dir.path / "folder");
    struct Case {
        const char* name;
        const char* refusal;  // empty: written
        fs::file_type after;  // what is at the path afterwards (links not followed)
    };
    const Case cases[] = {
        {"absent", "", fs::file_type::regular},
        {"plain", "", fs::file_type::regular},
        // The link stays and the file it names is replaced.
        {"link", "", fs::file_type::symlink},
        {"dangling", " is a symbolic link to nothing", fs::file_type::symlink},
        {"fifo", " is a pipe; it is not replaced", fs::file_type::fifo},
        {"folder", " is a directory; it is not replaced", fs::file_type::directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path / c.name;
        const std::optional<std::string> error = files::writeAtomic(path, "new");
        // An empty refusal marks a case that must be written; the others must return an error that
        // starts with the path and the refusal.
        if (*c.refusal == '\0') {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_EQ(*files::readFile(path, 100).bytes, "new");
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_TRUE(error->starts_with(path.string() + c.refusal)) << *error;
        }
        // symlink_status looks at the link itself. A write that put a regular file in place of the
        // link would still read back as "new" above, and would be noticed just here.
        EXPECT_EQ(fs::symlink_status(path).type(), c.after);
    }
    // Read by its own name, the target shows that the write through "link" went to the file behind
    // it.
    EXPECT_EQ(*files::readFile(dir.path / "named", 100).bytes, "new");
    // The refused write must not have created the file that the dangling link names.
    EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
    // An output written through a pipe needs a process that reads it: none here, so it is refused
    // at once, and the pipe stays.
    const Status unread = files::writeOutput(dir.path / "fifo", "picture");
    EXPECT_EQ(unread.error(), (dir.path / "fifo").string() + " is a pipe that no process reads; nothing was written");
    EXPECT_EQ(files::writeOutput(dir.path / "folder", "picture").error(),
              (dir.path / "folder").string() + " is a directory; nothing was written");
    EXPECT_TRUE(files::writeOutput(dir.path / "plain", "picture").ok());
    EXPECT_EQ(*files::readFile(dir.path / "plain", 100).bytes, "picture");
    // Zero removed means that none of the writes above, refused ones included, left a temporary
    // that the clean-up recognises.
    EXPECT_EQ(files::removeStaleTemporaries(dir.path), 0);
}

TEST(Files, ADamagedFileThatCannotBeSetAsideIsNeverWrittenOver) {
    TempDir dir;
    const fs::path path = dir.path / "Gem.txt";
    put(path, "12 gems");
    // A directory with something in it takes the name that setAside wants. A file cannot be
    // renamed onto it, even by root, so the failure is certain without touching permissions.
    fs::create_directories(dir.path / "Gem.txt.corrupt" / "kept");
    EXPECT_FALSE(files::setAside(path));
    // The file itself is ordinary and writable, so this refusal comes from the setAside that
    // failed just before. Without that call the write would replace the 12 gems.
    EXPECT_EQ(files::writeAtomic(path, "0"),
              path.string() +
                  " is damaged and could not be set aside as Gem.txt.corrupt, so it is left as it is until the next "
                  "start");
    EXPECT_EQ(*files::readFile(path, 100).bytes, "12 gems");
    // One that can be set aside leaves its place free.
    put(dir.path / "Score2.txt", "best");
    // A successful setAside moves the old bytes to the .corrupt name, so the write after it finds
    // a free place and both contents survive.
    EXPECT_TRUE(files::setAside(dir.path / "Score2.txt"));
    EXPECT_EQ(files::writeAtomic(dir.path / "Score2.txt", "0"), std::nullopt);
    EXPECT_EQ(*files::readFile(dir.path / "Score2.txt.corrupt", 100).bytes, "best");
}

TEST(Files, TwoWritersOfOneFileNeverTearItForAReader) {
    TempDir dir;
    const fs::path path = dir.path / "database.json";
    // The contents differ in letter and in length, so a mixture, a short read or a long file with
    // an old tail equals neither of them.
    const std::string a(20000, 'a'), b(30000, 'b');
    // Written before the threads start, so that the reader finds a whole file from its first read
    // on.
    ASSERT_FALSE(files::writeAtomic(path, a));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    // Runs in two threads at once, which is why failures is atomic. A returned error text counts
    // as one failure.
    auto writer = [&](const std::string& content) {
        for (int i = 0; i < 200; ++i)
            if (files::writeAtomic(path, content)) ++failures;
    };
    std::thread first(writer, a), second(writer, b);
    // A plain int is enough: the reader thread alone changes it, and the test looks at it after
    // joining that thread.
    int torn = 0;
    std::thread reader([&] {
        while (!done) {
            const files::ReadResult read = files::readFile(path, 100000);
            // A failed read counts as torn too, since the path should name one whole file or the
            // other at every moment. The limit of 100000 is well above both sizes.
            if (!read || (*read.bytes != a && *read.bytes != b)) ++torn;
        }
    });
    first.join();
    second.join();
    // Set after both writers have been joined, so the reader keeps reading for as long as anything
    // is written.
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(files::removeStaleTemporaries(dir.path), 0);
}

TEST(Files, StaleTemporariesOfAKilledWriteAreRemovedAndNothingElse) {
    TempDir dir;
    // The two names to be removed have a leading dot and sixteen hex digits before .tmp. Of the
    // files that must stay, .hidden.tmp lacks the digits and the notes file lacks the dot, so
    // neither mark is enough alone.
    put(dir.path / ".Gem.txt.0123456789abcdef.tmp", "1");
    put(dir.path / ".preferences.json.fedcba9876543210.tmp", "{");
    put(dir.path / "Gem.txt", "1");
    put(dir.path / ".hidden.tmp", "mine");
    put(dir.path / "notes.0123456789abcdef.tmp", "mine");
    EXPECT_EQ(files::removeStaleTemporaries(dir.path), 2);
    EXPECT_TRUE(files::exists(dir.path / "Gem.txt"));
    EXPECT_TRUE(files::exists(dir.path / ".hidden.tmp"));
    EXPECT_TRUE(files::exists(dir.path / "notes.0123456789abcdef.tmp"));
}

TEST(Files, ADataDirectoryIsLockedByOneHolderAtATime) {
    TempDir dir;
    {
        // The lock lives as long as this object. The inner block ends its life, and the acquire
        // after the block depends on that.
        Result<files::DirectoryLock> first = files::DirectoryLock::acquire(dir.path);
        ASSERT_TRUE(first) << first.error();
        EXPECT_TRUE(first->held());
        // The second attempt comes from the same process and must still fail, so a kind of lock
        // that a process never holds against itself would not do.
        Result<files::DirectoryLock> second = files::DirectoryLock::acquire(dir.path);
        EXPECT_FALSE(second);
        EXPECT_EQ(second.error(), "the data directory " + dir.path.string() + " is in use by another twotaps");
    }
    const Result<files::DirectoryLock> again = files::DirectoryLock::acquire(dir.path);
    EXPECT_TRUE(again) << again.error();
}

TEST(Log, ControlCharactersAreEscapedInEveryLine) {
    struct Case {
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"Ann\nerror: forged", "Ann\\nerror: forged"},
        {"a\rb\tc", "a\\rb\\tc"},
        {"\x1b[31mred\x07", "\\u001b[31mred\\u0007"},
        {"del\x7f", "del\\u007f"},
        {"csi \xc2\x9b"
         "2J",
         "csi \\u009b2J"},
        {"line\xe2\x80\xa8sep", "line\\u2028sep"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"caf\xc3\xa9 \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xf0\x9f\x8e\xae"},
        // Text escaped once is left as it is.
        {"Ann\\nerror", "Ann\\nerror"},
    };
    log::Capture capture;
    for (const Case& c : cases) {
        EXPECT_EQ(log::printable(c.text), c.line);
        log::error(c.text);
    }
    // One captured line for each call, so a text with a line break in it cannot pass for two log
    // lines. The assertion also guards the indexing below.
    ASSERT_EQ(capture.lines().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(capture.lines()[i].text, cases[i].line);
}

TEST(Log, AnOutsideTextIsQuotedUpToItsBoundAndALineUpToItsOwn) {
    // Characters of two and four bytes make a count of characters differ from a count of bytes:
    // 300 of the first are 600 bytes.
    const std::string e = "\xc3\xa9", emoji = "\xf0\x9f\x8e\xae";
    auto times = [](const std::string& piece, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    struct Case {
        std::string text;
        std::string quoted;
    };
    // The bound is 256 characters, while the note at the end gives the full size in bytes. For
    // stray continuation bytes the cut falls at 256 times 4, which is 1024 bytes.
    const Case cases[] = {
        {"", ""},
        {"Ann", "Ann"},
        // Up to the bound, byte for byte: a line quoting it keeps its exact text.
        {std::string(256, 'a'), std::string(256, 'a')},
        {times(emoji, 256), times(emoji, 256)},
        {std::string(257, 'a'), std::string(256, 'a') + "\u2026 (257 bytes)"},
        {times(e, 300), times(e, 256) + "\u2026 (600 bytes)"},
        {std::string(10 * 1024 * 1024, 'N'), std::string(256, 'N') + "\u2026 (10485760 bytes)"},
        // Bytes that start no character still count: four a character at most.
        {std::string(5000, '\x80'), std::string(1024, '\x80') + "\u2026 (5000 bytes)"},
    };
    for (const Case& c : cases) {
        // Twenty bytes name the case well enough and keep the ten-megabyte text out of a failure
        // message.
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(log::excerpt(c.text), c.quoted);
    }
    // A whole line is bounded too, cut where a character starts, and then escaped.
    const std::string longLine = "x" + times(emoji, 5000) + "\n";
    const std::string written = log::line(longLine);
    EXPECT_LT(written.size(), log::kLineBytes + 100);
    EXPECT_TRUE(written.ends_with("\u2026 (20002 bytes)"));
    // Escaping turns a broken character into U+FFFD, so finding none shows that the cut fell
    // between two characters.
    EXPECT_EQ(written.find("\xef\xbf\xbd"), std::string::npos) << "no character cut in two";
    log::Capture capture;
    // Keeps the long line out of the test output while the capture still receives it. It is
    // switched back on for the tests that follow.
    log::setStderrEnabled(false);
    log::info(longLine);
    log::setStderrEnabled(true);
    EXPECT_EQ(capture.texts(), std::vector<std::string>{written});
}

}  // namespace
}  // namespace twotaps
