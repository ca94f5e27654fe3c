/*
 * Builds the user-interface elements of the app: canvases, panels, cards, labels, buttons,
 * switches, text fields and lists, with icons painted in code. The public builders go through a
 * few small helpers that create an object, give it a RectTransform and then add an image, text or
 * button. Builders that scale their parts to the element read its size back from the
 * RectTransform, after standard sizes have filled the gaps. Icons are painted on first use and
 * shared from then on. A canvas comes first, because making one also registers the font
 * directories that text needs.
 */
#include "kit/ui_kit.h"

#include <array>
#include <cmath>
#include <numbers>

#include "core/engine.h"
#include "core/error.h"
#include "kit/assets/installed_data.h"
#include "kit/assets/textures.h"
#include "platform/text/text_cache.h"

namespace twotaps::app::ui {

namespace {

constexpr Colour32 kIconWhite{255, 255, 255, 255};
constexpr float kPi = std::numbers::pi_v<float>;

// Each axis falls back by itself: a size of {200, 0} with the standard {320, 92} gives {200, 92}.
// A zero or negative size therefore means "use the standard" and cannot be asked for as such.
Vector2 orStandard(Vector2 size, Vector2 standard) {
    return {size.x > 0 ? size.x : standard.x, size.y > 0 ? size.y : standard.y};
}

// The RectTransform is added here because the helpers below fetch it and use it without a null
// check.
SceneObject& element(SceneObject& parent, const std::string& name) {
    SceneObject& o = parent.scene().create(name, &parent);
    o.add<RectTransform>();
    return o;
}

// After this the RectTransform's sizeDelta holds the resolved size, so builders read it from there
// and not from `at.size`, which may still contain zeros.
SceneObject& placed(SceneObject& parent, const std::string& name, const Place& at, Vector2 standard) {
    SceneObject& o = element(parent, name);
    o.get<RectTransform>()->place(at.anchor, at.offset, orStandard(at.size, standard), at.pivot);
    return o;
}

// Stretched to the parent's edges, so it follows the parent's size; `inset` is the margin left on
// all four sides.
SceneObject& filling(SceneObject& parent, const std::string& name, float inset = 0.0f) {
    SceneObject& o = element(parent, name);
    o.get<RectTransform>()->stretch(inset, inset, inset, inset);
    return o;
}

// Leaves raycastTarget at its default. Builders for which taking presses matters set it on the
// returned image.
UiImage& addImage(SceneObject& o, Colour colour, float radius = 0.0f, float shadow = 0.0f) {
    UiImage& img = o.add<UiImage>();
    img.colour = colour;
    img.cornerRadius = radius;
    img.shadow = shadow;
    return img;
}

UiText& addText(SceneObject& o, const std::string& text, float size, Colour colour, bool bold, TextAlign align) {
    UiText& t = o.add<UiText>();
    t.text = text;
    t.fontSize = size;
    t.colour = colour;
    t.bold = bold;
    t.align = align;
    return t;
}

// An empty action is not bound, so a button can be built first and given its action later with
// onClick.
UiButton& addButton(SceneObject& o, const Action& click) {
    UiButton& b = o.add<UiButton>();
    if (click) b.bind(click);
    return b;
}

// Icons ------------------------------------------------------------------------------------------

void paintSpeaker(assets::Painter& p) {
    // Icon coordinates are pixels of the 96 by 96 texture made in paintIcon, with y growing
    // downwards.
    const Vector2 body[] = {{14, 37}, {30, 37}, {50, 19}, {50, 77}, {30, 59}, {14, 59}};
    p.fillPolygon(body, kIconWhite);
}

void paintNote(assets::Painter& p) {
    p.fillCircle({33, 70}, 11, kIconWhite);
    p.fillCircle({71, 62}, 11, kIconWhite);
    // Each stem is 6 wide and ends flush with the right side of its head: the left head reaches x
    // = 33 + 11 = 44, and the stem covers 38 to 44. The beam runs from 38 to 82, the outer edges
    // of the two stems.
    p.line({41, 70}, {41, 24}, 6, kIconWhite);
    p.line({79, 62}, {79, 16}, 6, kIconWhite);
    const Vector2 beam[] = {{38, 18}, {82, 9}, {82, 24}, {38, 33}};
    p.fillPolygon(beam, kIconWhite);
}

// Goes over a finished picture, so it must be painted last. The erased band is 16 wide and the
// stroke 7, which leaves a clear gap of 4.5 on either side and keeps the slash readable against
// the shape it crosses.
void paintSlash(assets::Painter& p) {
    p.setErasing(true);
    p.line({14, 14}, {82, 82}, 16, kIconWhite);
    p.setErasing(false);
    p.line({16, 16}, {80, 80}, 7, kIconWhite);
}

void paintGear(assets::Painter& p) {
    for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * kPi / 4.0f;
        // d points outwards from the gear's middle and n lies across it. Each tooth is centred 32
        // from the middle and reaches from 23 to 41, narrowing from 16 to 12 wide. The disc of
        // radius 30 painted afterwards covers the inner ends.
        const Vector2 d{std::cos(a), std::sin(a)}, n{-d.y, d.x};
        const Vector2 c{48 + d.x * 32, 48 + d.y * 32};
        const Vector2 tooth[] = {c + d * 9 + n * 6, c + d * 9 - n * 6, c - d * 9 - n * 8, c - d * 9 + n * 8};
        p.fillPolygon(tooth, kIconWhite);
    }
    p.fillCircle({48, 48}, 30, kIconWhite);
    // The painter stays in erasing mode after the hole is cut, so anything painted after this
    // would remove pixels instead of adding them.
    p.setErasing(true);
    p.fillCircle({48, 48}, 12, kIconWhite);
}

void paintTrophy(assets::Painter& p) {
    std::array<Vector2, 20> bowl{};
    bowl[0] = {22, 14}, bowl[1] = {74, 14};
    for (int k = 0; k < 18; ++k) {
        // Dividing by 17 makes the 18 points include both ends of the half circle: from {74, 26}
        // down through the lowest part near y = 52 and up to {22, 26}. Starting on the right
        // continues the outline from the rim corner {74, 14}; the other direction would make it
        // cross itself.
        const float a = static_cast<float>(k) / 17.0f * kPi;
        bowl[2 + k] = {48 + 26 * std::cos(a), 26 + 26 * std::sin(a)};
    }
    p.fillPolygon(bowl, kIconWhite);
    p.arc({22, 32}, 11, 6, 90, 270, kIconWhite);
    p.arc({74, 32}, 11, 6, -90, 90, kIconWhite);
    p.fillRect(43, 50, 10, 16, kIconWhite);
    p.fillRoundedRect(30, 64, 36, 9, 3, kIconWhite);
    p.fillRoundedRect(24, 74, 48, 12, 4, kIconWhite);
}

void paintHouse(assets::Painter& p) {
    const Vector2 house[] = {{48, 12}, {86, 46}, {75, 46}, {75, 84}, {21, 84}, {21, 46}, {10, 46}};
    p.fillPolygon(house, kIconWhite);
    p.setErasing(true);
    // The doorway ends at 85, one pixel below the wall's edge at 84, so no white line is left
    // under it. Erasing stays on, so the door has to be the last shape.
    p.fillRoundedRect(40, 58, 16, 27, 3, kIconWhite);
}

void paintReplayArrow(assets::Painter& p) {
    const float r = 26, end = 290.0f * kPi / 180.0f;
    const Vector2 c{48, 50};
    p.arc(c, r, 9, 0, 290, kIconWhite);
    // e is the point where the 290 degree arc ends, about {57, 26}. The head's tip lies 13 further
    // along the circle's tangent and its base reaches 13 to each side of the stroke, so changing
    // `end` means changing the arc's 290 with it.
    const Vector2 e{c.x + r * std::cos(end), c.y + r * std::sin(end)};
    const Vector2 along{-std::sin(end), std::cos(end)}, out{std::cos(end), std::sin(end)};
    const Vector2 head[] = {e + along * 13, e + out * 13, e - out * 13};
    p.fillPolygon(head, kIconWhite);
}

void paintGem(assets::Painter& p) {
    const Vector2 crown[] = {{30, 20}, {66, 20}, {84, 40}, {12, 40}};
    const Vector2 left[] = {{12, 40}, {48, 40}, {48, 82}};
    const Vector2 right[] = {{48, 40}, {84, 40}, {48, 82}};
    p.fillPolygon(crown, kIconWhite);
    // The lower facets differ only in alpha, so a single tint colours the whole gem and the facets
    // still stand apart.
    p.fillPolygon(left, {255, 255, 255, 205});
    p.fillPolygon(right, {255, 255, 255, 240});
    p.line({36, 27}, {46, 27}, 4, {255, 255, 255, 140});
}

// The shapes are white so that the colour of the image showing the icon decides how it looks; one
// texture serves buttons of different colours.
std::shared_ptr<Texture> paintIcon(Icon which) {
    auto texture = std::make_shared<Texture>("icon", 96, 96);
    assets::Painter p(*texture);
    switch (which) {
        case Icon::Gear:
            paintGear(p);
            break;
        case Icon::SpeakerOn:
            paintSpeaker(p);
            p.arc({50, 48}, 14, 6, -50, 50, kIconWhite);
            p.arc({50, 48}, 27, 6, -52, 52, kIconWhite);
            break;
        case Icon::SpeakerOff:
            paintSpeaker(p);
            p.line({62, 37}, {82, 59}, 7, kIconWhite);
            p.line({62, 59}, {82, 37}, 7, kIconWhite);
            break;
        case Icon::MusicOn:
            paintNote(p);
            break;
        case Icon::MusicOff:
            paintNote(p);
            paintSlash(p);
            break;
        case Icon::Person:
            p.fillCircle({48, 31}, 17, kIconWhite);
            p.fillRoundedRect(18, 54, 60, 40, 22, kIconWhite);
            // Cuts the body off at y = 84. Its lower rounded corners go with the cut, which leaves
            // shoulders on a flat base.
            p.setErasing(true);
            p.fillRect(0, 84, 96, 12, kIconWhite);
            break;
        case Icon::Trophy:
            paintTrophy(p);
            break;
        case Icon::Pause:
            p.fillRoundedRect(25, 20, 16, 56, 4, kIconWhite);
            p.fillRoundedRect(55, 20, 16, 56, 4, kIconWhite);
            break;
        case Icon::Play: {
            const Vector2 tri[] = {{32, 18}, {80, 48}, {32, 78}};
            p.fillPolygon(tri, kIconWhite);
            break;
        }
        case Icon::Home:
            paintHouse(p);
            break;
        case Icon::Replay:
            paintReplayArrow(p);
            break;
        case Icon::Close:
            p.line({26, 26}, {70, 70}, 12, kIconWhite);
            p.line({70, 26}, {26, 70}, 12, kIconWhite);
            break;
        case Icon::Gem:
            paintGem(p);
            break;
    }
    return texture;
}

}  // namespace

