/*
 * Builds the online objects of a scene: one for the data controller and, when a parent for its
 * button is given, the leaderboard popup with its manager. The manager gets the panel, the row
 * maker, the list's content and the player's own row through its fields. The panel starts
 * inactive, and the open and close buttons reach the manager through its Instance() when clicked.
 */
#include "app/online_scene_parts.h"

#include "app/local_scene_parts.h"

#include "app/app_settings.h"
#include "app/ui_kit.h"
#include "local/sound_manager.h"
#include "online/data_controller.h"
#include "online/leader_board_item.h"
#include "online/leader_board_manager.h"

namespace twotaps::app {

namespace {

// Looked up by this name before a layer is made, so a scene that already has one gets no second.
constexpr const char* kLayer = "online.popups";
// Over the games' panels, under the local popups and the ad placeholders.
constexpr int kLayerOrder = 19;
constexpr Vector2 kCardSize{480, 800};
// Shared by the list, its rows and the player's own row, so that their columns line up.
constexpr float kRowWidth = 440.0f;

/// The four labels of a row, laid out from its left edge.
LeaderBoardItem& rowLabels(SceneObject& row, const std::string& name, Colour ink) {
    using namespace ui;
    // The columns follow each other without overlap: order 14 to 72, name 76 to 218, score 218 to
    // 310, date 316 to 428, inside the row's 440.
    LeaderBoardItem& item = row.add<LeaderBoardItem>();
    item.orderText = textOf(rowText(row, name + ".order", "", 14, 58, TextAlign::Left, 24.0f, ink, true));
    item.nameText = textOf(rowText(row, name + ".name", "", 76, 142, TextAlign::Left, 24.0f, ink));
    item.scoreText = textOf(rowText(row, name + ".score", "", 218, 92, TextAlign::Right, 24.0f, ink, true));
    item.dateText = textOf(rowText(row, name + ".date", "", 316, 112, TextAlign::Right, 18.0f, kInkSoft));
    return item;
}

}  // namespace

// Given to the manager as a function, not as a finished object: each call makes a new row in the
// scene, and all of them carry the same name.
SceneObject& leaderboardRow(Scene& scene) {
    SceneObject& row = ui::listRow(scene, "leaderboard.row");
    row.get<RectTransform>()->sizeDelta = {kRowWidth, 60};
    rowLabels(row, "leaderboard.row", ui::kInk);
    return row;
}

OnlineParts addOnlineSceneParts(Scene& scene, SceneObject* leaderboardParent) {
    using namespace ui;
    OnlineParts parts;
    DataController& data = scene.create("DataController").add<DataController>();
    data.databaseUrl = settings().db;
    parts.data = &data;
    // Without a parent only `data` is set; the other parts keep their defaults, and callers have
    // to allow for that.
    if (!leaderboardParent) return parts;

    SceneObject& managerObject = scene.create("LeaderBoardManager");
    LeaderBoardManager& manager = managerObject.add<LeaderBoardManager>();
    manager.databaseUrl = settings().db;
    parts.leaderboard = &manager;

    SceneObject* layer = scene.find(kLayer);
    if (!layer) layer = &canvas(scene, kLayer, kLayerOrder);
    SceneObject& overlay = panel(*layer, "leaderboard.panel", kOverlay, true);
    // Raised a little so that the banner strip at the bottom never covers the player's own row.
    SceneObject& body = card(overlay, "leaderboard.card", {.offset = {0, -28}, .size = kCardSize});
    label(body, "leaderboard.title", "Leaderboard", {.anchor = {0.5f, 0.0f}, .offset = {0, 58}, .size = {320, 60}},
          40.0f, kInk, true);
    SceneObject& close =
        iconButton(body, "leaderboard.close", Icon::Close, {.anchor = {1, 0}, .offset = {-50, 50}, .size = {64, 64}},
                   playClick, kPaperShade, kInkSoft);
    // Hung from the card's top edge, the list runs from 110 to 670 of the 800; the "You" label
    // below it starts at 675, so a change of height has to move both.
    List rows = scrollList(
        body, "leaderboard.list",
        {.anchor = {0.5f, 0.0f}, .offset = {0, 110}, .size = {kRowWidth, 560}, .pivot = {0.5f, 0.0f}}, 60.0f, 6.0f);
    label(body, "leaderboard.you", "You",
          {.anchor = {0, 1}, .offset = {20, -110}, .size = {200, 30}, .pivot = {0, 0.5f}}, 20.0f, kInkSoft, true,
          TextAlign::Left);
    SceneObject& own =
        image(body, "leaderboard.player", {.anchor = {0.5f, 1.0f}, .offset = {0, -56}, .size = {kRowWidth, 60}},
              rgb(0xFFE9B0), nullptr, 18.0f);
    LeaderBoardItem& ownItem = rowLabels(own, "leaderboard.player", kInk);
    // Dashes stand in for the place and the score until the row is given real values.
    ownItem.SetOrder("-").SetName("").SetScore("-").SetDate("");
    overlay.setActive(false);

    // The manager keeps plain pointers to these objects, so they must stay in the scene for as
    // long as it uses them.
    manager.panelLeaderboard = &overlay;
    manager.leaderboarItemPrefab = leaderboardRow;
    manager.leaderBoardContent = &rows.content;
    manager.playerItem = &ownItem;

    SceneObject& button = iconButton(*leaderboardParent, "leaderboard.open", Icon::Trophy,
                                     {.anchor = {1, 0}, .offset = {-62, 158}}, playClick, kGlass, kGold);
    // The manager is looked up at the click instead of being captured, so the handler holds no
    // pointer that could outlive it; with no instance the click does nothing.
    onClick(button, [] {
        if (LeaderBoardManager* leaderboard = LeaderBoardManager::Instance()) leaderboard->OnShowLeaderboard();
    });
    onClick(close, [] {
        if (LeaderBoardManager* leaderboard = LeaderBoardManager::Instance()) leaderboard->OnHideLeaderboard();
    });
    parts.button = &button;
    parts.panel = &overlay;
    return parts;
}

}  // namespace twotaps::app
