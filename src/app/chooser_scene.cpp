/*
 * Builds the scene in which a game is picked, and handles going back from a game and leaving the
 * app. buildChooserScene lays out the backdrop, drifting cubes, one card per registered game and a
 * hidden quit question; a click on a card opens its game through the context. goBack decides
 * between returning here, asking and quitting, and relies on askToQuit finding the question by the
 * name kQuitQuestion. paintChooserPictures asks for the same background and cube sheet that the
 * scene uses, so the two must be changed together.
 */
#include "app/chooser_scene.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/mesh.h"
#include "core/scene.h"
#include "core/trace.h"
#include "kit/about_panel.h"
#include "kit/app_settings.h"
#include "kit/assets/textures.h"
#include "kit/games.h"
#include "kit/ui_kit.h"
#include "platform/window/frame_loop.h"

namespace twotaps::app {

namespace {

// The cards' band: two cards of kCardHeight with kCardGap between them fill it at full size; more
// cards are made smaller to fit.
constexpr float kCardHeight = 236;
constexpr float kCardGap = 26;
constexpr float kCardBandCentre = 545;
constexpr float kCardBandHeight = 2 * (kCardHeight + kCardGap);
// Which of the app's backgrounds is the chooser's.
constexpr int kBackground = 2;

// A big card-like button for one game.
SceneObject& gameButton(SceneObject& parent, const std::string& name, float y, const std::string& title,
                        const std::string& description, std::shared_ptr<Sprite> picture, Colour accent) {
    // The height 236 is written out here and has to equal kCardHeight, from which
    // buildChooserScene works out the scale and the spacing of the cards.
    SceneObject& card = ui::card(parent, name, {.anchor = {0.5f, 0.0f}, .offset = {0, y}, .size = {476, 236}});
    card.add<UiButton>();
    ui::image(card, name + ".picture", {.anchor = {0, 0.5f}, .offset = {112, 0}, .size = {200, 200}}, ui::kWhite,
              std::move(picture));
    // Left edge shared by the title, the description and the Play badge. The title, 232 wide, ends
    // at 456 and so leaves 20 free of the card's 476.
    constexpr float kText = 224;
    ui::label(card, name + ".title", title,
              {.anchor = {0, 0.5f}, .offset = {kText, -62}, .size = {232, 52}, .pivot = {0, 0.5f}}, 36.0f, ui::kInk,
              true, TextAlign::Left);
    ui::label(card, name + ".about", description,
              {.anchor = {0, 0.5f}, .offset = {kText, -2}, .size = {226, 62}, .pivot = {0, 0.5f}}, 21.0f, ui::kInkSoft,
              false, TextAlign::Left);
    // The badge is only an image: the button sits on the card itself, so the card's click handler
    // is the one that opens the game.
    SceneObject& go = ui::image(card, name + ".go",
                                {.anchor = {0, 0.5f}, .offset = {kText, 66}, .size = {124, 46}, .pivot = {0, 0.5f}},
                                accent, nullptr, 23.0f);
    ui::label(go, name + ".go.text", "Play",
              {.anchor = {0, 0.5f}, .offset = {20, 0}, .size = {64, 40}, .pivot = {0, 0.5f}}, 22.0f, ui::kWhite, true,
              TextAlign::Left);
    ui::image(go, name + ".go.icon", {.anchor = {1, 0.5f}, .offset = {-26, 0}, .size = {22, 22}}, ui::kWhite,
              ui::icon(ui::Icon::Play));
    return card;
}

// Decorative textured cubes drifting behind the buttons.
void addFloatingCube(Scene& scene, SceneObject& parent, Vector3 position, float size, Vector3 spin, int cell) {
    SceneObject& cube = scene.create("chooser.cube", &parent);
    cube.setLocalPosition(position);
    cube.setLocalScale({size, size, size});
    cube.setLocalEulerAngles({spin.x * 0.3f, spin.y * 0.7f, 0});
    auto mesh = Mesh::cube();
    // Every face shows the same tile of the sheet (column, row from the bottom-left).
    const float u0 = static_cast<float>(cell % 3) / 3.0f + 0.002f, v0 = static_cast<float>(cell / 3) / 3.0f + 0.002f;
    // The 0.002 inset on each side keeps texture filtering from picking up the neighbouring tiles.
    // Cell 5 is column 2, row 1, so u runs from about 0.669 to 0.998 and v from about 0.335 to
    // 0.665.
    const float u1 = u0 + 1.0f / 3.0f - 0.004f, v1 = v0 + 1.0f / 3.0f - 0.004f;
    // Moves each corner of a face to the matching corner of the tile; coordinates are sorted by
    // the 0.5 threshold, which suits a mesh whose faces span 0 to 1.
    for (Vector2& uv : mesh->uv) uv = {uv.x > 0.5f ? u1 : u0, uv.y > 0.5f ? v1 : v0};
    cube.add<MeshFilter>().sharedMesh = mesh;
    auto material = std::make_shared<Material>();
    material->texture = assets::groundCubeSheet();
    cube.add<MeshRenderer>().sharedMaterials = {material};
    UiAnimator& drift = cube.add<UiAnimator>();
    const Vector3 start = position;
    // Angles and height are worked out from t and the captured start, not added up frame by frame,
    // so nothing drifts away over a long run. Using start.x as the phase keeps cubes in different
    // columns from bobbing in step; the swing is 0.25 up and down.
    drift.animate = [start, spin](SceneObject& o, float t) {
        o.setLocalEulerAngles({spin.x * t, spin.y * t, 0});
        o.setLocalPosition({start.x, start.y + 0.25f * std::sin(t * 0.9f + start.x), start.z});
    };
}

// The question Escape asks on the chooser before the app quits: Quit, or Stay (the close button
// and Escape stay too).
void addQuitQuestion(Scene& scene) {
    SceneObject& layer = ui::canvas(scene, "chooser.quit.canvas", 40);
    ui::Popup popup = ui::popup(layer, kQuitQuestion, "Leave twotaps?", {440, 380});
    ui::label(popup.card, std::string(kQuitQuestion) + ".text", "Your scores and gems are saved.",
              {.anchor = {0.5f, 0}, .offset = {0, 134}, .size = {380, 40}}, 24.0f, ui::kInkSoft);
    SceneObject& quit = ui::primaryButton(popup.card, std::string(kQuitQuestion) + ".yes", "Quit",
                                          {.anchor = {0.5f, 1}, .offset = {-96, -80}, .size = {176, 84}});
    // Holds the engine itself, not the scene reference passed to this function.
    ui::onClick(quit, [&engine = scene.engine()] { engine.requestQuit(); });
    SceneObject& stay = ui::secondaryButton(popup.card, std::string(kQuitQuestion) + ".no", "Stay",
                                            {.anchor = {0.5f, 1}, .offset = {96, -80}, .size = {176, 84}});
    const Ref<SceneObject> root(popup.root);
    // Acts only while the question is alive and shown, so the closing trace is written once per
    // showing even if several handlers run for one click.
    const auto hide = [root] {
        if (SceneObject* shown = root.get(); shown && shown->activeSelf()) {
            shown->setActive(false);
            tracePanel(shown->name(), false);
        }
    };
    ui::onClick(stay, hide);
    // Goes in front of the handlers the close button already has: if one of them hid the panel
    // first, the activeSelf check would fail and the closing trace would be lost.
    popup.close.get<UiButton>()->onClick.insert(popup.close.get<UiButton>()->onClick.begin(), hide);
    // The question is built with the scene but starts hidden; askToQuit turns it on.
    popup.root.setActive(false);
}

}  // namespace

void buildChooserScene(Scene& scene, const SceneContext& context) {
    // Behind everything: a soft gradient.
    SceneObject& back = ui::canvas(scene, "chooser.background", -10);
    ui::background(back, "chooser.backdrop", assets::backgroundSprite(kBackground));

    // A slow 3D garnish: a few cubes of the ground sheet, seen through an isometric camera.
    SceneObject& cameraObject = scene.create("chooser.camera");
    cameraObject.setPosition({0, 0, -20});
    Camera& camera = cameraObject.add<Camera>();
    camera.size = 8.0f;
    SceneObject& cubes = scene.create("chooser.cubes");
    addFloatingCube(scene, cubes, {-3.7f, 7.0f, 0}, 1.2f, {21, 33, 0}, 0);
    addFloatingCube(scene, cubes, {3.95f, 4.7f, 0}, 0.9f, {-17, 41, 0}, 8);
    addFloatingCube(scene, cubes, {-3.6f, -6.9f, 0}, 1.0f, {25, -29, 0}, 5);
    addFloatingCube(scene, cubes, {3.5f, -6.6f, 0}, 1.3f, {-19, -23, 0}, 3);

    SceneObject& root = ui::canvas(scene, "chooser.ui", 0);
    ui::title(root, "chooser.title", "twotaps", {.anchor = {0.5f, 0.0f}, .offset = {0, 168}}, 84.0f);
    SceneObject& tagline = ui::label(root, "chooser.tagline", "Two games. One tap.",
                                     {.anchor = {0.5f, 0.0f}, .offset = {0, 238}}, 30.0f, ui::kWhite.withAlpha(0.9f));
    tagline.get<UiText>()->shadow = true;

    // One card for each registered game, in the band between the tagline and the hint.
    const std::vector<GameModule>& games = context.games.all();
    const float count = static_cast<float>(games.size());
    // Each card gets an equal share of the band, less one gap, and is never enlarged. Two games:
    // 524 / 2 - 26 = 236, scale 1. Three games: about 148.7, scale 0.63. The inner max avoids a
    // division by zero when no game is registered.
    const float scale = std::min(1.0f, (kCardBandHeight / std::max(count, 1.0f) - kCardGap) / kCardHeight);
    const float spacing = kCardHeight * scale + kCardGap;
    for (size_t i = 0; i < games.size(); ++i) {
        const GameModule& game = games[i];
        // Spreads the cards evenly around the band's centre. With two games the spacing is 262, so
        // they sit at 414 and 676; with an odd number the middle one sits at 545.
        const float y = kCardBandCentre + (static_cast<float>(i) - (count - 1) / 2) * spacing;
        SceneObject& card =
            gameButton(root, "choose." + game.id, y, game.title, game.tagline, context.games.picture(i), game.accent);
        card.setLocalScale({scale, scale, 1});
        // The handler owns a copy of the id but keeps the context by reference, so the context has
        // to outlive the card's button.
        const std::string id = game.id;
        ui::onClick(card, [&context, id] { context.games.open(context, id); });
    }

    SceneObject& hint = ui::label(root, "chooser.hint", "Choose a game", {.anchor = {0.5f, 1.0f}, .offset = {0, -70}},
                                  24.0f, ui::kWhite.withAlpha(0.75f));
    hint.get<UiText>()->shadow = true;

    // Remote configuration and push messages, with the about panel opened from the top right.
    addRemoteSceneParts(scene, &root, context.settings.developer);
    addQuitQuestion(scene);
}

void paintChooserPictures() {
    assets::paintBackground(kBackground);
    // The returned sheet is dropped here; addFloatingCube asks for it again when the scene is
    // built.
    assets::groundCubeSheet();
}

void goBack(Engine& engine, const SceneContext& context) {
    // The order of the tests matters: a game always leads back to the chooser first. There,
    // without thread support nothing happens, and otherwise the app quits directly only if the
    // scene has no question to show. Escape with the question already open does not quit, as
    // askToQuit still returns true.
    if (context.games.current() != "chooser")
        context.games.open(context, "chooser");
    else if (platform::threadsAvailable() && !askToQuit(engine.scene()))
        engine.requestQuit();
}

bool askToQuit(Scene& scene) {
    SceneObject* question = scene.find(kQuitQuestion);
    if (!question) return false;
    // A repeated call leaves the open question alone and writes no second opening trace.
    if (!question->activeSelf()) {
        question->setActive(true);
        tracePanel(question->name(), true);
    }
    return true;
}

}  // namespace twotaps::app