// Each icon is painted at the first request and the same sprite is returned afterwards, so callers
// share it and must not alter it. The enumerator is the index: an added Icon needs a larger array
// as well as a case in paintIcon. Slots are filled without a lock, so calls belong on one thread.
std::shared_ptr<Sprite> icon(Icon which) {
    static std::array<std::shared_ptr<Sprite>, 13> icons;
    auto& slot = icons[static_cast<size_t>(which)];
    if (!slot) slot = Sprite::whole(paintIcon(which));
    return slot;
}

// Structure --------------------------------------------------------------------------------------

void findFonts() {
    // The fonts installed with the program, then those the build copies.
    static const bool fontsFound = [] {
        if (const std::filesystem::path installed = installedFontDirectory(); !installed.empty())
            platform::addFontDirectory(installed);
#ifdef TWOTAPS_FONT_DIR
        platform::addFontDirectory(TWOTAPS_FONT_DIR);
#endif
        // The value itself means nothing. Initialising a static is what makes the lambda run once
        // per process, so further canvases do not add the directories again.
        return true;
    }();
    (void)fontsFound;
}

SceneObject& canvas(Scene& scene, const std::string& name, int sortOrder) {
    // Every scene makes a canvas before it draws text.
    findFonts();
    SceneObject& o = scene.create(name);
    o.add<Canvas>().sortOrder = sortOrder;
    RectTransform& rect = o.add<RectTransform>();
    rect.stretch();
    // Whatever is placed on the canvas keeps clear of the notch and the gesture bar.
    rect.keepsChildrenSafe = true;
    return o;
}

