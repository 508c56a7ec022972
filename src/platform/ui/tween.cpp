// tween.cpp -- the tween service: tweens live in reusable slots, advanced in the order they were
// made; handles name a slot and its generation, so a handle to a finished tween finds nothing.
#include "platform/ui/tween.h"

#include <algorithm>
#include <cmath>

namespace br {
namespace {

// A tween ends on the step whose time reaches its end within this slack; the clock is a sum of
// float frame times.
constexpr double kEndSlack = 1e-6;

float SafeDuration(float d) { return d > 0.0f ? d : 0.0f; }  // negative and NaN mean "at once"

// Handles hold no engine pointer, so each call on one looks up the current engine's service. Null,
// without an engine or a service, makes the handle inert.
TweenService* CurrentService() {
    Engine* e = Engine::Current();
    return e ? e->FindService<TweenService>() : nullptr;
}

}  // namespace

float EvaluateEase(Ease ease, float t) {
    // Written as a negation so that NaN also gives 0.
    if (!(t > 0.0f)) return 0.0f;
    // Needed for OutExpo, whose formula only reaches 1 - 2^-10, about 0.999, at t = 1. At t = 0.1
    // it is already halfway: 1 - 2^-1 = 0.5.
    if (t >= 1.0f) return 1.0f;
    switch (ease) {
        case Ease::OutExpo:
            return 1.0f - std::exp2(-10.0f * t);
        case Ease::Linear:
        default:
            return t;
    }
}

// ---- handles ----------------------------------------------------------------------------------

Tween& Tween::OnComplete(std::function<void()> action) {
    if (TweenService* s = CurrentService()) {
        // On a finished or killed tween the action is dropped, not run.
        if (auto* r = s->Find(slot_, generation_)) r->onComplete = std::move(action);
    }
    return *this;
}

void Tween::Kill(bool complete) {
    TweenService* s = CurrentService();
    auto* r = s ? s->Find(slot_, generation_) : nullptr;
    if (!r) return;
    std::function<void()> action;
    // The action is taken out before Release clears it, and only if the end value could be
    // written; a target that is gone gets no completion.
    if (complete && TweenService::Apply(*r, 1.0f)) action = std::move(r->onComplete);
    s->Release(slot_);
    // Runs last, when the tween is already inactive, so the action may start or kill tweens. The
    // record must not be touched after it.
    if (action) action();
}

bool Tween::IsActive() const {
    TweenService* s = CurrentService();
    return s && s->Find(slot_, generation_) != nullptr;
}

// ---- the service ------------------------------------------------------------------------------

TweenService::TweenService(Engine& engine) : engine_(engine) {
    // Room for the tweens a busy screen runs at once, so a level's play does not grow the lists.
    constexpr std::size_t kRoom = 64;
    slots_.reserve(kRoom);
    active_.reserve(kRoom);
    free_.reserve(kRoom);
    released_.reserve(kRoom);
    slots_.emplace_back();
}
TweenService::~TweenService() = default;

// The pointer is good only until the next Add, which may grow slots_ and move every record.
TweenService::Record* TweenService::Find(std::uint32_t slot, std::uint32_t generation) {
    if (slot == 0 || slot >= slots_.size()) return nullptr;
    Record& r = slots_[slot];
    return r.live && r.generation == generation ? &r : nullptr;
}

// Ends a tween without running its action. Raising the generation cuts off old handles: one
// holding slot 3, generation 1 no longer matches once the record says 2. The slot goes to
// released_ rather than free_ because active_ still lists it; reused at once, it would be listed
// twice and advanced twice per step.
void TweenService::Release(std::uint32_t slot) {
    Record& r = slots_[slot];
    // A second release would put the slot in released_ twice and later give it to two tweens.
    if (!r.live) return;
    r.live = false;
    ++r.generation;
    r.onComplete = nullptr;
    r.object.Reset();
    r.graphic.Reset();
    r.group.Reset();
    released_.push_back(slot);
}

// Only the reference matching the kind is set. A target that is gone gives null, which matches no
// object in KillAll.
const GameObject* TweenService::Owner(const Record& r) const {
    switch (r.kind) {
        case Kind::Scale:
            return r.object.Get();
        case Kind::GraphicAlpha:
            return r.graphic ? &r.graphic->gameObject() : nullptr;
        case Kind::GroupAlpha:
            return r.group ? &r.group->gameObject() : nullptr;
    }
    return nullptr;
}

bool TweenService::Apply(Record& r, float k) {
    // Alpha tweens use only x: from 0.2 to 1.0 at k = 0.5 writes 0.6.
    const Vector3 v = r.from + (r.to - r.from) * k;
    switch (r.kind) {
        case Kind::Scale: {
            GameObject* go = r.object.Get();
            // An object already being destroyed counts as gone, so the tween ends before the
            // reference goes null.
            if (!go || go->IsDestroying()) return false;
            go->transform().SetLocalScale(v);
            return true;
        }
        case Kind::GraphicAlpha: {
            Graphic* g = r.graphic.Get();
            if (!g || g->gameObject().IsDestroying()) return false;
            g->color.a = v.x;
            return true;
        }
        case Kind::GroupAlpha: {
            CanvasGroup* g = r.group.Get();
            if (!g || g->gameObject().IsDestroying()) return false;
            g->alpha = v.x;
            return true;
        }
    }
    return false;
}

Tween TweenService::Add(Record record) {
    std::uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Record& r = slots_[slot];
    // The incoming record carries the default generation 1. Keeping the slot's own count stops
    // handles to its earlier tweens from matching the new one.
    const std::uint32_t generation = r.generation;
    r = std::move(record);
    r.generation = generation;
    r.live = true;
    r.start = engine_.time().time;
    active_.push_back(slot);
    // The start value shows at once; a tween of no length shows its end value at once and
    // completes at the next step, once its completion action has been attached.
    Apply(r, r.duration > 0.0f ? 0.0f : 1.0f);
    return Tween(slot, generation);
}

void TweenService::Animate(float /*dt*/) {
    // Progress comes from the clock and the start time, not from summing dt, so a tween's own
    // steps add no drift.
    const double now = engine_.time().time;
    // Completion actions may make or kill tweens: walk by index over the tweens that existed when
    // the pass began, and fetch each record afresh since the slot array may grow.
    const std::size_t n = active_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t slot = active_[i];
        Record& r = slots_[slot];
        // Killed since the last step, or by an action earlier in this pass.
        if (!r.live) continue;
        const double elapsed = now - r.start;
        // The zero test also guards the division below. With a duration of 0.25, an elapsed time
        // of 0.2499995 is within the slack and ends the tween.
        const bool done = r.duration <= 0.0f || elapsed + kEndSlack >= r.duration;
        const float t = done ? 1.0f : static_cast<float>(elapsed / r.duration);
        if (!Apply(r, EvaluateEase(r.ease, t))) {
            Release(slot);
            continue;
        }
        if (done) {
            // Moved to a local because Release clears the record, and because the action may grow
            // slots_ and leave r dangling; nothing reads r after the call.
            std::function<void()> action = std::move(r.onComplete);
            Release(slot);
            if (action) action();
        }
    }
    // Dead slots leave active_ before they become free, so a slot is never in both lists. The
    // erase keeps the remaining order, which decides who writes last.
    std::erase_if(active_, [this](std::uint32_t s) { return !slots_[s].live; });
    free_.insert(free_.end(), released_.begin(), released_.end());
    released_.clear();
}

