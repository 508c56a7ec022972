// zombie_controller.h -- every non-player character, in either form: an armed person that shoots
// at the zombie-type entities in its zone, or a zombie that follows the player on the navigation
// mesh and runs to the people in its zone to convert them. Conversion is one-way and earns the
// player 5 money; zombies die from bullets, the cloud and explosions, people from nothing.
//
// Also here: KillZone, the detection zone on a child trigger of the character, and ZombieDeath,
// a holder of a zombie reference.
#pragma once

#include "actors/entity_base.h"
#include "platform/objects/engine.h"
#include "platform/objects/routine.h"

namespace br {
class Animator;
class AudioClip;
class Collider;
class NavMeshAgent;
class ParticleSystem;
class Rigidbody;
}  // namespace br
class SkinedController;

class ZombieController : public EntityBase, public IAttack, public IDamage, public IBombExplosion, public IBombFreezing {
public:
    // Stopping distances and zone radius of the two forms.
    static constexpr float kStartStoppingDistance = 1.5f;
    static constexpr float kConvertedStoppingDistance = 3.0f;
    static constexpr float kConvertedZoneRadius = 20.0f;
    static constexpr int kConversionMoney = 5;

    br::Ref<br::Animator> zombieAnimator;
    float speeMove = 3.5f;  // agent speed given at start
    br::Ref<EntityBase> target;
    br::Ref<br::NavMeshAgent> agent;
    br::Ref<SkinedController> skinController;
    br::Ref<AnimationInvoker> animationInvoker;
    br::Ref<br::Collider> collider;  // the body collider (a trigger while a person)
    br::Ref<br::Rigidbody> rgb;
    br::Ref<br::ParticleSystem> effectKill;
    br::Ref<br::Collider> killCollider;  // the detection zone's collider
    bool isSniper = false;
    float maxAttackDistance = 2.32f;
    br::Ref<HeldWeapon> weaponObject;
    br::Ref<br::GameObject> weaponIdlePoint;
    br::Ref<br::GameObject> weaponAttackPoint;
    float attackTime = 1.0f;  // period of the fire rhythm
    br::AssetRef<br::AudioClip> fireAudioClip;
    br::AssetRef<br::AudioClip> newZombieAudioClip;
    bool isFreezing = false;
    br::RoutineHandle checkFireRoutine;  // invalid when none is stored
    StateTypeEnum tempStateType = StateTypeEnum::Idle;

    EntityBase* GetTarget() const { return target.Get(); }
    bool IsCanAttackToTarget() const;

    // EntityBase
    void AnimationPlay(AnimationTypeEnum type) override;
    void Stop() override;
    void FinishZone() override;
    void EntityUpdate() override;
    // IAttack: the shot, reached through the attack animation's event.
    void Attack() override;
    // IDamage, IBombExplosion, IBombFreezing
    void TakeDamage() override;
    void BombExplosionActive() override;
    void BombFreezingActive(float timeFreezing) override;
    void BombFreezingDeactivate() override;
    virtual void Idle();

    // A target offered by the detection zone or by a jump; null clears it.
    void SetTarget(EntityBase* newTarget);
    void ContinueAttack();
    void Init();
    void SetTurnInToZombie();
    void TurnIntoZombie();
    void Dead();
    br::Routine CheckFire();
    void MoveToPlayer();

    void Start() override;
    void Update() override;

    template <class F>
    void Reflect(F& f) {
        EntityBase::Reflect(f);
        f("zombieAnimator", zombieAnimator);
        f("speeMove", speeMove);
        f("agent", agent);
        f("skinController", skinController);
        f("animationInvoker", animationInvoker);
        f("collider", collider);
        f("rgb", rgb);
        f("effectKill", effectKill);
        f("killCollider", killCollider);
        f("isSniper", isSniper);
        f("maxAttackDistance", maxAttackDistance);
        f("weaponObject", weaponObject);
        f("weaponIdlePoint", weaponIdlePoint);
        f("weaponAttackPoint", weaponAttackPoint);
        f("attackTime", attackTime);
        f("fireAudioClip", fireAudioClip);
        f("newZombieAudioClip", newZombieAudioClip);
    }

private:
    // The first fire rhythm's routine, made with the level (a person only), so a horde taking
    // its targets at once makes no routines in play; later rhythms reuse ended ones' frames.
    br::Routine heldCheckFire_;
    br::Routine NextCheckFire();
    bool CanKeepFiring() const;
    void SetConstraintsFullyLocked();
    void SetConstraintsUpright();
    void StopAgent();
};

// The detection zone: a trigger on a child of its character that offers the character the first
// entity of the other form that enters.
class KillZone : public br::Component {
public:
    br::Ref<EntityBase> currentObject;  // the owning character
    br::Ref<EntityBase> currentTarget;  // the entity the zone has accepted

    void OnTriggerEnter(br::Collider& other) override;
    void OnTriggerExit(br::Collider& other) override;

    template <class F>
    void Reflect(F& f) {
        f("currentObject", currentObject);
    }
};

// Holds a zombie reference for scene set-up; no behaviour.
class ZombieDeath : public br::Component {
public:
    br::Ref<ZombieController> currentZombie;

    template <class F>
    void Reflect(F& f) {
        f("currentZombie", currentZombie);
    }
};
