#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/log.h"
#include "road_test_scene.h"

namespace twotaps::testing {
namespace {

struct Placed {
    bool horizontal;  // toward −x (unrotated) or −z (a quarter turn)
    bool wall;
    bool gem;
    Vector3 pos;
};

Placed describe(SceneObject& tile) {
    const Vector3 euler = tile.localEulerAngles();
    return {std::fabs(euler.y) < 1.0f || std::fabs(euler.y - 360.0f) < 1.0f,
            tile.child(0)->get<MeshRenderer>()->enabled(), tile.child(1)->activeSelf(), tile.localPosition()};
}

// Rows are the runs of tiles in one direction; each holds exactly one wall, never on its last
// tile (the corner), and at most one gem, never on a walled tile.
void expectRows(const std::vector<Placed>& tiles, size_t firstRow, size_t endRow, bool gemsAllowed) {
    size_t start = firstRow;
    while (start < endRow) {
        size_t end = start;
        while (end < tiles.size() && tiles[end].horizontal == tiles[start].horizontal) ++end;
        if (end >= endRow) break;  // the last row may go on beyond what was placed
        int walls = 0, gems = 0;
        for (size_t i = start; i < end; ++i) {
            walls += tiles[i].wall;
            gems += tiles[i].gem;
            EXPECT_FALSE(tiles[i].gem && tiles[i].wall) << "a gem on a walled tile";
            EXPECT_EQ(tiles[i].pos.x, std::round(tiles[i].pos.x));
        }
        EXPECT_EQ(walls, 1) << "row from tile " << start;
        EXPECT_FALSE(tiles[end - 1].wall) << "a wall on the corner of the row from tile " << start;
        EXPECT_LE(gems, gemsAllowed ? 1 : 0);
        const size_t n = end - start;
        EXPECT_TRUE(n == 2 || n == 3 || start == 0) << "row of " << n << " from tile " << start;
        start = end;
    }
}

TEST(RoadLayout, NewRoadsAndRecycledTilesKeepTheRowRules) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        RoadGame road(seed);
        road.game().OnPlayButtonClick();
        road.run(1);
        // The scene's pool (scene data; 13 when the scene leaves the default).
        const int pool = road.game().MaximumGroundCount;
        ASSERT_EQ(road.ground().childCount(), pool);

        std::vector<Placed> tiles;
        for (int i = 0; i < pool; ++i) tiles.push_back(describe(road.tile(i)));
        // The first game runs its first straight toward −x.
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(tiles[i].horizontal);
            EXPECT_FALSE(tiles[i].wall) << "tile " << i;
        }
        for (const Placed& t : tiles) EXPECT_FALSE(t.gem) << "a new road never has a gem";
        // The first straight: tiles 0–2 and a whole row, its wall on tile 3 or 4.
        size_t straight = 0;
        while (tiles[straight].horizontal) ++straight;
        EXPECT_TRUE(straight == 5 || straight == 6) << straight;
        EXPECT_TRUE(tiles[3].wall != tiles[4].wall);
        expectRows(tiles, 3, static_cast<size_t>(pool), false);

        // Recycle 60 tiles in ring order (as the falls would) and check the rows they form.
        std::vector<Placed> recycled(tiles.begin(), tiles.end());
        int gems = 0;
        for (int k = 0; k < 60; ++k) {
            const int index = road.game().indexOfGround;
            road.game().ReUseGround();
            Placed p = describe(road.tile(index));
            // Only the tile's own gem from this dressing counts (earlier ones were collected).
            gems += p.gem;
            recycled.push_back(p);
            road.tile(index).child(1)->setActive(false);
        }
        expectRows(recycled, straight, recycled.size(), true);
        EXPECT_GT(gems, 0) << "seed " << seed;
    }
}

TEST(RoadLayout, TheKthRecycledTileDropsFromThreeKToZeroInThreeQuartersOfASecond) {
    RoadGame road;
    road.game().OnPlayButtonClick();
    road.game().PlayerPrefab->setActive(false);  // no runner: only these recycles happen
    road.run(1);
    for (int k = 1; k <= 3; ++k) {
        const int index = road.game().indexOfGround;
        road.game().ReUseGround();
        SceneObject& tile = road.tile(index);
        EXPECT_FLOAT_EQ(tile.localPosition().y, 3.0f * static_cast<float>(k));
        road.run(44);
        EXPECT_GT(tile.localPosition().y, 0.0f);
        road.run(1);  // 45 frames: 0.75 s
        EXPECT_EQ(tile.localPosition().y, 0.0f);
    }
}

TEST(RoadColours, EachGameDrawsDistinctPaletteEntriesAndPaintsTheStrip) {
    RoadGame road;
    GameController& game = road.game();
    for (size_t paletteSize : {3u, 8u}) {
        game.ListColor = app::road::palette();
        game.ListColor.resize(paletteSize);
        for (int draw = 0; draw < 50; ++draw) {
            game.GetRandomColor();
            ASSERT_EQ(game.ListColorChoosed.size(), 3u);
            std::set<Material*> distinct;
            for (const auto& m : game.ListColorChoosed) distinct.insert(m.get());
            EXPECT_EQ(distinct.size(), 3u);
            for (size_t j = 0; j < 3; ++j)
                EXPECT_EQ(game.progressColorList[j]->colour, game.ListColorChoosed[j]->colour);
        }
    }
}

TEST(RoadColours, APaletteShorterThanTheColourCountIsRefusedWhenTheSceneIsBuilt) {
    TestEngine te(true);
    log::Capture capture;
    te.build([](Scene& scene) {
        auto& holder = scene.create("game");
        auto& game = holder.add<GameController>();
        game.GroundPrefab = app::road::tile;
        game.GroundParrent = &scene.create("Ground");
        game.ListColor = app::road::palette();
        game.ListColor.resize(2);
        game.progressColorList.resize(3);
    });
    EXPECT_EQ(capture.countPrefix("GameController: the road game cannot start: ListColor holds 2 materials"), 1);
    GameController::Instance()->OnPlayButtonClick();  // would never return with the plain draw
    te.runFrames(1);
    EXPECT_EQ(te.scene().find("Ground")->childCount(), 0);
}

TEST(RoadLayout, ASmallPoolHasNoWallUntilTilesAreRecycled) {
    RoadGame road;
    road.game().MaximumGroundCount = 3;
    road.game().OnPlayButtonClick();
    road.run(1);
    ASSERT_EQ(road.ground().childCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(road.wallShown(i));
}

}  // namespace
}  // namespace twotaps::testing