Tween TweenService::Scale(GameObject& target, Vector3 from, Vector3 to, float duration, Ease ease) {
    Record r;
    r.kind = Kind::Scale;
    r.object = &target;
    r.from = from;
    r.to = to;
    r.duration = SafeDuration(duration);
    r.ease = ease;
    return Add(std::move(r));
}

Tween TweenService::ScaleTo(GameObject& target, Vector3 to, float duration, Ease ease) {
    // The start is the scale at the time of the call; later changes to it by others are not picked
    // up.
    return Scale(target, target.transform().localScale(), to, duration, ease);
}

Tween TweenService::Alpha(Graphic& target, float from, float to, float duration, Ease ease) {
    Record r;
    r.kind = Kind::GraphicAlpha;
    r.graphic = &target;
    // Fills all three components with the one value; Apply reads back x.
    r.from = Vector3(from);
    r.to = Vector3(to);
    r.duration = SafeDuration(duration);
    r.ease = ease;
    return Add(std::move(r));
}

Tween TweenService::Alpha(CanvasGroup& target, float from, float to, float duration, Ease ease) {
    Record r;
    r.kind = Kind::GroupAlpha;
    r.group = &target;
    r.from = Vector3(from);
    r.to = Vector3(to);
    r.duration = SafeDuration(duration);
    r.ease = ease;
    return Add(std::move(r));
}

