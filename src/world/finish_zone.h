// finish_zone.h -- the end of the street and the obstacles on it.
//
// FinishZone: a trigger volume; the runner entering it wins the level (the hub's five win events
// in order, the game state Finish, the confetti) and its body turns kinematic. Its hawk object is
// the runner's finish point. Its routine JumpObject flies an object onto a target and carries it
// away; scene animations may start it.
// JumpOverObject: an obstacle's trigger volume; every entity that reaches it from behind jumps.
// JumpObject: on each entity that can jump; lifts the entity along two curves over the obstacle's
// box, then gives back its state, its chase target and its body locks.
#pragma once

#include <optional>

#include "actors/entity_base.h"
#include "platform/base/curve.h"
#include "platform/objects/engine.h"
#include "platform/base/math.h"
#include "platform/physics/physics.h"
#include "platform/objects/routine.h"

class PlayerController;

// A marker for scene objects; no fields, no behaviour.
class WinTrigger : public br::Component {};

class FinishZone : public br::Component {
public:
    br::Ref<br::GameObject> hawk;  // its position is the runner's finish point
    br::AnimationCurve flyingCurve;
    br::Ref<br::Collider> target;            // landing target of JumpObject
    br::Ref<br::GameObject> leftMoveTarget;  // where JumpObject carries the object afterwards
    float timerFlying = 1.0f;
    float timerMoveLeft = 0.5f;
    float jumpHeight = 1.0f;           // extra flight height, in object heights
    br::Ref<PlayerController> player;  // the runner, once it entered

    // Flies the object of `obj` onto `target`, carries it to leftMoveTarget, hides it and raises
    // OnCheckWinAction. Start it with StartRoutine.
    br::Routine JumpObject(br::Ref<br::Collider> obj);

    void OnTriggerEnter(br::Collider& other) override;

    template <class F>
    void Reflect(F& f) {
        f("hawk", hawk);
        f("flyingCurve", flyingCurve);
        f("target", target);
        f("leftMoveTarget", leftMoveTarget);
        f("timerFlying", timerFlying);
        f("timerMoveLeft", timerMoveLeft);
        f("jumpHeight", jumpHeight);
    }
};

class JumpObject : public br::Component {
public:
    br::Ref<br::Collider> objectCollider;  // the jumper's position and bounds come from it
    br::Ref<br::Rigidbody> jumperBody;
    float jumpDistance = 0.0f;
    float jumpTime = 0.0f;
    float jumpHeight = 1.0f;
    br::AnimationCurve flyinAmplitudeCurve;
    br::AnimationCurve moveForwardCurve;
    br::Ref<br::Collider> targetCollider;  // the obstacle being jumped
    br::Ref<EntityBase> entity;
    br::Ref<EntityBase> oldTarget;  // a zombie's chase target before the jump
    StateTypeEnum oldState = StateTypeEnum::Jump;
    br::RigidbodyConstraints oldConstraints = br::RigidbodyConstraints::None;
    bool isJumpAnimate = false;
    std::optional<br::Vector3> startPoint;
    std::optional<br::Vector3> endPoint;

    // Starts a jump over the box of `obj`; ignored while a jump is under way.
    void Jump(br::Collider* obj, float distance, float time, float height, const br::AnimationCurve& flyingCurve,
              const br::AnimationCurve& forwardCurve);

    void OnBuilt() override;
    void Start() override;

    template <class F>
    void Reflect(F& f) {
        f("objectCollider", objectCollider);
        f("jumperBody", jumperBody);
    }

private:
    br::Routine JumpRoutine();
};

class JumpOverObject : public br::Component {
public:
    br::Ref<br::BoxCollider> collider;  // the obstacle's box, which the jumper clears
    br::AnimationCurve flyinAmplitudeCurve;
    br::AnimationCurve moveForwardCurve;
    float jumpTime = 1.0f;
    float jumpDistance = 1.0f;         // landing beyond the far edge, in jumper widths
    float jumpHeight = 1.0f;           // extra height over the box, in jumper heights
    br::Ref<::JumpObject> objectJump;  // the jumper of the last entry

    void OnTriggerEnter(br::Collider& other) override;

    template <class F>
    void Reflect(F& f) {
        f("collider", collider);
        f("flyinAmplitudeCurve", flyinAmplitudeCurve);
        f("moveForwardCurve", moveForwardCurve);
        f("jumpTime", jumpTime);
        f("jumpDistance", jumpDistance);
        f("jumpHeight", jumpHeight);
    }
};
