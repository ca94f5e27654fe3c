/*
 * Works out where interface elements sit on the canvas, runs the controls, and routes pointer,
 * wheel and Escape input to them. Layout is not cached: a rectangle is computed on demand by
 * climbing through the parents' frames, so hit tests see the current positions and scales. A press
 * is a sequence of down, moves and up that shares the input's UiState: down records the control
 * and its list, a move may turn the press into a drag, and up fires the control. Named presses and
 * Escape skip that state and go straight to the same activation step.
 */
#include "core/ui.h"

#include <algorithm>
#include <cmath>

#include "core/engine.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/scene.h"
#include "core/text.h"

namespace twotaps {

// Layout ---------------------------------------------------------------------------------------

Vector2 canvasSizeFor(float width, float height) {
    // Written as a negated comparison so that NaN, as well as zero and negative sizes, falls back
    // to the design size instead of reaching the divisions below.
    if (!(width > 0.0f) || !(height > 0.0f)) return {kCanvasWidth, kCanvasHeight};
    // Taller than 9:16: 540 wide; wider: 960 high.
    if (width * kCanvasHeight <= height * kCanvasWidth) return {kCanvasWidth, kCanvasWidth * height / width};
    // A 1080 × 2340 screen took the branch above and gets 540 × 1170; a 1536 × 2048 one ends here
    // with 720 × 960. An exact 9:16 gives 540 × 960.
    return {kCanvasHeight * width / height, kCanvasHeight};
}

// Recursive: the parent's childFrame calls the parent's own frame, and so on up the tree, so the
// cost grows with depth. Origin and scale come out in canvas units, size in the element's own
// units.
RectTransform::Frame RectTransform::frame() const {
    const Vector2 canvas = engine().canvasSize();
    // Anchors, pivot, size and local position are all ignored here; only the object's own scale
    // counts, and the parents' scales do not.
    if (fillsCanvas) {
        const Vector3 s = object().localScale();
        return {{canvas.x * 0.5f, canvas.y * 0.5f}, {s.x, s.y}, canvas, {0.5f, 0.5f}};
    }
    // These defaults stand for the bare canvas measured from its top left corner. They also apply
    // when the direct parent has no RectTransform, in which case that parent's position and scale
    // have no effect on the layout.
    Vector2 parentSize = canvas;
    Vector2 parentPivot{0, 0};
    Vector2 parentOrigin{0, 0};
    Vector2 parentScale{1, 1};
    if (SceneObject* parent = object().parent()) {
        if (RectTransform* prt = parent->get<RectTransform>()) {
            const Frame pf = prt->childFrame();
            parentSize = pf.size;
            parentPivot = pf.pivot;
            parentOrigin = pf.origin;
            parentScale = pf.scale;
        }
    }
    const Vector2 span{anchorMax.x - anchorMin.x, anchorMax.y - anchorMin.y};
    const Vector2 mySize{span.x * parentSize.x + sizeDelta.x, span.y * parentSize.y + sizeDelta.y};
    // Child positions are measured from the parent's pivot, so the parent's top left corner lies
    // at minus pivot times size: -270 for a 540 wide parent with its pivot in the middle.
    const Vector2 parentMin{-parentPivot.x * parentSize.x, -parentPivot.y * parentSize.y};
    // The reference point lies inside the anchor span at the fraction given by this element's
    // pivot. With anchors 0 and 1, pivot 0.5 and a 540 wide centred parent it is -270 + 0.5 * 540
    // = 0, the parent's middle.
    const Vector2 ref{parentMin.x + (anchorMin.x + span.x * pivot.x) * parentSize.x,
                      parentMin.y + (anchorMin.y + span.y * pivot.y) * parentSize.y};
    const Vector3 offset = object().localPosition();
    const Vector2 local{ref.x + offset.x, ref.y + offset.y};
    const Vector3 s = object().localScale();
    // Only the parent's scale moves the origin. The element's own scale goes into the returned
    // scale, so it grows about its pivot, which stays put.
    return {{parentOrigin.x + local.x * parentScale.x, parentOrigin.y + local.y * parentScale.y},
            {parentScale.x * s.x, parentScale.y * s.y},
            mySize,
            pivot};
}

RectTransform::Frame RectTransform::childFrame() const {
    Frame f = frame();
    if (!keepsChildrenSafe) return f;
    // The safe rectangle in canvas units, brought into this element's own units.
    const SafeArea& safe = engine().safeArea();
    const Vector2 canvas = engine().canvasSize();
    // A tween may pass through scale 0; dividing by 1 instead keeps the sizes below finite. The
    // returned frame keeps the real scale, so the children still collapse with the element.
    const float sx = f.scale.x != 0.0f ? f.scale.x : 1.0f, sy = f.scale.y != 0.0f ? f.scale.y : 1.0f;
    const float left = f.origin.x - f.pivot.x * f.size.x * sx, top = f.origin.y - f.pivot.y * f.size.y * sy;
    // The overlap is taken in canvas units, where the safe margins are given. For a full panel on
    // a 1170 high canvas with margins of 40 above and 30 below, y runs from 40 to 1140.
    const float x0 = std::max(left, safe.left), y0 = std::max(top, safe.top);
    const float x1 = std::min(left + f.size.x * sx, canvas.x - safe.right);
    const float y1 = std::min(top + f.size.y * sy, canvas.y - safe.bottom);
    // Divided by the scale because frame() multiplies by it again for the children. An element
    // wholly outside the safe area gives a size of 0, not a negative one.
    f.size = {std::max(0.0f, (x1 - x0) / sx), std::max(0.0f, (y1 - y0) / sy)};
    // Pivot and origin must change together: the origin is the canvas position of the pivot, so a
    // centred pivot needs the centre of the safe part, 590 in the example above.
    f.pivot = {0.5f, 0.5f};
    f.origin = {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f};
    return f;
}

Vector2 RectTransform::size() const { return frame().size; }

Vector2 RectTransform::canvasScale() const { return frame().scale; }

// Turns the pivot's position into a corner: size 100 at scale 1.2, with a centred pivot at x =
// 270, gives a left edge of 210 and a width of 120.
UiRect RectTransform::canvasRect() const {
    const Frame f = frame();
    const float w = f.size.x * f.scale.x;
    const float h = f.size.y * f.scale.y;
    return {f.origin.x - f.pivot.x * w, f.origin.y - f.pivot.y * h, w, h};
}

void RectTransform::stretch(float left, float top, float right, float bottom) {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    pivot = {0.5f, 0.5f};
    // With full anchors the size is the parent's plus this delta, so margins count as negative.
    // Left 10 and right 30 in a 540 wide parent give 500 wide, and the shift of -10 leaves exactly
    // those two gaps.
    sizeDelta = {-(left + right), -(top + bottom)};
    object().setLocalPosition({(left - right) * 0.5f, (top - bottom) * 0.5f, 0});
}

void RectTransform::place(Vector2 anchor, Vector2 offset, Vector2 size, Vector2 pivot_) {
    // Equal anchors make the span zero, so sizeDelta alone is the size. Anchor and pivot (1, 0)
    // with offset (-16, 16) put the element 16 units in from the top right corner.
    anchorMin = anchorMax = anchor;
    pivot = pivot_;
    sizeDelta = size;
    object().setLocalPosition({offset.x, offset.y, 0});
}

// Controls -------------------------------------------------------------------------------------

void UiButton::click() {
    if (!interactable || !isActiveAndEnabled()) return;
    // A handler may hide or destroy this button: run a copy of the list.
    const auto actions = onClick;
    for (const auto& action : actions) HookRunner::run(&object(), "button handler", action);
}

void UiToggle::setIsOn(bool on) {
    if (on == isOn_) return;
    // State and graphics change before the handlers run, so a handler that reads isOn() sees the
    // new state, and one that sets that same state again returns at the check above instead of
    // looping.
    isOn_ = on;
    refreshGraphics();
    const auto handlers = onValueChanged;
    for (const auto& h : handlers) HookRunner::run(&object(), "toggle handler", [&] { h(on); });
}

void UiToggle::setIsOnWithoutNotify(bool on) {
    isOn_ = on;
    refreshGraphics();
}

void UiToggle::refreshGraphics() {
    if (SceneObject* g = onGraphic.get()) g->setActive(isOn_);
    if (SceneObject* g = offGraphic.get()) g->setActive(!isOn_);
}

void UiInputField::focus() {
    Input& input = engine().input();
    if (input.focusedField() == this) return;
    // One field at most holds the focus: the previous holder must drop its own focused_ flag,
    // which replacing the shared reference would leave set.
    if (UiInputField* other = input.focusedField()) other->unfocus();
    input.ui().focused = Ref<UiInputField>(this);
    focused_ = true;
}

void UiInputField::unfocus() {
    Input& input = engine().input();
    // Also called when a field is disabled or destroyed, whether or not it has the focus, so the
    // shared reference is cleared only if it points to this field.
    if (input.focusedField() == this) input.ui().focused.reset();
    focused_ = false;
}

void UiInputField::setText(const std::string& text) {
    std::string clean = sanitizeUtf8(text);
    if (characterLimit > 0) clean = utf16Prefix(clean, characterLimit);
    const size_t end = clean.size();
    // The end is taken after cleaning and cutting, since both can change the byte length.
    replaceText(std::move(clean), end);
}

// The common path for every edit. The caret is set before the comparison, so it moves even when
// the text is unchanged and no handler fires. Handlers receive text_ itself: if one of them edits
// the field, those after it get the newer text.
void UiInputField::replaceText(std::string text, size_t caret) {
    caret_ = std::min(caret, text.size());
    if (text == text_) return;
    text_ = std::move(text);
    const auto handlers = onValueChanged;
    for (const auto& h : handlers) HookRunner::run(&object(), "text field handler", [&] { h(text_); });
}

void UiInputField::type(std::string_view utf8) {
    std::string clean = sanitizeUtf8(utf8);
    // One line only: line breaks in a paste become spaces.
    std::replace(clean.begin(), clean.end(), '\n', ' ');
    std::replace(clean.begin(), clean.end(), '\r', ' ');
    // Only the room left is filled, counted in UTF-16 units: with limit 10 and 9 units used, an
    // emoji that needs 2 does not fit and nothing is inserted.
    if (characterLimit > 0) clean = utf16Prefix(clean, std::max(0, characterLimit - utf16Length(text_)));
    if (clean.empty()) return;
    const size_t at = std::min(caret_, text_.size());
    replaceText(text_.substr(0, at) + clean + text_.substr(at), at + clean.size());
}

void UiInputField::submit() {
    // The focus goes first, so a handler may focus this or another field without having it taken
    // away again afterwards.
    unfocus();
    const auto handlers = onSubmit;
    for (const auto& h : handlers) HookRunner::run(&object(), "text field handler", [&] { h(text_); });
}

void UiInputField::backspace() {
    const size_t at = std::min(caret_, text_.size());
    if (at == 0) return;
    // dropLastCharacter removes an invalid byte as one character, as it is shown.
    const std::string before = dropLastCharacter(std::string_view(text_).substr(0, at));
    replaceText(before + text_.substr(at), before.size());
}

void UiInputField::deleteForward() {
    const size_t at = std::min(caret_, text_.size());
    // Stepping by a whole character finds where the removed bytes end, so a multi-byte character
    // goes in one piece. At the end of the text the step stays put and nothing changes.
    const size_t next = stepCharacters(text_, at, 1);
    if (next == at) return;
    replaceText(text_.substr(0, at) + text_.substr(next), at);
}

void UiInputField::moveCaret(int characters) { caret_ = stepCharacters(text_, caret_, characters); }

// In left-to-right text, right is +1 and left is -1; in right-to-left text both signs flip.
void UiInputField::moveCaretVisually(bool right) { moveCaret((right != readsRightToLeft(text_)) ? 1 : -1); }

void UiScrollList::scrollBy(float units) {
    offset_ += units;
    layout();
}

// Runs every frame through update() as well as after a scroll, so rows added, hidden or removed
// are picked up, and an offset that has become too large is pulled back.
void UiScrollList::layout() {
    SceneObject* c = content.get();
    if (!c) return;
    const float viewport = get<RectTransform>() ? get<RectTransform>()->size().y : 0.0f;
    int rows = 0;
    for (SceneObject* row : c->children())
        if (row->activeSelf() && !row->isDestroyed()) ++rows;
    // Gaps lie between rows only. Ten rows of 64 with spacing 8 make 640 + 72 = 712, so in a 400
    // high viewport the offset can run from 0 to 312.
    const float total = rows > 0 ? rows * rowHeight + (rows - 1) * spacing : 0.0f;
    offset_ = std::clamp(offset_, 0.0f, std::max(0.0f, total - viewport));
    int i = 0;
    for (SceneObject* row : c->children()) {
        if (!row->activeSelf() || row->isDestroyed()) continue;
        if (RectTransform* rt = row->get<RectTransform>()) {
            // Anchored along the top edge and across the full width, with the pivot at the row's
            // top, so the local y set below is the distance of its top edge from the top of the
            // content.
            rt->anchorMin = {0, 0};
            rt->anchorMax = {1, 0};
            rt->pivot = {0.5f, 0};
            rt->sizeDelta = {0, rowHeight};
        }
        // The index counts shown rows only, so hidden ones leave no gap. With the default sizes,
        // row 3 at offset 100 lies at 3 * 72 - 100 = 116.
        row->setLocalPosition({0, i * (rowHeight + spacing) - offset_, 0});
        ++i;
    }
}

void UiAnimator::update() {
    seconds_ += unscaledTime ? engine().unscaledDeltaTime() : engine().deltaTime();
    if (animate) animate(object(), seconds_);
}

// Event routing --------------------------------------------------------------------------------

namespace {

bool hitTestable(SceneObject& o) { return o.activeInHierarchy() && !o.isDestroyed() && o.get<RectTransform>(); }

// The topmost element under `p` that takes presses, and the list it sits in.
Component* hitTest(Scene& scene, Vector2 p, UiScrollList** listOut, bool* blocked) {
    *blocked = false;
    std::vector<Canvas*> order = UiEvents::canvases(scene);
    // Both loops run backwards through the drawing order, so the element drawn last, which the
    // player sees on top, is asked first.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        std::vector<SceneObject*> elements;
        UiEvents::walk((*it)->object(), [&](SceneObject& o) { elements.push_back(&o); });
        for (auto e = elements.rbegin(); e != elements.rend(); ++e) {
            SceneObject& o = **e;
            if (!hitTestable(o)) continue;
            const UiRect r = o.get<RectTransform>()->canvasRect();
            if (r.width <= 0.0f || r.height <= 0.0f || !r.contains(p)) continue;
            Component* control = nullptr;
            // A control that is disabled or not interactable is passed over, but the image check
            // below still applies to its object, so its blocking background swallows the press.
            // Labels and plain images let the press through to what lies beneath.
            if (auto* b = o.get<UiButton>(); b && b->interactable && b->isActiveAndEnabled())
                control = b;
            else if (auto* t = o.get<UiToggle>(); t && t->interactable && t->isActiveAndEnabled())
                control = t;
            else if (auto* f = o.get<UiInputField>(); f && f->isActiveAndEnabled())
                control = f;
            else if (auto* l = o.get<UiScrollList>(); l && l->isActiveAndEnabled())
                control = l;
            if (control) {
                *listOut = nullptr;
                // Starts at the element itself, so a press on a list's own background can drag it
                // too. With nested lists the innermost one wins.
                for (SceneObject* a = &o; a; a = a->parent())
                    if (auto* l = a->get<UiScrollList>()) {
                        *listOut = l;
                        break;
                    }
                return control;
            }
            if (auto* img = o.get<UiImage>(); img && img->raycastTarget && img->isActiveAndEnabled()) {
                *blocked = true;
                return nullptr;
            }
        }
    }
    return nullptr;
}

bool inside(Component& c, Vector2 p) {
    RectTransform* rt = c.object().get<RectTransform>();
    return rt && c.object().activeInHierarchy() && rt->canvasRect().contains(p);
}

void activate(Component& control) {
    if (auto* b = dynamic_cast<UiButton*>(&control))
        b->click();
    else if (auto* t = dynamic_cast<UiToggle*>(&control)) {
        const auto handlers = t->onPress;
        // Press handlers run before the flip and still see the old state; setIsOn then fires the
        // value-change handlers.
        for (const auto& h : handlers) HookRunner::run(&t->object(), "toggle press handler", h);
        t->setIsOn(!t->isOn());
    } else if (auto* f = dynamic_cast<UiInputField*>(&control))
        f->focus();
}

}  // namespace

