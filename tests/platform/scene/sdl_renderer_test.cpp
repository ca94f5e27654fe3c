// The SDL drawing path, headless: what lands on known pixels, and how presses and typing reach
// the user interface through the engine's input.

#include <SDL.h>
#include <SDL_image.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/device.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/mesh.h"
#include "core/preferences.h"
#include "core/scene.h"
#include "core/ui.h"
#include "kit/app_settings.h"
#include "kit/games.h"
#include "kit/ui_kit.h"
#include "platform/render/sdl_renderer.h"
#include "platform/render/span_rasteriser.h"
#include "platform/text/text_cache.h"
#include "platform/window/sdl_window.h"
#include "support/app_scenes.h"

namespace twotaps {
namespace {

namespace ui = app::ui;
using platform::SdlRenderer;

// Backdrop shared by the camera tests. 0.1 × 255 is 25.5, so comparisons go through `near`, whose
// tolerance absorbs the rounding to whole bytes.
constexpr Colour kBackdrop{0.1f, 0.2f, 0.3f, 1.0f};

// Plain channel sum from 0 to 765, not a perceptual measure. The thresholds in the tests below
// (30, 40, 60, 700) are on this scale.
int brightness(Colour32 c) { return c.r + c.g + c.b; }

// Compares channel by channel and ignores alpha, so a test that cares about opacity has to check
// `a` itself.
bool near(Colour32 a, Colour32 b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// An isometric camera looking at the origin from (−x, +y, −z).
SceneObject& isometricCamera(Scene& scene, float size = 4.0f) {
    SceneObject& o = scene.create("camera");
    // A pitch of 35.264° (the arctangent of 1/√2) with a yaw of 45° looks along (1, −1, 1), so the
    // top and the two near sides of a cube are seen at the same slant.
    o.setLocalEulerAngles({35.264f, 45.0f, 0.0f});
    // Backing off 20 units along the camera's own view axis keeps the origin at the centre of the
    // picture whatever the angles are.
    o.setPosition(o.rotation().rotate({0, 0, -20}));
    Camera& camera = o.add<Camera>();
    // Half the height of the view in scene units: the 960-pixel canvas shows 2 × size units, so
    // size 4 gives 120 pixels a unit and size 6 gives 80.
    camera.size = size;
    camera.clearColour = kBackdrop;
    return o;
}

// Makes a cube whose `position` is its centre and whose `scale` is its full extent: scale {2, 1,
// 2} at the origin reaches from −1 to 1 in x and z and from −0.5 to 0.5 in y. The sample points in
// the tests rely on this.
SceneObject& box(Scene& scene, const std::string& name, Vector3 position, Vector3 scale, Colour32 colour) {
    SceneObject& o = scene.create(name);
    o.setPosition(position);
    o.setLocalScale(scale);
    auto mesh = Mesh::cube();
    // One colour per vertex, counted from the mesh itself, so the two arrays stay the same length.
    mesh->colors32.assign(mesh->vertices.size(), colour);
    o.add<MeshFilter>().sharedMesh = mesh;
    auto material = std::make_shared<Material>();
    material->vertexColours = true;
    o.add<MeshRenderer>().sharedMaterials = {material};
    return o;
}

// Gives each test a fresh engine drawing into an offscreen picture. The engine is handed a raw
// pointer while the fixture owns the renderer, so the fixture has to undo the link before its
// members go.
class SdlRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = SdlRenderer::createOffscreen();
        ASSERT_NE(renderer, nullptr);
        engine.setRenderer(renderer.get());
    }
    // Members are destroyed in reverse order, so the renderer goes before the engine. Clearing the
    // pointer here keeps the engine from holding a dead renderer during its own destruction.
    void TearDown() override { engine.setRenderer(nullptr); }

    // Projects a scene point through the scene's camera and reads the pixel there. It returns
    // whatever is drawn at that spot, which may be something nearer than the point. A point that
    // cannot be projected fails the test but yields a default colour instead of dereferencing an
    // empty optional.
    Colour32 at(Vector3 scenePosition) {
        const auto p = SdlRenderer::projectToCanvas(engine.scene(), scenePosition);
        EXPECT_TRUE(p.has_value());
        return p ? renderer->canvasPixel(*p) : Colour32{};
    }
    // Canvas coordinates run over 540 × 960 with y downwards from the top left, unlike scene
    // coordinates, where y goes up.
    Colour32 at(Vector2 canvas) { return renderer->canvasPixel(canvas); }