// Has no image and draws nothing; it only gives its children a common place and one object to show
// or hide.
SceneObject& group(SceneObject& parent, const std::string& name, const Place& at) {
    return placed(parent, name, at, {100, 100});
}

SceneObject& panel(SceneObject& parent, const std::string& name, Colour fill, bool blocksInput) {
    SceneObject& o = filling(parent, name);
    // Its fill and its press blocking cover the whole screen; its controls the safe area.
    o.get<RectTransform>()->fillsCanvas = true;
    o.get<RectTransform>()->keepsChildrenSafe = true;
    // A clear panel that does not block input gets no UiImage at all. A clear one that blocks
    // still needs the image, invisible as it is, because the image is what catches the presses.
    if (fill.a > 0.0f || blocksInput) addImage(o, fill).raycastTarget = blocksInput;
    return o;
}

SceneObject& background(SceneObject& parent, const std::string& name, std::shared_ptr<Sprite> picture) {
    SceneObject& o = filling(parent, name);
    // Covers the canvas to its edges, beyond the safe area, so the picture leaves no bare strip
    // beside a notch.
    o.get<RectTransform>()->fillsCanvas = true;
    addImage(o, kWhite).sprite = std::move(picture);
    return o;
}

SceneObject& image(SceneObject& parent, const std::string& name, const Place& at, Colour colour,
                   std::shared_ptr<Sprite> picture, float cornerRadius) {
    SceneObject& o = placed(parent, name, at, {96, 96});
    UiImage& img = addImage(o, colour, cornerRadius);
    img.sprite = std::move(picture);
    // A picture keeps its proportions inside the given size, while a plain coloured shape without
    // a sprite fills that size completely.
    img.preserveAspect = img.sprite != nullptr;
    return o;
}

