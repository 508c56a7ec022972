// player_controller.h -- the player's zombie: runs while the screen is held (or on auto-run),
// turns towards the drag, converts the people it touches, reports its distance to the finish
// every frame of play, dies animated (bullet, explosion, cloud) or as a ragdoll in slow motion
// (car), comes back from a revive with 3 s of protection, carries one item and can be frozen.
//
// Outside callers: the finish zone calls SetKinematic(true); the jumps set currentStateType and
// call AnimationPlay; a car places and shows carBangEffect and raises the hub's death-force event
// (handled by DeathForce); items call SetItem.
#pragma once

#include <functional>

#include "actors/entity_base.h"
#include "platform/objects/engine.h"
#include "platform/base/math.h"
#include "platform/objects/routine.h"

namespace br {
struct Bounds;
class Animator;
class Collider;
class ParticleSystem;
class RagdollFall;
class RagdollRig;
class Rigidbody;
}  // namespace br

class PlayerController : public EntityBase, public IDamage, public IBombExplosion, public IBombFreezing {
public:
    // How the player finds what the world side owns, without this file depending on it: the
    // finish point (the finish zone's hawk object of the level descriptor) and the camera that
    // follows it, and whether an object is a car (the runner stops at a car's side). The world's
    // type registration installs them; unset, the player uses its own `finish` field, no camera
    // follows and no object counts as a car.
    static std::function<br::Transform*(br::Engine&)> FindFinishPoint;
    static std::function<void(br::Engine&, br::Transform*)> SetCameraTarget;
    static std::function<bool(const br::GameObject&)> IsCar;
    // Whether a car may reach into a world box: false means no ray inside the box can meet a car,
    // and the runner does not cast the rays that look for one. The world installs it with IsCar;
    // unset, any box may hold a car and the rays are always cast.
    static std::function<bool(const br::Engine&, const br::Bounds&)> CarMayReach;

    // ---- tuning and parts (set on the template; defaults are those of construction) ----
    br::Ref<br::GameObject> BackCollider;  // template copied once at start, 70 units behind
    br::Ref<br::RagdollRig> ragdollRig;
    br::Ref<br::RagdollFall> ragdollFall;
    br::Ref<br::Rigidbody> playerBody;
    br::Ref<br::Animator> playerAnimator;
    float speedMove = 3.0f;    // units per second along the heading
    float speedRotate = 1.5f;  // interpolation factor per second towards the target heading
    bool isMove = false;
    bool isDeath = false;
    bool IsCanTurn = false;  // raised while an item's bar runs; the steering does not consult it
    br::Ref<br::Collider> coll;
    br::Ref<br::GameObject> itemPosition;   // where a carried item hangs
    br::Ref<br::GameObject> carBangEffect;  // placed and shown by the car that hits the player
    br::Ref<br::ParticleSystem> smokeEffect;
    br::Ref<br::GameObject> bubbleObject;   // shown during the protection after a revive
    bool isAutoRun = false;
    float maxDistanceFromPlayerToFinish = 0.0f;
    float currentDistanceFromPlayerToFinish = 0.0f;
    br::Ref<br::GameObject> finish;  // the finish point; found at start unless set on the object
    br::Ref<CarriedItem> currentItem;
    bool isCarryItem = false;
    bool isGodMode = false;
    bool isFreezing = false;
    br::Vector3 mouseStartPosition{0.0f};  // screen pixels where the current press began

    // ---- EntityBase and the interfaces ----
    void AnimationPlay(AnimationTypeEnum type) override;
    void TakeDamage() override;
    void BombExplosionActive() override;
    void BombFreezingActive(float timeFreezing) override;
    void BombFreezingDeactivate() override;

    // ---- operations ----
    void SetKinematic(bool isActive);
    void SetCanTurn(bool isCan);
    void SetItem(CarriedItem* item);
    void PlayerMoveForward();
    void Idle();
    void Fail();
    void Death();
    void DeathForce(br::Vector3 force);
    void OpenFailPanelInvoke();
    void Revive();
    br::Routine cr_GodMode();

    // False once the level is won (or while a death is already under way): a hit then kills
    // nobody. Death and DeathForce consult it; a car may consult it before it acts.
    bool CanDie() const;

    // ---- lifecycle ----
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnTriggerEnter(br::Collider& other) override;

    template <class F>
    void Reflect(F& f) {
        EntityBase::Reflect(f);
        f("BackCollider", BackCollider);
        f("ragdollRig", ragdollRig);
        f("ragdollFall", ragdollFall);
        f("playerBody", playerBody);
        f("playerAnimator", playerAnimator);
        f("speedMove", speedMove);
        f("speedRotate", speedRotate);
        f("isAutoRun", isAutoRun);
        f("coll", coll);
        f("itemPosition", itemPosition);
        f("carBangEffect", carBangEffect);
        f("smokeEffect", smokeEffect);
        f("bubbleObject", bubbleObject);
        f("finish", finish);
    }

private:
    void StopAllEntities();
    // The part of a step that keeps the runner's capsule out of the cars ahead of it.
    br::Vector3 StepClearOfCars(const br::Vector3& step) const;
    void RaiseDeathPanels();

    bool dying_ = false;  // a death sequence has begun and no revive has ended it
    bool pressRecorded_ = false;  // mouseStartPosition belongs to the press now held
    int peopleLayer_ = -1;
    br::Ref<br::GameObject> backColliderCopy_;
};