    Engine engine;
    std::unique_ptr<SdlRenderer> renderer;
};

// Samples the centres of the three faces the camera can see. The top must keep its exact vertex
// colour, which makes it the reference the two shaded sides are measured against.
TEST_F(SdlRendererTest, BoxFacesAreShadedTopLightestAndTheTopKeepsTheVertexColour) {
    {
        // The guard lives just for these braces, so it is gone before the first frame runs. The
        // other scenes here are built in the same way.
        Scene::DeferredCreation guard(engine.scene());
        isometricCamera(engine.scene());
        box(engine.scene(), "block", {0, 0, 0}, {2, 1, 2}, {200, 80, 40, 255});
    }
    engine.runFrames(1);
    // With scale {2, 1, 2} these are the centres of the top, of the −x side and of the −z side,
    // the faces turned to the camera.
    const Colour32 top = at(Vector3{0, 0.5f, 0});
    const Colour32 left = at(Vector3{-1, 0, 0});
    const Colour32 right = at(Vector3{0, 0, -1});
    EXPECT_TRUE(near(top, {200, 80, 40, 255})) << int(top.r) << "," << int(top.g) << "," << int(top.b);
    // The top sums to about 200 + 80 + 40 = 320, so a side has to stay below about 290 to pass.
    EXPECT_GT(brightness(top), brightness(left) + 30);
    EXPECT_GT(brightness(top), brightness(right) + 30);
    EXPECT_NE(brightness(left), brightness(right)) << "the two sides must read as different faces";
    // The corner of the canvas is well clear of the block, so it shows the camera's clear colour.
    EXPECT_TRUE(near(at(Vector2{5, 5}), Colour32(kBackdrop)));
}

TEST_F(SdlRendererTest, AnUpperSlabSetBackFromTheOneBelowStillCoversItsTop) {
    // The upper slab's centre is farther from the camera than the lower one's, so a sort by
    // centre depth would draw it first and let the lower top paint over its near side.
    {
        Scene::DeferredCreation guard(engine.scene());
        isometricCamera(engine.scene());
        // The view direction is (1, −1, 1)/√3, so this centre lies (0.8 − 1 + 0.8)/√3 ≈ 0.35
        // farther away than the lower one at the origin. The upper slab is also created first, so
        // creation order would not give the right picture either.
        box(engine.scene(), "upper", {0.8f, 1, 0.8f}, {2, 1, 2}, {40, 160, 220, 255});
        box(engine.scene(), "lower", {0, 0, 0}, {2, 1, 2}, {230, 200, 60, 255});
    }
    engine.runFrames(1);
    // A corner of the lower top that the upper slab leaves free: that slab starts at z = 0.8 − 1 =
    // −0.2, and this point is at z = −0.9.
    const Colour32 lowerTop = at(Vector3{0.9f, 0.5f, -0.9f});
    // On the upper slab's −x face, at x = 0.8 − 1 = −0.2. Going on along the view by (0.2, −0.2,
    // 0.2) meets the lower top at (0, 0.5, 0.5), so a wrong order would show that slab's yellow
    // here.
    const Colour32 upperSide = at(Vector3{-0.2f, 0.7f, 0.3f});  // in front of the lower top on screen
    EXPECT_TRUE(near(lowerTop, {230, 200, 60, 255}));
    // Compares channels instead of an exact colour because sides are shaded: the upper slab has
    // more blue than red (220 to 40), the lower one more red than blue (230 to 60).
    EXPECT_GT(upperSide.b, upperSide.r) << "the upper slab's side, not the lower slab's top";
}

TEST_F(SdlRendererTest, TexturedFacesSplitIntoScreenAlignedRightTrianglesKeepTheirShape) {
    // A parallelogram whose two halves have a vertical and a horizontal leg each: SDL's software
    // renderer once filled the rectangle around such a pair with the vertex colour instead.
    {
        Scene::DeferredCreation guard(engine.scene());
        SceneObject& cam = engine.scene().create("camera");
        cam.setPosition({0, 0, -10});
        Camera& camera = cam.add<Camera>();
        camera.size = 4.8f;  // 100 pixels a unit
        camera.clearColour = kBackdrop;
        // One flat colour over the whole texture makes the result independent of which texel is
        // sampled, so the test is about shape alone.
        auto texture = std::make_shared<Texture>("green", 8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) texture->setPixel(x, y, {0, 200, 0, 255});
        auto mesh = std::make_shared<Mesh>();
        // At 100 pixels a unit around (270, 480) the corners land on (270, 517), (223, 480), (270,
        // 480) and (316, 517). Both triangles have their right angle on the line x = 270.
        mesh->vertices = {{0, -0.37f, 0}, {-0.47f, 0, 0}, {0, 0, 0}, {0.46f, -0.37f, 0}};
        mesh->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        mesh->triangles = {0, 1, 2, 0, 2, 3};
        SceneObject& face = engine.scene().create("face");
        face.add<MeshFilter>().sharedMesh = mesh;
        auto material = std::make_shared<Material>();
        material->texture = texture;
        // Unlit, so the texture's green reaches the canvas unshaded and can be compared directly.
        material->lit = false;
        face.add<MeshRenderer>().sharedMaterials = {material};
    }
    engine.runFrames(1);
    // In the left half the slanted edge is at y ≈ 511 for x = 262, so y = 505 is just inside.
    EXPECT_TRUE(near(at(Vector2{262, 505}), {0, 200, 0, 255})) << "left half";
    EXPECT_TRUE(near(at(Vector2{280, 505}), {0, 200, 0, 255})) << "right half";
    // Inside the rectangle around the right half but above its slanted edge, which is at y ≈ 504
    // for x = 300. A filled rectangle would cover this pixel; the triangle does not.
    EXPECT_TRUE(near(at(Vector2{300, 485}), Colour32(kBackdrop))) << "beside the right half";
}

TEST_F(SdlRendererTest, CanvasesBehindTheSceneAreCoveredByItAndOthersCoverIt) {
    {
        Scene::DeferredCreation guard(engine.scene());
        Scene& s = engine.scene();
        isometricCamera(s);
        box(s, "block", {0, 0, 0}, {2, 1, 2}, {255, 255, 255, 255});
        // The sign of the canvas order decides the side: −1 is drawn before the scene, 0 after it.
        ui::panel(ui::canvas(s, "back", -1), "backdrop", Colour{1, 0, 0, 1});
        ui::image(ui::canvas(s, "front", 0), "badge", {.anchor = {0.5f, 0.5f}, .size = {40, 40}}, Colour{0, 0, 1, 1});
    }
    engine.runFrames(1);
    EXPECT_TRUE(near(at(Vector2{10, 10}), {255, 0, 0, 255}));
    // A point on the block's top that projects about 136 pixels right of centre and 49 above it,
    // clear of the 40-pixel badge that covers the middle.
    EXPECT_TRUE(near(at(Vector3{0.8f, 0.5f, -0.8f}), {255, 255, 255, 255}));
    EXPECT_TRUE(near(at(Vector2{270, 480}), {0, 0, 255, 255}));
}

// Checks the fill of each control at pixels worked out from its anchor and size, then follows one
// button through a press and a release. The sample points depend on the numbers passed to the
// controls, so the two must change together.
TEST_F(SdlRendererTest, PanelLabelAndButtonAreDrawnWhereTheyAreAndAHeldButtonDims) {
    const Colour panelColour = ui::rgb(0x336699);
    {
        Scene::DeferredCreation guard(engine.scene());
        SceneObject& root = ui::canvas(engine.scene(), "ui");
        SceneObject& panel = ui::panel(root, "panel", panelColour);
        ui::label(panel, "caption", "Hello", {.anchor = {0.5f, 0.2f}, .size = {300, 80}}, 48.0f, ui::kWhite, true);
        ui::primaryButton(panel, "go", "Go", {.anchor = {0.5f, 0.7f}, .size = {320, 100}});
    }
    engine.runFrames(1);
    EXPECT_TRUE(near(at(Vector2{30, 900}), Colour32(panelColour)));
    // The label: some of its pixels are the text's white.
    int white = 0;
    // Scans the label's middle row, 0.2 × 960 = 192. The panel's colour sums to 51 + 102 + 153 =
    // 306, far below 700, so it cannot be counted as text.
    for (float x = 150; x < 390; x += 1.0f)
        if (brightness(at(Vector2{x, 192})) > 700) ++white;
    EXPECT_GT(white, 10);
    // The button: its accent fill at its left part (clear of the label), the panel just outside.
    const Vector2 inside{270 - 140, 672 - 30};
    EXPECT_TRUE(near(at(inside), Colour32(ui::kAccent)));
    EXPECT_TRUE(near(at(Vector2{270 - 175, 672}), Colour32(panelColour), 12));

    // Pointer events are queued and take effect when a frame runs, so the press and the release
    // each get a frame of their own before the picture is read.
    engine.input().queuePointerDown({270, 672});
    engine.runFrames(1);
    EXPECT_LT(brightness(at(inside)), brightness(Colour32(ui::kAccent)) - 40) << "held buttons dim";
    engine.input().queuePointerUp({270, 672});
    engine.runFrames(1);
    EXPECT_TRUE(near(at(inside), Colour32(ui::kAccent)));
}

TEST_F(SdlRendererTest, ScaledPanelsShrinkAboutTheirPivotAndListsClipTheirRows) {
    Ref<SceneObject> card;
    {
        Scene::DeferredCreation guard(engine.scene());
        SceneObject& root = ui::canvas(engine.scene(), "ui");
        card = ui::image(root, "card", {.anchor = {0.5f, 0.25f}, .size = {200, 200}}, Colour{0, 1, 0, 1});
        // Scaling about the centre turns x 170..370 into 220..320. Hence x = 310 must be green and
        // x = 330, inside the unscaled card, must not.
        card->setLocalScale({0.5f, 0.5f, 1});
        SceneObject& fade =
            ui::image(root, "fade", {.anchor = {0, 0}, .size = {100, 300}, .pivot = {0, 0}}, Colour{1, 0, 0, 1});
        // The image's own colour is the top of the gradient and this the bottom, so halfway down
        // the 300 pixels red and blue are both about 127.
        fade.get<UiImage>()->gradientBottom = Colour{0, 0, 1, 1};
        ui::List list = ui::scrollList(root, "list", {.anchor = {0.5f, 0.75f}, .size = {300, 200}}, 150.0f, 0.0f);
        for (int i = 0; i < 3; ++i) engine.scene().create("row", &list.content).add<RectTransform>();
        for (SceneObject* row : list.content.children()) row->add<UiImage>().colour = Colour{1, 1, 0, 1};
    }
    engine.runFrames(1);
    EXPECT_TRUE(near(at(Vector2{270 + 40, 240}), {0, 255, 0, 255}));
    EXPECT_TRUE(near(at(Vector2{50, 1}), {255, 0, 0, 255}, 3)) << "a gradient runs from its top colour";
    EXPECT_TRUE(near(at(Vector2{50, 150}), {127, 0, 127, 255}, 3));
    EXPECT_TRUE(near(at(Vector2{50, 299}), {0, 0, 255, 255}, 3)) << "to its bottom colour";
    // The scene has no camera and no panel, so this colour is what the canvas shows where nothing
    // was drawn.
    EXPECT_TRUE(near(at(Vector2{270 + 60, 240}), Colour32(30, 34, 53, 255))) << "outside the half-size card";
    // The list spans y 620..820; its second row (150..300 of the content) is cut at its bottom.
    EXPECT_TRUE(near(at(Vector2{270, 810}), {255, 255, 0, 255}));
    // Unclipped, the second row would run from y = 770 to 920 and cover this pixel. Yellow at 810
    // but not at 830 places the cut at the list's lower edge.
    EXPECT_TRUE(near(at(Vector2{270, 830}), Colour32(30, 34, 53, 255)));
}

TEST_F(SdlRendererTest, TextLongerThanItsBoxStaysInsideIt) {
    {
        Scene::DeferredCreation guard(engine.scene());
        SceneObject& root = ui::canvas(engine.scene(), "ui");
        ui::panel(root, "panel", Colour{0, 0, 0, 1});
        ui::label(root, "name", "A very long player name that never fits",
                  {.anchor = {0, 0}, .offset = {100, 100}, .size = {160, 40}, .pivot = {0, 0}}, 28.0f, ui::kWhite);
        ui::label(root, "lines", "Several words that wrap over the lines of a tall box",
                  {.anchor = {0, 0}, .offset = {100, 300}, .size = {200, 200}, .pivot = {0, 0}}, 28.0f, ui::kWhite);
    }
    engine.runFrames(1);
    // Counts pixels brighter than 60 of 765 in a rectangle that excludes its far edges. The panel
    // is black, so what it counts is text, including all but the faintest of its smoothed edges.
    auto lit = [&](float x0, float x1, float y0, float y1) {
        int n = 0;
        for (float y = y0; y < y1; y += 1.0f)
            for (float x = x0; x < x1; x += 1.0f) n += brightness(at(Vector2{x, y})) > 60;
        return n;
    };
    EXPECT_GT(lit(100, 260, 100, 140), 40);
    // Starts two pixels beyond the box's right edge at x = 260 and looks five pixels above and
    // below it, so text leaking upwards or downwards on that side is found as well.
    EXPECT_EQ(lit(262, 540, 95, 145), 0) << "the long line is shortened, not spilled";
    EXPECT_GT(lit(100, 300, 300, 500), 200);
    EXPECT_EQ(lit(302, 540, 300, 500), 0) << "wrapped lines keep to the box";
    EXPECT_GT(lit(100, 300, 380, 500), 20) << "a second line below the first";
}

// Uses a cache of its own, not the renderer's, so that the render count starts at zero. A picture
// is identified by its size as well as its text: the same words at 40 instead of 32 are a new
// render.
TEST_F(SdlRendererTest, TextIsRenderedOnceAndAgainOnlyWhenItChanges) {
    platform::TextCache cache(renderer->sdlRenderer());
    ASSERT_NE(cache.get("Score 12", 32, true), nullptr);
    ASSERT_NE(cache.get("Score 12", 32, true), nullptr);
    // The second request for the same text, size and weight is answered from the cache.
    EXPECT_EQ(cache.renders(), 1u);
    cache.get("Score 13", 32, true);
    cache.get("Score 13", 40, true);
    EXPECT_EQ(cache.renders(), 3u);
    // Empty text has no picture, so a null result here is not a failure.
    EXPECT_EQ(cache.get("", 32, true), nullptr);
    ASSERT_NE(cache.get("bad \xff\xfe bytes", 32, false), nullptr) << "invalid UTF-8 is drawn with U+FFFD";
}

TEST_F(SdlRendererTest, TextPicturesOverTheBudgetGoLeastRecentlyUsedFirstButNeverThoseOfTheLastFrame) {
    platform::TextCache cache(renderer->sdlRenderer());
    // Six digits for every n, so the pictures are nearly the same size and the average taken below
    // stands for one of them.
    auto score = [](int n) { return std::to_string(100000 + n); };
    // One large score a frame, as a phone-sized running score changes with every block.
    for (int n = 0; n < 40; ++n) {
        ASSERT_NE(cache.get(score(n), 300, true), nullptr);
        // The end of a frame is when pictures over the budget are dropped. Without this call the
        // forty texts would count as used in a single frame and be kept.
        cache.endFrame();
    }
    // The average size of one picture, used as the slack the budget check allows for the text in
    // use.
    const int64_t one = cache.pixels() / static_cast<int64_t>(cache.size());
    EXPECT_LE(cache.pixels(), platform::TextCache::kBudgetPixels + one);
    EXPECT_LT(cache.size(), 40u);
    const uint64_t renders = cache.renders();
    // Asked for before `score(0)`, so that this check cannot be disturbed by the extra picture the
    // next request makes.
    cache.get(score(39), 300, true);
    EXPECT_EQ(cache.renders(), renders) << "the last frame's text is kept";
    cache.get(score(0), 300, true);
    EXPECT_EQ(cache.renders(), renders + 1) << "the oldest text went";

    // A frame that uses more than the budget keeps every text it uses.
    platform::TextCache busy(renderer->sdlRenderer());
    // Forty texts within one frame exceed the budget together, and the frame's end must still keep
    // them, or a busy screen would render its text anew in each frame.
    for (int n = 0; n < 40; ++n) busy.get(score(n), 300, true);
    busy.endFrame();
    EXPECT_GT(busy.pixels(), platform::TextCache::kBudgetPixels);
    for (int n = 0; n < 40; ++n) busy.get(score(n), 300, true);
    // The second pass over the same texts added no renders, so nothing was dropped in between.
    EXPECT_EQ(busy.renders(), 40u);
    busy.endFrame();
    // The first call ends the frame that used the texts, the second a frame that used none. Just
    // after the second may the excess go.
    busy.endFrame();
    EXPECT_LE(busy.pixels(), platform::TextCache::kBudgetPixels) << "unused for a frame, the excess goes";
}

TEST_F(SdlRendererTest, ScreenshotsAreThePixelsOfTheLastFrame) {
    {
        Scene::DeferredCreation guard(engine.scene());
        ui::image(ui::canvas(engine.scene(), "ui"), "mark", {.anchor = {0, 0}, .size = {100, 100}, .pivot = {0, 0}},
                  Colour32{12, 200, 99, 255});
    }
    engine.runFrames(1);
    // The process id in the name keeps test processes running at the same time from writing over
    // each other's file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("twotaps-shot-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(renderer->writeScreenshot(file).ok());
    SDL_Surface* loaded = IMG_Load(file.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->w, 540);
    EXPECT_EQ(loaded->h, 960);
    // ABGR8888 names the channels from the highest bits down, so on a little-endian machine the
    // bytes lie in memory as r, g, b, a, the order read below.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
    // Pixel (50, 50), the middle of the 100 × 100 mark. Rows are stepped by `pitch`, which may be
    // larger than width × 4.
    const auto* px = static_cast<const uint8_t*>(rgba->pixels) + 50 * rgba->pitch + 50 * 4;
    // An exact comparison is possible because PNG is lossless.
    EXPECT_EQ(Colour32(px[0], px[1], px[2], px[3]), Colour32(12, 200, 99, 255));
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(loaded);
    std::filesystem::remove(file);

    const Status refused = renderer->writeScreenshot("/nonexistent-folder/shot.png");
    ASSERT_FALSE(refused.ok());
    // The message names a dot-prefixed file beside the requested one. What follows the last dot is
    // left open, so just the beginning is compared.
    EXPECT_TRUE(refused.error().starts_with("cannot create /nonexistent-folder/.shot.png.")) << refused.error();
}

// Input through the user interface -----------------------------------------------------------------

TEST(UiInput, APressOnAButtonClicksItAndIsNotAGameTap) {
    // No renderer is attached in these input tests: layout and hit testing work from the scene
    // alone.
    Engine engine;
    int clicks = 0, hooks = 0;
    {
        Scene::DeferredCreation guard(engine.scene());
        SceneObject& root = ui::canvas(engine.scene(), "ui");
        // Registers two callbacks on one button, the click hook given when it is made and the
        // operation added with `onClick`, to show that one click runs both.
        ui::onClick(ui::primaryButton(root, "play", "Play", {.anchor = {0.5f, 0.5f}}, [&] { ++hooks; }),
                    [&] { ++clicks; });
    }
    Input& input = engine.input();
    input.queuePointerDown({270, 480});
    engine.runFrames(1);
    // The button took the press, so the game must not see it, even though the click itself comes
    // with the release.
    EXPECT_FALSE(input.pressedThisFrame());
    input.queuePointerUp({270, 480});
    engine.runFrames(1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(hooks, 1) << "the click hook runs with the button's own operations";

    // Far above the centred button, so no control is hit and the press falls through to the game.
    input.queuePointerDown({270, 100});
    engine.runFrames(1);
    EXPECT_TRUE(input.pressedThisFrame()) << "a press beside every control is the game's tap";
    input.queuePointerUp({270, 100});
    // Queued with the release, the key is the sole new press in this frame, so a true result shows
    // that Space counts as a tap.
    input.queueKey(Key::Space);
    engine.runFrames(1);
    EXPECT_TRUE(input.pressedThisFrame());
    EXPECT_EQ(clicks, 1);
}

TEST(UiInput, ASwitchPlaysItsClickHookOnlyWhenPressed) {
    Engine engine;
    int hooks = 0, changes = 0;
    UiToggle* toggle = nullptr;
    {
        Scene::DeferredCreation guard(engine.scene());
        SceneObject& s = ui::switchToggle(ui::canvas(engine.scene(), "ui"), "music", {}, true, [&] { ++hooks; });
        toggle = s.get<UiToggle>();
        toggle->onValueChanged.push_back([&](bool) { ++changes; });
    }
    engine.runFrames(1);
    // Changing the value from code tells the listeners but does not run the hook, which belongs to
    // a press by the user.
    toggle->setIsOn(false);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(hooks, 0);
    // Presses the control by its object name, with no position to work out, and needs no separate
    // release: one frame later the switch has flipped.
    engine.input().queuePressNamed("music");
    engine.runFrames(1);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(hooks, 1);
    // The switch shows its state through two child objects, of which one is active at a time.
    EXPECT_TRUE(engine.scene().find("music.on")->activeSelf());
    EXPECT_FALSE(engine.scene().find("music.off")->activeSelf());
}

TEST(UiInput, TypingIntoAFieldKeepsItsLimitAndWholeCharacters) {
    // One run of typing: `typed` is sent piece by piece, then the backspaces. A limit of 0 means
    // no limit.
    struct Case {
        const char* what;
        int limit;
        std::vector<std::string> typed;
        int backspaces;
        std::string expected;
    };
    // Much longer than the limit of its case, so the text has to be cut within a single piece of
    // input.
    const std::string paste(10000, 'x');
    // An emoji takes two UTF-16 units: with limit 5, two of them use 4 and a third would need 6,
    // so it is left out whole. The string literals around \xff are split because a hex escape
    // would otherwise swallow the b that follows.
    const std::vector<Case> cases = {
        {"limit in UTF-16 units, accents count one", 5, {"héllo wörld"}, 0, "héllo"},
        {"a character beyond the basic plane counts two and is never halved", 5, {"😀😀😀"}, 0, "😀😀"},
        {"backspace removes a whole multi-byte character", 0, {"aé😀"}, 1, "aé"},
        {"two backspaces", 0, {"aé😀"}, 2, "a"},
        {"invalid UTF-8 becomes U+FFFD",
         0,
         {"a\xff"
          "b"},
         0,
         "a\xEF\xBF\xBD"
         "b"},
        {"a long paste is cut at the limit", 12, {paste}, 0, std::string(12, 'x')},
        {"typing stops at the limit", 3, {"ab", "cd", "e"}, 0, "abc"},
        {"line breaks in a paste become spaces", 0, {"a\nb"}, 0, "a b"},
    };
    for (const Case& c : cases) {
        // A new engine for each case, so no text, focus or queued input carries over from the one
        // before.
        Engine engine;
        UiInputField* field = nullptr;
        {
            Scene::DeferredCreation guard(engine.scene());
            SceneObject& f = ui::textField(ui::canvas(engine.scene(), "ui"), "name", "Your name", {}, c.limit);
            field = f.get<UiInputField>();
        }
        Input& input = engine.input();
        // The field has no explicit placement and sits at the centre of the canvas. A press and a
        // release in the same frame are enough to give it the focus.
        input.queuePointerDown({270, 480});
        input.queuePointerUp({270, 480});
        engine.runFrames(1);
        ASSERT_TRUE(field->focused()) << c.what;
        for (const std::string& t : c.typed) input.queueText(t);
        // Queued after the text and handled in the same frame, so the expected strings also depend
        // on text and keys keeping their order.
        for (int i = 0; i < c.backspaces; ++i) input.queueKey(Key::Backspace);
        input.queueKey(Key::Space);  // typed as text by SDL; the key itself is not a tap
        engine.runFrames(1);
        EXPECT_EQ(field->text(), c.expected) << c.what;
        EXPECT_FALSE(input.pressedThisFrame()) << c.what;
    }
}

TEST(ChooserScene, ItsTwoButtonsOpenTheGames) {
    log::setStderrEnabled(false);
    // A data directory of this process's own keeps the games from reading or changing saved data
    // elsewhere. Both rounds share it, and it is removed at the end.
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("twotaps-chooser-" + std::to_string(::getpid()));
    const twotaps::testing::AppScenes scenes;
    for (const char* game : {"stack", "road"}) {
        Engine engine;
        engine.device().setDataDirectory(data);
        engine.loadScene(scenes.scene("chooser"));
        engine.runFrames(1);
        ASSERT_NE(engine.scene().find("choose.stack"), nullptr);
        engine.input().queuePressNamed(std::string("choose.") + game);
        engine.runFrames(2);
        // The chooser's button being gone and the game's play button being there together show
        // that the scene was replaced, not added to.
        EXPECT_EQ(engine.scene().find("choose.stack"), nullptr) << game;
        EXPECT_NE(engine.scene().find(std::string(game) + ".play"), nullptr) << game;
        engine.loadScene([](Scene&) {});
    }
    std::filesystem::remove_all(data);
    log::setStderrEnabled(true);
}

// The window (SDL's dummy video driver) ---------------------------------------------------------------

TEST(CanvasView, FitsThePortraitCanvasWithBars) {
    // The scale is the smaller of w/540 and h/960, and the space left over is split evenly. For
    // 270 × 960 that is min(0.5, 1) = 0.5, the picture is 480 high, and the offset is (960 −
    // 480)/2 = 240.
    const struct {
        int w, h;
        float scale, offsetX, offsetY;
    } cases[] = {{540, 960, 1, 0, 0},
                 {1080, 1920, 2, 0, 0},
                 {1080, 960, 1, 270, 0},
                 {540, 1160, 1, 0, 100},
                 {270, 960, 0.5f, 0, 240}};
    for (const auto& c : cases) {
        const platform::CanvasView v = platform::CanvasView::fit(c.w, c.h);
        EXPECT_FLOAT_EQ(v.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(v.offsetX, c.offsetX) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(v.offsetY, c.offsetY) << c.w << "x" << c.h;
        // The two conversions must undo each other, offsets included: in the 270 × 960 case (123,
        // 456) becomes pixel (61.5, 468) and comes back.
        const Vector2 p = v.toCanvas(v.toPixels({123, 456}));
        EXPECT_NEAR(p.x, 123, 1e-3);
        EXPECT_NEAR(p.y, 456, 1e-3);
    }
}

TEST(SdlWindow, MouseTouchAndKeysBecomeInputAndTouchCopiesAreDropped) {
    // Has to come before the window is opened, when SDL picks its video driver. The final 0 leaves
    // a driver already chosen in the environment as it is.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    log::setStderrEnabled(false);
    Engine engine;
    auto window = platform::SdlWindow::open({.title = "test", .width = 540, .height = 960});
    ASSERT_NE(window, nullptr);
    engine.setRenderer(&window->renderer());
    // From here on, SDL events waiting in the queue become the engine's input when a frame runs.
    window->attach(engine);
    int backs = 0;
    engine.input().onBack = [&] { ++backs; };
    Input& input = engine.input();

    // SDL copies the event into its queue, so the same struct can be altered and pushed again at
    // once.
    auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    // SDL also reports a touch as a mouse press with this id. Taking both would count one touch
    // twice.
    down.button.which = SDL_TOUCH_MOUSEID;
    down.button.x = 100, down.button.y = 200;
    push(down);
    engine.runFrames(1);
    EXPECT_FALSE(input.pressedThisFrame()) << "SDL's mouse copy of a touch";

    down.button.which = 0;
    push(down);
    engine.runFrames(1);
    EXPECT_TRUE(input.pressedThisFrame());
    // The event is in window coordinates, so the expected position goes through the window's own
    // conversion.
    EXPECT_NEAR(input.pointerPosition().x, window->toCanvas(100, 200).x, 1e-3);

    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 7;
    // SDL gives finger positions as fractions of the window, not pixels: 0.5 of the width is
    // canvas x = 270.
    finger.tfinger.x = 0.5f, finger.tfinger.y = 0.5f;
    push(finger);
    SDL_Event second = finger;
    second.tfinger.fingerId = 8;  // a second finger is not the primary pointer
    push(second);
    engine.runFrames(1);
    // Both fingers went down in the same frame, yet one tap is counted.
    EXPECT_EQ(input.tapsThisFrame(), 1);
    EXPECT_NEAR(input.pointerPosition().x, 270, 1.0);

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    // Escape goes to `onBack` and Space to the tap, so pushing both in one frame shows that
    // neither is taken for the other.
    key.key.keysym.sym = SDLK_ESCAPE;
    push(key);
    key.key.keysym.sym = SDLK_SPACE;
    push(key);
    engine.runFrames(1);
    EXPECT_EQ(backs, 1);
    EXPECT_TRUE(input.pressedThisFrame());

    // The keyboard (a phone's on-screen one) is on while a field has the focus, and its text goes there.
    EXPECT_FALSE(SDL_IsTextInputActive());
    UiInputField* field = nullptr;
    {
        Scene::DeferredCreation guard(engine.scene());
        field = ui::textField(ui::canvas(engine.scene(), "ui"), "name", "Your name", {}, 8).get<UiInputField>();
    }
    // Focus set from code must bring up text input just as a press on the field would; the change
    // reaches SDL when the next frame runs.
    field->focus();
    engine.runFrames(1);
    EXPECT_TRUE(SDL_IsTextInputActive());
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // SDL keeps the UTF-8 text in a small fixed array inside the event, so the copy is bounded by
    // the array's size.
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "Zoë");
    push(text);
    engine.runFrames(1);
    EXPECT_EQ(field->text(), "Zoë");
    // Return ends the typing: the field loses its focus, and the keyboard is switched off with it.
    key.key.keysym.sym = SDLK_RETURN;
    push(key);
    engine.runFrames(2);
    EXPECT_FALSE(field->focused());
    EXPECT_FALSE(SDL_IsTextInputActive());

    const Colour32 drawn = window->renderer().pixel(10, 10);
    EXPECT_EQ(drawn.a, 255) << "the window frame can be read back";
    // The window was declared after the engine and is destroyed first, so both links to it are cut
    // here while the two still exist.
    window->detach();
    engine.setRenderer(nullptr);
    log::setStderrEnabled(true);
}

// Our span rasteriser against SDL's own triangle fill -------------------------------------------

struct Picture {
    // A new surface is zero-filled, which gives the fills a black, transparent start and lets an
    // untouched pixel be recognised as 0.
    explicit Picture(int size = 64)
        : surface(SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888)) {}
    // A `Picture` owns its surface, so it must not be copied: both copies would free the same one.
    ~Picture() { SDL_FreeSurface(surface); }
    // Returns the pixel as 0xAARRGGBB, hence the shifts by 16 for red and 8 for green in the
    // tests. `pitch` is in bytes, so a quarter of it is the row length in pixels. Coordinates are
    // not checked.
    uint32_t at(int x, int y) const {
        return static_cast<const uint32_t*>(surface->pixels)[y * (surface->pitch / 4) + x];
    }
    SDL_Surface* surface;
};

// The corners must go round the polygon in order, since both the fan and the area sum below step
// from one to the next.
struct TriangleCase {
    const char* name;
    std::vector<SDL_FPoint> corners;  // a convex polygon, fanned from its first corner
};

// Whole coordinates put edges exactly on pixel boundaries, fractional ones between them. The
// hexagon adds vertical edges and four triangles that meet in one corner.
const TriangleCase kPolygons[] = {
    {"quad on whole pixels", {{8, 8}, {50, 12}, {56, 48}, {10, 40}}},
    {"quad at fractions", {{8.3f, 7.6f}, {50.5f, 12.25f}, {55.7f, 48.4f}, {10.1f, 40.5f}}},
    {"thin sliver", {{2.2f, 3.1f}, {61.7f, 9.9f}, {61.9f, 11.2f}}},
    {"hexagon", {{32, 4.5f}, {56.2f, 18}, {56.2f, 46}, {32, 59.5f}, {7.8f, 46}, {7.8f, 18}}},
};

// Turns n corners into n − 2 triangles with three vertices of their own each: a quad becomes
// corners 0, 1, 2 and 0, 2, 3. Fewer than three corners give an empty list.
std::vector<SDL_Vertex> fan(const std::vector<SDL_FPoint>& corners, SDL_Color colour) {
    std::vector<SDL_Vertex> out;
    for (size_t i = 1; i + 1 < corners.size(); ++i)
        for (size_t k : {size_t{0}, i, i + 1}) out.push_back({corners[k], colour, {0, 0}});
    return out;
}

TEST(SpanRasteriser, TrianglesSharingAnEdgeFillEveryPixelOnceAsSdlDoesWithinTheEdges) {
    for (const TriangleCase& c : kPolygons) {
        SCOPED_TRACE(c.name);
        // Half-transparent white over black: a pixel filled twice comes out brighter than once.
        const std::vector<SDL_Vertex> v = fan(c.corners, {255, 255, 255, 128});
        std::vector<int> indices(v.size());
        // The fan already repeats shared corners, so the indices simply count up.
        for (size_t i = 0; i < v.size(); ++i) indices[i] = static_cast<int>(i);
        Picture ours, sdls;
        platform::render::fillTriangles(ours.surface, {0, 0, 64, 64}, v.data(), indices.data(),
                                        static_cast<int>(v.size()), true);
        SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(sdls.surface);
        ASSERT_NE(sdl, nullptr);
        // Geometry without a texture is drawn with the renderer's own blend mode, so this is
        // needed for SDL's fill to blend as ours does.
        SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(sdl, nullptr, v.data(), static_cast<int>(v.size()), indices.data(),
                           static_cast<int>(v.size()));
        // SDL batches its drawing. Without the flush the surface could be read before the
        // triangles are in it.
        SDL_RenderFlush(sdl);
        int filled = 0, twice = 0, differ = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int level = (ours.at(x, y) >> 16) & 0xFF;
                filled += level > 0;
                // One fill of half-transparent white over black gives about 128, a second about
                // 128 + 64 = 192, so 160 separates the two.
                twice += level > 160;
                // Counts pixels that one rasteriser filled and the other left empty; their shades
                // are not compared.
                differ += (level > 0) != (((sdls.at(x, y) >> 16) & 0xFF) > 0);
            }
        double area = 0, perimeter = 0;
        for (size_t i = 0; i < c.corners.size(); ++i) {
            const SDL_FPoint a = c.corners[i], b = c.corners[(i + 1) % c.corners.size()];
            // The shoelace sum. Its sign depends on the direction the corners go round, so the
            // absolute value is taken later. For the first quad it comes to 1472 pixels.
            area += (a.x * b.y - b.x * a.y) / 2.0;
            perimeter += std::hypot(b.x - a.x, b.y - a.y);
        }
        EXPECT_EQ(twice, 0) << "pixels on a shared edge were filled by both triangles";
        // Pixels cut by an edge may fall either way, so the allowance grows with the outline:
        // about 157/2 + 2 ≈ 81 pixels for the first quad.
        EXPECT_NEAR(filled, std::fabs(area), perimeter / 2 + 2) << "holes or spill";
        EXPECT_LE(differ, perimeter) << "covers other pixels than SDL beyond its edges";
        SDL_DestroyRenderer(sdl);
    }
}