SceneObject& card(SceneObject& parent, const std::string& name, const Place& at, Colour fill) {
    SceneObject& o = placed(parent, name, at, {440, 300});
    // Lets a press on an empty part of the card land on the card and not on what lies behind it.
    addImage(o, fill, 30.0f, 22.0f).raycastTarget = true;
    return o;
}

// Built from the other parts: a blocking panel as the dim overlay, a card on it, and a title and
// close button on the card. Closing only deactivates the overlay, so the same popup can be
// activated again later. It is left active here; a caller that wants it hidden at first has to
// deactivate it.
Popup popup(SceneObject& parent, const std::string& name, const std::string& titleText, Vector2 size,
            const Action& click) {
    SceneObject& root = panel(parent, name, kOverlay, true);
    SceneObject& body = card(root, name + ".card", {.size = size});
    SceneObject& heading =
        label(body, name + ".title", titleText, {.anchor = {0.5f, 0.0f}, .offset = {0, 62}, .size = {size.x - 150, 64}},
              40.0f, kInk, true);
    SceneObject& close =
        iconButton(body, name + ".close", Icon::Close, {.anchor = {1, 0}, .offset = {-50, 50}, .size = {64, 64}}, click,
                   kPaperShade, kInkSoft);
    root.add<UiCancel>().button = close;
    // The action holds a Ref and not a plain reference, and checks it when run, so it does nothing
    // if the overlay no longer exists.
    Ref<SceneObject> overlay(root);
    onClick(close, [overlay] {
        if (SceneObject* o = overlay.get()) o->setActive(false);
    });
    return {root, body, *heading.get<UiText>(), close};
}

