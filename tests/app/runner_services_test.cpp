// The app is an object driven from outside (init, iterate, event, quit): the desktop loop, the
// browser's animation frame and these tests drive the same steps. It owns the run's services and
// installs them in its engine; however a run ends, quit leaves none installed.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>
#include <string>

#include <unistd.h>

#include "app/runner.h"
#include "core/ad_client.h"
#include "core/audio_clip.h"
#include "core/database.h"
#include "core/engine.h"
#include "core/files.h"
#include "core/log.h"
#include "core/push_messaging.h"
#include "core/remote_config.h"
#include "kit/app_settings.h"

using namespace twotaps;

namespace {

void expectNoServiceInstalled(const Engine& engine) {
    EXPECT_EQ(engine.service<db::Database>(), nullptr);
    EXPECT_EQ(engine.service<remote::RemoteConfig>(), nullptr);
    EXPECT_EQ(engine.service<push::PushMessaging>(), nullptr);
    EXPECT_EQ(engine.service<AdClient>(), nullptr);
    EXPECT_EQ(engine.service<AudioDevice>(), nullptr);
}

struct RunFolder {
    RunFolder() { std::filesystem::remove_all(path); }
    ~RunFolder() { std::filesystem::remove_all(path); }
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("twotaps-runner-" + std::to_string(::getpid()));
};

app::Settings headless(const std::filesystem::path& dataDir) {
    app::Settings s;
    s.headless = true;
    s.game = "stack";
    s.frames = 30;
    s.seed = 3;
    s.seeded = true;
    s.dataDir = dataDir;
    s.autoplay = 2;
    return s;
}

TEST(App, ARunIsInitIteratedToItsLastFrameAndQuitWithEveryServiceUninstalled) {
    log::setStderrEnabled(false);
    const RunFolder folder;
    app::Settings s = headless(folder.path);
    s.ads = "sim";
    s.trace = (folder.path / "trace.jsonl").string();
    app::App app(s, "", {});
    ASSERT_EQ(app.init(), std::nullopt);
    EXPECT_NE(app.engine().service<db::Database>(), nullptr);
    EXPECT_NE(app.engine().service<AdClient>(), nullptr);
    EXPECT_NE(app.engine().service<AudioDevice>(), nullptr);
    int frames = 0;
    while (app.iterate()) ++frames;
    EXPECT_EQ(frames, 30);
    EXPECT_FALSE(app.iterate());
    EXPECT_EQ(app.quit(), 0);
    expectNoServiceInstalled(app.engine());
    // The trace is closed: written out whole, its last line complete.
    const std::string trace = *files::readAll(s.trace).bytes;
    ASSERT_GT(trace.size(), 1u);
    EXPECT_EQ(trace.back(), '\n');
    const std::string last = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
    const nlohmann::json line = nlohmann::json::parse(last, nullptr, false);
    ASSERT_TRUE(line.is_object()) << last;
    EXPECT_LE(line["frame"].get<int>(), 29);
    EXPECT_EQ(app.quit(), 0);  // again: nothing more happens
}

// The database, the remote configuration and push clients are up when the ads setting turns out
// not to parse: init fails, and quit ends the run the same way, with nothing left installed.
TEST(App, ARunWhoseInitFailsOnABadAdsSettingQuitsWithItsStatusAndNoServiceBehind) {
    log::setStderrEnabled(false);
    const RunFolder folder;
    app::Settings s = headless(folder.path);
    s.ads = "sim:fill=2";
    app::App app(s, "", {});
    EXPECT_EQ(app.init(), 2);
    EXPECT_FALSE(app.iterate());
    EXPECT_EQ(app.quit(), 2);
    expectNoServiceInstalled(app.engine());
    EXPECT_EQ(app::run(s, "", {}), 2);
}

TEST(App, EventsFromOutsideTheWindowGoBackAndQuit) {
    log::setStderrEnabled(false);
    const RunFolder folder;
    app::Settings s = headless(folder.path);
    s.frames = -1;
    s.autoplay = 0;
    app::App app(s, "", {});
    ASSERT_EQ(app.init(), std::nullopt);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(app.iterate());
    ASSERT_NE(app.engine().scene().find("stack.play"), nullptr);
    // The platform's back is Escape: from a game's home it goes to the chooser.
    app.event(app::AppEvent::Back);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(app.iterate());
    EXPECT_NE(app.engine().scene().find("choose.stack"), nullptr);
    app.event(app::AppEvent::Quit);
    EXPECT_FALSE(app.iterate());
    EXPECT_EQ(app.frames(), 6);
    EXPECT_EQ(app.quit(), 0);
}

}  // namespace