// An inactive element hides its whole subtree from the walk. Children are visited from a copy of
// the list, so `visit` may add or remove some without upsetting the loop.
void UiEvents::walk(SceneObject& root, const std::function<void(SceneObject&)>& visit) {
    if (!root.activeInHierarchy() || root.isDestroyed()) return;
    visit(root);
    for (SceneObject* c : std::vector<SceneObject*>(root.children())) walk(*c, visit);
}

std::vector<Canvas*> UiEvents::canvases(const Scene& scene) {
    std::vector<Canvas*> out;
    std::function<void(SceneObject&)> collect = [&](SceneObject& o) {
        if (!o.activeInHierarchy() || o.isDestroyed()) return;
        if (auto* c = o.get<Canvas>(); c && c->isActiveAndEnabled()) {
            out.push_back(c);
            return;  // a canvas's subtree belongs to it
        }
        for (SceneObject* child : o.children()) collect(*child);
    };
    for (SceneObject* root : scene.roots()) collect(*root);
    // A stable sort keeps tree order among canvases of equal order, so the later one in the tree
    // is drawn on top and pressed first.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortOrder < b->sortOrder; });
    return out;
}

bool UiEvents::pointerDown(Scene& scene, Vector2 p) {
    Input::UiState& s = scene.engine().input().ui();
    s.pressed.reset();
    s.list.reset();
    s.dragging = false;
    s.down = s.last = p;
    UiScrollList* list = nullptr;
    bool blocked = false;
    Component* control = hitTest(scene, p, &list, &blocked);
    UiInputField* focused = scene.engine().input().focusedField();
    // A press anywhere but on the focused field ends its focus, including a press on empty space
    // or a blocking image.
    if (focused && control != focused) focused->unfocus();
    if (!control) return blocked;
    s.pressed = Ref<Component>(control);
    s.list = Ref<UiScrollList>(list);
    if (auto* b = dynamic_cast<UiButton*>(control)) b->held_ = true;
    return true;
}

