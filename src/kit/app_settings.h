#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/safe_area.h"

namespace twotaps::app {

/// What the command line and the settings file decided for this run. The run (`app::App`) owns its
/// copy and hands it, read-only, to whatever needs it (the scene builders, the service set-up);
/// there is no global copy.
struct Settings {
    /// "" opens the chooser; "stack" or "road" opens that game.
    std::string game;
    bool headless = false;
    /// Frames to run (headless); -1 runs until stopped.
    int64_t frames = -1;
    /// Fixed frame time of headless runs, in seconds.
    float dt = 1.0f / 60.0f;
    /// A window's frames also use `dt` instead of their real length (the page's `dt` option).
    bool fixedFrameTime = false;
    uint64_t seed = 0;
    bool seeded = false;
    std::filesystem::path dataDir;
    /// "memory", "redis://[USER@]HOST:PORT[/PREFIX]" (or redis+sentinel://), or in a page its
    /// gateway's "ws[s]://HOST[:PORT][/PATH]".
    std::string db = "memory";
    /// A page's server behind a WebSocket gateway (`db` a ws:// or wss:// address, from the page's
    /// deployment file): the game's Redis user and the key prefix.
    std::string dbUser;
    std::string dbPrefix;
    bool offline = false;
    std::filesystem::path inputScript;
    std::string trace;  // "" none, "-" stdout, else a file
    std::filesystem::path screenshot;
    /// Window size in points, or the headless picture's size in pixels (`--size WxH`).
    int width = 540;
    int height = 960;
    /// Margins to keep clear of at the screen's edges, in the same units as the size
    /// (`--safe-area TOP,RIGHT,BOTTOM,LEFT`: a phone's notch and gesture bar, in a window or a
    /// headless picture); a page adds the browser's own.
    SafeArea safeArea{};

    /// Built-in bot: -1 plays forever, N plays N blocks / walls per game.
    std::optional<int> autoplay;
    /// The road game's bot buys boosts when it can.
    bool autoplayBoost = true;
    /// Shows developer controls (the about panel's remote configuration) that players never see.
    bool developer = false;

    /// "sim:fill=..,latency=..,fail=.." or "off".
    std::string ads = "sim";
    std::string adAppId = "twotaps-sim-app";
    std::string adBannerId = "twotaps-sim-banner";
    std::string adInterstitialId = "twotaps-sim-interstitial";
    std::string adRewardedId = "twotaps-sim-rewarded";
};

}  // namespace twotaps::app