namespace {
// An added group stays on the object after the tween has ended.
CanvasGroup& GroupOf(GameObject& go) {
    CanvasGroup* g = go.GetComponent<CanvasGroup>();
    return g ? *g : *go.AddComponent<CanvasGroup>();
}
}  // namespace

Tween TweenService::Alpha(GameObject& target, float from, float to, float duration, Ease ease) {
    return Alpha(GroupOf(target), from, to, duration, ease);
}

Tween TweenService::AlphaTo(Graphic& target, float to, float duration, Ease ease) {
    return Alpha(target, target.color.a, to, duration, ease);
}

Tween TweenService::AlphaTo(CanvasGroup& target, float to, float duration, Ease ease) {
    return Alpha(target, target.alpha, to, duration, ease);
}

Tween TweenService::AlphaTo(GameObject& target, float to, float duration, Ease ease) {
    // A group added here starts at its default alpha of 1, so the first fade of an object without
    // one begins fully opaque.
    CanvasGroup& g = GroupOf(target);
    return Alpha(g, g.alpha, to, duration, ease);
}

void TweenService::KillAll(const GameObject& target) {
    // Release does not touch active_, so the loop may call it while walking the list. Tweens on
    // child objects have another owner and keep running.
    for (std::uint32_t slot : active_) {
        if (slots_[slot].live && Owner(slots_[slot]) == &target) Release(slot);
    }
}

int TweenService::activeCount() const {
    // Counts live records because active_ still lists killed slots until the next Animate.
    return static_cast<int>(std::count_if(active_.begin(), active_.end(), [this](std::uint32_t s) { return slots_[s].live; }));
}

Tween TweenScale(GameObject& target, Vector3 from, Vector3 to, float duration, Ease ease) {
    // Uses the target's own engine, whereas the returned handle works through the current one.
    return target.engine().GetService<TweenService>().Scale(target, from, to, duration, ease);
}
Tween TweenScale(RectTransform& target, Vector3 from, Vector3 to, float duration, Ease ease) {
    return TweenScale(target.gameObject(), from, to, duration, ease);
}
Tween TweenScaleTo(GameObject& target, Vector3 to, float duration, Ease ease) {
    return target.engine().GetService<TweenService>().ScaleTo(target, to, duration, ease);
}
Tween TweenAlpha(Graphic& target, float from, float to, float duration, Ease ease) {
    return target.engine().GetService<TweenService>().Alpha(target, from, to, duration, ease);
}
Tween TweenAlpha(CanvasGroup& target, float from, float to, float duration, Ease ease) {
    return target.engine().GetService<TweenService>().Alpha(target, from, to, duration, ease);
}
Tween TweenAlpha(GameObject& target, float from, float to, float duration, Ease ease) {
    return target.engine().GetService<TweenService>().Alpha(target, from, to, duration, ease);
}
Tween TweenAlphaTo(GameObject& target, float to, float duration, Ease ease) {
    // Like the other object-level fades, this may add a CanvasGroup to the target.
    return target.engine().GetService<TweenService>().AlphaTo(target, to, duration, ease);
}

}  // namespace br
