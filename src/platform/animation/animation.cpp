// animation.cpp -- animator state machines, clip sampling, animation events and the animation step.
#include "platform/animation/animation.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/base/log.h"

namespace br {

namespace {

// A long frame on a very short looping clip crosses many loops; past this many the remaining ones
// are skipped so that one frame cannot run unbounded event calls.
constexpr int kMaxLoopsPerStep = 64;

template <class Key>
void SortByTime(std::vector<Key>& keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
}

// Index of the last key at or before t (keys sorted); 0 before the first.
template <class Key>
std::size_t Segment(const std::vector<Key>& keys, float t) {
    auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Key& k) { return v < k.time; });
    return it == keys.begin() ? 0 : static_cast<std::size_t>(it - keys.begin() - 1);
}

Vector3 SampleVector(const std::vector<Vector3Key>& keys, float t) {
    const std::size_t i = Segment(keys, t);
    if (i + 1 >= keys.size() || t <= keys[i].time) return keys[i].value;
    const Vector3Key& a = keys[i];
    const Vector3Key& b = keys[i + 1];
    const float u = (t - a.time) / (b.time - a.time);
    return a.value + (b.value - a.value) * u;
}

Quaternion SampleRotation(const std::vector<QuaternionKey>& keys, float t) {
    const std::size_t i = Segment(keys, t);
    if (i + 1 >= keys.size() || t <= keys[i].time) return keys[i].value;
    const QuaternionKey& a = keys[i];
    const QuaternionKey& b = keys[i + 1];
    return Slerp(a.value, b.value, (t - a.time) / (b.time - a.time));
}

// A bone by path from the animator's object ("Hips/Spine"), or by a plain name anywhere below it
// (depth-first, in sibling order), since rigs nest their bones deeply.
Transform* FindBone(Transform& root, const std::string& path) {
    if (path.empty()) return &root;
    if (Transform* t = root.Find(path)) return t;
    if (path.find('/') != std::string::npos) return nullptr;
    for (Transform* child : root.children()) {
        if (child->gameObject().name() == path) return child;
        if (Transform* t = FindBone(*child, path)) return t;
    }
    return nullptr;
}

// FindBone over one animator's rig at once: the bones of every state's tracks are looked up in one
// walk of the subtree instead of one search per track (hundreds of characters bind as a level
// loads). The same answer as FindBone: a child of the root by name first, then the first object
// of that name depth-first in sibling order.
class BoneIndex {
public:
    explicit BoneIndex(Transform& root) : root_(root) {
        for (Transform* child : root.children()) byName_.emplace(child->gameObject().name(), child);
        Walk(root);
    }
    Transform* Find(const std::string& path) const {
        if (path.empty() || path.find('/') != std::string::npos) return FindBone(root_, path);
        auto it = byName_.find(path);
        return it == byName_.end() ? nullptr : it->second;
    }

private:
    void Walk(Transform& t) {
        for (Transform* child : t.children()) {
            byName_.emplace(child->gameObject().name(), child);
            Walk(*child);
        }
    }
    Transform& root_;
    std::unordered_map<std::string_view, Transform*> byName_;
};

}  // namespace

// ---- controller ------------------------------------------------------------------------------

struct AnimatorController::Compiled {
    struct Transition {
        int from;  // -1: any state
        int to;
        int trigger;  // -1: none
        float exitTime;
    };
    // A clip made ready for play: keys and events sorted by time, a usable length.
    struct Clip {
        const AnimationClip* source = nullptr;
        float length = 1.0f;
        std::vector<BoneTrack> tracks;
        std::vector<AnimationEvent> events;
    };
    int defaultState = -1;
    std::vector<Transition> transitions;
    std::vector<Clip> clips;  // one per state
};

AnimatorController::AnimatorController() = default;
AnimatorController::~AnimatorController() = default;

int AnimatorController::FindState(std::string_view n) const {
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i].name == n) return static_cast<int>(i);
    }
    return -1;
}

int AnimatorController::FindTrigger(std::string_view n) const {
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        if (triggers[i] == n) return static_cast<int>(i);
    }
    return -1;
}