TEST(SpanRasteriser, ColoursBlendBetweenTheCornersAndFarCornersStayInTheClip) {
    Picture picture;
    const SDL_Vertex v[] = {
        {{0, 0}, {255, 0, 0, 255}, {0, 0}}, {{64, 0}, {0, 255, 0, 255}, {0, 0}}, {{0, 1e9f}, {0, 0, 255, 255}, {0, 0}}};
    const int indices[] = {0, 1, 2};
    // The clip is half the picture's width, while the triangle's top edge runs on to x = 64. The
    // corner at y = 1e9 makes the left edge far longer than the surface, which the fill has to cut
    // down without overflowing.
    platform::render::fillTriangles(picture.surface, {0, 0, 32, 64}, v, indices, 3, false);
    const uint32_t nearRed = picture.at(1, 0), middle = picture.at(31, 0);
    EXPECT_GT((nearRed >> 16) & 0xFF, 240u);
    // Column 31 has its centre at 31.5 of 64, so green is about 0.49 × 255 ≈ 126. Blue has no
    // visible part this high up, as its corner is so far away.
    EXPECT_NEAR(static_cast<int>((middle >> 8) & 0xFF), 127, 3) << "halfway to the green corner";
    // Column 40 lies inside the triangle, so only the clip can have kept it empty.
    EXPECT_EQ(picture.at(40, 0), 0u) << "outside the clip";
}

