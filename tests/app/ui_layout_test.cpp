// Every panel of the three scenes, filled with the longest texts each label can get: each label's
// text fits its box (as it will be laid out: wrapped, shortened with "…" or shrunk, by its
// overflow rule), stays inside the card, row or button that holds it, and does not run into
// another label there. Measured from the UI model's rectangles and the text layout's widths.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/preferences.h"
#include "core/scene.h"
#include "core/ui.h"
#include "kit/app_settings.h"
#include "kit/games.h"
#include "online/leader_board_manager.h"
#include "platform/text/text_cache.h"
#include "support/app_scenes.h"
#include "support/test_engine.h"

using namespace twotaps;

namespace {

// The most the name popup lets a player type (12 UTF-16 units), a long name another device
// wrote, and the widest numbers.
const std::string kWideName = "WWWWWWWWWWWW";
const std::string kForeignName = "Maximilian-Alexander von Hohenzollern محمد 👍🏽";
const std::string kWideScore = "9999999";

// Depth first, a parent before its children. It never asks whether an object is active, so one
// checkScene call covers the labels of closed panels as well.
void forEachObject(SceneObject& o, const std::function<void(SceneObject&)>& visit) {
    visit(o);
    for (SceneObject* child : o.children()) forEachObject(*child, visit);
}

// The name must belong to an input field or a label. A missing object fails the assertion, which
// leaves only this helper: the calling test carries on with its next line.
void setText(Scene& scene, const char* name, const std::string& text) {
    SceneObject* o = scene.find(name);
    ASSERT_NE(o, nullptr) << name;
    if (auto* field = o->get<UiInputField>())
        field->setText(text);
    else
        o->get<UiText>()->text = text;
}

// The box a label belongs to: its nearest ancestor drawn as a rectangle smaller than the screen.
SceneObject* boxOf(SceneObject& label) {
    for (SceneObject* p = label.parent(); p; p = p->parent()) {
        if (!p->get<UiImage>()) continue;
        const UiRect r = p->get<RectTransform>()->canvasRect();
        // Falling short of the canvas in one direction is enough: a full-width bar counts, while a
        // full-screen backdrop is passed over for the next ancestor.
        if (r.width < kCanvasWidth - 1.0f || r.height < kCanvasHeight - 1.0f) return p;
    }
    return nullptr;
}

struct Drawn {
    SceneObject* object;
    SceneObject* box;
    UiRect rect;  // where the text's ink goes
};

std::string describe(const UiRect& r) {
    std::ostringstream s;
    s << "(" << r.x << ", " << r.y << ", " << r.width << " × " << r.height << ")";
    return s.str();
}

// Line boxes include room for descenders and accents: neighbours may share an eighth of a line.
bool overlaps(const UiRect& a, const UiRect& b) {
    const float dx = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const float dy = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return dx > 1.0f && dy > std::min(a.height, b.height) / 8.0f;
}

// Lines of a greedy word wrap at `width`.
int wrappedLines(const std::string& text, int size, bool bold, float width) {
    std::istringstream words(text);
    std::string word, line;
    int lines = 0;
    while (words >> word) {
        // A word wider than the box is broken between its characters.
        const float wordWidth = static_cast<float>(platform::measureText(word, size, bold).width);
        if (wordWidth > width) {
            // Closes the line in progress, then counts all pieces of the word but the last. A word
            // 250 wide in a box of 100 makes ceil(2.5) = 3 pieces: 2 are added here, the third by
            // the return or by the next wrap.
            lines += (line.empty() ? 0 : 1) + static_cast<int>(std::ceil(wordWidth / width)) - 1;
            // Any non-empty text keeps the last piece's line open, so that later words can join it
            // and it is counted once.
            line = "x";
            continue;
        }
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && static_cast<float>(platform::measureText(longer, size, bold).width) > width) {
            ++lines;
            line = word;
        } else {
            line = longer;
        }
    }
    // The loop counts a line only when a later word forces a new one, so the last line is added
    // here; blank text gives 0.
    return lines + (line.empty() ? 0 : 1);
}