void UiEvents::pointerMove(Scene& scene, Vector2 p) {
    Input::UiState& s = scene.engine().input().ui();
    UiScrollList* list = s.list.get();
    if (!s.pressed && !s.dragging) return;
    // The 12 units of slack let a slightly shaky tap still count as a tap. Only vertical movement
    // counts, and only for presses that began inside a list.
    if (!s.dragging && list && std::fabs(p.y - s.down.y) > 12.0f) {
        // The press turns into a drag of the list: the button under it no longer fires.
        s.dragging = true;
        if (auto* b = dynamic_cast<UiButton*>(s.pressed.get())) b->held_ = false;
        s.pressed.reset();
    }
    // The pointer moves in canvas units and the list scrolls in its own, hence the division; the
    // floor of 0.01 avoids dividing by zero. Moving the pointer up by 20 at scale 1 scrolls on by
    // 20.
    if (s.dragging && list)
        list->scrollBy(-(p.y - s.last.y) / std::max(0.01f, list->get<RectTransform>()->canvasScale().y));
    s.last = p;
}

void UiEvents::pointerUp(Scene& scene, Vector2 p) {
    Input::UiState& s = scene.engine().input().ui();
    // The target is read before the state is cleared, and the state is cleared before the control
    // fires, so handlers find no press in progress. After a drag the target is null and nothing
    // fires.
    Component* target = s.pressed.get();
    if (auto* b = dynamic_cast<UiButton*>(target)) b->held_ = false;
    s.pressed.reset();
    s.list.reset();
    s.dragging = false;
    if (target && inside(*target, p)) activate(*target);
}