// Frames that cost less ----------------------------------------------------------------------

std::shared_ptr<Texture> noiseTexture(int w, int h) {
    auto texture = std::make_shared<Texture>("noise", w, h);
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed and wrapping 32-bit arithmetic, so the
    // picture is the same in each run. It takes the top byte because the low bits of such a
    // generator repeat quickly.
    for (uint8_t& byte : texture->rgba) byte = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    // Overwrites the fourth byte of each pixel to make the noise opaque.
    for (size_t i = 3; i < texture->rgba.size(); i += 4) texture->rgba[i] = 255;
    return texture;
}

TEST(SdlRendererFrames, APictureStretchedAheadIsThePictureSdlStretchesAndBarsKeepTheirColour) {
    log::setStderrEnabled(false);
    Engine engine;
    // The scale is min(2, 2340/960) = 2, so the canvas fills 1920 rows and leaves bars of (2340 −
    // 1920)/2 = 210 pixels above and below.
    auto renderer = SdlRenderer::createOffscreen(1080, 2340);
    ASSERT_NE(renderer, nullptr);
    renderer->setBackdrop(Colour{0, 0.5f, 0, 1}, kBackdrop);
    {
        Scene::DeferredCreation guard(engine.scene());
        ui::background(ui::canvas(engine.scene(), "back", -1), "sky", Sprite::whole(noiseTexture(540, 960)));
    }
    // The engine has no renderer here, so this frame just brings the scene up to date. Drawing
    // happens in the explicit `render` calls, whose number matters to the test.
    engine.runFrames(1);
    renderer->render(engine.scene());  // SDL stretches it
    std::vector<Colour32> first;
    // Samples every seventh row and third column, which keeps the test quick while still touching
    // the whole picture, bars included.
    for (int y = 0; y < 2340; y += 7)
        for (int x = 0; x < 1080; x += 3) first.push_back(renderer->pixel(x, y));
    for (int i = 0; i < 3; ++i) renderer->render(engine.scene());  // stretched ahead from the second frame on
    size_t i = 0;
    int differ = 0;
    // Walks the pixels in the same order and steps as the first pass, since `i` pairs the samples
    // by position.
    for (int y = 0; y < 2340; y += 7)
        for (int x = 0; x < 1080; x += 3) differ += !(renderer->pixel(x, y) == first[i++]);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(renderer->pixel(5, 5), Colour32(0, 128, 0, 255)) << "the bar above the canvas";
    // Changed after several frames were drawn, so a bar left over from an earlier frame would show
    // up as green.
    renderer->setBackdrop(Colour{0.5f, 0, 0, 1}, kBackdrop);
    renderer->render(engine.scene());
    EXPECT_EQ(renderer->pixel(5, 2335), Colour32(128, 0, 0, 255)) << "the bar below, in its new colour";
    log::setStderrEnabled(true);
}

