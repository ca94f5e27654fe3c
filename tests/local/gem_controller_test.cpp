/*
 * Tests that the gem counter loads its count from a file, shows it in a label, changes it in
 * memory and writes it back when asked. Each test builds the local scene over the test engine's
 * data directory, planting the file first if it needs one. It then runs a frame so that the start
 * hook loads the count.
 */
#include "local/gem_controller.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/log.h"
#include "local_fixture.h"
#include "support/test_engine.h"

namespace twotaps {
namespace {

using testing::TestEngine;

TEST(GemController, LoadsShowsChangesAndSavesTheCount) {
    TestEngine t;
    testing::LocalScene s;
    t.build([&](Scene& scene) { s = testing::buildLocalScene(scene); });
    t.runFrames(1);
    ASSERT_EQ(GemController::Instance(), s.gems);
    EXPECT_EQ(s.gems->numberOfGem, 0);
    EXPECT_EQ(s.gemLabel->text, "0");

    s.gems->UpdateGemNumber(20);
    EXPECT_EQ(s.gemLabel->text, "20");
    s.gems->UpdateGemNumber(-10);
    EXPECT_EQ(s.gemLabel->text, "10");
    // Nothing is saved until asked.
    EXPECT_EQ(*files::readAll(t.dataDir() / "Gem.txt").bytes, "0");
    s.gems->SaveGem();
    EXPECT_EQ(*files::readAll(t.dataDir() / "Gem.txt").bytes, "10");

    // No lower bound; the 32-bit limits hold instead of wrapping round.
    s.gems->UpdateGemNumber(-25);
    EXPECT_EQ(s.gemLabel->text, "-15");
    // 2147483600 + 100 would pass the 32-bit maximum by 53, so the count stops at the maximum.
    s.gems->numberOfGem = 2147483600;
    s.gems->UpdateGemNumber(100);
    EXPECT_EQ(s.gems->numberOfGem, 2147483647);
}

TEST(GemController, ASavedCountIsReadBackOnTheNextRun) {
    TestEngine t;
    // Must come before the scene is built, because creation writes the default "0" when there is
    // no file. The call returns an error, so false means success.
    ASSERT_FALSE(files::writeAtomic(t.dataDir() / "Gem.txt", "37"));
    testing::LocalScene s;
    t.build([&](Scene& scene) { s = testing::buildLocalScene(scene); });
    t.runFrames(1);
    EXPECT_EQ(s.gems->numberOfGem, 37);
    EXPECT_EQ(s.gemLabel->text, "37");
}

TEST(GemController, ADamagedGemFileLeavesTheSceneValuesAndNamesTheFile) {
    TestEngine t;
    const std::filesystem::path path = t.dataDir() / "Gem.txt";
    ASSERT_FALSE(files::writeAtomic(path, "12 gems"));
    log::Capture capture;
    testing::LocalScene s;
    t.build([&](Scene& scene) { s = testing::buildLocalScene(scene); });
    t.runFrames(2);
    EXPECT_EQ(s.gems->numberOfGem, 0);
    // The start hook fails before it fills the label, so the text set by the scene is still there.
    EXPECT_EQ(s.gemLabel->text, "-");
    EXPECT_EQ(capture.countPrefix("Save file " + path.string() + " does not hold a whole number"), 1);
    EXPECT_EQ(capture.countPrefix("start hook of \"Gems\" failed"), 1);
    // The damaged content is kept aside, so the next save of the count cannot lose it.
    EXPECT_FALSE(files::exists(path));
    EXPECT_EQ(*files::readAll(path.string() + ".corrupt").bytes, "12 gems");
    // The name is free again, so this save makes a new file beside the one set aside.
    s.gems->SaveGem();
    EXPECT_EQ(*files::readAll(path).bytes, "0");
    EXPECT_EQ(*files::readAll(path.string() + ".corrupt").bytes, "12 gems");
    // The rest of the scene went on.
    EXPECT_EQ(s.counter->text, "9/12");
}

}  // namespace
}  // namespace twotaps
