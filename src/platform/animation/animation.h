// animation.h -- animators, their controller and clip assets, and animation events.
//
// An AnimatorController asset names states (each plays a clip at a speed, looping or not),
// triggers, and transitions between states that a trigger or the end of a clip fires. An
// AnimationClip asset holds keyframed local position, rotation and scale per bone (bones are found
// by name under the animator's object) and events at normalised times. Each frame, at the
// animation step, every enabled Animator advances its state, poses its bones and calls the events
// whose time it crossed on the AnimationEventRelay components of its object, headless or not:
// game rules hang on them (a shot is fired by the attack clip's event).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/objects/component.h"
#include "platform/objects/engine.h"
#include "platform/base/math.h"
#include "platform/objects/reflect.h"

namespace br {

class AnimationWorld;
class Animator;

// An event of a clip: at `time` (0 = the clip's start, 1 = its end) the operation named
// `functionName` runs on the relays of the animator's object. The parameters travel with it.
struct AnimationEvent {
    float time = 0.0f;
    std::string functionName;
    std::string stringParameter;
    float floatParameter = 0.0f;
    int intParameter = 0;

    template <class F>
    void Reflect(F& f) {
        f("time", time);
        f("functionName", functionName);
        f("stringParameter", stringParameter);
        f("floatParameter", floatParameter);
        f("intParameter", intParameter);
    }
};

struct Vector3Key {
    float time = 0.0f;  // seconds from the clip's start
    Vector3 value{0.0f};
    template <class F>
    void Reflect(F& f) {
        f("time", time);
        f("value", value);
    }
};

struct QuaternionKey {
    float time = 0.0f;
    Quaternion value{1.0f, 0.0f, 0.0f, 0.0f};
    template <class F>
    void Reflect(F& f) {
        f("time", time);
        f("value", value);
    }
};

// The keys of one bone. `bone` is a path "Hips/Spine" from the animator's object, or a plain
// name found anywhere below it; empty means the object itself. Channels without keys leave that part of the bone alone.
// Positions and scales are interpolated linearly, rotations spherically.
struct BoneTrack {
    std::string bone;
    std::vector<Vector3Key> position;
    std::vector<QuaternionKey> rotation;
    std::vector<Vector3Key> scale;

    template <class F>
    void Reflect(F& f) {
        f("bone", bone);
        f("position", position);
        f("rotation", rotation);
        f("scale", scale);
    }
};

class AnimationClip : public Asset {
public:
    float length = 1.0f;  // seconds
    std::vector<BoneTrack> tracks;
    std::vector<AnimationEvent> events;

    template <class F>
    void Reflect(F& f) {
        f("length", length);
        f("tracks", tracks);
        f("events", events);
    }
};

struct AnimatorState {
    std::string name;
    AssetRef<AnimationClip> clip;  // none: the state holds the pose and lasts one second
    float speed = 1.0f;
    bool loop = true;

    template <class F>
    void Reflect(F& f) {
        f("name", name);
        f("clip", clip);
        f("speed", speed);
        f("loop", loop);
    }
};

// From `from` (a state name, or "Any" for every state but `to` itself) to `to`, when `trigger` is
// set (if named) and the state's normalised time has reached `exitTime` (if 0 or more). A
// transition with neither waits for nothing and is refused.
struct AnimatorTransition {
    std::string from;
    std::string to;
    std::string trigger;
    float exitTime = -1.0f;

    template <class F>
    void Reflect(F& f) {
        f("from", from);
        f("to", to);
        f("trigger", trigger);
        f("exitTime", exitTime);
    }
};

class AnimatorController : public Asset {
public:
    AnimatorController();
    ~AnimatorController() override;

    std::string defaultState;  // empty: the first state
    std::vector<AnimatorState> states;
    std::vector<std::string> triggers;
    std::vector<AnimatorTransition> transitions;

    template <class F>
    void Reflect(F& f) {
        f("defaultState", defaultState);
        f("states", states);
        f("triggers", triggers);
        f("transitions", transitions);
    }

    // Index of a state or trigger by name, or -1.
    int FindState(std::string_view name) const;
    int FindTrigger(std::string_view name) const;