// A global because the painter is a plain function and cannot carry a counter of its own. The test
// resets it before use.
int paintedTextures = 0;
// Stands in for a real painter: from the texture's width and height it has to size `rgba` itself,
// four bytes a pixel, and then sets green and alpha to 255.
void paintGreen(Texture& texture) {
    ++paintedTextures;
    texture.rgba.assign(static_cast<size_t>(texture.width) * texture.height * 4, 0);
    for (size_t i = 0; i < texture.rgba.size(); i += 4) texture.rgba[i + 1] = texture.rgba[i + 3] = 255;
}

TEST_F(SdlRendererTest, APictureWithoutPixelsIsPaintedWhenFirstDrawn) {
    // The painter is shared by the whole class, not held by one renderer, so the previous one is
    // kept and put back at the end for the tests that follow.
    const SdlRenderer::TexturePainter before = SdlRenderer::setTexturePainter(&paintGreen);
    paintedTextures = 0;
    auto texture = std::make_shared<Texture>();
    // A size without pixels is what marks the texture as still to be painted.
    texture->width = 16, texture->height = 16;
    {
        Scene::DeferredCreation guard(engine.scene());
        ui::background(ui::canvas(engine.scene(), "back", -1), "lazy", Sprite::whole(texture));
    }
    EXPECT_EQ(paintedTextures, 0);
    engine.runFrames(3);
    // Three frames but one painting: the pixels are kept after the first draw.
    EXPECT_EQ(paintedTextures, 1);
    EXPECT_TRUE(near(at(Vector2{270, 480}), {0, 255, 0, 255}));
    SdlRenderer::setTexturePainter(before);
}

