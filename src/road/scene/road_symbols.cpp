/*
 * Turns an object's current colour into a symbol by looking it up in a palette; the index found
 * picks the picture, so palette order decides which shape a colour gets. The three components poll
 * on update, which lets them follow a colour change without being told of it. One rewrites cube
 * texture coordinates, one swaps a child quad's texture, and one swaps a child image's sprite. A
 * result of -1, for no match or symbols switched off, blanks or hides the symbol.
 */
#include "road/scene/road_symbols.h"

#include <algorithm>
#include <array>

#include "core/mesh.h"
#include "core/scene_object.h"
#include "kit/assets/textures.h"
#include "local/setting_controller.h"

namespace twotaps::app::road {

namespace {

// Mesh::cube's vertices by face, in the order SymbolFaces::faces counts them.
constexpr std::array<std::array<int, 4>, 6> kFaceVertices{
    {{0, 1, 2, 3}, {4, 5, 8, 9}, {6, 7, 10, 11}, {12, 13, 14, 15}, {16, 17, 18, 19}, {20, 21, 22, 23}}};

// Where on face `face`'s cell a vertex lands: across (−0.5..0.5) and up (−0.5..0.5), y up on the
// side faces. The mirror image on the far faces does not matter: no symbol is read by its side.
Vector2 facePlace(int face, Vector3 p) {
    switch (face) {
        case 0:
        case 2:
            return {p.x, p.y};
        case 1:
        case 3:
            return {p.x, p.z};
        default:
            return {p.z, p.y};
    }
}

int symbolOf(const std::vector<Colour>& palette, const Material* material) {
    if (!colourSymbolsShown() || !material) return -1;
    return paletteIndexOf(palette, material->colour);
}

}  // namespace

bool colourSymbolsShown() {
    const SettingController* settings = SettingController::Instance();
    return !settings || settings->isShowColourSymbols;
}

int paletteIndexOf(const std::vector<Colour>& palette, const Colour& colour) {
    // The first match wins if a colour is listed twice, and alpha is ignored, so a faded colour
    // still finds its symbol.
    for (size_t i = 0; i < palette.size(); ++i) {
        const Colour& c = palette[i];
        if (c.r == colour.r && c.g == colour.g && c.b == colour.b) return static_cast<int>(i);
    }
    return -1;
}

void SymbolFaces::update() {
    MeshRenderer* renderer = get<MeshRenderer>();
    if (!renderer || !renderer->enabled()) return;
    const int symbol = symbolOf(palette, renderer->firstMaterial());
    // shown_ starts at -2, which no lookup returns, so the first pass gets through even when the
    // symbol is -1.
    if (symbol == shown_) return;
    MeshFilter* filter = get<MeshFilter>();
    Mesh* mesh = filter ? filter->mesh() : nullptr;
    if (!mesh || mesh->uv.size() != 24 || mesh->vertices.size() != 24) return;
    // Recorded only after the mesh checks, so a mesh that isn't ready is tried again on the next
    // update.
    shown_ = symbol;
    constexpr float kThird = 1.0f / 3.0f;
    for (int face = 0; face < 6; ++face) {
        const bool carries = std::find(faces.begin(), faces.end(), face) != faces.end();
        const int cell = carries && symbol >= 0 ? symbol : assets::kBlankSymbol;
        const Vector2 corner = assets::symbolCell(cell);
        // The blank cell is white all over; a symbol cell is sampled inside its own third.
        const float across = cell == assets::kBlankSymbol ? 0.0f : 1.0f;
        // The longer side spans the whole cell and the shorter one a centred part of it. With
        // aspect 0.5, up is 0.5 and wide 1, so v runs from 0.25 to 0.75 of the cell.
        const float up = aspect < 1.0f ? aspect : 1.0f;
        const float wide = aspect < 1.0f ? 1.0f : 1.0f / aspect;
        for (int v : kFaceVertices[static_cast<size_t>(face)]) {
            const Vector2 at = facePlace(face, mesh->vertices[static_cast<size_t>(v)]);
            mesh->uv[static_cast<size_t>(v)] = {corner.x + kThird * (0.5f + at.x * wide * across),
                                                corner.y + kThird * (0.5f + at.y * up * across)};
        }
    }
}

void SymbolBadge::update() {
    MeshRenderer* badge = get<MeshRenderer>();
    SceneObject* owner = object().parent();
    const MeshRenderer* body = owner ? owner->get<MeshRenderer>() : nullptr;
    if (!badge) return;
    const int symbol = body ? symbolOf(palette, body->firstMaterial()) : -1;
    if (symbol == shown_) return;
    shown_ = symbol;
    badge->setEnabled(symbol >= 0);
    if (symbol >= 0) badge->material().texture = assets::symbolSprite(symbol)->texture;
}

void SymbolImage::update() {
    UiImage* image = get<UiImage>();
    SceneObject* owner = object().parent();
    const UiImage* dot = owner ? owner->get<UiImage>() : nullptr;
    if (!image) return;
    // Nothing is remembered here: the image's state is set again on each update.
    const int symbol = dot && colourSymbolsShown() ? paletteIndexOf(palette, dot->colour) : -1;
    image->setEnabled(symbol >= 0);
    if (symbol >= 0) image->sprite = assets::symbolSprite(symbol);
}

}  // namespace twotaps::app::road
