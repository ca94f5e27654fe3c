#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/colour.h"
#include "core/scene.h"
#include "core/texture.h"
#include "core/ui.h"
#include "core/vector.h"

/// Scene-building helpers every scene uses, so that the whole app looks the same: a palette, and
/// one function per kind of element. Each helper makes one named scene object (with named
/// children) under `parent` and returns it; show and hide it with SceneObject::setActive.
///
///     auto& root = ui::canvas(scene, "ui");
///     auto& home = ui::panel(root, "HomePanel");
///     auto& play = ui::primaryButton(home, "play", "Play", {.anchor = {0.5f, 0.7f}}, clickSound);
///     ui::onClick(play, [&] { controller.OnPlayButtonClicked(); });
namespace twotaps::app::ui {

/// A colour from 0xRRGGBB.
constexpr Colour rgb(uint32_t hex, float alpha = 1.0f) {
    return {static_cast<float>((hex >> 16) & 0xff) / 255.0f, static_cast<float>((hex >> 8) & 0xff) / 255.0f,
            static_cast<float>(hex & 0xff) / 255.0f, alpha};
}

// The palette -------------------------------------------------------------------------------------
inline constexpr Colour kInk = rgb(0x2B2E4A);            ///< text on light cards
inline constexpr Colour kInkSoft = rgb(0x7A7F9E);        ///< secondary text, placeholders
inline constexpr Colour kPaper = rgb(0xFFFFFF);          ///< cards and popups
inline constexpr Colour kPaperShade = rgb(0xF0F1F7);     ///< rows, fields, tracks
inline constexpr Colour kAccent = rgb(0xFF7A59);         ///< primary buttons
inline constexpr Colour kAccentDark = rgb(0xE25C3D);     ///< pressed / outlines of the accent
inline constexpr Colour kTeal = rgb(0x2EC4B6);           ///< switches on, positive highlights
inline constexpr Colour kGold = rgb(0xFFC044);           ///< best scores, trophies
inline constexpr Colour kGem = rgb(0x4DD6F0);            ///< the gem count
inline constexpr Colour kDanger = rgb(0xF25F5C);         ///< game over, close
inline constexpr Colour kOverlay = rgb(0x12142A, 0.6f);  ///< behind popups
inline constexpr Colour kGlass = rgb(0x12142A, 0.28f);   ///< pills and icon buttons over a game
inline constexpr Colour kWhite = rgb(0xFFFFFF);
inline constexpr Colour kClear = rgb(0x000000, 0.0f);

/// A hook run first on every press of a control the kit makes (the scenes pass the click sound).
using Action = std::function<void()>;

/// Where an element sits in its parent: the point `anchor` of the parent (fractions, (0, 0) top
/// left) plus `offset` in canvas units is where the element's `pivot` goes. A zero `size` takes
/// the helper's standard size.
struct Place {
    Vector2 anchor{0.5f, 0.5f};
    Vector2 offset{0.0f, 0.0f};
    Vector2 size{0.0f, 0.0f};
    Vector2 pivot{0.5f, 0.5f};
};

/// Generated white icons (tint them through the image colour).
enum class Icon {
    Gear,
    SpeakerOn,
    SpeakerOff,
    MusicOn,
    MusicOff,
    Person,
    Trophy,
    Pause,
    Play,
    Home,
    Replay,
    Close,
    Gem
};

/// The icon's picture (96 × 96, white on transparent; made once and shared).
std::shared_ptr<Sprite> icon(Icon which);

// Structure ---------------------------------------------------------------------------------------

/// A canvas at the scene root covering the screen, whose elements keep to the safe area (clear of
/// a notch and the gesture bar); `sortOrder` < 0 draws behind the 3D scene.
SceneObject& canvas(Scene& scene, const std::string& name, int sortOrder = 0);
/// Adds the program's font folders (installed, or the build's) to those the text is looked for in;
/// once for the process, whichever thread calls first. canvas() calls it.
void findFonts();
/// An empty element (a group to lay things out in).
SceneObject& group(SceneObject& parent, const std::string& name, const Place& at);
/// A full-screen panel: its fill covers the whole canvas, its children keep to the safe area; an
/// invisible one by default. `blocksInput` keeps presses on it from reaching the game.
SceneObject& panel(SceneObject& parent, const std::string& name, Colour fill = kClear, bool blocksInput = false);
/// A picture filling the whole canvas, whatever its parent (backgrounds). The image is the
/// object's UiImage.
SceneObject& background(SceneObject& parent, const std::string& name, std::shared_ptr<Sprite> picture);
/// A plain image: a colour, optionally a picture and rounded corners.
SceneObject& image(SceneObject& parent, const std::string& name, const Place& at, Colour colour,
                   std::shared_ptr<Sprite> picture = nullptr, float cornerRadius = 0.0f);
/// A white rounded card with a soft shadow (the body of popups, rows and boxes).
SceneObject& card(SceneObject& parent, const std::string& name, const Place& at, Colour fill = kPaper);

/// A popup: a dimmed overlay over everything (it takes every press) holding a centred card with
/// a title and a close button named NAME + ".close" that hides the overlay (Escape presses it
/// too). Show and hide `root`.
struct Popup {
    SceneObject& root;
    SceneObject& card;
    UiText& title;
    SceneObject& close;
};
Popup popup(SceneObject& parent, const std::string& name, const std::string& title, Vector2 size = {460, 560},
            const Action& click = {});

// Text --------------------------------------------------------------------------------------------

/// A text label (standard box: 400 × 60).
SceneObject& label(SceneObject& parent, const std::string& name, const std::string& text, const Place& at,
                   float fontSize = 32.0f, Colour colour = kWhite, bool bold = false,
                   TextAlign align = TextAlign::Center);
/// A title over a background: big, bold, white with a shadow.
SceneObject& title(SceneObject& parent, const std::string& name, const std::string& text, const Place& at,
                   float fontSize = 64.0f);
/// A big score number (bold, white, shadowed), "0" at first.
SceneObject& bigScore(SceneObject& parent, const std::string& name, const Place& at, float fontSize = 132.0f);
/// A rounded pill with an icon and a number (the gem count). `text()` is the number's label.
struct Counter {
    SceneObject& root;
    UiText& text;
};
Counter counterLabel(SceneObject& parent, const std::string& name, Icon which, const Place& at,
                     Colour iconColour = kGem);

/// The UiText of a label made by the kit (or of any object that has one, or its first child's).
UiText& textOf(SceneObject& object);

// Controls ----------------------------------------------------------------------------------------

/// The main call to action: accent fill, white bold text (standard 320 × 92).
SceneObject& primaryButton(SceneObject& parent, const std::string& name, const std::string& text, const Place& at,
                           const Action& click = {});
/// A quieter button: white fill, accent text (standard 320 × 84).
SceneObject& secondaryButton(SceneObject& parent, const std::string& name, const std::string& text, const Place& at,
                             const Action& click = {});
/// A round button with an icon (standard 84 × 84) on a translucent dark disc, or on `fill`.
SceneObject& iconButton(SceneObject& parent, const std::string& name, Icon which, const Place& at,
                        const Action& click = {}, Colour fill = kGlass, Colour iconColour = kWhite);
/// Adds an operation to a button made by the kit (it runs after the click hook).
UiButton& onClick(SceneObject& button, std::function<void()> action);

/// A switch (standard 96 × 54): its children "on" (teal track, knob right) and "off" (grey track,
/// knob left) are the toggle's graphics. Starts in state `on` without firing.
SceneObject& switchToggle(SceneObject& parent, const std::string& name, const Place& at, bool on,
                          const Action& click = {});
/// A one-line text field (standard 400 × 84) with a placeholder; its child "text" shows the text.
SceneObject& textField(SceneObject& parent, const std::string& name, const std::string& placeholder, const Place& at,
                       int characterLimit = 0, const Action& click = {});

/// A vertical scrolling list: `root` clips and scrolls, rows go under `content`.
struct List {
    SceneObject& root;
    SceneObject& content;
    UiScrollList& list;
};
List scrollList(SceneObject& parent, const std::string& name, const Place& at, float rowHeight = 72.0f,
                float spacing = 8.0f);
/// A list row for templates: a rounded light card at the scene root (instantiate it under a
/// list's `content`; the list lays it out). Give `highlight` to mark the player's own row.
SceneObject& listRow(Scene& scene, const std::string& name, Colour fill = kPaperShade);
/// A text cell of a row: `x` and `width` in canvas units from the row's left edge.
SceneObject& rowText(SceneObject& row, const std::string& name, const std::string& text, float x, float width,
                     TextAlign align = TextAlign::Left, float fontSize = 28.0f, Colour colour = kInk,
                     bool bold = false);

}  // namespace twotaps::app::ui