bool UiEvents::wheel(Scene& scene, Vector2 p, float lines) {
    UiScrollList* list = nullptr;
    bool blocked = false;
    Component* control = hitTest(scene, p, &list, &blocked);
    if (!list) list = dynamic_cast<UiScrollList*>(control);
    if (!list) return false;
    // A positive `lines` scrolls back towards the top, one row height per line; scrollBy's layout
    // stops it at the ends.
    list->scrollBy(-lines * list->rowHeight);
    return true;
}

namespace {

/// The first active control called `name` (depth first, in tree order), or null.
Component* findNamedControl(Scene& scene, const std::string& name) {
    Component* found = nullptr;
    std::function<void(SceneObject&)> search = [&](SceneObject& o) {
        // Once something is found, the remaining calls return at once, so the first match in tree
        // order wins. A button or toggle of that name that is not interactable does not end the
        // search.
        if (found || !o.activeInHierarchy() || o.isDestroyed()) return;
        if (o.name() == name) {
            if (auto* b = o.get<UiButton>(); b && b->interactable)
                found = b;
            else if (auto* t = o.get<UiToggle>(); t && t->interactable)
                found = t;
            else if (auto* f = o.get<UiInputField>())
                found = f;
            if (found) return;
        }
        for (SceneObject* c : std::vector<SceneObject*>(o.children())) search(*c);
    };
    for (SceneObject* root : std::vector<SceneObject*>(scene.roots())) search(*root);
    return found;
}

bool within(const SceneObject& o, const SceneObject& ancestor) {
    for (const SceneObject* a = &o; a; a = a->parent())
        if (a == &ancestor) return true;
    return false;
}

/// Whether `o` takes a press that lands on it (a control, a list or a blocking image).
bool takesPresses(SceneObject& o) {
    if (auto* b = o.get<UiButton>(); b && b->interactable && b->isActiveAndEnabled()) return true;
    if (auto* t = o.get<UiToggle>(); t && t->interactable && t->isActiveAndEnabled()) return true;
    if (auto* f = o.get<UiInputField>(); f && f->isActiveAndEnabled()) return true;
    if (auto* l = o.get<UiScrollList>(); l && l->isActiveAndEnabled()) return true;
    auto* img = o.get<UiImage>();
    return img && img->raycastTarget && img->isActiveAndEnabled();
}

/// Every shown element of every canvas, the one drawn last (on top) first.
std::vector<SceneObject*> topFirst(const Scene& scene) {
    std::vector<SceneObject*> elements;
    for (Canvas* canvas : UiEvents::canvases(scene))
        UiEvents::walk(canvas->object(), [&](SceneObject& o) { elements.push_back(&o); });
    // Reversing puts children before their parents, and the canvas with the highest sort order
    // first.
    std::reverse(elements.begin(), elements.end());
    return elements;
}

}  // namespace

