#include "kit/online_scene_parts.h"

#include "kit/local_scene_parts.h"

#include "core/database.h"
#include "core/engine.h"
#include "kit/app_settings.h"
#include "kit/score_card.h"
#include "kit/ui_kit.h"
#include "local/sound_manager.h"
#include "online/data_controller.h"
#include "online/leader_board_item.h"
#include "online/leader_board_manager.h"

namespace twotaps::app {

namespace {

constexpr const char* kLayer = "online.popups";
// Over the games' panels, under the local popups and the ad placeholders.
constexpr int kLayerOrder = 19;
constexpr Vector2 kCardSize{480, 800};
constexpr float kRowWidth = 440.0f;

/// The four labels of a row, laid out from its left edge on one line: the rank and the score
/// shrink to fit (a seven-digit score too), the name ends in "…" when it is longer than its cell.
LeaderBoardItem& rowLabels(SceneObject& row, const std::string& name, Colour ink) {
    using namespace ui;
    LeaderBoardItem& item = row.add<LeaderBoardItem>();
    UiText& order = textOf(rowText(row, name + ".order", "", 12, 44, TextAlign::Left, 24.0f, ink, true));
    UiText& player = textOf(rowText(row, name + ".name", "", 60, 146, TextAlign::Left, 24.0f, ink));
    UiText& score = textOf(rowText(row, name + ".score", "", 212, 116, TextAlign::Right, 24.0f, ink, true));
    UiText& date = textOf(rowText(row, name + ".date", "", 334, 94, TextAlign::Right, 18.0f, kInkSoft));
    order.overflow = score.overflow = date.overflow = TextOverflow::Shrink;
    player.overflow = TextOverflow::Ellipsis;
    item.orderText = &order;
    item.nameText = &player;
    item.scoreText = &score;
    item.dateText = &date;
    return item;
}

/// The line in the middle of the list while it has no rows: loading until the first value of
/// the leaderboard arrives, then that there are no scores yet. Rows that arrive while the panel
/// is open are built at once (a show of the panel builds them as well). The player's own row,
/// and its caption, show only once it holds the player's entry.
class LeaderboardStatus final : public Component {
public:
    Ref<UiText> line;
    /// The panel's title: on the in-process database the board is this device's own, and says so.
    Ref<UiText> title;
    Ref<SceneObject> ownRow;
    Ref<SceneObject> ownCaption;