const AnimatorController::Compiled& AnimatorController::compiled() const {
    if (compiled_) return *compiled_;
    compiled_ = std::make_unique<Compiled>();
    Compiled& c = *compiled_;
    const std::string who = "Animator controller \"" + name() + "\": ";
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (FindState(states[i].name) != static_cast<int>(i)) {
            log::Warning(who + "state \"" + states[i].name + "\" is listed twice; the first one is used");
        }
    }
    if (!states.empty()) {
        c.defaultState = defaultState.empty() ? 0 : FindState(defaultState);
        if (c.defaultState < 0) {
            log::Warning(who + "default state \"" + defaultState + "\" is not one of its states; \"" + states[0].name +
                         "\" is used");
            c.defaultState = 0;
        }
    }
    for (const AnimatorTransition& t : transitions) {
        const bool any = t.from == "Any";
        const int from = any ? -1 : FindState(t.from);
        const int to = FindState(t.to);
        const int trigger = t.trigger.empty() ? -1 : FindTrigger(t.trigger);
        const std::string what = "transition \"" + t.from + "\" -> \"" + t.to + "\"";
        if (!any && from < 0) {
            log::Warning(who + what + " starts at an unknown state; it is ignored");
        } else if (to < 0) {
            log::Warning(who + what + " ends at an unknown state; it is ignored");
        } else if (!t.trigger.empty() && trigger < 0) {
            log::Warning(who + what + " waits for unknown trigger \"" + t.trigger + "\"; it is ignored");
        } else if (trigger < 0 && t.exitTime < 0.0f) {
            log::Warning(who + what + " has neither a trigger nor an exit time; it is ignored");
        } else {
            c.transitions.push_back({from, to, trigger, t.exitTime});
        }
    }
    c.clips.resize(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        Compiled::Clip& clip = c.clips[i];
        const AnimationClip* src = states[i].clip.Get();
        clip.source = src;
        if (!src) continue;
        clip.length = src->length;
        if (!(src->length > 0.0f)) {
            log::Warning("Animation clip \"" + src->name() + "\": length must be above 0; 1 second is used");
            clip.length = 1.0f;
        }
        clip.tracks = src->tracks;
        for (BoneTrack& t : clip.tracks) {
            SortByTime(t.position);
            SortByTime(t.rotation);
            SortByTime(t.scale);
        }
        clip.events = src->events;
        for (AnimationEvent& e : clip.events) {
            if (e.time < 0.0f || e.time > 1.0f) {
                log::Warning("Animation clip \"" + src->name() + "\": event \"" + e.functionName +
                             "\" lies outside the clip (time " + std::to_string(e.time) + "); it is moved to the nearest end");
                e.time = std::clamp(e.time, 0.0f, 1.0f);
            }
        }
        SortByTime(clip.events);
    }
    return c;
}

// ---- relay ------------------------------------------------------------------------------------

int AnimationEventRelay::FindAnimationEvent(std::string_view n) const {
    for (std::size_t i = 0; i < operations_.size(); ++i) {
        if (operations_[i].name == n) return static_cast<int>(i);
    }
    return -1;
}

void AnimationEventRelay::CallAnimationEvent(int index, const AnimationEvent& event) {
    if (index < 0 || index >= static_cast<int>(operations_.size())) return;
    const Operation& op = operations_[static_cast<std::size_t>(index)];
    if (op.plain) {
        (this->*op.plain)();
    } else if (op.withEvent) {
        (this->*op.withEvent)(event);
    }
}

// ---- animator ---------------------------------------------------------------------------------

// What an animator found for its controller's clips on its own object: the bone of every track
// and the receivers of every event.
struct Animator::Binding {
    const AnimatorController* controller = nullptr;
    struct Receiver {
        int relay;
        int operation;
    };
    struct StateBinding {
        std::vector<Ref<GameObject>> bones;  // parallel to the clip's tracks; empty when missing
        std::vector<int> firstReceiver;      // parallel to the events, into receivers; one past the end last
        std::vector<Receiver> receivers;
    };
    std::vector<Ref<AnimationEventRelay>> relays;
    std::vector<StateBinding> states;
    // Whether anything reads the pose: always when drawn; headless only for the readers that
    // ReadsAnimatedPose names and for components on bones.
    bool poseRead = true;
};

