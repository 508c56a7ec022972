// animation.cpp -- animator state machines, clip sampling, animation events and the animation step.
#include "platform/animation/animation.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/base/hash.h"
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

// What binding a controller's clips to one rig found, in terms that hold for every rig of the
// same shape: each bone as a path of child indices from the animator's object, the receivers of
// every event by relay position, and what to warn about. An animator keeps only the bones and
// relays themselves, looked up through these paths.
struct RigBinding {
    std::uint64_t shape = 0;                  // RigShape of the rig
    std::vector<std::uint32_t> relayTypes;    // type ids of the object's relays, in order
    std::vector<std::uint32_t> pathStart;     // bone b's path is pathIndex[pathStart[b] .. pathStart[b + 1])
    std::vector<std::uint32_t> pathIndex;
    std::vector<std::string> boneName;        // the name each bone must have (empty for the object itself)
    bool componentsOnBones = false;           // a bone, or something below one, carries a component
    struct Receiver {
        int relay;
        int operation;
    };
    struct State {
        std::vector<int> trackBone;      // per track of the state's clip: index into the bones, -1 missing
        std::vector<int> firstReceiver;  // parallel to the events, into receivers; one past the end last
        std::vector<Receiver> receivers;
    };
    std::vector<State> states;
    std::vector<std::pair<std::string, std::string>> missingBones;    // (clip, bone)
    std::vector<std::pair<std::string, std::string>> unheardEvents;   // (clip, function)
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
    // Per state, the transitions that may leave it, in the controller's order: those from it and
    // those from any state that lead elsewhere. fromState[firstFrom[s] .. firstFrom[s + 1]).
    std::vector<int> firstFrom;
    std::vector<int> fromState;
    // Per state, whether one of those waits for no trigger (an exit time alone).
    std::vector<std::uint8_t> leavesUntriggered;
    std::vector<Clip> clips;  // one per state
    // Bindings made for the rigs animated by this controller, shared by every animator whose rig
    // has the same shape (the copies of one character template). Bounded: a rig renamed into
    // ever new shapes binds on its own rather than growing the list.
    static constexpr std::size_t kMaxSharedRigs = 16;
    mutable std::vector<std::shared_ptr<const RigBinding>> rigs;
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

const AnimatorController::Compiled& AnimatorController::Compile() const {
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
    c.firstFrom.assign(states.size() + 1, 0);
    c.leavesUntriggered.assign(states.size(), 0);
    for (std::size_t s = 0; s < states.size(); ++s) {
        const int state = static_cast<int>(s);
        c.firstFrom[s] = static_cast<int>(c.fromState.size());
        for (std::size_t i = 0; i < c.transitions.size(); ++i) {
            const Compiled::Transition& t = c.transitions[i];
            if (t.from >= 0 ? t.from == state : t.to != state) {
                c.fromState.push_back(static_cast<int>(i));
                if (t.trigger < 0) c.leavesUntriggered[s] = 1;
            }
        }
    }
    c.firstFrom[states.size()] = static_cast<int>(c.fromState.size());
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

// What an animator found for its controller's clips on its own object: the bones and relays, with
// the rig's shared binding saying which track poses which bone and which relays hear each event.
struct Animator::Binding {
    const AnimatorController* controller = nullptr;
    std::shared_ptr<const RigBinding> rig;
    std::vector<Ref<AnimationEventRelay>> relays;
    std::vector<Ref<GameObject>> bones;  // parallel to the rig's bone paths; empty when gone
    // Whether something besides the drawing reads the pose: a reader that ReadsAnimatedPose names,
    // or a component on a bone. Such a pose is made every step, headless too; a pose only the
    // drawing reads is skipped headless and follows the level of detail windowed.
    bool readByOthers = false;
};

namespace {

bool AnyComponentBelow(const GameObject& go) {
    if (!go.components().empty()) return true;
    for (const Transform* child : go.transform().children()) {
        if (AnyComponentBelow(child->gameObject())) return true;
    }
    return false;
}

// The shape of a rig as far as binding reads it: below the animator's object (its own name is not
// looked at), every object's name, child count and whether it carries components, in depth-first
// order (the child counts make the order a unique description of the tree). Two rigs of the same
// shape bind their tracks to the same child-index paths. Also notes whether a component anywhere
// in it, the object included, reads the pose.
struct RigShape {
    Fnv1a64 fnv;
    bool poseReader = false;

    std::uint64_t hash() const { return fnv.value(); }
    void Mix(std::uint64_t v) { fnv.Add(&v, sizeof v); }
    void Mix(std::string_view text) {
        fnv.Add(text);
        Mix(static_cast<std::uint64_t>(text.size()));
    }
    void Object(const GameObject& go, bool root) {
        if (!root) Mix(go.name());
        const auto& children = go.transform().children();
        Mix((static_cast<std::uint64_t>(children.size()) << 1) | (go.components().empty() ? 0u : 1u));
        if (!poseReader) {
            for (const auto& c : go.components()) {
                if (c->ReadsAnimatedPose()) {
                    poseReader = true;
                    break;
                }
            }
        }
        for (const Transform* child : children) Object(child->gameObject(), false);
    }
};

// The bone a track names, found through a shared path; null when the rig does not match the path
// (then the animator binds on its own).
Transform* FollowPath(Transform& root, const RigBinding& rig, std::size_t bone) {
    Transform* t = &root;
    for (std::uint32_t i = rig.pathStart[bone]; i < rig.pathStart[bone + 1]; ++i) {
        const auto& children = t->children();
        const std::uint32_t at = rig.pathIndex[i];
        if (at >= children.size()) return nullptr;
        t = children[at];
    }
    if (t != &root && t->gameObject().name() != rig.boneName[bone]) return nullptr;
    return t;
}

// Binds a controller's clips to one rig by name: the bones of every track (one walk of the rig
// for all of them), the relays that hear every event.
std::shared_ptr<RigBinding> BindRig(const AnimatorController& c, Transform& root,
                                    const std::vector<Ref<AnimationEventRelay>>& relays, std::uint64_t shape,
                                    std::vector<std::uint32_t> relayTypes, std::vector<Transform*>& bonesFound) {
    auto rig = std::make_shared<RigBinding>();
    rig->shape = shape;
    rig->relayTypes = std::move(relayTypes);
    rig->pathStart.push_back(0);
    const auto& compiled = c.compiled();
    rig->states.resize(c.states.size());
    const BoneIndex index(root);
    std::vector<std::uint32_t> path;
    for (std::size_t s = 0; s < c.states.size(); ++s) {
        const auto& clip = compiled.clips[s];
        auto& bound = rig->states[s];
        const std::string clipName = clip.source ? clip.source->name() : std::string();
        for (const BoneTrack& track : clip.tracks) {
            Transform* bone = index.Find(track.bone);
            if (!bone) {
                rig->missingBones.emplace_back(clipName, track.bone);
                bound.trackBone.push_back(-1);
                continue;
            }
            const auto known = std::find(bonesFound.begin(), bonesFound.end(), bone);
            if (known != bonesFound.end()) {
                bound.trackBone.push_back(static_cast<int>(known - bonesFound.begin()));
                continue;
            }
            path.clear();
            for (Transform* t = bone; t != &root; t = t->parent()) {
                const auto& siblings = t->parent()->children();
                path.push_back(static_cast<std::uint32_t>(std::find(siblings.begin(), siblings.end(), t) - siblings.begin()));
            }
            rig->pathIndex.insert(rig->pathIndex.end(), path.rbegin(), path.rend());
            rig->pathStart.push_back(static_cast<std::uint32_t>(rig->pathIndex.size()));
            rig->boneName.push_back(bone == &root ? std::string() : bone->gameObject().name());
            bound.trackBone.push_back(static_cast<int>(bonesFound.size()));
            bonesFound.push_back(bone);
        }
        for (const AnimationEvent& e : clip.events) {
            bound.firstReceiver.push_back(static_cast<int>(bound.receivers.size()));
            for (std::size_t r = 0; r < relays.size(); ++r) {
                const int op = relays[r]->FindAnimationEvent(e.functionName);
                if (op >= 0) bound.receivers.push_back({static_cast<int>(r), op});
            }
            if (bound.receivers.size() == static_cast<std::size_t>(bound.firstReceiver.back()))
                rig->unheardEvents.emplace_back(clipName, e.functionName);
        }
        bound.firstReceiver.push_back(static_cast<int>(bound.receivers.size()));
    }
    for (Transform* bone : bonesFound) {
        if (AnyComponentBelow(bone->gameObject())) {
            rig->componentsOnBones = true;
            break;
        }
    }
    return rig;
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
    if (triggerSet_.size() != c->triggers.size()) {
        triggerSet_.assign(c->triggers.size(), 0);
        triggersSet_ = 0;
    }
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
    std::uint8_t& set = triggerSet_[static_cast<std::size_t>(t)];
    if (!set) ++triggersSet_;
    set = 1;
}

void Animator::ResetTrigger(std::string_view n) {
    const AnimatorController* c = controller.Get();
    if (!c) return;
    EnsureState();
    const int t = c->FindTrigger(n);
    if (t >= 0 && triggerSet_[static_cast<std::size_t>(t)]) {
        triggerSet_[static_cast<std::size_t>(t)] = 0;
        --triggersSet_;
    }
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
    const auto s = static_cast<std::size_t>(state_);
    for (int k = compiled.firstFrom[s], end = compiled.firstFrom[s + 1]; k < end; ++k) {
        const auto& t = compiled.transitions[static_cast<std::size_t>(compiled.fromState[static_cast<std::size_t>(k)])];
        if (t.trigger >= 0 && !triggerSet_[static_cast<std::size_t>(t.trigger)]) continue;
        if (t.exitTime >= 0.0f && time_ < t.exitTime) continue;
        if (t.trigger >= 0) {
            triggerSet_[static_cast<std::size_t>(t.trigger)] = 0;
            --triggersSet_;
        }
        Enter(t.to, 0.0f);
        return true;
    }
    return false;
}

void Animator::FireEvents(float from, float to, bool includeFrom) {
    const AnimatorController& c = *controller.Get();
    const auto& clip = c.compiled().clips[static_cast<std::size_t>(state_)];
    if (clip.events.empty() || to < from) return;
    const auto& bound = binding_->rig->states[static_cast<std::size_t>(state_)];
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
    const auto& trackBone = binding_->rig->states[static_cast<std::size_t>(state_)].trackBone;
    for (std::size_t i = 0; i < clip.tracks.size(); ++i) {
        const int b = trackBone[i];
        GameObject* bone = b >= 0 ? binding_->bones[static_cast<std::size_t>(b)].Get() : nullptr;
        if (!bone) continue;
        const BoneTrack& track = clip.tracks[i];
        Transform& tr = bone->transform();
        if (!track.position.empty()) tr.SetLocalPosition(SampleVector(track.position, t));
        if (!track.rotation.empty()) tr.SetLocalRotation(SampleRotation(track.rotation, t));
        if (!track.scale.empty()) tr.SetLocalScale(SampleVector(track.scale, t));
    }
}

void Animator::Bind(const AnimatorController& c) {
    // Bind once: find the bones and the receivers of every event. Copies of one character share
    // the name lookups: a rig of a shape bound before only follows that binding's paths.
    binding_ = std::make_unique<Binding>();
    Binding& b = *binding_;
    b.controller = &c;
    std::vector<std::uint32_t> relayTypes;
    for (AnimationEventRelay* r : gameObject().GetComponents<AnimationEventRelay>()) {
        b.relays.emplace_back(r);
        relayTypes.push_back(r->type().id);
    }
    RigShape shape;
    shape.Object(gameObject(), true);
    auto& rigs = c.compiled().rigs;
    for (const auto& rig : rigs) {
        if (rig->shape != shape.hash() || rig->relayTypes != relayTypes) continue;
        const std::size_t n = rig->boneName.size();
        b.bones.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            Transform* bone = FollowPath(transform(), *rig, i);
            if (!bone) break;
            b.bones.emplace_back(&bone->gameObject());
        }
        if (b.bones.size() == n) {
            b.rig = rig;
            break;
        }
        b.bones.clear();
    }
    if (!b.rig) {
        std::vector<Transform*> found;
        auto rig = BindRig(c, transform(), b.relays, shape.hash(), std::move(relayTypes), found);
        for (Transform* bone : found) b.bones.emplace_back(&bone->gameObject());
        if (rigs.size() < AnimatorController::Compiled::kMaxSharedRigs) rigs.push_back(rig);
        b.rig = std::move(rig);
    }
    for (const auto& [clip, bone] : b.rig->missingBones) {
        WarnOnce("bone:" + clip + ":" + bone,
                 "Animator on \"" + name() + "\": clip \"" + clip + "\" animates \"" + bone + "\", which is not under it");
    }
    for (const auto& [clip, function] : b.rig->unheardEvents) {
        WarnOnce("event:" + clip + ":" + function, "Animation event \"" + function + "\" of clip \"" + clip +
                                                       "\" has no receiver on \"" + name() + "\"");
    }
    b.readByOthers = shape.poseReader || b.rig->componentsOnBones;
}

void Animator::NoteQuickStep() {
    quick_ = QuickStep{};
    const AnimatorController* c = controller.Get();
    if (!c || state_ < 0 || !binding_ || binding_->controller != c || binding_->readByOthers || !engine().isHeadless()) {
        return;
    }
    const auto& compiled = c->compiled();
    const auto s = static_cast<std::size_t>(state_);
    if (!compiled.clips[s].events.empty()) return;
    if (compiled.firstFrom[s] != compiled.firstFrom[s + 1] && compiled.leavesUntriggered[s]) return;
    quick_ = QuickStep{state_, c, binding_.get()};
}

// Only the time goes on (see QuickStep): the rest of the step would find nothing to do. The same
// sum as Advance's, in the same order. Inline here, so the animation world's loop makes no call
// for such an animator.
inline bool Animator::QuickAdvance(float dt) {
    const AnimatorController* c = controller.Get();
    if (!c || c != quick_.controller || state_ != quick_.state || binding_.get() != quick_.binding || triggersSet_ != 0 ||
        posesHeadless || triggerSet_.size() != c->triggers.size()) {
        return false;
    }
    const auto s = static_cast<std::size_t>(state_);
    time_ = time_ + dt * speed * c->states[s].speed / c->compiled().clips[s].length;
    fresh_ = false;
    return true;
}

void Animator::Advance(float dt) {
    const AnimatorController* c = controller.Get();
    if (!c) return;
    const auto& compiled = c->compiled();
    if (state_ < 0 || triggerSet_.size() != c->triggers.size()) EnsureState();
    if (state_ < 0) return;
    if (!binding_ || binding_->controller != c) Bind(*c);

    // Most animators play a state whose transitions all wait for a trigger, with none set, and
    // whose clip has no events (standing, walking): the transition and event passes, which would
    // find nothing to do, are skipped for them.
    const auto leaves = [&] {
        const auto s = static_cast<std::size_t>(state_);
        return compiled.firstFrom[s] != compiled.firstFrom[s + 1] && (triggersSet_ > 0 || compiled.leavesUntriggered[s]);
    };
    if (leaves()) TakeTransition();
    const auto& state = c->states[static_cast<std::size_t>(state_)];
    const auto& clip = compiled.clips[static_cast<std::size_t>(state_)];
    const float from = time_;
    const float to = from + dt * speed * state.speed / clip.length;
    const bool includeFrom = fresh_;
    const int playing = state_;
    time_ = to;
    fresh_ = false;
    if (!clip.events.empty()) FireEvents(from, to, includeFrom);
    if (!isActiveAndEnabled() || state_ < 0) return;  // stopped by a receiver
    if (state_ == playing && leaves()) TakeTransition();
    // Headless, bones that nothing reads keep their pose; windowed, bones that only the drawing
    // reads are posed as the level of detail says. Time and events went on all the same.
    if (!binding_) return;
    bool pose = true;
    if (!binding_->readByOthers && !posesHeadless) pose = !engine().isHeadless() && (!world_ || world_->WantsPose(*this));
    if (pose) {
        ApplyPose();
        ++poseCount_;
    }
    NoteQuickStep();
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

bool AnimationWorld::WantsPose(Animator& a) {
    if (!lod_) return true;
    const int interval = lod_->PoseInterval(a);
    if (interval <= 0) {
        a.poseStale_ = true;  // unseen: the bones wait, and catch up when it is seen again
        return false;
    }
    if (a.poseStale_ || a.state_ != a.posedState_) {
        // Spread the animators of one rate over its frames, so every step poses about as many.
        a.sincePose_ = a.registered_ >= 0 ? a.registered_ % interval : 0;
    } else if (++a.sincePose_ < interval) {
        return false;
    } else {
        a.sincePose_ = 0;
    }
    a.poseStale_ = false;
    a.posedState_ = a.state_;
    return true;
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
    if (lod_) lod_->BeginStep();
    // Animators enabled by an event during this pass start with the next one.
    const std::size_t n = animators_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Animator* a = animators_[i];
        if (a && !a->QuickAdvance(dt)) a->Advance(dt);
    }
}

}  // namespace br