    static constexpr const char* kLoading = "Loading the leaderboard…";
    static constexpr const char* kEmpty = "No scores yet. Play a game to be the first!";

protected:
    void update() override {
        LeaderBoardManager* manager = LeaderBoardManager::Instance();
        if (!manager || !line) return;
        // On the in-process database the board is this device's own; while the server cannot be
        // reached, the rows are the last it sent.
        if (const db::Database* database = engine().service<db::Database>(); title && database) {
            const bool stale = !database->serverReachable() && manager->valuesReceived > 0;
            title->text = database->keptOnThisDevice() ? kOnThisDeviceBoard
                          : stale                      ? kLastBoardReceived
                                                       : "Leaderboard";
        }
        const bool loading = manager->valuesReceived == 0;
        if (!loading && seenLoading_ && manager->listLeaderboardItems.empty() && !manager->leaderBoard.empty()) {
            manager->isChangeLeaderboardList = true;
            manager->OnShowLeaderboard();
        }
        seenLoading_ = loading && manager->listLeaderboardItems.empty();
        const bool noRows = manager->listLeaderboardItems.empty();
        line->object().setActive(noRows);
        line->text = loading ? kLoading : kEmpty;
        const bool own =
            manager->playerItem && manager->playerItem->orderText && manager->playerItem->orderText->text != "-";
        if (ownRow) ownRow->setActive(own);
        if (ownCaption) ownCaption->setActive(own);
    }

private:
    bool seenLoading_ = false;
};

}  // namespace

SceneObject& leaderboardRow(Scene& scene) {
    SceneObject& row = ui::listRow(scene, "leaderboard.row");
    row.get<RectTransform>()->sizeDelta = {kRowWidth, 60};
    rowLabels(row, "leaderboard.row", ui::kInk);
    return row;
}

namespace {

/// The leaderboard's panel `leaderboard.panel` (hidden) on the leaderboard layer, wired to `manager`.
SceneObject& addLeaderboardPanel(Scene& scene, LeaderBoardManager& manager) {
    using namespace ui;
    SceneObject* layer = scene.find(kLayer);
    if (!layer) layer = &canvas(scene, kLayer, kLayerOrder);
    SceneObject& overlay = panel(*layer, "leaderboard.panel", kOverlay, true);
    // Raised a little so that the banner strip at the bottom never covers the player's own row.
    SceneObject& body = card(overlay, "leaderboard.card", {.offset = {0, -28}, .size = kCardSize});
    SceneObject& title = label(body, "leaderboard.title", "Leaderboard",
                               {.anchor = {0.5f, 0.0f}, .offset = {0, 58}, .size = {320, 60}}, 40.0f, kInk, true);
    SceneObject& close =
        iconButton(body, "leaderboard.close", Icon::Close, {.anchor = {1, 0}, .offset = {-50, 50}, .size = {64, 64}},
                   playClick, kPaperShade, kInkSoft);
    List rows = scrollList(
        body, "leaderboard.list",
        {.anchor = {0.5f, 0.0f}, .offset = {0, 110}, .size = {kRowWidth, 560}, .pivot = {0.5f, 0.0f}}, 60.0f, 6.0f);
    SceneObject& you = label(body, "leaderboard.you", "You",
                             {.anchor = {0, 1}, .offset = {20, -110}, .size = {200, 30}, .pivot = {0, 0.5f}}, 20.0f,
                             kInkSoft, true, TextAlign::Left);
    SceneObject& status =
        label(body, "leaderboard.status", LeaderboardStatus::kLoading,
              {.anchor = {0.5f, 0.0f}, .offset = {0, 200}, .size = {kRowWidth - 20, 40}}, 22.0f, kInkSoft);
    textOf(status).overflow = TextOverflow::Shrink;
    SceneObject& own =
        image(body, "leaderboard.player", {.anchor = {0.5f, 1.0f}, .offset = {0, -56}, .size = {kRowWidth, 60}},
              rgb(0xFFE9B0), nullptr, 18.0f);
    LeaderBoardItem& ownItem = rowLabels(own, "leaderboard.player", kInk);
    ownItem.SetOrder("-").SetName("").SetScore("-").SetDate("");
    auto& statusLine = overlay.add<LeaderboardStatus>();
    statusLine.line = &textOf(status);
    statusLine.title = &textOf(title);
    textOf(title).overflow = TextOverflow::Shrink;
    statusLine.ownRow = &own;
    statusLine.ownCaption = &you;
    overlay.add<UiCancel>().button = close;
    overlay.setActive(false);
    onClick(close, [] {
        if (LeaderBoardManager* leaderboard = LeaderBoardManager::Instance()) leaderboard->OnHideLeaderboard();
    });

    manager.panelLeaderboard = &overlay;
    manager.leaderboarItemPrefab = leaderboardRow;
    manager.leaderBoardContent = &rows.content;
    manager.playerItem = &ownItem;
    return overlay;
}

}  // namespace

OnlineParts addOnlineSceneParts(Scene& scene, const Settings& settings, SceneObject* leaderboardParent) {
    using namespace ui;
    OnlineParts parts;
    DataController& data = scene.create("DataController").add<DataController>();
    data.databaseUrl = settings.db;
    parts.data = &data;
    if (!leaderboardParent) return parts;

    SceneObject& managerObject = scene.create("LeaderBoardManager");
    LeaderBoardManager& manager = managerObject.add<LeaderBoardManager>();
    manager.databaseUrl = settings.db;
    parts.leaderboard = &manager;
    parts.panel = &addLeaderboardPanel(scene, manager);

    SceneObject& button = iconButton(*leaderboardParent, "leaderboard.open", Icon::Trophy,
                                     {.anchor = {1, 0}, .offset = {-62, 158}}, playClick, kGlass, kGold);
    onClick(button, [] {
        if (LeaderBoardManager* leaderboard = LeaderBoardManager::Instance()) leaderboard->OnShowLeaderboard();
    });
    parts.button = &button;
    return parts;
}

}  // namespace twotaps::app