TEST(SdlWindow, AFrameThatChangesNothingIsNotDrawnAgain) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    log::setStderrEnabled(false);
    Engine engine;
    auto window = platform::SdlWindow::open({.title = "test", .width = 540, .height = 960});
    ASSERT_NE(window, nullptr);
    SdlRenderer& renderer = window->renderer();
    engine.setRenderer(&renderer);
    UiImage* badge = nullptr;
    UiText* label = nullptr;
    {
        Scene::DeferredCreation guard(engine.scene());
        SceneObject& root = ui::canvas(engine.scene(), "ui");
        badge = ui::image(root, "badge", {.anchor = {0.5f, 0.5f}, .size = {40, 40}}, Colour{0, 0, 1, 1}).get<UiImage>();
        label = ui::label(root, "label", "Still", {.size = {300, 60}}).get<UiText>();
    }
    // Three frames run but one is drawn, as nothing changed after the first. The later steps run
    // two frames each for the same reason: one to draw the change, one that must be skipped.
    engine.runFrames(3);
    EXPECT_EQ(renderer.framesDrawn(), 1u);
    badge->colour = Colour{1, 0, 0, 1};
    engine.runFrames(2);
    EXPECT_EQ(renderer.framesDrawn(), 2u) << "a colour changed";
    EXPECT_TRUE(near(renderer.canvasPixel({270, 480}), {255, 0, 0, 255}));
    label->text = "Moved";
    engine.runFrames(2);
    EXPECT_EQ(renderer.framesDrawn(), 3u) << "a new text picture";
    // Asks for a drawing although the scene is unchanged. The request is used up by one frame, so
    // the count rises by one and not by two.
    renderer.redrawNextFrame();
    engine.runFrames(2);
    EXPECT_EQ(renderer.framesDrawn(), 4u) << "asked for";
    engine.setRenderer(nullptr);
    log::setStderrEnabled(true);
}

