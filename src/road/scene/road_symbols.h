#pragma once

#include <vector>

#include "core/colour.h"
#include "core/component.h"
#include "core/ui.h"

/// The Colour road game's colour symbols: every palette colour has its own bold shape, shown on
/// the walls, the gems, the runner and the colour strip, so that colour is never the only cue.
/// Each component below looks at the colour that the game gave its object and shows that colour's
/// symbol (or none, for a colour outside the palette or while the settings popup's "Colour
/// symbols" switch is off); the game's code is untouched by them.
namespace twotaps::app::road {

/// Whether the symbols are shown: the settings popup's switch (on without a SettingController).
bool colourSymbolsShown();

/// Index of `colour` in `palette` (exact match, as the game copies palette colours), or -1.
int paletteIndexOf(const std::vector<Colour>& palette, const Colour& colour);

/// On a 24-vertex cube (Mesh::cube) whose material has the symbol sheet as texture: points the
/// texture coordinates of `faces` at the symbol of the material's colour, and of the other faces
/// at the sheet's blank cell. The mesh is rewritten only when the symbol changes.
class SymbolFaces final : public Component {
public:
    /// The palette, in the order the symbols follow.
    std::vector<Colour> palette;
    /// Faces that carry the symbol, numbered as Mesh::cube lists them (0 front +z, 1 top,
    /// 2 back −z, 3 bottom, 4 left −x, 5 right +x).
    std::vector<int> faces;
    /// Height over width of those faces on screen (scene units), so the symbol keeps its shape.
    float aspect = 1.0f;

protected:
    void update() override;

private:
    int shown_ = -2;
};

/// On a flat quad child of the runner that faces the camera: shows the symbol of the parent's
/// material colour (its texture is the symbol's white-on-clear picture, tinted dark by its own
/// material colour).
class SymbolBadge final : public Component {
public:
    std::vector<Colour> palette;

protected:
    void update() override;

private:
    int shown_ = -2;
};

/// On a user-interface image inside a coloured image (a dot of the colour strip or the
/// tutorial): shows the symbol of the parent image's colour.
class SymbolImage final : public Component {
public:
    std::vector<Colour> palette;

protected:
    void update() override;
};

}  // namespace twotaps::app::road
