// component.h -- the base of every behaviour, with its lifecycle callbacks.
//
// The engine calls, per component and in this order over its life:
//   OnBuilt      once, when the component's tree is built from a scene or copied, active or
//                not, after every field is read and before any Awake of that tree: the place
//                to make room and resolve assets ahead of play (an effect first switched on in
//                the middle of a level then allocates nothing); other components may not be
//                awake yet, and components added by code do not get it
//   Awake        creation step: when the component is made on an active object (else when the
//                object is first activated); the place to register singletons and read assets
//   OnEnable     each time it becomes enabled and active in the hierarchy
//   Start        first-enable step: once, at the start of the first frame it is enabled in
//   FixedUpdate  each fixed step (0.02 s of scaled time), before the physics step
//   Update       each frame, in creation order
//   LateUpdate   each frame after routines and animation (camera follow)
//   OnDisable    each time it stops being enabled and active
//   OnDestroy    when its object is removed at the end of the frame it was destroyed in
//   OnApplicationQuit  when the application is told to quit
// Trigger and collision callbacks come from the physics facility after each physics step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/objects/game_object.h"
#include "platform/objects/object.h"
#include "platform/objects/routine.h"

namespace br {

class Collider;
struct Collision;
struct TypeInfo;
class Engine;

// Which callbacks a component type overrides; the engine only lists components for the ones they
// implement, so an object without Update costs nothing per frame.
enum CallbackBits : std::uint32_t {
    kCallsUpdate = 1u << 0,
    kCallsFixedUpdate = 1u << 1,
    kCallsLateUpdate = 1u << 2,
    // The physics facility hands trigger and contact events only to components that take them.
    kCallsTriggerEnter = 1u << 3,
    kCallsTriggerExit = 1u << 4,
    kCallsCollisionEnter = 1u << 5,
    kCallsBuilt = 1u << 6,
};

class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const { return gameObject_->transform(); }
    Engine& engine() const { return gameObject_->engine(); }
    const TypeInfo& type() const { return *type_; }
    const std::string& name() const { return gameObject_->name(); }

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool isActiveAndEnabled() const { return activeAndEnabled_; }
    // Removed at the end of a frame and not yet freed: lookups pass over it.
    bool IsDestroyed() const { return destroyed_; }

    // Same-object and hierarchy lookups, for brevity in game code.
    template <class T>
    T* GetComponent() const {
        return gameObject_->GetComponent<T>();
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        return gameObject_->GetComponentInChildren<T>(includeInactive);
    }

    // Delayed calls of a member operation after `delay` seconds of scaled time (repeating every
    // `repeatRate` seconds when given). They keep running while the object is inactive and end
    // with its destruction.
    template <class T>
    void Invoke(void (T::*method)(), float delay);
    template <class T>
    void InvokeRepeating(void (T::*method)(), float delay, float repeatRate);
    template <class T>
    void CancelInvoke(void (T::*method)());
    template <class T>
    bool IsInvoking(void (T::*method)()) const;
    void CancelInvoke();
    bool IsInvoking() const;

    // Timed routines. The routine runs at once up to its first co_await; it belongs to this
    // component's object and stops when the object is deactivated or destroyed.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle& handle);
    void StopAllRoutines();

    // Lifecycle; see the file comment.
    virtual void OnBuilt() {}
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationQuit() {}
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}
    virtual void OnCollisionEnter(const Collision& /*collision*/) {}

    // True for a component that reads the pose animated bones are given through their transforms
    // (a ragdoll whose bodies follow the animation). Headless, an animator poses its bones only
    // when such a component is on its object or below it, or a component sits on a bone.
    virtual bool ReadsAnimatedPose() const { return false; }

    // Serialised fields; components override with a member template (see reflect.h):
    //   template <class F> void Reflect(F& f) { f("speedMove", speedMove); }
    template <class F>
    void Reflect(F&) {}

private:
    friend class Engine;
    friend class GameObject;
    friend class Scheduler;
    friend struct SerialAccess;

    using Method = void (Component::*)();
    void InvokeErased(Method method, float delay, float repeatRate);
    void CancelInvokeErased(Method method);
    bool IsInvokingErased(Method method) const;

    GameObject* gameObject_ = nullptr;
    const TypeInfo* type_ = nullptr;
    bool enabled_ = true;
    bool activeAndEnabled_ = false;
    bool awoken_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool destroyed_ = false;
    std::uint32_t creationOrder_ = 0;
    std::uint32_t lookupOrder_ = 0;  // depth-first place in the loaded scenes (Engine lookups)
    int routineCount_ = 0;
};

// Every Component is a behaviour here; the alias keeps the vocabulary of scene tools.
using Behaviour = Component;

template <class T>
void Component::Invoke(void (T::*method)(), float delay) {
    static_assert(std::is_base_of_v<Component, T>);
    InvokeErased(static_cast<Method>(method), delay, -1.0f);
}
template <class T>
void Component::InvokeRepeating(void (T::*method)(), float delay, float repeatRate) {
    static_assert(std::is_base_of_v<Component, T>);
    InvokeErased(static_cast<Method>(method), delay, repeatRate > 0.0f ? repeatRate : 0.0f);
}
template <class T>
void Component::CancelInvoke(void (T::*method)()) {
    CancelInvokeErased(static_cast<Method>(method));
}
template <class T>
bool Component::IsInvoking(void (T::*method)()) const {
    return IsInvokingErased(static_cast<Method>(method));
}

}  // namespace br