TEST(SdlWindow, AFrameDrawnOnlyWhereItChangedIsTheFrameDrawnWhole) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    log::setStderrEnabled(false);
    Engine engine;
    auto window = platform::SdlWindow::open({.title = "test", .width = 540, .height = 960});
    ASSERT_NE(window, nullptr);
    SdlRenderer& renderer = window->renderer();
    engine.setRenderer(&renderer);
    SceneObject* block = nullptr;
    {
        Scene::DeferredCreation guard(engine.scene());
        Scene& s = engine.scene();
        isometricCamera(s, 6.0f);
        ui::background(ui::canvas(s, "back", -1), "sky", Sprite::whole(noiseTexture(540, 960)));
        block = &box(s, "block", {0, 0, 0}, {1, 1, 1}, {230, 120, 40, 255});
        box(s, "still", {2, 0, 2}, {1, 2, 1}, {40, 120, 230, 255});
        ui::label(ui::canvas(s, "front"), "label", "Over it all", {.size = {400, 60}});
    }
    engine.runFrames(2);
    // Samples the output in a fixed pattern, so two results can be compared as whole vectors.
    auto sample = [&] {
        std::vector<Colour32> out;
        for (int y = 0; y < renderer.view().outputHeight; y += 5)
            for (int x = 0; x < renderer.view().outputWidth; x += 3) out.push_back(renderer.pixel(x, y));
        return out;
    };
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        // Each step moves the block by about 28 pixels to the right and 3 up, so both the place it
        // leaves and the place it enters have to be redrawn, with the background, the other box
        // and the label in their proper order.
        block->setPosition({0.3f * static_cast<float>(step), 0, -0.2f * static_cast<float>(step)});
        const uint64_t before = renderer.framesDrawn();
        engine.runFrames(1);
        // The partial picture is worth comparing only if this frame was drawn at all, and drawn
        // once.
        ASSERT_EQ(renderer.framesDrawn(), before + 1);
        const std::vector<Colour32> partly = sample();
        // Forces the unchanged scene to be drawn whole, which gives the reference for the partly
        // drawn frame just sampled.
        renderer.redrawNextFrame();
        engine.runFrames(1);
        EXPECT_TRUE(partly == sample()) << "the picture differs from the same frame drawn whole";
    }
    engine.setRenderer(nullptr);
    log::setStderrEnabled(true);
}

