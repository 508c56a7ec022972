// entity_base.h -- what every character of a level shares: its form (person or zombie), its
// state, its animation table, the four operations through which the game treats all characters
// alike, the small interfaces bombs, bullets and the cloud act through, and the relay that turns
// a character's animation events into calls.
//
// The game controller keeps every character of a run as a br::Ref<EntityBase>; jumps read and
// restore currentStateType and call AnimationPlay(Jump); bullets, bombs and the cloud look the
// entity up on the collider they touch and act through IDamage / IBombExplosion / IBombFreezing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/action.h"
#include "platform/animation/animation.h"
#include "platform/objects/engine.h"

// The form of a character. The player's character is a zombie.
enum class EntityTypeEnum : std::int32_t { People = 0, Zombie = 1 };

// What a character is doing.
enum class StateTypeEnum : std::int32_t {
    Idle = 0,
    Run = 1,
    Attack = 2,
    Dead = 3,
    Jump = 4,  // over an obstacle; the player cannot be steered meanwhile
    Victory = 5,
};

// The kinds of animation a character can be asked to play.
enum class AnimationTypeEnum : std::int32_t { Idle = 0, Run = 1, Jump = 2, Attack = 3, Victory = 4 };

// One entry of a character's animation table (tuning data on its template).
struct AnimationInfo {
    AnimationTypeEnum animationType = AnimationTypeEnum::Idle;
    StateTypeEnum animationState = StateTypeEnum::Idle;  // the state playing this entry puts the entity in
    std::string animationName;                           // animator state that is played
    std::string animationTriggerName;                    // carried with the entry; nothing reads it

    template <class F>
    void Reflect(F& f) {
        f("animationType", animationType);
        f("animationState", animationState);
        f("animationName", animationName);
        f("animationTriggerName", animationTriggerName);
    }
};

// Perform an attack (a person's shot, a revolver's fire).
class IAttack {
public:
    virtual ~IAttack() = default;
    virtual void Attack() = 0;
};

// Take a deadly hit (a bullet, the death cloud).
class IDamage {
public:
    virtual ~IDamage() = default;
    virtual void TakeDamage() = 0;
};

// Be blown up by an explosion bomb.
class IBombExplosion {
public:
    virtual ~IBombExplosion() = default;
    virtual void BombExplosionActive() = 0;
};

// Be frozen by a freezing bomb for a time, and be unfrozen.
class IBombFreezing {
public:
    virtual ~IBombFreezing() = default;
    virtual void BombFreezingActive(float timeFreezing) = 0;
    virtual void BombFreezingDeactivate() = 0;
};

// What a character holds, as the characters see it. The pick-up the player carries and the weapon
// an armed person holds are combat types (combat/item.h, combat/weapon.h) deriving from these, so
// the characters keep them as checked references without depending on combat.
class CarriedItem : public br::Component {
public:
    // The pick-up's sparkle, hidden once it is in the hand; null when it has none.
    virtual br::GameObject* PickupEffect() const = 0;
};

// A weapon in a character's hand; one that can fire also implements IAttack.
class HeldWeapon : public br::Component {};

class EntityBase : public br::Component {
public:
    // The character's animation table; four empty entries until the template replaces it.
    std::vector<AnimationInfo> animationsInfo = std::vector<AnimationInfo>(4);
    EntityTypeEnum defaultEntityType = EntityTypeEnum::People;  // the form it starts in
    EntityTypeEnum currentEntityType = EntityTypeEnum::People;  // the form now (read and written freely)
    // Written by the character itself and by the jumps, which restore the earlier state.
    StateTypeEnum currentStateType = StateTypeEnum::Idle;

    // Plays the table entry of that kind; the base plays nothing.
    virtual void AnimationPlay(AnimationTypeEnum type);
    // The player died: stop what you are doing. Nothing in the base.
    virtual void Stop();
    // The level was won. Nothing in the base.
    virtual void FinishZone();
    // One frame's decision. Nothing in the base.
    virtual void EntityUpdate();

    // Called by the jumps at the start (true) and end (false) of a jump: true plays the jump
    // animation of the actual class; false does nothing, since the jump restores the old state.
    void JumpingActive(bool isActive);

    // The first entry of the table of that kind, or null.
    const AnimationInfo* FindAnimationInfo(AnimationTypeEnum type) const;

    template <class F>
    void Reflect(F& f) {
        f("animationsInfo", animationsInfo);
        f("defaultEntityType", defaultEntityType);
        f("currentEntityType", currentEntityType);
        f("currentStateType", currentStateType);
    }
};

// The entity on a collider's object, or null; what bullets, bombs, zones and the cloud act on.
EntityBase* EntityOf(const br::Collider& collider);

// Relays the animation events of a character's model to code. Events by name, as clips carry them:
//   "AnimationInvoke"  calls the callbacks of Event
//   "ObjectDestroy"    destroys the object at the event's stringParameter (a path under this
//                      object), or this object itself when the parameter is empty
//   "JumpingDeactive"  calls the callbacks of EventJumping
//   "AttackInvoke"     calls Attack() of the attack listener (a person's shot)
class AnimationInvoker : public br::AnimationEventRelay {
public:
    AnimationInvoker();

    Action<> Event;         // set up by scene code
    Action<> EventJumping;  // set up by scene code

    void AnimationInvoke();
    void ObjectDestroy(br::GameObject* obj);
    void JumpingDeactive();
    // The listener must be a component (the check of its life goes through it).
    void SetAttackListener(IAttack* listener);
    void AttackInvoke();

    // The current listener, or null once it is gone.
    IAttack* attackListener() const;

    template <class F>
    void Reflect(F& f) {
        f("attackListener", attackListenerComponent);
    }

private:
    void ObjectDestroyEvent(const br::AnimationEvent& event);

    // The listener as the component that implements IAttack; a checked reference, so a
    // destroyed listener is never called.
    br::Ref<br::Component> attackListenerComponent;
};