namespace {

bool AnyComponentBelow(const GameObject& go) {
    if (!go.components().empty()) return true;
    for (const Transform* child : go.transform().children()) {
        if (AnyComponentBelow(child->gameObject())) return true;
    }
    return false;
}

bool AnyPoseReaderBelow(const GameObject& go) {
    for (const auto& c : go.components()) {
        if (c->ReadsAnimatedPose()) return true;
    }
    for (const Transform* child : go.transform().children()) {
        if (AnyPoseReaderBelow(child->gameObject())) return true;
    }
    return false;
}

}  // namespace

Animator::Animator() = default;

Animator::~Animator() {
    if (world_) world_->Remove(*this);
}

void Animator::WarnOnce(const std::string& key, const std::string& text) {
    if (std::find(warned_.begin(), warned_.end(), key) != warned_.end()) return;
    warned_.push_back(key);
    log::Warning(text);
}

void Animator::OnEnable() {
    world_ = &engine().GetService<AnimationWorld>();
    world_->Add(*this);
    EnsureState();
}

void Animator::OnDisable() {
    if (world_) world_->Remove(*this);
}

void Animator::EnsureState() {
    const AnimatorController* c = controller.Get();
    if (!c) return;
    const auto& compiled = c->compiled();
    if (triggerSet_.size() != c->triggers.size()) triggerSet_.assign(c->triggers.size(), 0);
    if (state_ < 0 && compiled.defaultState >= 0) Enter(compiled.defaultState, 0.0f);
}

void Animator::Enter(int state, float normalizedTime) {
    state_ = state;
    time_ = normalizedTime;
    fresh_ = true;
}

void Animator::Play(std::string_view stateName, float normalizedTime) {
    const AnimatorController* c = controller.Get();
    if (!c) {
        WarnOnce("nocontroller", "Animator on \"" + name() + "\" has no controller; cannot play \"" + std::string(stateName) + "\"");
        return;
    }
    EnsureState();
    const int s = c->FindState(stateName);
    if (s < 0) {
        WarnOnce("state:" + std::string(stateName), "Animator on \"" + name() + "\": controller \"" + c->name() +
                                                         "\" has no state \"" + std::string(stateName) + "\"");
        return;
    }
    const bool keep = std::isinf(normalizedTime) && normalizedTime < 0.0f;
    if (keep && s == state_) return;
    Enter(s, keep ? 0.0f : normalizedTime);
}

void Animator::SetTrigger(std::string_view n) {
    const AnimatorController* c = controller.Get();
    if (!c) {
        WarnOnce("nocontroller", "Animator on \"" + name() + "\" has no controller; cannot set \"" + std::string(n) + "\"");
        return;
    }
    EnsureState();
    const int t = c->FindTrigger(n);
    if (t < 0) {
        WarnOnce("trigger:" + std::string(n),
                 "Animator on \"" + name() + "\": controller \"" + c->name() + "\" has no trigger \"" + std::string(n) + "\"");
        return;
    }
    triggerSet_[static_cast<std::size_t>(t)] = 1;
}

void Animator::ResetTrigger(std::string_view n) {
    const AnimatorController* c = controller.Get();
    if (!c) return;
    EnsureState();
    const int t = c->FindTrigger(n);
    if (t >= 0) triggerSet_[static_cast<std::size_t>(t)] = 0;
}

bool Animator::IsTriggerSet(std::string_view n) const {
    const AnimatorController* c = controller.Get();
    if (!c) return false;
    const int t = c->FindTrigger(n);
    return t >= 0 && static_cast<std::size_t>(t) < triggerSet_.size() && triggerSet_[static_cast<std::size_t>(t)] != 0;
}

const std::string& Animator::currentStateName() const {
    static const std::string none;
    const AnimatorController* c = controller.Get();
    if (!c) return none;
    int s = state_;
    if (s < 0) s = c->compiled().defaultState;
    return s >= 0 ? c->states[static_cast<std::size_t>(s)].name : none;
}

