/*
 * Builds the start screen: a gradient backdrop, four drifting textured cubes, a title and two
 * large buttons that open the games. The button pictures are drawn in code into 256 × 256
 * textures: Iso turns scene coordinates into pixels and paintBox fills the three visible faces of
 * a box. No depth is kept, so the picture functions must paint from far to near and from the
 * bottom up. gameButton lays out a card and returns it, and buildChooserScene then attaches the
 * click that calls openScene.
 */
#include <cmath>
#include <memory>

#include "app/about_panel.h"
#include "app/assets/textures.h"
#include "app/scenes.h"
#include "app/ui_kit.h"
#include "core/mesh.h"
#include "core/scene.h"

namespace twotaps::app {

namespace {

// Small isometric pictures of the two games for their buttons ----------------------------------

struct Iso {
    Vector2 origin;
    float unit;
    // Scene (x, y, z) to picture pixels: x runs right-down, z left-down, y up.
    Vector2 operator()(float x, float y, float z) const {
        // One step in x moves 0.866 units right and half a unit down, a step in z mirrors that to
        // the left, and height is subtracted because picture y runs down. With a unit of 25, (1,
        // 0, 0) lands 21.65 px right of the origin and 12.5 px below it.
        return {origin.x + (x - z) * 0.866f * unit, origin.y + (x + z) * 0.5f * unit - y * unit};
    }
};

Colour32 scaled(Colour c, float k) { return Colour32(Colour{c.r * k, c.g * k, c.b * k, c.a}); }

// A box from (x0, y0, z0) to (x1, y1, z1) seen from +x, +y, +z: the top and the two near sides.
void paintBox(assets::Painter& p, const Iso& iso, Vector3 lo, Vector3 hi, Colour colour) {
    const Vector2 top[] = {iso(lo.x, hi.y, lo.z), iso(hi.x, hi.y, lo.z), iso(hi.x, hi.y, hi.z), iso(lo.x, hi.y, hi.z)};
    const Vector2 left[] = {iso(lo.x, hi.y, hi.z), iso(hi.x, hi.y, hi.z), iso(hi.x, lo.y, hi.z), iso(lo.x, lo.y, hi.z)};
    const Vector2 right[] = {iso(hi.x, hi.y, lo.z), iso(hi.x, hi.y, hi.z), iso(hi.x, lo.y, hi.z),
                             iso(hi.x, lo.y, lo.z)};
    // The faces get fixed shades of one colour (0.84, 0.66 and 1.0) in place of lighting. The
    // three faces meet only along edges; a later box simply covers an earlier one, so callers
    // choose the order of boxes.
    p.fillPolygon(left, scaled(colour, 0.84f));
    p.fillPolygon(right, scaled(colour, 0.66f));
    p.fillPolygon(top, scaled(colour, 1.0f));
}

std::shared_ptr<Sprite> stackPicture() {
    auto texture = std::make_shared<Texture>("chooser.stack", 256, 256);
    assets::Painter p(*texture);
    p.fillCircle({128, 128}, 120, {255, 238, 228, 255});
    const Iso iso{{120, 150}, 25};
    const Colour colours[] = {ui::rgb(0x5B5FE0), ui::rgb(0x7A68EE), ui::rgb(0x9B72E8), ui::rgb(0xD77BC8),
                              ui::rgb(0xFF8A7A), ui::rgb(0xFFA65C), ui::rgb(0xFFC044)};
    constexpr float kSlab = 0.55f;
    float x0 = -1.6f, x1 = 1.6f, z0 = -1.6f, z1 = 1.6f;
    float y = -2.2f;
    // Levels go from the bottom up so that each slab covers the hidden part of the one below. The
    // step also leaves y at the top of the tower, -2.2 + 6 × 0.55 = 1.1, from which the sliding
    // block is placed.
    for (int level = 0; level < 6; ++level, y += kSlab) {
        paintBox(p, iso, {x0, y, z0}, {x1, y + kSlab, z1}, colours[level]);
        // Now and then a placement trims the tower, as in the game.
        if (level == 2) x1 -= 0.35f;
        // A trim takes effect from the next level on: x1 falls from 1.6 to 1.25 after level 2, and
        // z1 from 1.6 to 1.3 after level 4. The sliding block is painted with both trims, so it
        // has the size of the top slab.
        if (level == 4) z1 -= 0.3f;
    }
    // The sliding block, not yet over the tower.
    paintBox(p, iso, {x0 + 0.75f, y + 0.35f, z0}, {x1 + 0.75f, y + 0.35f + kSlab, z1}, colours[6]);
    return Sprite::whole(texture);
}

std::shared_ptr<Sprite> roadPicture() {
    auto texture = std::make_shared<Texture>("chooser.road", 256, 256);
    assets::Painter p(*texture);
    p.fillCircle({128, 128}, 120, {226, 244, 255, 255});
    const Iso iso{{136, 214}, 27};
    const Colour tile = ui::rgb(0xF4F1FF);
    // A zig-zag of tiles running away from the viewer: toward −x, then −z, then −x.
    const int path[][2] = {{0, 0},   {-1, 0},  {-2, 0},  {-2, -1}, {-2, -2},
                           {-2, -3}, {-3, -3}, {-4, -3}, {-4, -4}, {-4, -5}};
    // The path is listed from the nearest tile to the farthest, so it is painted backwards and
    // nearer tiles cover farther ones. What stands on a tile is painted right after it, so that
    // still nearer tiles can overlap it.
    for (int i = 9; i >= 0; --i) {
        const float x = static_cast<float>(path[i][0]), z = static_cast<float>(path[i][1]);
        paintBox(p, iso, {x - 0.5f, -0.3f, z - 0.5f}, {x + 0.5f, 0.0f, z + 0.5f}, tile);
        // The path runs along z at this tile, (-2, -2), so a wall wide in x and thin in z stands
        // across it.
        if (i == 4) paintBox(p, iso, {x - 0.5f, 0.0f, z - 0.12f}, {x + 0.5f, 1.1f, z + 0.12f}, ui::rgb(0x2EC4B6));
        if (i == 7) {
            const Vector2 g = iso(x, 0.55f, z);
            const Vector2 gem[] = {{g.x, g.y - 13}, {g.x + 10, g.y}, {g.x, g.y + 13}, {g.x - 10, g.y}};
            p.fillPolygon(gem, {255, 95, 162, 255});
        }
    }
    // The ball floats over the second tile, 0.55 × 27 = 14.85 px above the centre of its top. It
    // comes after all tiles so that none covers it, and it has the wall's colour, the match the
    // game asks for.
    const Vector2 ball = iso(-1.0f, 0.55f, 0.0f);
    p.fillCircle(ball, 17, Colour32(ui::rgb(0x2EC4B6)));
    p.fillCircle({ball.x - 6, ball.y - 6}, 5, {255, 255, 255, 150});
    return Sprite::whole(texture);
}

// A big card-like button for one game.
SceneObject& gameButton(SceneObject& parent, const std::string& name, float y, const std::string& title,
                        const std::string& description, std::shared_ptr<Sprite> picture, Colour accent) {
    SceneObject& card = ui::card(parent, name, {.anchor = {0.5f, 0.0f}, .offset = {0, y}, .size = {476, 236}});
    // The button component sits on the card, and the "Play" pill gets none of its own. The caller
    // attaches the click to the returned card.
    card.add<UiButton>();
    ui::image(card, name + ".picture", {.anchor = {0, 0.5f}, .offset = {112, 0}, .size = {200, 200}}, ui::kWhite,
              std::move(picture));
    // Common left edge of the title, the description and the pill, whose pivots all have x = 0.
    constexpr float kText = 224;
    ui::label(card, name + ".title", title,
              {.anchor = {0, 0.5f}, .offset = {kText, -62}, .size = {232, 52}, .pivot = {0, 0.5f}}, 36.0f, ui::kInk,
              true, TextAlign::Left);
    ui::label(card, name + ".about", description,
              {.anchor = {0, 0.5f}, .offset = {kText, -2}, .size = {226, 62}, .pivot = {0, 0.5f}}, 21.0f, ui::kInkSoft,
              false, TextAlign::Left);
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
    // Only a starting pose: once the animation below runs, it sets angles computed from t alone.
    cube.setLocalEulerAngles({spin.x * 0.3f, spin.y * 0.7f, 0});
    auto mesh = Mesh::cube();
    // Every face shows the same tile of the sheet (column, row from the bottom-left).
    const float u0 = static_cast<float>(cell % 3) / 3.0f + 0.002f, v0 = static_cast<float>(cell / 3) / 3.0f + 0.002f;
    // The inset of 0.002 on each side, about 0.4 px of the 192 px sheet, keeps sampling from
    // reaching into the neighbouring tile. Cell 5 is column 2, row 1: u runs from about 0.669 to
    // 0.998 and v from about 0.335 to 0.665.
    const float u1 = u0 + 1.0f / 3.0f - 0.004f, v1 = v0 + 1.0f / 3.0f - 0.004f;
    for (Vector2& uv : mesh->uv) uv = {uv.x > 0.5f ? u1 : u0, uv.y > 0.5f ? v1 : v0};
    cube.add<MeshFilter>().sharedMesh = mesh;
    auto material = std::make_shared<Material>();
    material->texture = assets::groundCubeSheet();
    cube.add<MeshRenderer>().sharedMaterials = {material};
    UiAnimator& drift = cube.add<UiAnimator>();
    const Vector3 start = position;
    // start and spin are captured by value because the function outlives this call. Angle and
    // height are computed afresh from t, so no rounding error builds up, and start.x shifts the
    // phase so that the cubes do not bob in step.
    drift.animate = [start, spin](SceneObject& o, float t) {
        o.setLocalEulerAngles({spin.x * t, spin.y * t, 0});
        o.setLocalPosition({start.x, start.y + 0.25f * std::sin(t * 0.9f + start.x), start.z});
    };
}

}  // namespace

void buildChooserScene(Scene& scene, const Settings& settings) {
    // Behind everything: a soft gradient.
    SceneObject& back = ui::canvas(scene, "chooser.background", -10);
    ui::background(back, "chooser.backdrop", assets::backgroundSprite(2));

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

    SceneObject& stack = gameButton(root, "choose.stack", 414, "Stack", "Stop each sliding block over the tower.",
                                    stackPicture(), ui::kAccent);
    // The handler holds a reference to the settings, not a copy, so they must outlive this button;
    // the same goes for the road button.
    ui::onClick(stack, [&settings] { openScene(settings, "stack"); });
    SceneObject& road = gameButton(root, "choose.road", 676, "Colour Road", "Tap to match the colour of each wall.",
                                   roadPicture(), ui::kTeal);
    ui::onClick(road, [&settings] { openScene(settings, "road"); });

    SceneObject& hint = ui::label(root, "chooser.hint", "Choose a game", {.anchor = {0.5f, 1.0f}, .offset = {0, -70}},
                                  24.0f, ui::kWhite.withAlpha(0.75f));
    hint.get<UiText>()->shadow = true;

    // Remote configuration and push messages, with the about panel opened from the top right.
    addRemoteSceneParts(scene, &root);
}

}  // namespace twotaps::app
