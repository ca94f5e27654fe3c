#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/ref.h"
#include "core/vector.h"

namespace twotaps {

class Component;
class Scene;
class UiInputField;
class UiScrollList;

/// Keys the game reacts to (the platform maps its own codes to these).
enum class Key { Space, Backspace, Enter, Escape, Left, Right, Home, End, Delete };

/// The player's input for the current frame. The platform, input scripts and bots queue raw
/// events; the frame loop's first step hands them to the user interface in order. A press that
/// lands on a control (a button, toggle, text field, list or a blocking panel) goes to that
/// control; any other press of the primary pointer, or the space bar, is the game's tap.
/// Positions are in canvas units (540 × 960, origin at the top left).
class Input {
public:
    /// True if the primary pointer was pressed in this frame and no control took the press.
    bool pressedThisFrame() const { return tapped_; }
    /// Number of game taps in this frame (a fast player can land two in one frame).
    int tapsThisFrame() const { return taps_; }
    Vector2 pointerPosition() const { return pointer_; }
    bool pointerHeld() const { return held_; }

    // Producers (platform, scripts, bots): events are taken in by the next frame's input step.
    void queuePointerDown(Vector2 position);
    void queuePointerUp(Vector2 position);
    void queuePointerMove(Vector2 position);
    /// A press that is a game tap wherever it lands (script "tap", the bots), unless a popup or an
    /// ad covers the screen.
    void queueTap();
    void queueKey(Key key);
    /// Typed text (UTF-8), for the focused text field.
    void queueText(std::string utf8);
    void queueWheel(float lines);
    /// Presses the named control as a player would (script "press NAME"). When no active control
    /// has that name, or a popup or an ad covers it, the input step logs an error line saying
    /// which and nothing is pressed.
    void queuePressNamed(std::string name);
    /// Replaces the focused text field's text (script "type TEXT").
    void queueTypeIntoFocused(std::string text);

    /// Called when Escape (a phone's back) is pressed, no text field has the focus, no shown
    /// UiCancel takes it (an ad or a popup, closed first) and no shortcut takes it.
    std::function<void()> onBack;
    /// Called for a key pressed while no text field has the focus (after Escape has closed the top
    /// popup, if one was shown); returning true takes the key (it is then neither a tap nor a
    /// back). The app's keyboard shortcuts go here.
    std::function<bool(Key)> onShortcut;

    /// The frame loop's input step: clears the frame's taps and dispatches the queued events.
    void dispatch(Scene& scene);

    /// The text field that has the focus (typing goes there), or null.
    UiInputField* focusedField() const { return ui_.focused.get(); }

    /// What the user interface keeps between events (core/ui.cpp): the focused text field, and
    /// the control and the list that the primary pointer pressed until it is released.
    struct UiState {
        Ref<UiInputField> focused;
        Ref<Component> pressed;
        Ref<UiScrollList> list;
        Vector2 down;
        Vector2 last;
        bool dragging = false;
    };
    UiState& ui() { return ui_; }

private:
    enum class Kind { Down, Up, Move, Tap, KeyPress, Text, Wheel, PressNamed, TypeFocused };
    struct Event {
        Kind kind;
        Vector2 position;
        Key key = Key::Space;
        std::string text;
        float amount = 0.0f;
    };
    void countTap();
    /// A key press: it edits the focused text field, or closes the top popup (Escape), or is a
    /// shortcut, a tap (Space, unless a popup or an ad covers the screen) or back (Escape).
    void pressKey(Scene& scene, Key key);

    std::vector<Event> queue_;
    UiState ui_;
    bool tapped_ = false;
    int taps_ = 0;
    bool held_ = false;
    Vector2 pointer_;
};

}  // namespace twotaps
