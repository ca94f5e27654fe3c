#include "core/input.h"

#include "core/log.h"
#include "core/scene.h"
#include "core/ui.h"

namespace twotaps {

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

void Input::dispatch(Scene& scene) {
    tapped_ = false;
    taps_ = 0;
    std::vector<Event> events;
    events.swap(queue_);
    auto tap = [this] {
        tapped_ = true;
        ++taps_;
    };
    for (Event& e : events) {
        switch (e.kind) {
            case Kind::Down:
                pointer_ = e.position;
                held_ = true;
                if (!UiEvents::pointerDown(scene, e.position)) tap();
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
                tap();
                break;
            case Kind::Wheel:
                UiEvents::wheel(scene, e.position, e.amount);
                break;
            case Kind::Text:
                if (UiInputField* field = UiInputField::focusedField()) field->type(e.text);
                break;
            case Kind::KeyPress: {
                UiInputField* field = UiInputField::focusedField();
                if (field) {
                    if (e.key == Key::Backspace)
                        field->backspace();
                    else if (e.key == Key::Delete)
                        field->deleteForward();
                    else if (e.key == Key::Left || e.key == Key::Right)
                        field->moveCaretVisually(e.key == Key::Right);
                    else if (e.key == Key::Home)
                        field->moveCaretToStart();
                    else if (e.key == Key::End)
                        field->moveCaretToEnd();
                    else if (e.key == Key::Enter || e.key == Key::Escape)
                        field->unfocus();
                    break;  // keys type into the field, they are not taps
                }
                if (onShortcut && onShortcut(e.key)) break;
                if (e.key == Key::Space)
                    tap();
                else if (e.key == Key::Escape && onBack)
                    onBack();
                break;
            }
            case Kind::PressNamed:
                if (!UiEvents::pressNamed(scene, e.text))
                    log::error("Input: no active control is called \"" + e.text + "\"");
                break;
            case Kind::TypeFocused:
                if (UiInputField* field = UiInputField::focusedField())
                    field->setText(e.text);
                else
                    log::error("Input: no text field has the focus to type \"" + e.text + "\" into");
                break;
        }
    }
}

}  // namespace twotaps