// A window on the software renderer fills its own surface as an offscreen picture is filled (its
// opaque pictures in the surface's own format), and redraws only what changed: each frame it
// shows is the offscreen picture of the same frame.
TEST(SdlWindow, ShowsTheSamePictureAsAnOffscreenRendererOfItsSize) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    log::setStderrEnabled(false);
    // Neither renderer is attached to the engine. `runFrames` updates the scene, and both then
    // draw that same state through explicit `render` calls.
    Engine engine;
    auto window = platform::SdlWindow::open({.title = "test", .width = 540, .height = 960});
    ASSERT_NE(window, nullptr);
    SdlRenderer& shown = window->renderer();
    SceneObject* block = nullptr;
    SceneObject* card = nullptr;
    {
        Scene::DeferredCreation guard(engine.scene());
        Scene& s = engine.scene();
        isometricCamera(s, 6.0f);
        ui::background(ui::canvas(s, "back", -1), "sky", Sprite::whole(noiseTexture(540, 960)));
        block = &box(s, "block", {0, 0, 0}, {1, 1, 1}, {230, 120, 40, 255});
        // An alpha of 140 lets what is behind show through, so the comparison covers blending in
        // the scene as the veil below does for the user interface.
        box(s, "glass", {1.5f, 0.5f, 1}, {1, 2, 1}, {40, 120, 230, 140});
        SceneObject& front = ui::canvas(s, "front");
        card = &ui::image(front, "card", {.anchor = {0.5f, 0.8f}, .size = {360, 200}}, Colour{0.9f, 0.9f, 1, 1});
        UiImage& look = *card->get<UiImage>();
        // Rounded corners, a shadow and a gradient on one card that also changes size, so shapes
        // reaching past the card's plain rectangle have to be cleared properly as well.
        look.cornerRadius = 30, look.shadow = 16, look.gradientBottom = Colour{0.5f, 0.6f, 1, 1};
        ui::label(*card, "title", "Settings", {.size = {300, 60}});
        ui::image(front, "veil", {.anchor = {0.5f, 0.1f}, .size = {300, 80}}, Colour{1, 1, 1, 0.4f});
    }
    engine.runFrames(1);
    shown.render(engine.scene());
    auto offscreen = SdlRenderer::createOffscreen(shown.view().outputWidth, shown.view().outputHeight);
    ASSERT_NE(offscreen, nullptr);
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        block->setPosition({0.4f * static_cast<float>(step), 0, -0.3f * static_cast<float>(step)});
        // The card grows from 0.7 to 1.0 of its size over the four steps while the block moves, so
        // two separate areas change in one frame.
        card->setLocalScale(Vector3{1, 1, 1} * (0.7f + 0.1f * static_cast<float>(step)));
        engine.runFrames(1);
        shown.render(engine.scene());
        offscreen->render(engine.scene());
        int differ = 0, pixels = 0;
        // Compares the full picture pixel by pixel, allowing a difference of 1 in a channel for
        // rounding between surface formats.
        for (int y = 0; y < shown.view().outputHeight; ++y)
            for (int x = 0; x < shown.view().outputWidth; ++x, ++pixels)
                differ += !near(shown.pixel(x, y), offscreen->pixel(x, y), 1);
        EXPECT_EQ(differ, 0) << "of " << pixels << " pixels";
        // `near` leaves alpha out, so opacity is checked separately.
        EXPECT_EQ(shown.pixel(0, 0).a, 255);
    }
    log::setStderrEnabled(true);
}

}  // namespace
}  // namespace twotaps