// Text -------------------------------------------------------------------------------------------

SceneObject& label(SceneObject& parent, const std::string& name, const std::string& text, const Place& at,
                   float fontSize, Colour colour, bool bold, TextAlign align) {
    SceneObject& o = placed(parent, name, at, {400, 60});
    addText(o, text, fontSize, colour, bold, align);
    return o;
}

SceneObject& title(SceneObject& parent, const std::string& name, const std::string& text, const Place& at,
                   float fontSize) {
    // The size is resolved before label sees it, so the height follows the font and not label's
    // own 400 by 60: a font size of 50 gives a box 70 high.
    SceneObject& o =
        label(parent, name, text, {at.anchor, at.offset, orStandard(at.size, {500, fontSize * 1.4f}), at.pivot},
              fontSize, kWhite, true);
    o.get<UiText>()->shadow = true;
    return o;
}

SceneObject& bigScore(SceneObject& parent, const std::string& name, const Place& at, float fontSize) {
    // Shows "0" until the caller writes a score. As in title, the box height comes from the font
    // size: 120 gives 150.
    SceneObject& o =
        label(parent, name, "0", {at.anchor, at.offset, orStandard(at.size, {480, fontSize * 1.25f}), at.pivot},
              fontSize, kWhite, true);
    o.get<UiText>()->shadow = true;
    return o;
}

Counter counterLabel(SceneObject& parent, const std::string& name, Icon which, const Place& at, Colour iconColour) {
    SceneObject& root = placed(parent, name, at, {156, 64});
    // Everything inside is derived from the height. At the standard 156 by 64 the ends are rounded
    // by 32, the icon is about 40 wide and centred at x = 34, and the number starts at x = 64 with
    // 76 units of width and a font size of 32. A counter narrower than its height plus 16 would
    // leave the number no room.
    const Vector2 size = root.get<RectTransform>()->sizeDelta;
    addImage(root, kGlass, size.y * 0.5f);
    image(root, name + ".icon",
          {.anchor = {0, 0.5f}, .offset = {size.y * 0.5f + 2, 0}, .size = {size.y * 0.62f, size.y * 0.62f}}, iconColour,
          icon(which));
    SceneObject& number =
        label(root, name + ".text", "0",
              {.anchor = {0, 0.5f}, .offset = {size.y, 0}, .size = {size.x - size.y - 16, size.y}, .pivot = {0, 0.5f}},
              size.y * 0.5f, kWhite, true, TextAlign::Left);
    return {root, *number.get<UiText>()};
}

UiText& textOf(SceneObject& object) {
    UiText* t = object.getInChildren<UiText>(true);
    // An object without a label is reported and gets a UiText of its own, so callers can use the
    // returned reference without a check.
    TWOTAPS_FAIL_IF_V(!t, object.add<UiText>(), "textOf: \"" + object.name() + "\" has no label; it gets one");
    return *t;
}

// Controls ---------------------------------------------------------------------------------------

namespace {

SceneObject& textButton(SceneObject& parent, const std::string& name, const std::string& text, const Place& at,
                        const Action& click, Vector2 standard, Colour fill, Colour ink, float shadow) {
    SceneObject& o = placed(parent, name, at, standard);
    const Vector2 size = o.get<RectTransform>()->sizeDelta;
    // Radius and font follow the height up to a limit. A button 92 high gets the full radius of 30
    // and font size 36; one 40 high gets 20, which makes its ends round, and 16.
    addImage(o, fill, std::min(30.0f, size.y * 0.5f), shadow);
    addButton(o, click);
    SceneObject& l = filling(o, name + ".label", 8.0f);
    addText(l, text, std::min(36.0f, size.y * 0.4f), ink, true, TextAlign::Center);
    return o;
}

}  // namespace

