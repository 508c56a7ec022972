// tween.h -- tweens of a UI rectangle's scale and of its graphics' opacity, on scaled game time.
//
// The tween service advances every tween at frame step 6 (with the animators), so what the layout
// and drawing of step 8 see is this frame's value, and a time scale of 0 holds every tween still.
// A tween runs `duration` seconds of scaled time from the moment it is made: it writes its start
// value at once, and its end value exactly on the first step at or past the end, then runs its
// completion action. Tweens on the same target run side by side; the one made last writes last.
// A tween whose target is destroyed ends quietly, without its completion action.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/objects/engine.h"
#include "platform/ui/ui.h"

namespace br {

enum class Ease : std::int32_t {
    Linear = 0,
    OutExpo = 1,  // 1 - 2^(-10 t), exactly 1 at t = 1
};

// The eased share of the way at t in [0, 1] (t is clamped).
float EvaluateEase(Ease ease, float t);

// A handle to a running tween. Default-made or finished handles are inert: every call is safe.
class Tween {
public:
    Tween() = default;

    // The action to run once the tween reaches its end (replaces an earlier one).
    Tween& OnComplete(std::function<void()> action);
    // Stops the tween where it is; with `complete`, jumps to the end value and runs the action.
    void Kill(bool complete = false);
    bool IsActive() const;

private:
    friend class TweenService;
    Tween(std::uint32_t slot, std::uint32_t generation) : slot_(slot), generation_(generation) {}
    std::uint32_t slot_ = 0;
    std::uint32_t generation_ = 0;
};

class TweenService final : public EngineService, public EngineSystem {
public:
    explicit TweenService(Engine& engine);
    ~TweenService() override;

    void Animate(float dt) override;

    // The scale of an object's Transform (a RectTransform scales about its pivot).
    Tween Scale(GameObject& target, Vector3 from, Vector3 to, float duration, Ease ease = Ease::Linear);
    Tween ScaleTo(GameObject& target, Vector3 to, float duration, Ease ease = Ease::Linear);
    // The alpha of one graphic's colour.
    Tween Alpha(Graphic& target, float from, float to, float duration, Ease ease = Ease::Linear);
    // The alpha of a canvas group: the whole subtree fades.
    Tween Alpha(CanvasGroup& target, float from, float to, float duration, Ease ease = Ease::Linear);
    // The object's canvas group, added when it has none, so the rectangle fades with its children.
    Tween Alpha(GameObject& target, float from, float to, float duration, Ease ease = Ease::Linear);
    Tween AlphaTo(Graphic& target, float to, float duration, Ease ease = Ease::Linear);
    Tween AlphaTo(CanvasGroup& target, float to, float duration, Ease ease = Ease::Linear);
    Tween AlphaTo(GameObject& target, float to, float duration, Ease ease = Ease::Linear);

    // Stops every tween acting on the object or on its own components, without completion.
    void KillAll(const GameObject& target);
    int activeCount() const;

private:
    friend class Tween;
    enum class Kind : std::uint8_t { Scale, GraphicAlpha, GroupAlpha };
    struct Record {
        std::uint32_t generation = 1;
        bool live = false;
        Kind kind = Kind::Scale;
        Ref<GameObject> object;
        Ref<Graphic> graphic;
        Ref<CanvasGroup> group;
        Vector3 from{0.0f}, to{0.0f};
        double start = 0.0;
        float duration = 0.0f;
        Ease ease = Ease::Linear;
        std::function<void()> onComplete;
    };

    Tween Add(Record record);
    // Writes the value at eased share k; false when the target is gone.
    static bool Apply(Record& r, float k);
    Record* Find(std::uint32_t slot, std::uint32_t generation);
    void Release(std::uint32_t slot);
    const GameObject* Owner(const Record& r) const;

    Engine& engine_;
    std::vector<Record> slots_;          // slot 0 is never used, so a default handle finds nothing
    std::vector<std::uint32_t> active_;  // live slots in the order their tweens were made
    std::vector<std::uint32_t> free_;
    std::vector<std::uint32_t> released_;  // freed during a pass; reusable after it
};

// Shorthands on the target's engine.
Tween TweenScale(GameObject& target, Vector3 from, Vector3 to, float duration, Ease ease = Ease::Linear);
Tween TweenScale(RectTransform& target, Vector3 from, Vector3 to, float duration, Ease ease = Ease::Linear);
Tween TweenScaleTo(GameObject& target, Vector3 to, float duration, Ease ease = Ease::Linear);
Tween TweenAlpha(Graphic& target, float from, float to, float duration, Ease ease = Ease::Linear);
Tween TweenAlpha(CanvasGroup& target, float from, float to, float duration, Ease ease = Ease::Linear);
Tween TweenAlpha(GameObject& target, float from, float to, float duration, Ease ease = Ease::Linear);
Tween TweenAlphaTo(GameObject& target, float to, float duration, Ease ease = Ease::Linear);

}  // namespace br