bool Animator::IsInState(std::string_view stateName) const { return !stateName.empty() && currentStateName() == stateName; }

float Animator::normalizedTime() const { return state_ >= 0 ? time_ : 0.0f; }

void Animator::Rebind() { binding_.reset(); }

bool Animator::TakeTransition() {
    const auto& compiled = controller->compiled();
    for (const auto& t : compiled.transitions) {
        if (t.from >= 0 ? t.from != state_ : t.to == state_) continue;
        if (t.trigger >= 0 && !triggerSet_[static_cast<std::size_t>(t.trigger)]) continue;
        if (t.exitTime >= 0.0f && time_ < t.exitTime) continue;
        if (t.trigger >= 0) triggerSet_[static_cast<std::size_t>(t.trigger)] = 0;
        Enter(t.to, 0.0f);
        return true;
    }
    return false;
}

void Animator::FireEvents(float from, float to, bool includeFrom) {
    const AnimatorController& c = *controller.Get();
    const auto& clip = c.compiled().clips[static_cast<std::size_t>(state_)];
    if (clip.events.empty() || to < from) return;
    const auto& bound = binding_->states[static_cast<std::size_t>(state_)];
    const int state = state_;
    const bool loop = c.states[static_cast<std::size_t>(state_)].loop;
    const float firstLoop = loop ? std::floor(from) : 0.0f;
    const float lastLoop = loop ? std::min(std::floor(to), firstLoop + kMaxLoopsPerStep) : 0.0f;
    for (float k = firstLoop; k <= lastLoop; k += 1.0f) {
        for (std::size_t i = 0; i < clip.events.size(); ++i) {
            const float at = k + clip.events[i].time;
            if (at > to) break;  // sorted: the rest of this loop lies ahead
            if (at < from || (at == from && !includeFrom)) continue;
            for (int r = bound.firstReceiver[i]; r < bound.firstReceiver[i + 1]; ++r) {
                const auto& rec = bound.receivers[static_cast<std::size_t>(r)];
                if (AnimationEventRelay* relay = binding_->relays[static_cast<std::size_t>(rec.relay)].Get()) {
                    relay->CallAnimationEvent(rec.operation, clip.events[i]);
                }
                // A receiver may switch the state or stop the animator; the old clip's events end.
                if (state_ != state || !isActiveAndEnabled() || !binding_) return;
            }
        }
    }
}

void Animator::ApplyPose() {
    const AnimatorController& c = *controller.Get();
    const auto& clip = c.compiled().clips[static_cast<std::size_t>(state_)];
    if (clip.tracks.empty()) return;
    const bool loop = c.states[static_cast<std::size_t>(state_)].loop;
    const float cycle = loop ? time_ - std::floor(time_) : std::clamp(time_, 0.0f, 1.0f);
    const float t = cycle * clip.length;
    const auto& bones = binding_->states[static_cast<std::size_t>(state_)].bones;
    for (std::size_t i = 0; i < clip.tracks.size(); ++i) {
        GameObject* bone = bones[i].Get();
        if (!bone) continue;
        const BoneTrack& track = clip.tracks[i];
        Transform& tr = bone->transform();
        if (!track.position.empty()) tr.SetLocalPosition(SampleVector(track.position, t));
        if (!track.rotation.empty()) tr.SetLocalRotation(SampleRotation(track.rotation, t));
        if (!track.scale.empty()) tr.SetLocalScale(SampleVector(track.scale, t));
    }
}

