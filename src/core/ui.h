#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/component.h"
#include "core/error.h"
#include "core/texture.h"
#include "core/vector.h"

namespace twotaps {

/// The canvas's design size: 540 × 960 units (9:16), origin at the top left, y down. A screen of
/// another shape gets a canvas that fills it: as wide and taller (phones of 19.5:9, 21:9), or as
/// high and wider (tablets of 4:3), the engine's canvasSize(). Scene data anchors its elements to
/// the edges and corners that they belong to.
inline constexpr float kCanvasWidth = 540.0f;
inline constexpr float kCanvasHeight = 960.0f;

/// The canvas, in canvas units, that fills a screen of `width` × `height` (any units): 540 wide
/// for shapes taller than 9:16, 960 high for wider ones.
Vector2 canvasSizeFor(float width, float height);

/// The root of a user-interface tree. Canvases with a negative sort order are drawn before the
/// 3D scene (backgrounds); the others over it. Canvases with a higher order are drawn later (on
/// top) and get presses first.
class Canvas final : public Component {
public:
    int sortOrder = 0;
};

/// An axis-aligned rectangle in canvas units (y down).
struct UiRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height; }
};

/// Where a user-interface element sits in its parent: anchors (fractions of the parent's
/// rectangle, (0, 0) top left), a pivot (fraction of its own rectangle), a size added to the
/// anchors' span, and its offset, which is the object's local position (x, y). The object's
/// local scale scales the element and its children about the pivot (panels grow with tweens).
class RectTransform final : public Component {
public:
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 sizeDelta{100.0f, 100.0f};
    /// Fills the whole canvas whatever its parent (backgrounds, a panel's dim); its own scale
    /// still applies, about the canvas's centre.
    bool fillsCanvas = false;
    /// Lays its children out inside the screen's safe area (the engine's safeArea: a notch, the
    /// gesture bar): the part of its rectangle that the safe area leaves. Its own rectangle, its
    /// fill and the presses it blocks are not inset. For full-screen panels and canvases.
    bool keepsChildrenSafe = false;

    /// Size in the element's own units (before scales).
    Vector2 size() const;
    /// The element's rectangle on the canvas, scales included.
    UiRect canvasRect() const;
    /// Canvas units per own unit (the product of the scales of this element and its parents).
    Vector2 canvasScale() const;

    // Layout helpers for scene building.
    /// Fills the parent, inset by margins (left, top, right, bottom).
    void stretch(float left = 0, float top = 0, float right = 0, float bottom = 0);
    /// A fixed-size element whose pivot sits at `anchor` of the parent, moved by `offset`.
    void place(Vector2 anchor, Vector2 offset, Vector2 size, Vector2 pivot = {0.5f, 0.5f});

private:
    struct Frame {
        Vector2 origin;  // canvas position of the element's own (0, 0) = its pivot
        Vector2 scale;
        Vector2 size;
        Vector2 pivot;
    };
    Frame frame() const;
    /// The frame its children are laid out in: its own, or with keepsChildrenSafe the part of it
    /// inside the safe area.
    Frame childFrame() const;
};

/// A filled, optionally rounded rectangle with an optional picture. A `raycastTarget` image
/// takes presses that land on it, so they reach neither what is below nor the game.
class UiImage final : public Component {
public:
    Colour colour = Colour::white();
    /// With a second colour the rectangle is a vertical gradient from `colour` (top) to it.
    std::optional<Colour> gradientBottom;
    std::shared_ptr<Sprite> sprite;
    bool preserveAspect = false;
    float cornerRadius = 0.0f;
    bool raycastTarget = false;
    /// A soft shadow under the rectangle, in canvas units (0: none).
    float shadow = 0.0f;
};

enum class TextAlign { Left, Center, Right };
enum class TextVAlign { Top, Middle, Bottom };
/// What a line too long for its box does. Fit: wraps when the box has room for more lines,
/// otherwise shrinks a little and ends in "…". Ellipsis: one line, shrunk a little, then ending in
/// "…" (names). Shrink: one line, made as small as it must be, never cut (numbers).
enum class TextOverflow { Fit, Ellipsis, Shrink };

/// A line (or lines) of text in DejaVu Sans (and the fallback fonts for other scripts).
class UiText final : public Component {
public:
    std::string text;
    float fontSize = 32.0f;
    Colour colour = Colour::white();
    bool bold = false;
    TextAlign align = TextAlign::Center;
    TextVAlign valign = TextVAlign::Middle;
    /// A dark outline / drop shadow that keeps text readable on bright backgrounds.
    bool shadow = false;
    TextOverflow overflow = TextOverflow::Fit;
};

/// Fires on release inside it (as on phones). Pressed visuals: the element dims while held.
class UiButton final : public Component {
public:
    std::vector<std::function<void()>> onClick;
    bool interactable = true;

    /// Binds an operation.
    UiButton& bind(std::function<void()> action) {
        onClick.push_back(std::move(action));
        return *this;
    }
    /// Runs every bound operation, in order (a click).
    void click();
    bool held() const { return held_; }

private:
    friend struct UiEvents;
    bool held_ = false;
};

