/*
 * Draws a UI canvas by walking its object tree depth first, so a parent lies under its children
 * and earlier siblings under later ones. Each object turns its canvas rectangle into output pixels
 * through view_, then sends its image and its text to list_, with pictures taken from textures_
 * and text_. Dimming, fading and the clip travel down the walk in a Look passed by value, while
 * the clip in force is state held by list_ and has to be set again after any subtree that may have
 * narrowed it. Input fields are noted in fieldLabels_ on the way down, so that drawText can show a
 * field's own text, placeholder and caret in place of the label's text.
 */
#include "platform/render/ui_pass.h"

#include <algorithm>
#include <cmath>

#include "core/engine.h"
#include "core/scene.h"
#include "core/text.h"
#include "core/texture.h"
#include "platform/render/draw_list.h"
#include "platform/render/render_basics.h"
#include "platform/render/render_textures.h"
#include "platform/text/text_cache.h"
#include "platform/text/text_layout.h"

namespace twotaps::platform::render {

namespace {

// Upper limit, in output pixels, for the radius of the corner and shadow pictures requested below,
// which bounds their size however large the element is.
constexpr int kLargestCorner = 256;

// Dimming scales the colour channels and leaves alpha alone; fading does the opposite. The two can
// therefore be combined without affecting each other.
Colour styled(Colour c, float dim, float alpha) { return {c.r * dim, c.g * dim, c.b * dim, c.a * alpha}; }

// The caret blinks once a second: shown for the first 0.6 s, hidden for the other 0.4 s. At 12.3 s
// it shows, at 12.7 s it does not.
bool caretVisible(const Engine& engine) { return std::fmod(engine.unscaledTime(), 1.0) < 0.6; }

}  // namespace

// Converts both corners instead of one corner and a size, so two rectangles that meet at the same
// canvas coordinate hand snapped() the same value for that edge.
SDL_Rect UiPass::pixelRect(const UiRect& r) const {
    const Vector2 a = view_.toPixels({r.x, r.y});
    const Vector2 b = view_.toPixels({r.x + r.width, r.y + r.height});
    return snapped(a.x, a.y, b.x, b.y);
}

void UiPass::draw(Canvas& canvas) {
    // The map holds raw pointers gathered during one walk, so entries from the previous canvas
    // must go before the next walk starts.
    fieldLabels_.clear();
    Look look;
    look.clip = viewport_;
    list_.setClip(&viewport_);
    drawTree(canvas.object(), look);
}

// Look is a copy: what an object changes in it reaches its own descendants but not its siblings.
// Factors multiply down the tree, so a held button inside another held one is dimmed to 0.82 ×
// 0.82, about 0.67. An inactive or destroyed object ends the walk for its whole subtree.
void UiPass::drawTree(SceneObject& o, Look look) {
    if (!o.activeInHierarchy() || o.isDestroyed()) return;
    if (auto* b = o.get<UiButton>(); b && b->isActiveAndEnabled()) {
        if (b->held()) look.dim *= 0.82f;
        if (!b->interactable) look.alpha *= 0.5f;
    }
    if (auto* t = o.get<UiToggle>(); t && t->isActiveAndEnabled() && !t->interactable) look.alpha *= 0.5f;
    if (RectTransform* rt = o.get<RectTransform>()) {
        const UiRect rect = rt->canvasRect();
        const Vector2 scale = rt->canvasScale();
        // Must come before the text is drawn, here or further down: drawText treats a label as a
        // field's only if it is already in the map. A label on the field's own object or below it
        // meets that order.
        if (auto* f = o.get<UiInputField>(); f && f->isActiveAndEnabled())
            if (SceneObject* label = f->textObject.get()) fieldLabels_[label] = f;
        if (auto* img = o.get<UiImage>(); img && img->isActiveAndEnabled()) drawImage(*img, rect, scale, look);
        if (auto* txt = o.get<UiText>(); txt && txt->isActiveAndEnabled()) drawText(*txt, rect, scale, look);
        // The list's own image and text were drawn above with the outer clip; only its children
        // are cut to its rectangle. When nothing of the list is inside the clip, the children are
        // skipped altogether.
        if (auto* list = o.get<UiScrollList>(); list && list->isActiveAndEnabled()) {
            SDL_Rect inner;
            if (!intersect(look.clip, pixelRect(rect), &inner)) return;
            look.clip = inner;
        }
    }
    // Iterates over a copy of the child pointers, so a change to the child list during the walk
    // does not invalidate the loop.
    for (SceneObject* child : std::vector<SceneObject*>(o.children())) {
        // Set again for each child, because a scroll list among the earlier siblings leaves its
        // own narrower clip in list_ when it returns.
        list_.setClip(&look.clip);
        drawTree(*child, look);
    }
    list_.setClip(&look.clip);
}

// True only when an opaque picture near the root of the first canvas fills the viewport. It looks
// at the canvas object and up to three levels below, following the first live child each time, and
// the first enabled image it meets decides. Doubtful cases answer false; a plain colour or
// gradient does too, since it has no sprite texture.
bool UiPass::backgroundCoversView(const std::vector<Canvas*>& canvases) {
    if (canvases.empty()) return false;
    SceneObject* o = &canvases.front()->object();
    for (int depth = 0; o && depth < 4; ++depth) {
        if (auto* img = o->get<UiImage>(); img && img->isActiveAndEnabled()) {
            if (!img->sprite || !img->sprite->texture || img->colour.a < 1.0f || img->preserveAspect ||
                !o->get<RectTransform>())
                return false;
            bool opaque = false;
            // Level 0 is requested for its opacity result; a picture that cannot be uploaded
            // counts as not covering.
            if (!textures_.upload(img->sprite->texture, 0, &opaque) || !opaque) return false;
            SDL_Rect r = pixelRect(o->get<RectTransform>()->canvasRect()), both;
            // The overlap equals the viewport exactly when the image's rectangle contains all of
            // it, so an image larger than the view passes.
            return intersect(r, viewport_, &both) && SDL_RectEquals(&both, &viewport_);
        }
        SceneObject* next = nullptr;
        for (SceneObject* child : o->children())
            if (child->activeInHierarchy() && !child->isDestroyed()) {
                next = child;
                break;
            }
        o = next;
    }
    return false;
}

// True when every pixel of r survives the current clip. An empty clip answers false.
bool UiPass::insideClip(const SDL_Rect& r) const {
    const SDL_Rect& clip = list_.clip();
    SDL_Rect both;
    if (SDL_RectEmpty(&clip)) return false;
    return intersect(clip, r, &both) && SDL_RectEquals(&both, &r);
}

// Images ---------------------------------------------------------------------------------------

void UiPass::drawImage(const UiImage& img, const UiRect& rect, Vector2 scale, const Look& look) {
    const SDL_Rect r = pixelRect(rect);
    if (r.w <= 0 || r.h <= 0) return;
    const Colour colour = styled(img.colour, look.dim, look.alpha);
    if (colour.a <= 0.0f) return;
    // The smaller of the two scales keeps corners and shadows in proportion to the narrower
    // direction. With a scale of (1, 0.5) and 2 pixels per canvas unit, unit is 1, so a
    // cornerRadius of 12 gives 12 pixels.
    const float unit = std::min(std::fabs(scale.x), std::fabs(scale.y)) * view_.scale;
    const int radius = std::min({static_cast<int>(std::lround(img.cornerRadius * unit)), r.w / 2, r.h / 2});
    // Drawn first so that it lies beneath the element, and tied to colour.a so that it fades along
    // with it: at half alpha its strength is 0.13.
    if (img.shadow > 0.0f) shadow(r, radius, img.shadow * unit, 0.26f * colour.a);
    if (img.sprite && img.sprite->texture) return drawSprite(*img.sprite, r, img.preserveAspect, toSdl(colour));
    if (img.gradientBottom) {
        // Regenerating the picture each frame while a panel grows is cheaper than drawing a gradient.
        const bool opaque = img.colour.a >= 1.0f && img.gradientBottom->a >= 1.0f;
        // The picture is requested with the undimmed colours, and dimming and fading are applied
        // as a tint, so pressing or disabling a button does not change which picture is asked for.
        if (SDL_Texture* t = textures_.gradient(r.w, r.h, img.colour, *img.gradientBottom, std::max(0, radius)))
            copyRounded(t, r, std::max(0, radius), toSdl({look.dim, look.dim, look.dim, look.alpha}), opaque);
        return;
    }
    roundedRect(r, radius, toSdl(colour));
}

// A picture of a rounded rectangle: only the rows of its corners need blending when it is opaque.
void UiPass::copyRounded(SDL_Texture* t, const SDL_Rect& r, int radius, SDL_Color tint, bool opaque) {
    if (!opaque || tint.a < 255 || radius <= 0 || r.h <= 2 * radius)
        return list_.copy(t, nullptr, r, tint, opaque && radius <= 0);
    // The strips use the same sizes in the source as on screen, which relies on the picture being
    // exactly r.w × r.h. For 300 × 200 with radius 20, the middle 160 rows are copied as opaque
    // and only 40 are blended.
    const SDL_Rect top{0, 0, r.w, radius}, middle{0, radius, r.w, r.h - 2 * radius},
        bottom{0, r.h - radius, r.w, radius};
    list_.copy(t, &top, {r.x, r.y, r.w, radius}, tint);
    list_.copy(t, &middle, {r.x, r.y + radius, r.w, r.h - 2 * radius}, tint, true);
    list_.copy(t, &bottom, {r.x, r.y + r.h - radius, r.w, radius}, tint);
}

void UiPass::drawSprite(const Sprite& sprite, SDL_Rect r, bool preserveAspect, SDL_Color colour) {
    const Texture& tex = *sprite.texture;
    // A sprite without a size of its own stands for the whole texture.
    const float sw = sprite.width > 0 ? sprite.width : static_cast<float>(tex.width);
    const float sh = sprite.height > 0 ? sprite.height : static_cast<float>(tex.height);
    if (preserveAspect && sw > 0 && sh > 0) {
        // Fits the sprite inside r and centres it: 200 × 100 in a 100 × 100 box gives k = 0.5, so
        // 100 × 50 placed 25 pixels down.
        const float k = std::min(static_cast<float>(r.w) / sw, static_cast<float>(r.h) / sh);
        const int w = static_cast<int>(std::lround(sw * k)), h = static_cast<int>(std::lround(sh * k));
        r = {r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h};
    }
    // Pictures drawn at half their size or less use a smaller copy: smooth edges on icons.
    int level = 0;
    // Stops at the smallest copy that is still at least as large as the target in both directions,
    // so halving never forces an enlargement. A 512-pixel square drawn at 100 goes to 256, then
    // 128, and stops at level 2 because 64 would be too small. Level 6, a 64th of the size, is the
    // limit.
    while (level < 6 && sw / static_cast<float>(1 << (level + 1)) >= static_cast<float>(r.w) &&
           sh / static_cast<float>(1 << (level + 1)) >= static_cast<float>(r.h))
        ++level;
    bool opaque = false;
    SDL_Texture* t = textures_.upload(sprite.texture, level, &opaque);
    if (!t) return;
    // Sprite coordinates refer to the full-size texture and must shrink with the chosen level. A
    // 64-high sprite at y = 0 in a 256-high texture starts at row 192 from the top, which is row
    // 48 at level 2.
    const float k = 1.0f / static_cast<float>(1 << level);
    // The sprite's rectangle counts rows from the bottom; textures count them from the top.
    const SDL_Rect src{static_cast<int>(std::lround(sprite.x * k)),
                       static_cast<int>(std::lround((static_cast<float>(tex.height) - sprite.y - sh) * k)),
                       std::max(1, static_cast<int>(std::lround(sw * k))),
                       std::max(1, static_cast<int>(std::lround(sh * k)))};
    if (level == 0 && (src.w != r.w || src.h != r.h)) {
        // The ready-stretched copy is used only for an opaque, untinted picture that is wholly
        // inside the clip; otherwise, or if none can be had, the texture is stretched as it is
        // drawn.
        if (stretchOnce_ && opaque && colour.r == 255 && colour.g == 255 && colour.b == 255 && colour.a == 255 &&
            insideClip(r))
            if (SDL_Texture* once = textures_.stretched(sprite.texture, src, r.w, r.h))
                return list_.copy(once, nullptr, r, colour, true);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    }
    list_.copy(t, &src, r, colour, opaque);
}

void UiPass::roundedRect(const SDL_Rect& r, int radius, SDL_Color c) {
    radius = std::min({radius, r.w / 2, r.h / 2, kLargestCorner});
    // A large translucent rectangle without rounding, from 200 × 200 pixels in area, is copied
    // from a picture already in its colour, hence the white tint. Without that picture it falls
    // through to a plain fill.
    if (radius < 1 && c.a < 255 && c.a > 0 && r.w * r.h >= 40000)
        if (SDL_Texture* t = textures_.solid(r.w, r.h, c)) return list_.copy(t, nullptr, r, {255, 255, 255, 255});
    if (radius < 1) return list_.fillRect(r, c);
    SDL_Texture* corner = textures_.corner(radius);
    const int d = radius;
    // The three fills and four corners tile the rectangle without overlapping, which matters for
    // translucent colours: a pixel covered twice would come out darker or denser. For 100 × 60
    // with radius 10 they cover 4000 + 1600 + 400 = 6000 pixels, the full area.
    list_.fillRect({r.x, r.y + d, r.w, r.h - 2 * d}, c);
    list_.fillRect({r.x + d, r.y, r.w - 2 * d, d}, c);
    list_.fillRect({r.x + d, r.y + r.h - d, r.w - 2 * d, d}, c);
    const SDL_Rect tl{0, 0, d, d}, tr{d, 0, d, d}, bl{0, d, d, d}, br{d, d, d, d};
    list_.copy(corner, &tl, {r.x, r.y, d, d}, c);
    list_.copy(corner, &tr, {r.x + r.w - d, r.y, d, d}, c);
    list_.copy(corner, &bl, {r.x, r.y + r.h - d, d, d}, c);
    list_.copy(corner, &br, {r.x + r.w - d, r.y + r.h - d, d, d}, c);
}

void UiPass::shadow(const SDL_Rect& r, int radius, float blurPixels, float alpha) {
    const int b = std::clamp(static_cast<int>(std::lround(blurPixels)), 1, 96);
    radius = std::clamp(std::min({radius, r.w / 2, r.h / 2}), 0, kLargestCorner);
    const ShadowPictures pictures = textures_.shadow(r.w, r.h, radius, b, toByte(alpha));
    if (!pictures.horizontal) return;
    const int c = pictures.c;
    const int offset = static_cast<int>(std::lround(blurPixels * 0.45f));
    // The shadow's outer rectangle: the element grown by the blur on each side, then moved down. A
    // blur of 20 gives an offset of 9, so it reaches 11 pixels above the element and 29 below.
    const SDL_Rect o{r.x - b, r.y - b + offset, r.w + 2 * b, r.h + 2 * b};
    // White leaves the pictures as they are, since their strength was already passed in the
    // request.
    const SDL_Color k{255, 255, 255, 255};
    // One picture holds the top strip above the bottom strip, each c rows high; the vertical one
    // holds the left and right strips side by side for the rows in between.
    const SDL_Rect top{0, 0, o.w, c}, bottom{0, c, o.w, c};
    list_.copy(pictures.horizontal, &top, {o.x, o.y, o.w, c}, k);
    list_.copy(pictures.horizontal, &bottom, {o.x, o.y + o.h - c, o.w, c}, k);
    if (pictures.vertical) {
        const SDL_Rect left{0, 0, c, o.h - 2 * c}, right{c, 0, c, o.h - 2 * c};
        list_.copy(pictures.vertical, &left, {o.x, o.y + c, c, o.h - 2 * c}, k);
        list_.copy(pictures.vertical, &right, {o.x + o.w - c, o.y + c, c, o.h - 2 * c}, k);
    }
    // The middle lies under the element, except for the strip the offset uncovers below it.
    const int middleBottom = o.y + o.h - c;
    // The strip is b + offset − c pixels high: with b = 20, offset = 9 and c = 24, that is 5 rows.
    // Nothing is needed when c is at least b + offset.
    if (middleBottom > r.y + r.h)
        list_.fillRect({o.x + c, r.y + r.h, o.w - 2 * c, middleBottom - (r.y + r.h)}, {0, 0, 0, toByte(alpha)});
}

// Text -----------------------------------------------------------------------------------------

void UiPass::drawText(const UiText& label, const UiRect& rect, Vector2 scale, const Look& look) {
    const SDL_Rect r = pixelRect(rect);
    if (r.w <= 0 || r.h <= 0) return;
    Colour colour = styled(label.colour, look.dim, look.alpha);
    TextLayout layout;
    layout.content = label.text;
    UiInputField* field = nullptr;
    if (auto it = fieldLabels_.find(&label.object()); it != fieldLabels_.end()) {
        field = it->second;
        layout.content = field->text();
        if (layout.content.empty()) {
            layout.content = field->placeholder;
            colour.a *= 0.45f;
        }
    }
    // A focused field needs its caret even when there is no text or placeholder to draw, so the
    // early return below makes an exception for it.
    const bool caret = field && field->focused() && caretVisible(field->engine());
    if ((layout.content.empty() || colour.a <= 0.0f) && !caret) return;
    const float sx = std::fabs(scale.x), sy = std::fabs(scale.y);
    if (sx <= 0.0f || sy <= 0.0f) return;
    layoutText(label, r, scale, Colour32(colour), field != nullptr, layout);
    float x = static_cast<float>(r.x);
    TextAlign align = label.align;
    // A field whose text is longer than the box shows its end, where the caret is.
    if (field && layout.w > static_cast<float>(r.w)) align = TextAlign::Right;
    if (align == TextAlign::Center)
        x += (static_cast<float>(r.w) - layout.w) * 0.5f;
    else if (align == TextAlign::Right)
        x += static_cast<float>(r.w) - layout.w;
    float y = static_cast<float>(r.y);
    if (label.valign == TextVAlign::Middle)
        y += (static_cast<float>(r.h) - layout.h) * 0.5f;
    else if (label.valign == TextVAlign::Bottom)
        y += static_cast<float>(r.h) - layout.h;
    // A copy, because setClip replaces the list's clip and the end of this method has to put the
    // old one back. The early return inside the block comes before any change.
    const SDL_Rect clip = list_.clip();
    if (field) {
        SDL_Rect inner;
        if (!intersect(clip, r, &inner)) return;
        list_.setClip(&inner);
    }
    const SDL_Rect dst = snapped(x, y, x + layout.w, y + layout.h);
    if (layout.image) {
        if (label.shadow)
            if (const TextImage* dark =
                    text_.get(layout.content, layout.pixelSize, label.bold, layout.wrap, label.align,
                              Colour32(Colour{0.08f, 0.09f, 0.19f, 0.35f * colour.a}))) {
                // The shadow falls 6% of the text size down, at least one pixel, and half of that
                // to the right: size 40 gives 2 down and 1 right. It is laid out with the same
                // content, size and wrap as the text so that both fit dst.
                const int o =
                    std::max(1, static_cast<int>(std::lround(static_cast<float>(layout.pixelSize) * sy * 0.06f)));
                list_.copy(dark->texture, nullptr, {dst.x + o / 2, dst.y + o, dst.w, dst.h}, {255, 255, 255, 255});
            }
        list_.copy(layout.image->texture, nullptr, dst, {255, 255, 255, 255});
    }
    // Drawn over the text and still inside the field's clip, so the clip is restored only
    // afterwards. An empty saved rectangle stands for no clip.
    if (caret) drawCaret(label, *field, r, {x, y, layout.w, layout.h}, layout.pixelSize, layout.image, scale, look);
    if (field) list_.setClip(SDL_RectEmpty(&clip) ? nullptr : &clip);
}

// The picture of a label's text and its size in output pixels: wrapped when the box has room
// for more lines, else shrunk (see shortenText), and never wider than the box (except a field's).
void UiPass::layoutText(const UiText& label, const SDL_Rect& r, Vector2 scale, Colour32 ink, bool field,
                        TextLayout& out) {
    const float sx = std::fabs(scale.x), sy = std::fabs(scale.y);
    // The object's own scale is left out of the size and applied to the finished picture, so an
    // element growing or shrinking through its scale keeps asking for the same text picture.
    out.pixelSize = std::max(1, static_cast<int>(std::lround(label.fontSize * view_.scale)));
    out.image = text_.get(out.content, out.pixelSize, label.bold, 0, label.align, ink);
    // A line longer than its box: wrap when the box has room for more lines, else shrink it.
    if (out.image && !field && label.overflow == TextOverflow::Fit &&
        static_cast<float>(out.image->width) * sx > static_cast<float>(r.w) + 0.5f &&
        static_cast<float>(r.h) >= 1.9f * static_cast<float>(out.image->height) * sy) {
        // The wrap width is in the picture's pixels, before scaling: a 300-pixel box at a scale of
        // 1.5 wraps at 200.
        out.wrap = static_cast<int>(static_cast<float>(r.w) / sx);
        if (const TextImage* wrapped = text_.get(out.content, out.pixelSize, label.bold, out.wrap, label.align, ink))
            out.image = wrapped;
    }
    out.w = out.image ? static_cast<float>(out.image->width) * sx : 0.0f;
    // Without a picture, as in an empty field, a nominal line height of 1.17 × the size still
    // gives the caret something to be aligned with.
    out.h = out.image ? static_cast<float>(out.image->height) * sy : static_cast<float>(out.pixelSize) * 1.17f * sy;
    if (!field && out.w > static_cast<float>(r.w) && out.wrap == 0) shortenText(label, r, scale, ink, out);
    // Last resort, squeezing the picture evenly: 250 pixels in a box of 200 are drawn at 0.8 of
    // both width and height. It catches wrapped text with a line still too wide, and Shrink labels
    // that need to go below the least font scale.
    if (!field && out.w > static_cast<float>(r.w)) {
        const float k = static_cast<float>(r.w) / out.w;
        out.w *= k, out.h *= k;
    }
}

// A little too long: a smaller size; much too long: a little smaller and ending in "…".
void UiPass::shortenText(const UiText& label, const SDL_Rect& r, Vector2 scale, Colour32 ink, TextLayout& out) {
    constexpr float kLeastScale = 0.8f;
    const float sx = std::fabs(scale.x), sy = std::fabs(scale.y);
    const float k = static_cast<float>(r.w) / out.w;
    // Needs out.w above zero, which the caller's check ensures. Text 200 wide in a box of 175 goes
    // from size 40 to 35; in a box of 100 it stops at 32 and, unless the label is set to Shrink,
    // also loses its end.
    const int size =
        std::max(1, static_cast<int>(std::floor(static_cast<float>(out.pixelSize) * std::max(k, kLeastScale))));
    if (k < kLeastScale && label.overflow != TextOverflow::Shrink) {
        out.shortened = ellipsize(out.content, size, label.bold, static_cast<int>(static_cast<float>(r.w) / sx));
        out.content = out.shortened;
    }
    // If the smaller picture cannot be had, the earlier one and its size stay, and layoutText
    // squeezes that to the box.
    if (const TextImage* smaller = text_.get(out.content, size, label.bold, 0, label.align, ink)) {
        out.image = smaller;
        out.pixelSize = size;
        out.w = static_cast<float>(smaller->width) * sx;
        out.h = static_cast<float>(smaller->height) * sy;
    }
}

// The caret's distance from the text's left edge, in the drawn text's scale.
float UiPass::caretPixels(const UiInputField& field, int pixelSize, bool bold, const TextImage* image, float w) {
    if (!image || image->width <= 0) return w;
    const int at = caretOffset(field.text(), pixelSize, bold, field.caret());
    return static_cast<float>(at) * w / static_cast<float>(image->width);
}

void UiPass::drawCaret(const UiText& label, const UiInputField& field, const SDL_Rect& r, const SDL_FRect& placed,
                       int pixelSize, const TextImage* image, Vector2 scale, const Look& look) {
    const float sx = std::fabs(scale.x), sy = std::fabs(scale.y);
    // In an empty field, placed describes the placeholder, so the caret's position comes from the
    // box and the label's alignment instead.
    const float caretX = field.text().empty()
                             ? (label.align == TextAlign::Left    ? static_cast<float>(r.x)
                                : label.align == TextAlign::Right ? static_cast<float>(r.x + r.w)
                                                                  : static_cast<float>(r.x) + r.w * 0.5f)
                             : placed.x + caretPixels(field, pixelSize, label.bold, image, placed.w);
    const int thickness = std::max(2, static_cast<int>(std::lround(2.0f * view_.scale * sx)));
    const float ch = static_cast<float>(pixelSize) * sy;
    const float y = placed.y, h = placed.h;
    // The bar is as tall as the font size and centred on the text's height: a line at y = 10, 47
    // high, with size 40 gives 13.5 to 53.5 before snapping. It takes the label's own colour,
    // without the placeholder's fading.
    list_.fillRect(snapped(caretX + 1, y + (h - ch) * 0.5f, caretX + 1 + thickness, y + (h + ch) * 0.5f),
                   toSdl(styled(label.colour, look.dim, look.alpha)));
}

}  // namespace twotaps::platform::render