SceneObject& primaryButton(SceneObject& parent, const std::string& name, const std::string& text, const Place& at,
                           const Action& click) {
    // The two text buttons differ only in standard height, colours and shadow; shape and label
    // rules are those of textButton.
    return textButton(parent, name, text, at, click, {320, 92}, kAccent, kWhite, 14.0f);
}

SceneObject& secondaryButton(SceneObject& parent, const std::string& name, const std::string& text, const Place& at,
                             const Action& click) {
    return textButton(parent, name, text, at, click, {320, 84}, kPaper, kAccentDark, 10.0f);
}

SceneObject& iconButton(SceneObject& parent, const std::string& name, Icon which, const Place& at, const Action& click,
                        Colour fill, Colour iconColour) {
    SceneObject& o = placed(parent, name, at, {84, 84});
    const Vector2 size = o.get<RectTransform>()->sizeDelta;
    // Half the shorter side makes a square button a circle and an oblong one a pill. Only an
    // opaque fill gets a shadow; a translucent one such as glass has none.
    addImage(o, fill, std::min(size.x, size.y) * 0.5f, fill.a >= 1.0f ? 8.0f : 0.0f);
    addButton(o, click);
    image(o, name + ".icon", {.size = {size.x * 0.56f, size.y * 0.56f}}, iconColour, icon(which));
    return o;
}

UiButton& onClick(SceneObject& button, std::function<void()> action) {
    UiButton* b = button.get<UiButton>();
    // The action is moved on one path only: when there is no button, the macro returns from here
    // with the newly added one, and the last line is not reached.
    TWOTAPS_FAIL_IF_V(!b, button.add<UiButton>().bind(std::move(action)),
                      "onClick: \"" + button.name() + "\" is not a button; it becomes one");
    return b->bind(std::move(action));
}

SceneObject& switchToggle(SceneObject& parent, const std::string& name, const Place& at, bool on, const Action& click) {
    SceneObject& o = placed(parent, name, at, {96, 54});
    const Vector2 size = o.get<RectTransform>()->sizeDelta;
    // The knob is 10 smaller than the height, leaving 5 around it. At 96 by 54 it is 44 wide, with
    // its centre 27 from the left edge when off and 27 from the right edge, x = 69, when on.
    const float knob = size.y - 10.0f;
    // Makes one complete look of the switch, track and knob. Both looks exist all the time and are
    // handed to the toggle as its on and off graphics, so no knob has to be moved.
    auto graphic = [&](const char* suffix, Colour track, float knobAnchorX, float knobOffsetX) -> SceneObject& {
        SceneObject& g = filling(o, name + suffix);
        addImage(g, track, size.y * 0.5f);
        SceneObject& k =
            placed(g, name + suffix + ".knob",
                   {.anchor = {knobAnchorX, 0.5f}, .offset = {knobOffsetX, 0}, .size = {knob, knob}}, {knob, knob});
        addImage(k, kWhite, knob * 0.5f, 4.0f);
        return g;
    };
    SceneObject& offGraphic = graphic(".off", rgb(0xC9CCDA), 0.0f, 5.0f + knob * 0.5f);
    SceneObject& onGraphic = graphic(".on", kTeal, 1.0f, -5.0f - knob * 0.5f);
    UiToggle& toggle = o.add<UiToggle>();
    toggle.onGraphic = Ref<SceneObject>(onGraphic);
    toggle.offGraphic = Ref<SceneObject>(offGraphic);
    if (click) toggle.onPress.push_back(click);
    // Set last, once both graphics are known to the toggle, and without notifying, so that
    // building the switch does not count as a press.
    toggle.setIsOnWithoutNotify(on);
    return o;
}

