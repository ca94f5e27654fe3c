/*
 * Queues raw input events and replays them in arrival order, deciding which belong to the
 * interface and which count as game taps. The queue methods only append; dispatch then sends
 * pointer and wheel events to UiEvents, text to the focused field and keys through pressKey. Tap
 * results describe the latest dispatch alone, while the held state and pointer position carry over
 * from one dispatch to the next.
 */
#include "core/input.h"

#include "core/log.h"
#include "core/scene.h"
#include "core/ui.h"

namespace twotaps {

// Kind decides which fields dispatch reads; Key::Space is a filler here and never becomes a key
// press.
void Input::queuePointerDown(Vector2 position) { queue_.push_back({Kind::Down, position, Key::Space, {}, 0.0f}); }
void Input::queuePointerUp(Vector2 position) { queue_.push_back({Kind::Up, position, Key::Space, {}, 0.0f}); }
void Input::queuePointerMove(Vector2 position) { queue_.push_back({Kind::Move, position, Key::Space, {}, 0.0f}); }
void Input::queueTap() { queue_.push_back({Kind::Tap, {}, Key::Space, {}, 0.0f}); }
void Input::queueKey(Key key) { queue_.push_back({Kind::KeyPress, {}, key, {}, 0.0f}); }
void Input::queueText(std::string utf8) { queue_.push_back({Kind::Text, {}, Key::Space, std::move(utf8), 0.0f}); }
void Input::queueWheel(float lines) { queue_.push_back({Kind::Wheel, pointer_, Key::Space, {}, lines}); }
void Input::queuePressNamed(std::string name) {
    queue_.push_back({Kind::PressNamed, {}, Key::Space, std::move(name), 0.0f});
}
void Input::queueTypeIntoFocused(std::string text) {
    queue_.push_back({Kind::TypeFocused, {}, Key::Space, std::move(text), 0.0f});
}

namespace {

// Space matches no branch and changes nothing, yet pressKey still returns after the call, so the
// space bar is no tap while a field has the focus.
void editField(UiInputField& field, Key key) {
    if (key == Key::Backspace)
        field.backspace();
    else if (key == Key::Delete)
        field.deleteForward();
    else if (key == Key::Left || key == Key::Right)
        field.moveCaretVisually(key == Key::Right);
    else if (key == Key::Home)
        field.moveCaretToStart();
    else if (key == Key::End)
        field.moveCaretToEnd();
    else if (key == Key::Enter)
        field.submit();
    else if (key == Key::Escape)
        field.unfocus();
}

}  // namespace

void Input::countTap() {
    tapped_ = true;
    ++taps_;
}

void Input::pressKey(Scene& scene, Key key) {
    if (UiInputField* field = focusedField()) {
        editField(*field, key);  // keys type into the field, they are not taps
        return;
    }
    // Escape closes what lies on top first: an ad, a popup.
    if (key == Key::Escape && UiEvents::cancelTop(scene)) return;
    // Calling an empty std::function throws, hence the test first. Shortcuts come before the space
    // bar and back, so a handler that returns true for Space suppresses the tap.
    if (onShortcut && onShortcut(key)) return;
    if (key == Key::Space) {
        // A covered screen keeps the space bar from the game beneath, as it keeps the pointer.
        if (!UiEvents::screenCovered(scene)) countTap();
    } else if (key == Key::Escape && onBack) {
        onBack();
    }
}

void Input::dispatch(Scene& scene) {
    tapped_ = false;
    taps_ = 0;
    std::vector<Event> events;
    // The swap empties queue_ before any handler runs: an event queued by a handler waits for the
    // next dispatch and cannot invalidate the loop's references.
    events.swap(queue_);
    for (Event& e : events) {
        switch (e.kind) {
            case Kind::Down:
                pointer_ = e.position;
                // Set even when a control takes the press; only the tap depends on the result of
                // pointerDown.
                held_ = true;
                if (!UiEvents::pointerDown(scene, e.position)) countTap();
                break;
            case Kind::Move:
                pointer_ = e.position;
                UiEvents::pointerMove(scene, e.position);
                break;
            case Kind::Up:
                pointer_ = e.position;
                held_ = false;
                UiEvents::pointerUp(scene, e.position);
                break;
            case Kind::Tap:
                // A tap lands wherever the game is, unless a popup or an ad covers it.
                if (!UiEvents::screenCovered(scene)) countTap();
                break;
            case Kind::Wheel:
                UiEvents::wheel(scene, e.position, e.amount);
                break;
            case Kind::Text:
                // The focus is looked up for each event, so a change made by an earlier one in the
                // same frame counts. Without a focused field the text is dropped silently.
                if (UiInputField* field = focusedField()) field->type(e.text);
                break;
            case Kind::KeyPress:
                pressKey(scene, e.key);
                break;
            case Kind::PressNamed:
                if (const Status pressed = UiEvents::pressNamed(scene, e.text); !pressed)
                    log::error("Input: " + pressed.error());
                break;
            case Kind::TypeFocused:
                if (UiInputField* field = focusedField())
                    field->setText(e.text);
                else
                    log::error("Input: no text field has the focus to type \"" + e.text + "\" into");
                break;
        }
    }
}

}  // namespace twotaps
