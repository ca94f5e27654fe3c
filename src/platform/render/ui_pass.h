#pragma once

#include <SDL.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/colour.h"
#include "core/ui.h"
#include "core/vector.h"
#include "platform/render/sdl_renderer.h"

namespace twotaps {
class Canvas;
class SceneObject;
struct Sprite;
}  // namespace twotaps

namespace twotaps::platform {
class TextCache;
struct TextImage;
}  // namespace twotaps::platform

namespace twotaps::platform::render {

class DrawList;
class RenderTextures;

/// Draws canvases (UI trees of images, texts and input fields) in canvas order, scaled by the
/// frame's canvas view and clipped to it, into a draw list. Holds references to the list and to
/// the renderer's texture and text caches, which outlive it. Main thread only.
class UiPass {
public:
    UiPass(DrawList& list, RenderTextures& textures, TextCache& text) : list_(list), textures_(textures), text_(text) {}

    /// Sets the canvas placement of the frame about to be drawn.
    void setView(const CanvasView& view, const SDL_Rect& viewport) {
        view_ = view;
        viewport_ = viewport;
    }
    /// Opaque pictures drawn stretched are stretched once per size and kept (for SDL's software
    /// renderer, which otherwise stretches them every frame; a GPU stretches them for free).
    void setStretchOnce(bool on) { stretchOnce_ = on; }
    /// Draws one canvas and everything under it.
    void draw(Canvas& canvas);
    /// True if the first thing the first canvas draws is an opaque picture over the whole view.
    bool backgroundCoversView(const std::vector<Canvas*>& canvases);

private:
    struct Look {
        float dim = 1.0f;    // held buttons
        float alpha = 1.0f;  // controls that cannot be used
        SDL_Rect clip{};
    };
    // Where and how big a label's text comes out, before placing it in its box.
    struct TextLayout {
        std::string_view content;
        std::string shortened;  // owns `content` when the text was cut short
        const TextImage* image = nullptr;
        int pixelSize = 1;
        int wrap = 0;
        float w = 0, h = 0;
    };

    SDL_Rect pixelRect(const UiRect& r) const;
    bool insideClip(const SDL_Rect& r) const;
    void drawTree(SceneObject& o, Look look);
    void drawImage(const UiImage& img, const UiRect& rect, Vector2 scale, const Look& look);
    void copyRounded(SDL_Texture* t, const SDL_Rect& r, int radius, SDL_Color tint, bool opaque);
    void drawSprite(const Sprite& sprite, SDL_Rect r, bool preserveAspect, SDL_Color colour);
    void drawText(const UiText& label, const UiRect& rect, Vector2 scale, const Look& look);
    void layoutText(const UiText& label, const SDL_Rect& r, Vector2 scale, Colour32 ink, bool field, TextLayout& out);
    void shortenText(const UiText& label, const SDL_Rect& r, Vector2 scale, Colour32 ink, TextLayout& out);
    void drawCaret(const UiText& label, const UiInputField& field, const SDL_Rect& r, const SDL_FRect& placed,
                   int pixelSize, const TextImage* image, Vector2 scale, const Look& look);
    static float caretPixels(const UiInputField& field, int pixelSize, bool bold, const TextImage* image, float w);
    void roundedRect(const SDL_Rect& r, int radius, SDL_Color c);
    void shadow(const SDL_Rect& r, int radius, float blurPixels, float alpha);

    DrawList& list_;
    RenderTextures& textures_;
    TextCache& text_;
    CanvasView view_;
    SDL_Rect viewport_{};
    bool stretchOnce_ = false;
    // Text fields of the current canvas walk, by the label that shows their text.
    std::unordered_map<const SceneObject*, UiInputField*> fieldLabels_;
};

}  // namespace twotaps::platform::render