SceneObject& textField(SceneObject& parent, const std::string& name, const std::string& placeholder, const Place& at,
                       int characterLimit, const Action& click) {
    SceneObject& o = placed(parent, name, at, {400, 84});
    const Vector2 size = o.get<RectTransform>()->sizeDelta;
    UiImage& border = addImage(o, rgb(0xD5D8E5), 18.0f);
    // The border is the outer image showing around this inset fill, so it is 3 wide. The radii, 18
    // outside and 15 inside, differ by the same 3, which keeps the rim even around the corners.
    SceneObject& fill = filling(o, name + ".fill", 3.0f);
    addImage(fill, kPaperShade, 15.0f);
    SceneObject& text = filling(fill, name + ".text", 0.0f);
    // Replaces the zero inset given by filling, so the text stays 20 from the sides and 6 from the
    // top and bottom.
    text.get<RectTransform>()->stretch(20, 6, 20, 6);
    addText(text, "", std::min(34.0f, size.y * 0.42f), kInk, false, TextAlign::Left);
    UiInputField& field = o.add<UiInputField>();
    field.characterLimit = characterLimit;
    field.placeholder = placeholder;
    field.textObject = Ref<SceneObject>(text);
    // The border takes the accent while the field has the focus.
    UiAnimator& focusLook = o.add<UiAnimator>();
    // Unscaled time lets the border follow the focus even while game time is stopped.
    focusLook.unscaledTime = true;
    Ref<UiInputField> fieldRef(field);
    Ref<UiImage> borderRef(border);
    focusLook.animate = [fieldRef, borderRef](SceneObject&, float) {
        if (UiImage* b = borderRef.get()) b->colour = fieldRef && fieldRef->focused() ? kAccent : rgb(0xD5D8E5);
    };
    if (click) {
        // A field has no press hook of its own: a transparent button would steal its press, so
        // the hook runs when the field gains the focus.
        Ref<UiInputField> f(field);
        // Remembers the focus between calls; the shared pointer keeps one state even if the
        // function object is copied. Only the change from unfocused to focused runs the hook: the
        // sequence no, yes, yes, no, yes calls it twice.
        auto wasFocused = std::make_shared<bool>(false);
        UiAnimator& clickOnFocus = o.add<UiAnimator>();
        clickOnFocus.unscaledTime = true;
        clickOnFocus.animate = [f, wasFocused, click](SceneObject&, float) {
            const bool now = f && f->focused();
            if (now && !*wasFocused) click();
            *wasFocused = now;
        };
    }
    return o;
}

List scrollList(SceneObject& parent, const std::string& name, const Place& at, float rowHeight, float spacing) {
    SceneObject& root = placed(parent, name, at, {460, 600});
    UiScrollList& list = root.add<UiScrollList>();
    list.rowHeight = rowHeight;
    list.spacing = spacing;
    SceneObject& content = element(root, name + ".content");
    RectTransform* rt = content.get<RectTransform>();
    // Anchored across the top edge with its pivot at the top, the content takes the list's full
    // width and extends downwards from there. Its height starts at 0, as there are no rows yet.
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 0};
    rt->pivot = {0.5f, 0};
    rt->sizeDelta = {0, 0};
    list.content = Ref<SceneObject>(content);
    return {root, content, list};
}

SceneObject& listRow(Scene& scene, const std::string& name, Colour fill) {
    // Created without a parent, so it stands at the scene's root until the caller puts it
    // somewhere. Its width of 460 matches the standard width of scrollList.
    SceneObject& row = scene.create(name);
    row.add<RectTransform>().sizeDelta = {460, 72};
    addImage(row, fill, 18.0f);
    return row;
}

SceneObject& rowText(SceneObject& row, const std::string& name, const std::string& text, float x, float width,
                     TextAlign align, float fontSize, Colour colour, bool bold) {
    SceneObject& o = element(row, name);
    RectTransform* rt = o.get<RectTransform>();
    // The column spans the row's full height through its anchors, which is why the height in
    // sizeDelta is 0. With the pivot on the left, `x` is the column's left edge whatever the
    // alignment: x = 60 and width 200 cover 60 to 260, and `align` acts within that span.
    rt->anchorMin = {0, 0};
    rt->anchorMax = {0, 1};
    rt->pivot = {0, 0.5f};
    rt->sizeDelta = {width, 0};
    o.setLocalPosition({x, 0, 0});
    addText(o, text, fontSize, colour, bold, align);
    return o;
}

}  // namespace twotaps::app::ui