    struct Compiled;
    // The controller with names resolved to indices, built on first use; problems in the asset
    // (unknown state names, unusable transitions) are logged once, naming the controller.
    // Read several times a frame by every animator: the built controller is returned inline.
    const Compiled& compiled() const {
        if (compiled_) return *compiled_;
        return Compile();
    }

private:
    const Compiled& Compile() const;
    mutable std::unique_ptr<Compiled> compiled_;
};

// Receives animation events. A derived relay lists its operations once, in its constructor:
//   AnimationInvoker() { AddAnimationEvent("AttackInvoke", &AnimationInvoker::AttackInvoke); }
// Animators look names up once, when they bind their clips, never per frame. Events reach every
// relay of the animator's object, enabled or not, as long as it exists.
class AnimationEventRelay : public Component {
public:
    // Index of the operation called `name`, or -1.
    int FindAnimationEvent(std::string_view name) const;
    void CallAnimationEvent(int index, const AnimationEvent& event);

protected:
    template <class T>
    void AddAnimationEvent(std::string name, void (T::*operation)()) {
        static_assert(std::is_base_of_v<AnimationEventRelay, T>);
        operations_.push_back({std::move(name), static_cast<Plain>(operation), nullptr});
    }
    template <class T>
    void AddAnimationEvent(std::string name, void (T::*operation)(const AnimationEvent&)) {
        static_assert(std::is_base_of_v<AnimationEventRelay, T>);
        operations_.push_back({std::move(name), nullptr, static_cast<WithEvent>(operation)});
    }

private:
    using Plain = void (AnimationEventRelay::*)();
    using WithEvent = void (AnimationEventRelay::*)(const AnimationEvent&);
    struct Operation {
        std::string name;
        Plain plain;
        WithEvent withEvent;
    };
    std::vector<Operation> operations_;
};

// Level of detail for posing. Animators whose bones only the drawing reads (no ragdoll, nothing
// held on a bone) may be posed less often than every frame; time, transitions and events run every
// frame all the same. The renderer installs one that answers from the main camera (CameraPoseLod);
// without one, every drawn animator poses every frame.
class AnimationLevelOfDetail {
public:
    virtual ~AnimationLevelOfDetail() = default;
    // Once per animation step, before any animator asks.
    virtual void BeginStep() {}
    // Frames between two poses of `animator`: 1 every frame, n every nth; 0 or less while it is not
    // seen at all (it poses again in the first step it is seen).
    virtual int PoseInterval(const Animator& animator) = 0;
};

class Animator : public Component {
public:
    Animator();
    ~Animator() override;

    AssetRef<AnimatorController> controller;
    float speed = 1.0f;  // multiplies every state's speed
    // Headless, bones are posed only when something reads them (see Component::ReadsAnimatedPose);
    // set for code that inspects bone transforms itself (tools, tests).
    bool posesHeadless = false;

    template <class F>
    void Reflect(F& f) {
        f("controller", controller);
        f("speed", speed);
    }

    // Meaning "keep the time when the state is already playing, else start it from 0".
    static constexpr float kKeepTime = -std::numeric_limits<float>::infinity();

    // Switches to the state at once, from `normalizedTime`. Asking for the state that is already
    // playing changes nothing unless a time is given. An unknown name is logged once per name.
    void Play(std::string_view stateName, float normalizedTime = kKeepTime);
    // A trigger stays set until a transition uses it or it is reset.
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    bool IsTriggerSet(std::string_view name) const;

    // The playing state; empty without a controller.
    const std::string& currentStateName() const;
    bool IsInState(std::string_view stateName) const;
    // Time in the playing state in clip lengths: 0.5 half-way through the first play, 2.25 a
    // quarter into the third loop. A clip that does not loop holds its last pose past 1.
    float normalizedTime() const;

    // How many steps posed the bones (headless posing and the level of detail skip some).
    int poseCount() const { return poseCount_; }

    // Finds bones and event receivers again (after adding relays or bones in code).
    void Rebind();

    // The animation step: transitions, time, events, pose. Called by the engine, after
    // QuickAdvance (below) found that the step is more than the time going on.
    void Advance(float dt);

    void OnEnable() override;
    void OnDisable() override;

    struct Binding;

private:
    void EnsureState();
    void Enter(int state, float normalizedTime);
    bool TakeTransition();
    void FireEvents(float from, float to, bool includeFrom);
    void ApplyPose();
    void Bind(const AnimatorController& c);
    void WarnOnce(const std::string& key, const std::string& text);
    void NoteQuickStep();
    bool QuickAdvance(float dt);

    int state_ = -1;
    float time_ = 0.0f;       // normalised, unwrapped
    bool fresh_ = false;      // entered since the last step: events at the start time still fire
    std::vector<std::uint8_t> triggerSet_;
    int triggersSet_ = 0;     // how many of triggerSet_ are set
    std::unique_ptr<Binding> binding_;
    std::vector<std::string> warned_;
    friend class AnimationWorld;
    AnimationWorld* world_ = nullptr;
    int registered_ = -1;     // index in the animation world's list
    // Level of detail: steps since the last pose, whether the bones lag (not posed since they were
    // last unseen, or never), and the state of the last pose (a new state poses at once).
    int sincePose_ = 0;
    bool poseStale_ = true;
    int posedState_ = -1;
    int poseCount_ = 0;
    // The state, controller and binding for which a step is only the time going on (headless, no
    // pose read, no events in the clip, every transition out waiting for a trigger): while they
    // are still the animator's and no trigger is set, a step advances the time and nothing else.
    struct QuickStep {
        int state = -1;
        const AnimatorController* controller = nullptr;
        const Binding* binding = nullptr;
    } quick_;
};

// The engine's animation step over every enabled Animator, in the order they were enabled.
class AnimationWorld final : public EngineService, public EngineSystem {
public:
    explicit AnimationWorld(Engine& engine);
    ~AnimationWorld() override;

    void Animate(float dt) override;
    int animatorCount() const;

    // Installs the level of detail for posing (null: every drawn animator every frame). The caller
    // keeps it alive and removes it before it goes.
    void SetLevelOfDetail(AnimationLevelOfDetail* lod) { lod_ = lod; }
    AnimationLevelOfDetail* levelOfDetail() const { return lod_; }

private:
    friend class Animator;
    void Add(Animator& a);
    void Remove(Animator& a);
    bool WantsPose(Animator& a);

    AnimationLevelOfDetail* lod_ = nullptr;

    std::vector<Animator*> animators_;
    bool holes_ = false;
};

// Registers the animator, its controller and clip assets, and particle systems with the scene files.
void RegisterAnimationTypes();

}  // namespace br
