// gui_screen.cpp -- showing and hiding a screen with its effects.
#include "ui/framework/gui_screen.h"

#include <typeinfo>

#include "core/type_name.h"
#include "platform/ui/tween.h"

namespace {
// Shows and hides a screen by switching its object active or inactive, at once or at the end of an
// opacity or scale tween. Show sets the showed flag, starts the appear effect and leaves OnShow to
// a routine one frame later, while Hide clears the flag, starts the hide effect and calls OnHide
// without waiting for the tween. The opacity fade reads the flag when it completes, to decide
// whether the object should still go inactive.
constexpr br::Vector3 kOne{1.0f, 1.0f, 1.0f};
constexpr br::Vector3 kZero{0.0f, 0.0f, 0.0f};
}  // namespace

br::GameObject& GUIScreen::EffectTarget() const {
    if (br::RectTransform* background = tutorialBackground.Get()) return background->gameObject();
    return gameObject();
}

void GUIScreen::Show() {
    showed = true;
    // The run report lists every screen in the order it came up.
    engine().report().AppendName("screens", type_name::Short(typeid(*this)));
    ApplyEffect(true);
    StartRoutine(OnShowNextFrame());
}

void GUIScreen::Hide() {
    // Cleared before the effect starts, because the opacity fade's completion callback tests it.
    showed = false;
    ApplyEffect(false);
    OnHide();
}

br::Routine GUIScreen::OnShowNextFrame() {
    co_await br::NextFrame();
    OnShow();
}

void GUIScreen::ApplyEffect(bool isAppear) {
    br::RectTransform* panel = panelScreenTransform.Get();
    br::Ref<br::GameObject> self(&gameObject());
    if (isAppear) {
        // Comes before the effects, so the tween and the routine that Show starts next both begin
        // on an active object.
        gameObject().SetActive(true);
        switch (appearEffect) {
            case EffectType::None:
                transform().SetLocalScale(kOne);
                break;
            case EffectType::Alpha: {
                // The panel takes precedence; tutorialBackground counts only when no panel is set.
                br::GameObject& target = panel ? panel->gameObject() : EffectTarget();
                br::TweenAlpha(target, 0.0f, maxAlpha, kEffectSeconds, br::Ease::Linear);
                break;
            }
            case EffectType::Scale: {
                if (panel) break;  // a screen with a panel only fades
                transform().SetLocalScale(kZero);
                br::GameObject& target = EffectTarget();
                // The callback holds a reference instead of a pointer, as the target may be
                // destroyed during the tween; Get then gives null and nothing is touched.
                br::Ref<br::GameObject> targetRef(&target);
                br::TweenScale(target, target.transform().localScale(), kOne, kEffectSeconds, br::Ease::OutExpo)
                    .OnComplete([targetRef] {
                        if (br::GameObject* t = targetRef.Get()) t->transform().SetLocalScale(kOne);
                    });
                break;
            }
        }
        return;
    }
    switch (fadeEffect) {
        case EffectType::None:
            gameObject().SetActive(false);
            break;
        case EffectType::Alpha: {
            br::GameObject& target = panel ? panel->gameObject() : EffectTarget();
            br::Ref<GUIScreen> screen(this);
            // If Hide runs at 0 s and Show at 0.1 s, showed is true again when this fade would
            // complete at 0.2 s, so the callback leaves the object active.
            br::TweenAlphaTo(target, 0.0f, kEffectSeconds).OnComplete([screen] {
                // Shown again meanwhile: it stays.
                if (GUIScreen* s = screen.Get(); s && !s->showed) s->gameObject().SetActive(false);
            });
            break;
        }
        case EffectType::Scale: {
            if (panel) break;  // stays active
            br::TweenScaleTo(EffectTarget(), kZero, kEffectSeconds, br::Ease::OutExpo).OnComplete([self] {
                if (br::GameObject* go = self.Get()) go->SetActive(false);
            });
            break;
        }
    }
}