SceneObject* UiEvents::coverOf(Scene& scene, SceneObject& control) {
    RectTransform* own = control.get<RectTransform>();
    if (!own) return nullptr;
    const UiRect r = own->canvasRect();
    const Vector2 centre{r.x + r.width * 0.5f, r.y + r.height * 0.5f};
    for (SceneObject* o : topFirst(scene)) {
        // The list runs from the top down, so reaching the control itself means that nothing drawn
        // over it takes the press. Its parents come later and cannot count as covers.
        if (o == &control) return nullptr;
        // The control's own children (its label, its icon) are part of it.
        if (within(*o, control) || !hitTestable(*o)) continue;
        const UiRect e = o->get<RectTransform>()->canvasRect();
        if (e.width <= 0.0f || e.height <= 0.0f || !e.contains(centre)) continue;
        if (takesPresses(*o)) return o;
    }
    return nullptr;
}

bool UiEvents::screenCovered(Scene& scene) {
    // Half a unit of slack: a stretched overlay's edges come out of float arithmetic.
    constexpr float kSlack = 0.5f;
    const Vector2 canvas = scene.engine().canvasSize();
    for (SceneObject* o : topFirst(scene)) {
        auto* img = o->get<UiImage>();
        if (!img || !img->raycastTarget || !img->isActiveAndEnabled() || !hitTestable(*o)) continue;
        const UiRect e = o->get<RectTransform>()->canvasRect();
        // One image must span the canvas by itself; two that cover half each do not count.
        if (e.x <= kSlack && e.y <= kSlack && e.x + e.width >= canvas.x - kSlack && e.y + e.height >= canvas.y - kSlack)
            return true;
    }
    return false;
}

bool UiEvents::cancelTop(Scene& scene) {
    for (SceneObject* o : topFirst(scene)) {
        auto* cancel = o->get<UiCancel>();
        if (!cancel || !cancel->isActiveAndEnabled()) continue;
        SceneObject* button = cancel->button.get();
        // If the button is missing, hidden or not interactable, the search goes on to the next
        // UiCancel below rather than stopping here.
        auto* control = button && button->activeInHierarchy() ? button->get<UiButton>() : nullptr;
        if (!control || !control->interactable) continue;
        activate(*control);
        return true;
    }
    return false;
}

Status UiEvents::pressNamed(Scene& scene, const std::string& name) {
    Component* control = findNamedControl(scene, name);
    if (!control) return fail("no active control is called \"" + name + "\"");
    // As a player's tap would: a control under a popup or an ad cannot be reached.
    if (SceneObject* cover = coverOf(scene, control->object()))
        return fail("\"" + name + "\" is covered by \"" + cover->name() + "\"");
    // Goes straight to the activation step, so no press is recorded and the button is not shown as
    // held.
    activate(*control);
    return {};
}

}  // namespace twotaps