// Checks one label and returns where its text is drawn.
std::optional<Drawn> checkLabel(SceneObject& o, const std::string& content) {
    UiText& label = *o.get<UiText>();
    const UiRect box = o.get<RectTransform>()->canvasRect();
    const int size = static_cast<int>(std::lround(label.fontSize));
    const platform::TextSize text = platform::measureText(content, size, label.bold);
    float width = static_cast<float>(text.width);
    float height = static_cast<float>(text.height);
    // An input field's label is exempt from the overflow rules below; its height and its place in
    // the box are still checked.
    const bool field = o.parent() && o.parent()->get<UiInputField>();
    if (width > box.width && !field) {
        switch (label.overflow) {
            case TextOverflow::Fit:
                // A box with room for nearly two lines wraps. With a line height of 40 the limit
                // is about 76: a box of 80 wraps, one of 70 drops through to the ellipsis rule.
                if (box.height >= 1.9f * height) {
                    // Wrapped at spaces into lines of at most a box's width.
                    const float lines = static_cast<float>(wrappedLines(content, size, label.bold, box.width));
                    EXPECT_LE(lines * height, box.height + 2.0f)
                        << o.name() << ": \"" << content << "\" wraps out of its box " << describe(box);
                    height = std::min(box.height, lines * height);
                    width = box.width;
                    break;
                }
                [[fallthrough]];
            case TextOverflow::Ellipsis: {
                // The cut is made at 80 % of the font size, rounded down: size 33 gives 26. The
                // height keeps its full-size value, which makes the later height checks the
                // stricter ones.
                const int smaller = static_cast<int>(std::floor(static_cast<float>(size) * 0.8f));
                const std::string cut = platform::ellipsize(content, smaller, label.bold, static_cast<int>(box.width));
                // Sizes are in bytes, and "…" alone takes 3 in UTF-8. Content shorter than 6 bytes
                // must keep at least its own length.
                EXPECT_GE(cut.size(), std::min<size_t>(content.size(), 6))
                    << o.name() << ": \"" << content << "\" keeps almost nothing (" << cut << ")";
                width = std::min(box.width, static_cast<float>(platform::measureText(cut, smaller, label.bold).width));
                break;
            }
            case TextOverflow::Shrink:
                // A text 120 wide passes in a box of 100 because 96 fits, and its height is then
                // scaled by 100 / 120; at 130 wide, 104 fails.
                EXPECT_LE(width * 0.8f, box.width)
                    << o.name() << ": \"" << content << "\" must shrink below 80 % to fit " << describe(box);
                height *= box.width / width;
                width = box.width;
                break;
        }
    }
    EXPECT_LE(height, box.height + 4.0f) << o.name() << ": text taller than its box " << describe(box);
    float x = box.x;
    // With a box at x = 10, 100 wide, and a text 60 wide, left alignment gives 10, centred 30 and
    // right 50.
    if (label.align == TextAlign::Center) x += (box.width - width) * 0.5f;
    if (label.align == TextAlign::Right) x += box.width - width;
    return Drawn{&o, boxOf(o), {x, box.y + (box.height - height) * 0.5f, width, height}};
}

// Works in two passes: the labels are all measured first, because the neighbour check needs the
// finished list.
void checkScene(Scene& scene, const std::string& what) {
    std::vector<Drawn> drawn;
    for (SceneObject* root : scene.roots())
        forEachObject(*root, [&](SceneObject& o) {
            UiText* label = o.get<UiText>();
            if (!label || !o.get<RectTransform>()) return;
            std::string content = label->text;
            if (o.parent() && o.parent()->get<UiInputField>()) content = o.parent()->get<UiInputField>()->text();
            if (content.empty()) return;
            SCOPED_TRACE(what + " / " + o.name());
            if (auto d = checkLabel(o, content)) drawn.push_back(*d);
        });
    for (const Drawn& d : drawn) {
        if (!d.box) continue;
        const UiRect box = d.box->get<RectTransform>()->canvasRect();
        // A label's ink stays inside the card, row or button that holds it.
        EXPECT_TRUE(d.rect.x >= box.x - 1 && d.rect.y >= box.y - 1 &&
                    d.rect.x + d.rect.width <= box.x + box.width + 1 &&
                    d.rect.y + d.rect.height <= box.y + box.height + 1)
            << what << ": " << d.object->name() << " " << describe(d.rect) << " leaves " << d.box->name() << " "
            << describe(box);
        // Comparing addresses inside the one vector takes each pair once and never a label with
        // itself: three labels give (1,0), (2,0) and (2,1). Labels in different boxes are not
        // compared.
        for (const Drawn& other : drawn)
            if (&other < &d && other.box == d.box && overlaps(d.rect, other.rect))
                ADD_FAILURE() << what << ": " << d.object->name() << " " << describe(d.rect) << " runs into "
                              << other.object->name() << " " << describe(other.rect);
    }
}

// Members are destroyed in reverse order, so the engine goes before the scenes it was built from.
// Both exist before the constructor's body runs, which lets it change the settings before the
// scene is built.
struct SceneRun {
    explicit SceneRun(std::string_view id) {
        scenes.settings.ads = "off";
        test.build(scenes.scene(id));
        test.runFrames(2);
    }
    twotaps::testing::AppScenes scenes;
    twotaps::testing::TestEngine test{true, 2};
};

void fillNameParts(Scene& scene) {
    setText(scene, "welcome", kWideName);
    setText(scene, "name.field", kWideName);
    setText(scene, "name.counter", "12/12");
}

TEST(UiLayout, TheChooserAndItsPanelsKeepTheirLabelsInTheirBoxes) {
    SceneRun run("chooser");
    checkScene(run.test.scene(), "chooser");
}

// No frame runs between filling the labels and measuring them, so no update of the game can put
// its own texts back.
TEST(UiLayout, StackPanelsWithTheLongestNamesAndScoresKeepTheirLabelsInTheirBoxes) {
    SceneRun run("stack");
    Scene& scene = run.test.scene();
    fillNameParts(scene);
    for (const char* score : {"stack.score", "stack.score.current", "stack.score.best", "stack.score.online"})
        setText(scene, score, kWideScore);
    setText(scene, "stack.score.online.name", kForeignName);
    checkScene(scene, "stack");
}

