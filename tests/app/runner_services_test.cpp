// app::run owns the run's services and publishes them through their seams; however a run ends,
// no seam is left pointing at a service it has freed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/runner.h"
#include "core/ad_client.h"
#include "core/audio_clip.h"
#include "core/database.h"
#include "core/log.h"
#include "core/push_messaging.h"
#include "core/remote_config.h"
#include "kit/app_settings.h"

using namespace twotaps;

namespace {

void expectNoServicePublished() {
    EXPECT_EQ(db::Database::instance(), nullptr);
    EXPECT_EQ(remote::RemoteConfig::instance(), nullptr);
    EXPECT_EQ(push::PushMessaging::instance(), nullptr);
    EXPECT_EQ(AdClient::instance(), nullptr);
    EXPECT_EQ(AudioDevice::instance(), nullptr);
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

TEST(RunnerServices, AFinishedRunUnpublishesEveryService) {
    log::setStderrEnabled(false);
    const RunFolder folder;
    EXPECT_EQ(app::run(headless(folder.path), "", {}), 0);
    expectNoServicePublished();
}

// The database, the remote configuration and push clients are up when the ads setting turns out
// not to parse: the run ends at once, and the seams must not keep the freed clients.
TEST(RunnerServices, ARunThatStopsOnABadAdsSettingLeavesNoServiceBehind) {
    log::setStderrEnabled(false);
    const RunFolder folder;
    app::Settings s = headless(folder.path);
    s.ads = "sim:fill=2";
    EXPECT_EQ(app::run(s, "", {}), 2);
    expectNoServicePublished();
}

}  // namespace
