/*
 * Tests the component that keeps one whole number in a text file: it creates the file with a
 * default, reads it strictly, replaces it atomically and moves damaged content to a ".corrupt"
 * name. The first test builds the local scene to show that files exist before the start hooks read
 * them. The others add a component to a running scene, name it and call it directly. Failures are
 * checked both as a `SaveFileError` and as a log line that names the path.
 */
#include "local/load_save_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "core/files.h"
#include "core/log.h"
#include "local_fixture.h"
#include "support/test_engine.h"

namespace twotaps {
namespace {

using testing::TestEngine;

// An unreadable file gives a marker text, so a failed comparison prints it and an empty result is
// never dereferenced.
std::string contentOf(const std::filesystem::path& path) {
    files::ReadResult read = files::readAll(path);
    return read ? *read.bytes : std::string("<missing>");
}

/// A save component made outside scene building: its creation hook runs at once.
LoadSaveCheck& addSaveFile(TestEngine& t, const std::string& filename) {
    SceneObject& object = t.scene().create("save");
    LoadSaveCheck& file = object.add<LoadSaveCheck>();
    // Set after the creation hook has run, so the hook leaves no file under this name and the test
    // decides when one appears.
    file.filename = filename;
    return file;
}

TEST(LoadSaveCheck, FirstRunCreatesEachFileWithItsDefaultBeforeAnyoneReadsIt) {
    TestEngine t;
    testing::LocalScene s;
    t.build([&](Scene& scene) { s = testing::buildLocalScene(scene); });
    // Creation hooks have run, before-first-frame hooks have not.
    EXPECT_EQ(contentOf(t.dataDir() / "Gem.txt"), "0");
    EXPECT_EQ(contentOf(t.dataDir() / "SoundSetting.txt"), "11");
    EXPECT_EQ(s.gemLabel->text, "-");

    // A component added at run time has no name yet when it is created: it writes nothing, and
    // its owner names it and asks for the file itself.
    SceneObject& road = t.scene().create("road");
    LoadSaveCheck& score = road.add<LoadSaveCheck>();
    EXPECT_FALSE(files::exists(t.dataDir() / "Score2.txt"));
    score.filename = "Score2.txt";
    score.loadDataBefore("0");
    EXPECT_EQ(contentOf(t.dataDir() / "Score2.txt"), "0");
    EXPECT_EQ(score.beforeLoad(), 0);
}

TEST(LoadSaveCheck, LoadDataBeforeNeverTouchesAnExistingFile) {
    TestEngine t;
    // Empty and unreadable contents are in the list because the file's presence alone decides. A
    // default written over damaged content would destroy it.
    for (const std::string content : {"7", "", "abc", "1 2"}) {
        ASSERT_FALSE(files::writeAtomic(t.dataDir() / "Gem.txt", content));
        LoadSaveCheck& file = addSaveFile(t, "Gem.txt");
        file.loadDataBefore("0");
        EXPECT_EQ(contentOf(file.path()), content);
    }
}

TEST(LoadSaveCheck, BeforeSaveWritesTheLargerScoreAndLogsEachStep) {
    TestEngine t;
    LoadSaveCheck& file = addSaveFile(t, "Score2.txt");
    const std::string path = (t.dataDir() / "Score2.txt").string();
    struct Case {
        int32_t score, best;
        const char* written;
    };
    // The larger value is written whichever argument it comes from: (5, 3) gives 5 and (2, 7)
    // gives 7. With (-4, -9) it is -4, so there is no floor at zero.
    for (const Case c : {Case{5, 3, "5"}, Case{2, 7, "7"}, Case{0, 0, "0"}, Case{-4, -9, "-4"}}) {
        log::Capture capture;
        file.beforeSave(c.score, c.best);
        EXPECT_EQ(contentOf(path), c.written);
        // Compares the whole log, so the order matters too: the best score, the path, then "Saved"
        // once the write is done.
        EXPECT_EQ(capture.texts(),
                  (std::vector<std::string>{std::string("Diem cao nhat = ") + c.written, path, "Saved"}));
    }
    // Replaced atomically: no temporary file stays behind.
    EXPECT_FALSE(files::exists(path + ".tmp"));
}

TEST(LoadSaveCheck, ReadsTheWholeTextAsOneDecimalInteger) {
    TestEngine t;
    LoadSaveCheck& file = addSaveFile(t, "SoundSetting.txt");
    const std::filesystem::path aside = file.path().string() + ".corrupt";
    struct Case {
        const char* content;
        // An empty value marks content that must be refused.
        std::optional<int32_t> value;
    };
    // Blanks at either end and leading zeros are accepted. "1 2" and "12a" have text left over
    // after the number, and 2147483648 is one more than 32 bits can hold.
    const Case cases[] = {{"12\n", 12}, {"01", 1}, {"00", 0},   {" -3 ", -3},       {"2147483647", 2147483647},
                          {"1 2", {}},  {"", {}},  {"abc", {}}, {"2147483648", {}}, {"12a", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // `Save` takes the text as it is, which lets it plant damaged content. It also makes the
        // file anew after the previous case had it moved aside.
        file.Save(c.content);
        EXPECT_EQ(file.BeforeLoadText(), c.content);
        log::Capture capture;
        if (c.value) {
            EXPECT_EQ(file.BeforeLoadSettingSound(), *c.value);
            EXPECT_EQ(file.beforeLoad(), *c.value);
            continue;
        }
        EXPECT_THROW((void)file.beforeLoad(), SaveFileError);
        // Every failure names the file; the damaged content is kept aside, not lost.
        EXPECT_EQ(capture.countPrefix("Save file " + file.path().string() + " does not hold a whole number"), 1);
        EXPECT_EQ(*files::readAll(aside).bytes, c.content);
        EXPECT_FALSE(files::exists(file.path()));
        // The failed read above moved the file away, so this call finds nothing to read and
        // reports that without throwing.
        EXPECT_EQ(file.tryBeforeLoad(), std::nullopt);
    }
}

TEST(LoadSaveCheck, MissingFilesAndBadNamesAreErrorsThatNameThePath) {
    TestEngine t;
    LoadSaveCheck& file = addSaveFile(t, "Gem.txt");
    std::filesystem::remove(file.path());
    log::Capture capture;
    EXPECT_THROW((void)file.beforeLoad(), SaveFileError);
    EXPECT_EQ(capture.countPrefix("Save file " + file.path().string() + " cannot be read"), 1);

    // A name that reaches outside the data directory is refused, not followed.
    for (const char* name : {"../Gem.txt", "sub/Gem.txt", "..", ""}) {
        file.filename = name;
        EXPECT_THROW(file.Save("1"), SaveFileError) << name;
    }
    EXPECT_FALSE(files::exists(t.dataDir().parent_path() / "Gem.txt"));

    // A write that fails (the name is taken by a folder) keeps the old content and logs no "Saved".
    std::filesystem::create_directory(t.dataDir() / "Taken.txt");
    file.filename = "Taken.txt";
    // Drops the lines of the earlier failures, so the counts below belong to this write alone.
    capture.clear();
    EXPECT_THROW(file.Save("1"), SaveFileError);
    EXPECT_EQ(capture.count("Saved"), 0);
    EXPECT_EQ(capture.countPrefix("Save file " + file.path().string() + " cannot be written"), 1);
}

TEST(LoadSaveCheck, SpecialAndHugeFilesAreSetAsideAndAnUnreadableOneIsLeftAlone) {
    TestEngine t;
    LoadSaveCheck& file = addSaveFile(t, "Gem.txt");
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> plant;
        const char* says;
        bool setAside;
    };
    // The kind and size of a file must be checked before its content is read: opening a FIFO can
    // block until a writer comes, and /dev/zero has no end. The huge file is one byte over the
    // limit, at 65537. A directory is reported but stays where it is.
    const Case cases[] = {
        {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "is damaged: it is not a regular file", true},
        {"a link to /dev/zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "is damaged: it is not a regular file", true},
        {"a huge file",
         [](const std::filesystem::path& p) { std::ofstream(p) << std::string(files::kSaveFileLimit + 1, '7'); },
         "is damaged: it is larger than its limit of 65536 bytes", true},
        {"a directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
         "cannot be read: it is a directory, not a file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left under both names. `remove_all` also takes a
        // directory, and removes a link without following it.
        std::filesystem::remove_all(file.path());
        std::filesystem::remove_all(file.path().string() + ".corrupt");
        c.plant(file.path());
        log::Capture capture;
        EXPECT_THROW((void)file.beforeLoad(), SaveFileError);
        EXPECT_EQ(capture.countPrefix("Save file " + file.path().string() + " " + c.says), 1);
        EXPECT_EQ(files::exists(file.path().string() + ".corrupt"), c.setAside);
        // Together with the check above, this shows that the item was either moved or left in
        // place, never copied or lost.
        EXPECT_EQ(files::exists(file.path()), !c.setAside);
    }
}

}  // namespace
}  // namespace twotaps
