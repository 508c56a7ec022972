// ui_events.cpp -- buttons, pointer-down triggers and the event system that delivers the pointer
// to them. A press goes to the nearest handler above the top-most raycast target; a click needs
// the release over the same button, as on a phone.
#include <algorithm>

#include "platform/base/log.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"

namespace br {
namespace {

using ui_detail::FindUi;

Button* ActiveButton(const GameObject& go) {
    for (const auto& c : go.components()) {
        auto* e = dynamic_cast<UiElement*>(c.get());
        if (e && e->uiKind() == UiElement::Kind::Button && e->isActiveAndEnabled()) return static_cast<Button*>(e);
    }
    return nullptr;
}

bool HasActiveTrigger(const GameObject& go) {
    for (const auto& c : go.components()) {
        auto* e = dynamic_cast<UiElement*>(c.get());
        if (e && e->uiKind() == UiElement::Kind::Trigger && e->isActiveAndEnabled()) return true;
    }
    return false;
}

// The nearest button at or above a hit object.
Button* ButtonAbove(GameObject* hit) {
    for (Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent()) {
        if (Button* b = ActiveButton(t->gameObject())) return b;
    }
    return nullptr;
}

}  // namespace

// ---- buttons ----------------------------------------------------------------------------------

bool Button::IsInteractable() const {
    if (!interactable || !isActiveAndEnabled()) return false;
    for (const Transform* t = &transform(); t; t = t->parent()) {
        for (const auto& c : t->gameObject().components()) {
            auto* e = dynamic_cast<UiElement*>(c.get());
            if (e && e->uiKind() == Kind::Group && e->enabled() && !static_cast<CanvasGroup*>(e)->interactable)
                return false;
        }
    }
    return true;
}

bool Button::isPressed() const {
    const UiService* ui = engine().FindService<UiService>();
    const EventSystem* events = ui ? ui->currentEventSystem() : nullptr;
    return events && events->pressedButton() == this;
}

Graphic* Button::graphic() const {
    if (Graphic* g = targetGraphic.Get()) return g;
    return GetComponent<Graphic>();
}

void Button::OnEnable() {
    auto& list = engine().GetService<UiService>().buttons_;
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Button::OnDisable() {
    if (UiService* ui = engine().FindService<UiService>()) std::erase(ui->buttons_, this);
    if (Graphic* g = graphic()) g->tint_ = Color{};
}

void UiService::ApplyButtonTints() {
    for (Button* b : buttons_) {
        Graphic* g = b->graphic();
        if (!g) continue;
        g->tint_ = !b->IsInteractable() ? b->disabledColor : b->isPressed() ? b->pressedColor : b->normalColor;
    }
}

// ---- the event system -------------------------------------------------------------------------

EventSystem* EventSystem::current() {
    Engine* e = Engine::Current();
    if (!e) return nullptr;
    if (UiService* ui = e->FindService<UiService>(); ui && ui->currentEventSystem()) return ui->currentEventSystem();
    // During a scene's creation step an event system later in the file has not been enabled yet;
    // it is in the scene all the same and takes charge when its enable step runs.
    return e->FindObjectOfType<EventSystem>();
}

void EventSystem::OnEnable() {
    auto& list = engine().GetService<UiService>().eventSystems_;
    if (std::find(list.begin(), list.end(), this) != list.end()) return;
    list.push_back(this);
    if (list.size() > 1) {
        log::Warning("Event system \"" + name() + "\" is ignored: \"" + list.front()->name() +
                     "\" already handles the pointer");
    }
}

void EventSystem::OnDisable() {
    pressedButton_.Reset();
    if (UiService* ui = engine().FindService<UiService>()) std::erase(ui->eventSystems_, this);
}

bool EventSystem::IsPointerOverGameObject() const {
    UiService* ui = engine().FindService<UiService>();
    return ui && ui->TopHit(engine().input().PointerPosition()) != nullptr;
}

bool EventSystem::Process(UiService& ui) {
    const Input& input = engine().input();
    bool delivered = false;
    if (input.PointerDown()) {
        const Vector2 p = input.PointerPosition();
        pressPosition_ = p;
        GameObject* hit = ui.TopHit(p);
        // The press goes to the nearest object that handles it; the click, later, to the nearest
        // button, which may sit higher up than a trigger that took the press.
        GameObject* target = nullptr;
        for (Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent()) {
            if (HasActiveTrigger(t->gameObject()) || ActiveButton(t->gameObject())) {
                target = &t->gameObject();
                break;
            }
        }
        Button* button = ButtonAbove(hit);
        pressedButton_ = button;
        delivered = button != nullptr;
        if (target && HasActiveTrigger(*target)) {
            const PointerEventData data{p, p, hit, target};
            std::vector<EventTrigger*> triggers;
            for (const auto& c : target->components()) {
                auto* e = dynamic_cast<UiElement*>(c.get());
                if (e && e->uiKind() == Kind::Trigger && e->isActiveAndEnabled()) triggers.push_back(static_cast<EventTrigger*>(e));
            }
            for (EventTrigger* trigger : triggers) trigger->onPointerDown.Invoke(data);
            delivered = true;
        }
    }
    // What the handlers changed shows on the next read.
    if (delivered) ui.ForceUpdateCanvases();
    if (input.PointerUp()) {
        Button* pressed = pressedButton_.Get();
        pressedButton_.Reset();
        if (pressed) {
            // The press may have changed what lies under the pointer (a tap is both in one frame).
            if (delivered) ui.ForceUpdateCanvases();
            delivered = true;
            if (ButtonAbove(ui.TopHit(input.PointerPosition())) == pressed && pressed->IsInteractable()) {
                pressed->onClick.Invoke();
            }
        }
    }
    return delivered;
}

}  // namespace br
