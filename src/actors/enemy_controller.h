// enemy_controller.h -- the rescue character: a zombie that runs after the first entity that
// touches it and that scene bindings can turn back into a person (a rescue), announced on the
// hub with a count of 1. It does not shoot, infect or change its form.
#pragma once

#include "actors/entity_base.h"
#include "platform/objects/engine.h"

namespace br {
class Animator;
class BoxCollider;
class NavMeshAgent;
class Rigidbody;
}  // namespace br
class SkinedController;

class EnemyController : public EntityBase {
public:
    static constexpr float kAgentRestartSeconds = 0.5f;
    static constexpr float kPeopleRunStoppingDistance = 2.0f;

    br::Ref<br::Animator> enemyAnimator;
    float speedMove = 3.5f;
    float speedRotate = 0.0f;  // set on the object; nothing reads it
    br::Ref<EntityBase> target;
    br::Ref<br::NavMeshAgent> agent;
    br::Ref<SkinedController> skinController;  // set on the object; nothing reads it
    br::Ref<br::BoxCollider> boxCollider;
    br::Ref<br::Rigidbody> rigidbody;
    bool isJumping = false;
    float timer = 0.0f;
    bool resetAgent = false;

    virtual void Init();
    void Idle();
    void RunToTarget();
    void PeopleRun();
    void StopRun();
    void RestartAgent();
    void ChangeSpeed(float speed);
    // Its own jump switch; unlike the base's, it plays nothing.
    void JumpingActive(bool isActive) { isJumping = isActive; }
    void Attack() {}
    void Death();
    void TurnIntoPeople();

    void Update() override;
    void OnTriggerEnter(br::Collider& other) override;

    template <class F>
    void Reflect(F& f) {
        EntityBase::Reflect(f);
        f("enemyAnimator", enemyAnimator);
        f("speedMove", speedMove);
        f("speedRotate", speedRotate);
        f("agent", agent);
        f("skinController", skinController);
        f("boxCollider", boxCollider);
        f("rigidbody", rigidbody);
    }

private:
    void PlayState(const char* state);
    void Lock(bool fully);
};

// Holds one flag for scene set-up; nothing reads or writes it.
class IsAllTurnZombiesIntoPeople : public br::Component {
public:
    bool isAllTurn = false;

    template <class F>
    void Reflect(F& f) {
        f("isAllTurn", isAllTurn);
    }
};