void Animator::Advance(float dt) {
    const AnimatorController* c = controller.Get();
    if (!c) return;
    EnsureState();
    if (state_ < 0) return;
    if (!binding_ || binding_->controller != c) {
        // Bind once: find bones and the receivers of every event by name.
        binding_ = std::make_unique<Binding>();
        binding_->controller = c;
        const auto& compiled = c->compiled();
        for (AnimationEventRelay* r : gameObject().GetComponents<AnimationEventRelay>()) binding_->relays.emplace_back(r);
        binding_->states.resize(c->states.size());
        const BoneIndex bones(transform());
        for (std::size_t s = 0; s < c->states.size(); ++s) {
            const auto& clip = compiled.clips[s];
            auto& bound = binding_->states[s];
            const std::string clipName = clip.source ? clip.source->name() : std::string();
            for (const BoneTrack& track : clip.tracks) {
                Transform* bone = bones.Find(track.bone);
                if (!bone) {
                    WarnOnce("bone:" + clipName + ":" + track.bone, "Animator on \"" + name() + "\": clip \"" + clipName +
                                                                        "\" animates \"" + track.bone + "\", which is not under it");
                }
                bound.bones.emplace_back(bone ? &bone->gameObject() : nullptr);
            }
            for (const AnimationEvent& e : clip.events) {
                bound.firstReceiver.push_back(static_cast<int>(bound.receivers.size()));
                for (std::size_t r = 0; r < binding_->relays.size(); ++r) {
                    const int op = binding_->relays[r]->FindAnimationEvent(e.functionName);
                    if (op >= 0) bound.receivers.push_back({static_cast<int>(r), op});
                }
                if (bound.receivers.size() == static_cast<std::size_t>(bound.firstReceiver.back())) {
                    WarnOnce("event:" + clipName + ":" + e.functionName,
                             "Animation event \"" + e.functionName + "\" of clip \"" + clipName + "\" has no receiver on \"" +
                                 name() + "\"");
                }
            }
            bound.firstReceiver.push_back(static_cast<int>(bound.receivers.size()));
        }
        if (engine().isHeadless()) {
            bool read = AnyPoseReaderBelow(gameObject());
            for (std::size_t s = 0; s < binding_->states.size() && !read; ++s) {
                for (const Ref<GameObject>& bone : binding_->states[s].bones) {
                    if (bone && AnyComponentBelow(*bone.Get())) {
                        read = true;
                        break;
                    }
                }
            }
            binding_->poseRead = read;
        }
    }

    TakeTransition();
    const auto& state = c->states[static_cast<std::size_t>(state_)];
    const float length = c->compiled().clips[static_cast<std::size_t>(state_)].length;
    const float from = time_;
    const float to = from + dt * speed * state.speed / length;
    const bool includeFrom = fresh_;
    const int playing = state_;
    time_ = to;
    fresh_ = false;
    FireEvents(from, to, includeFrom);
    if (!isActiveAndEnabled() || state_ < 0) return;  // stopped by a receiver
    if (state_ == playing) TakeTransition();
    // Headless, bones that nothing reads keep their pose; time and events went on all the same.
    if (binding_ && (binding_->poseRead || posesHeadless)) ApplyPose();
}

// ---- animation world -------------------------------------------------------------------------

AnimationWorld::AnimationWorld(Engine& /*engine*/) {}

AnimationWorld::~AnimationWorld() {
    for (Animator* a : animators_) {
        if (a) {
            a->registered_ = -1;
            a->world_ = nullptr;
        }
    }
}

void AnimationWorld::Add(Animator& a) {
    if (a.registered_ >= 0) return;
    a.registered_ = static_cast<int>(animators_.size());
    animators_.push_back(&a);
}

void AnimationWorld::Remove(Animator& a) {
    if (a.registered_ < 0) return;
    animators_[static_cast<std::size_t>(a.registered_)] = nullptr;
    a.registered_ = -1;
    holes_ = true;
}

int AnimationWorld::animatorCount() const {
    return static_cast<int>(std::count_if(animators_.begin(), animators_.end(), [](Animator* a) { return a != nullptr; }));
}

void AnimationWorld::Animate(float dt) {
    if (holes_) {
        std::size_t keep = 0;
        for (Animator* a : animators_) {
            if (!a) continue;
            a->registered_ = static_cast<int>(keep);
            animators_[keep++] = a;
        }
        animators_.resize(keep);
        holes_ = false;
    }
    // Animators enabled by an event during this pass start with the next one.
    const std::size_t n = animators_.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (Animator* a = animators_[i]) a->Advance(dt);
    }
}

}  // namespace br