/// A switch. Setting a state it does not have fires its value-change event, whether the player
/// tapped it or the program set it.
class UiToggle final : public Component {
public:
    std::vector<std::function<void(bool)>> onValueChanged;
    /// Runs when the toggle is pressed (a tap or a scripted press), before its state flips; not
    /// when the program sets the state (click sounds go here).
    std::vector<std::function<void()>> onPress;
    bool interactable = true;
    /// Shown while on (the check mark or the knob's on position); hidden while off.
    Ref<SceneObject> onGraphic;
    /// Shown while off; optional.
    Ref<SceneObject> offGraphic;

    bool isOn() const { return isOn_; }
    void setIsOn(bool on);
    /// Sets the state without firing (scene building).
    void setIsOnWithoutNotify(bool on);

protected:
    void awake() override { refreshGraphics(); }

private:
    void refreshGraphics();
    bool isOn_ = true;
};

/// A one-line text field. Its character limit counts UTF-16 code units (0: no limit); text
/// typed or pasted beyond it is cut at a character boundary; invalid UTF-8 becomes U+FFFD.
/// Setting the text from the program fires the value-change event too.
class UiInputField final : public Component {
public:
    std::vector<std::function<void(const std::string&)>> onValueChanged;
    /// Called with the text when Enter is pressed in the field, once it has let the focus go.
    std::vector<std::function<void(const std::string&)>> onSubmit;
    int characterLimit = 0;
    std::string placeholder;
    /// The label that shows the text (and the placeholder).
    Ref<SceneObject> textObject;

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    bool focused() const { return focused_; }
    void focus();
    void unfocus();
    /// Typing: inserts what still fits the limit at the caret, which moves after it.
    void type(std::string_view utf8);
    /// Removes the character before the caret.
    void backspace();
    /// Removes the character after the caret (the Delete key).
    void deleteForward();
    /// Enter: lets the focus go and calls `onSubmit`.
    void submit();
    /// The caret: a byte index into text() at a character boundary (setText puts it at the end).
    size_t caret() const { return caret_; }
    /// Moves the caret by whole characters in the text's logical order, stopping at the ends.
    void moveCaret(int characters);
    /// The arrow keys: one character towards the left or the right of the screen (in a
    /// right-to-left text, left is onwards).
    void moveCaretVisually(bool right);
    void moveCaretToStart() { caret_ = 0; }
    void moveCaretToEnd() { caret_ = text_.size(); }

protected:
    void onDisable() override { unfocus(); }
    void onDestroy() override { unfocus(); }

private:
    void replaceText(std::string text, size_t caret);
    std::string text_;
    size_t caret_ = 0;
    bool focused_ = false;
};

/// A vertical list of rows (the children of `content`) that scrolls with the wheel and by
/// dragging. Rows are laid out from the top, `rowHeight` apart.
class UiScrollList final : public Component {
public:
    Ref<SceneObject> content;
    float rowHeight = 64.0f;
    float spacing = 8.0f;

    float scrollOffset() const { return offset_; }
    void scrollBy(float units);
    /// Lays the rows out again (after rows were added or removed).
    void layout();

protected:
    void update() override { layout(); }

private:
    float offset_ = 0.0f;
};

/// Marks an element that covers what lies beneath it (a popup's overlay, a full-screen ad) and
/// that Escape, a phone's back, closes by pressing `button` (its close, cancel or resume control).
/// While several are shown, Escape closes the one drawn on top.
class UiCancel final : public Component {
public:
    Ref<SceneObject> button;
};

/// A simple animation that runs while the component is enabled: `animate` is called every frame
/// with the object and the seconds since it was enabled.
class UiAnimator final : public Component {
public:
    std::function<void(SceneObject&, float)> animate;
    bool unscaledTime = false;

protected:
    void onEnable() override { seconds_ = 0.0f; }
    void update() override;

private:
    float seconds_ = 0.0f;
};

/// Routes pointer, key and text events to the controls of a scene's canvases.
struct UiEvents {
    /// True if a control or a blocking image took the press.
    static bool pointerDown(Scene& scene, Vector2 position);
    static void pointerMove(Scene& scene, Vector2 position);
    static void pointerUp(Scene& scene, Vector2 position);
    static bool wheel(Scene& scene, Vector2 position, float lines);
    /// Presses a control by its object's name, as a tap at its centre would. Fails, saying which,
    /// when no active, interactable control has that name, or when something drawn over it (a
    /// popup, an ad) would take that tap.
    static Status pressNamed(Scene& scene, const std::string& name);
    /// What would take a press at the centre of `control` before it (a blocking image or another
    /// control drawn over it), or null when such a press reaches it.
    static SceneObject* coverOf(Scene& scene, SceneObject& control);
    /// True when a shown blocking image fills the whole canvas (a popup's overlay, a full-screen
    /// ad, a score panel): the game beneath it gets no taps, from the pointer or the space bar.
    static bool screenCovered(Scene& scene);
    /// Escape: presses the button of the topmost shown UiCancel; false when none is shown.
    static bool cancelTop(Scene& scene);
    /// The canvases of the scene in drawing order (lowest sort order first).
    static std::vector<Canvas*> canvases(const Scene& scene);
    /// Every element of a canvas in drawing order (depth first), active ones only.
    static void walk(SceneObject& root, const std::function<void(SceneObject&)>& visit);
};

}  // namespace twotaps