TEST(UiLayout, LeaderboardRowsKeepOneLineForLongNamesAndSevenDigitScores) {
    SceneRun run("stack");
    Scene& scene = run.test.scene();
    LeaderBoardManager* board = LeaderBoardManager::Instance();
    ASSERT_NE(board, nullptr);
    board->leaderBoard.clear();
    // The player's own row shows the stored name.
    run.test.engine().preferences().setString("PlayerName", kWideName);
    const std::string names[] = {"Maximilian-Alexander von Hohenzollern",
                                 kForeignName,
                                 "محمد عبد الرحمن",
                                 "王小明王小明王小明",
                                 "Ana 👍🏽👩‍💻",
                                 "own"};
    // Scores fall from 1234567 by one per row, so the own row, i = 5, holds 1234562, shown with
    // dots as 1.234.562.
    for (int i = 0; i < 6; ++i)
        board->leaderBoard.emplace_back(1, names[i], 1234567 - i, "24/12/2026",
                                        i == 5 ? board->deviceID : "device" + std::to_string(i));
    board->isChangeLeaderboardList = true;
    board->OnShowLeaderboard();
    run.test.runFrames(2);
    ASSERT_EQ(board->listLeaderboardItems.size(), 6u);
    EXPECT_EQ(scene.find("leaderboard.player.score")->get<UiText>()->text, "1.234.562");
    EXPECT_EQ(scene.find("leaderboard.player.name")->get<UiText>()->text, kWideName);
    EXPECT_FALSE(scene.find("leaderboard.status")->activeSelf()) << "rows are shown: no status line";
    EXPECT_TRUE(scene.find("leaderboard.player")->activeSelf()) << "the player's own row is filled";
    for (const auto& row : board->listLeaderboardItems) {
        // Set after the rows are built and with no frame before checkScene, so the names and
        // scores are measured beside this rank.
        row->get<LeaderBoardItem>()->SetOrder("50.");  // the widest rank
        EXPECT_EQ(row->get<LeaderBoardItem>()->nameText->overflow, TextOverflow::Ellipsis);
        EXPECT_EQ(row->get<LeaderBoardItem>()->scoreText->overflow, TextOverflow::Shrink) << "a score never wraps";
    }
    checkScene(scene, "leaderboard");
}

// Two inputs decide the status line: valuesReceived 0 with no entries means loading, 1 with an
// entry hides the line, and 1 with no entries says there are no scores.
TEST(UiLayout, ALeaderboardOpenedBeforeItsDataSaysItIsLoadingThenShowsTheRows) {
    SceneRun run("stack");
    Scene& scene = run.test.scene();
    LeaderBoardManager* board = LeaderBoardManager::Instance();
    ASSERT_NE(board, nullptr);
    board->valuesReceived = 0;  // nothing has arrived yet
    board->leaderBoard.clear();
    ASSERT_TRUE(UiEvents::pressNamed(scene, "leaderboard.open"));
    run.test.runFrames(2);
    SceneObject* status = scene.find("leaderboard.status");
    EXPECT_TRUE(status->activeInHierarchy());
    EXPECT_EQ(status->get<UiText>()->text, "Loading the leaderboard…");
    EXPECT_FALSE(scene.find("leaderboard.player")->activeSelf()) << "no empty own row";
    EXPECT_FALSE(scene.find("leaderboard.you")->activeSelf());
    // The data arrives while the panel is open: the rows come at once.
    board->leaderBoard.emplace_back(1, "Zoë", 12, "24/12/2026", "other");
    board->valuesReceived = 1;
    // No button is pressed here: the open panel has to pick up the new entry within these two
    // frames.
    run.test.runFrames(2);
    EXPECT_EQ(board->listLeaderboardItems.size(), 1u);
    EXPECT_FALSE(status->activeSelf());
    // An empty leaderboard says so.
    ASSERT_TRUE(UiEvents::pressNamed(scene, "leaderboard.close"));
    run.test.runFrames(1);
    // valuesReceived stays 1, so the empty list is now a result and no longer a wait.
    board->leaderBoard.clear();
    ASSERT_TRUE(UiEvents::pressNamed(scene, "leaderboard.open"));
    run.test.runFrames(2);
    EXPECT_TRUE(status->activeInHierarchy());
    EXPECT_EQ(status->get<UiText>()->text, "No scores yet. Play a game to be the first!");
}

TEST(UiLayout, RoadPanelsWithTheLongestNamesAndScoresKeepTheirLabelsInTheirBoxes) {
    SceneRun run("road");
    Scene& scene = run.test.scene();
    fillNameParts(scene);
    for (const char* score : {"road.score", "road.score.current", "road.score.best", "road.score.online"})
        setText(scene, score, kWideScore);
    setText(scene, "road.score.online.name", kForeignName);
    checkScene(scene, "road");
}

}  // namespace
