// player_controller.cpp -- running, steering, conversions on touch, the two deaths, the revive
// with its protection, freezing and the carried item.
#include "actors/player_controller.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "actors/zombie_controller.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "core/sound_config.h"
#include "platform/animation/animation.h"
#include "platform/animation/particles.h"
#include "platform/physics/physics.h"
#include "platform/physics/ragdoll.h"
#include "platform/ui/ui.h"

std::function<br::Transform*(br::Engine&)> PlayerController::FindFinishPoint;
std::function<void(br::Engine&, br::Transform*)> PlayerController::SetCameraTarget;
std::function<bool(const br::GameObject&)> PlayerController::IsCar;
std::function<bool(const br::Engine&, const br::Bounds&)> PlayerController::CarMayReach;

namespace {

// Steering: a drag shorter than this (in pixels) keeps the heading.
constexpr float kDragDeadZone = 5.0f;
constexpr float kBackColliderDistance = 70.0f;
constexpr float kGodModeSeconds = 3.0f;
constexpr float kCarDeathTimeScale = 0.5f;
constexpr float kCarDeathPanelDelay = 0.5f;
// A car stops the runner's capsule this deep inside its box: the contact that tells a side from a
// front still happens, and no part of the runner shows through the car.
constexpr float kCarContactDepth = 0.03f;
// Height above the feet of the rays that look for cars (every car's box reaches it).
constexpr float kCarProbeHeight = 0.6f;
// How far beyond the rays a car's box still counts as near them: well over the physics shapes'
// margins and a car's drive in one physics step, so a car that could be hit is never missed.
constexpr float kCarProbeSlack = 0.5f;
// Across the capsule's width, in radii: the rays that look for cars.
constexpr float kCarProbeAcross[] = {0.0f, -0.8f, 0.8f};

// Normalised linear interpolation of rotations along the shorter arc, factor clamped to 0..1.
br::Quaternion Nlerp(const br::Quaternion& a, br::Quaternion b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    if (glm::dot(a, b) < 0.0f) b = -b;
    const br::Quaternion q(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                           a.z + (b.z - a.z) * t);
    return glm::normalize(q);
}

GameStateEnum CurrentState() {
    return GameController::Instance ? GameController::Instance->GetCurrentGameState() : GameStateEnum::Pause;
}

}  // namespace

void PlayerController::Awake() {
    if (!coll) coll = GetComponent<br::Collider>();
    peopleLayer_ = br::Layers::NameToLayer("People");
}

void PlayerController::Start() {
    isGodMode = false;
    currentEntityType = EntityTypeEnum::Zombie;

    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->OnPlayerDeathAction += Bind(this, &PlayerController::Death);
        hub->OnPlayerCanTurnAction += Bind(this, &PlayerController::SetCanTurn);
        hub->OnPlayerFailAction += Bind(this, &PlayerController::Fail);
        hub->OnPlayerStateIdleAction += Bind(this, &PlayerController::Idle);
        hub->OnDeathForceAction += Bind(this, &PlayerController::DeathForce);
        hub->OnRevivePlayerAction += Bind(this, &PlayerController::Revive);
    }

    if (GameController* gc = GameController::Instance) {
        if (FindFinishPoint) {
            if (br::Transform* point = FindFinishPoint(engine())) finish = &point->gameObject();
        }
        gc->Player = this;
        gc->SetEntity(br::Ref<EntityBase>(this));
    }

    if (br::GameObject* point = finish.Get()) {
        maxDistanceFromPlayerToFinish = glm::distance(transform().position(), point->transform().position());
        currentDistanceFromPlayerToFinish = maxDistanceFromPlayerToFinish;
    }

    if (SetCameraTarget) SetCameraTarget(engine(), &transform());

    if (br::GameObject* back = BackCollider.Get()) {
        const br::Vector3 p = transform().position();
        br::GameObject* copy = engine().Instantiate(*back, br::Vector3(p.x - kBackColliderDistance, p.y, p.z),
                                                    back->transform().rotation());
        backColliderCopy_ = copy;
    }

    if (br::GameObject* bubble = bubbleObject.Get()) bubble->SetActive(false);
}

void PlayerController::Update() {
    // Where the press began is recorded in every state: the press that starts the level lands
    // while the state is still Pause (the start panel turns it into Play), and the drag of that
    // same press must steer from where the finger went down, not from the window's corner. A
    // press already held when the player appeared (or whose first frame was missed) counts from
    // where the finger is on the first frame it is seen.
    const br::Input& input = engine().input();
    if (input.PointerDown() || (input.PointerHeld() && !pressRecorded_)) {
        const br::Vector2 p = input.PointerPosition();
        mouseStartPosition = br::Vector3(p.x, p.y, 0.0f);
        pressRecorded_ = true;
    } else if (!input.PointerHeld()) {
        pressRecorded_ = false;
    }

    if (CurrentState() != GameStateEnum::Play) return;

    if (br::GameObject* point = finish.Get()) {
        currentDistanceFromPlayerToFinish = glm::distance(transform().position(), point->transform().position());
        if (ObserverPattern* hub = ObserverPattern::Instance) {
            hub->OnChangeProgressLevelAction.Invoke(currentDistanceFromPlayerToFinish, maxDistanceFromPlayerToFinish);
        }
    }

    if (currentStateType == StateTypeEnum::Jump || isDeath) return;

    if (isAutoRun || input.PointerHeld()) {
        PlayerMoveForward();
    } else {
        Idle();
    }
}

void PlayerController::PlayerMoveForward() {
    if (!isMove) {
        if (isFreezing) return;
        isMove = true;
        AnimationPlay(AnimationTypeEnum::Run);
        if (br::Rigidbody* body = playerBody.Get()) body->SetConstraints(br::RigidbodyConstraints::HeightAndTilt);
        if (br::ParticleSystem* smoke = smokeEffect.Get()) {
            if (!smoke->gameObject().activeSelf()) smoke->gameObject().SetActive(true);
        }
        return;  // the character starts to move from the next frame
    }

    const float dt = engine().time().deltaTime;
    if (!isFreezing) {
        const br::Input& input = engine().input();
        bool hasTarget = false;
        br::Vector3 direction(1.0f, 0.0f, 0.0f);
        if (input.PointerHeld()) {
            const br::Vector2 p = input.PointerPosition();
            const br::Vector2 d(p.x - mouseStartPosition.x, p.y - mouseStartPosition.y);
            const float length = glm::length(d);
            if (length > kDragDeadZone) {
                const br::Vector2 n = d / length;
                direction = br::Vector3(n.y, 0.0f, -n.x);
                hasTarget = true;
            }
        } else {
            hasTarget = true;  // auto-run without a finger heads back down the street
        }
        if (hasTarget) {
            const br::Quaternion look = br::LookRotation(direction, br::Vector3(0.0f, 1.0f, 0.0f));
            transform().SetRotation(Nlerp(transform().rotation(), look, speedRotate * dt));
        }
    }

    const br::Vector3 step = transform().forward() * speedMove * dt;
    if (isFreezing) {
        Idle();
    } else {
        transform().Translate(StepClearOfCars(step));
    }
    if (br::ParticleSystem* smoke = smokeEffect.Get()) smoke->Emit(1);
}

br::Vector3 PlayerController::StepClearOfCars(const br::Vector3& step) const {
    // The runner moves by its transform, so the physics step would only push it out of a car it
    // has already walked into, a little per step, while the next step walks it in again. Rays
    // across the capsule's width find the car first and shorten the step to the car's side.
    const br::CapsuleCollider* capsule = dynamic_cast<const br::CapsuleCollider*>(coll.Get());
    const float length = glm::length(step);
    if (!capsule || !capsule->enabled() || length <= 0.0f || !IsCar) return step;
    const br::Vector3 forward = step / length;
    const br::Vector3 side(-forward.z, 0.0f, forward.x);
    const float radius = capsule->radius();
    const br::Vector3 base = transform().position() + br::Vector3(0.0f, kCarProbeHeight, 0.0f);
    struct Probe {
        br::Vector3 origin;
        float reach;  // how far the capsule's surface reaches ahead of the origin along the ray
    };
    Probe probes[std::size(kCarProbeAcross)];
    for (std::size_t i = 0; i < std::size(kCarProbeAcross); ++i) {
        const float offset = kCarProbeAcross[i] * radius;
        probes[i] = {base + side * offset, std::sqrt(radius * radius - offset * offset)};
    }
    // Only a car as the nearest hit shortens the step. Where no car comes near any of the rays
    // their answer is known and they are not cast; the physics world is still brought up to date
    // for the frame's queries at this moment, as the first ray would have done.
    if (CarMayReach) {
        br::Vector3 lo = probes[0].origin;
        br::Vector3 hi = lo;
        for (const Probe& p : probes) {
            const br::Vector3 end = p.origin + forward * (p.reach + length);
            lo = glm::min(lo, glm::min(p.origin, end));
            hi = glm::max(hi, glm::max(p.origin, end));
        }
        const br::Vector3 slack(kCarProbeSlack);
        if (!CarMayReach(engine(), br::Bounds::FromMinMax(lo - slack, hi + slack))) {
            br::Physics::PrepareQueries();
            return forward * length;
        }
    }
    float allowed = length;
    for (const Probe& p : probes) {
        br::RaycastHit hit;
        if (!br::Physics::Raycast(p.origin, forward, p.reach + length, br::Physics::kDefaultRaycastLayers, hit)) {
            continue;
        }
        if (!hit.collider || !IsCar(hit.collider->gameObject())) continue;
        allowed = std::min(allowed, std::max(0.0f, hit.distance - p.reach + kCarContactDepth));
    }
    return forward * allowed;
}

void PlayerController::Idle() {
    if (!isMove) return;
    AnimationPlay(AnimationTypeEnum::Idle);
    isMove = false;
    if (br::Rigidbody* body = playerBody.Get()) body->SetConstraints(br::RigidbodyConstraints::FreezeAll);
}

void PlayerController::AnimationPlay(AnimationTypeEnum type) {
    br::Animator* animator = playerAnimator.Get();
    if (!animator) return;
    const AnimationInfo* info = FindAnimationInfo(type);
    if (!info) return;
    animator->Play(info->animationName);
    currentStateType = info->animationState;
}

void PlayerController::TakeDamage() {
    if (!isGodMode) Death();
}

void PlayerController::BombExplosionActive() {
    if (!isGodMode) Death();
}

void PlayerController::BombFreezingActive(float timeFreezing) {
    br::log::Info("Freezing");
    isFreezing = true;
    Invoke(&PlayerController::BombFreezingDeactivate, timeFreezing);
}

void PlayerController::BombFreezingDeactivate() { isFreezing = false; }

bool PlayerController::CanDie() const {
    // After the win nothing kills: a death then would put the fail panel over the win screen and
    // restart a level that was won.
    if (CurrentState() == GameStateEnum::Finish) return false;
    return !dying_;
}

void PlayerController::Death() {
    if (!CanDie()) return;
    dying_ = true;
    isGodMode = false;
    ObserverPattern* hub = ObserverPattern::Instance;
    if (hub) hub->onSetGameStateAction.Invoke(GameStateEnum::Pause);
    if (GameController* gc = GameController::Instance) gc->FailType = FailTypeEnum::DeathFromZombie;
    if (br::Animator* animator = playerAnimator.Get()) animator->Play("Death");
    currentStateType = StateTypeEnum::Dead;
    isMove = false;
    isDeath = true;
    if (br::Rigidbody* body = playerBody.Get()) body->SetConstraints(br::RigidbodyConstraints::FreezeAll);
    RaiseDeathPanels();
    StopAllEntities();
}

void PlayerController::DeathForce(br::Vector3 /*force*/) {
    if (!CanDie()) return;
    dying_ = true;
    PlayGameSound(engine(), SoundNameEnum::CarHit);
    if (br::RagdollRig* rig = ragdollRig.Get()) rig->SetPhysicsDriven();
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->onSetGameStateAction.Invoke(GameStateEnum::Pause);
    if (br::Rigidbody* body = playerBody.Get()) {
        body->SetUseGravity(false);
        body->SetKinematic(false);
        body->SetConstraints(br::RigidbodyConstraints::None);
    }
    if (br::Collider* c = coll.Get()) c->SetEnabled(false);
    if (br::Animator* animator = playerAnimator.Get()) animator->SetEnabled(false);
    if (br::RagdollFall* fall = ragdollFall.Get()) fall->SetEnabled(true);
    engine().time().timeScale = kCarDeathTimeScale;
    br::Canvas::ForceUpdateCanvases();
    Invoke(&PlayerController::OpenFailPanelInvoke, kCarDeathPanelDelay);
}

void PlayerController::OpenFailPanelInvoke() {
    RaiseDeathPanels();
    currentStateType = StateTypeEnum::Dead;
    StopAllEntities();
    engine().time().timeScale = 1.0f;
}

void PlayerController::Fail() {
    if (br::Rigidbody* body = playerBody.Get()) body->SetKinematic(true);
    if (br::Animator* animator = playerAnimator.Get()) animator->SetEnabled(false);
    isMove = false;
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->OnCloseUIElementsAction.Invoke();
    isDeath = true;
}

void PlayerController::Revive() {
    StartRoutine(cr_GodMode());
    ObserverPattern* hub = ObserverPattern::Instance;
    if (hub) hub->onSetGameStateAction.Invoke(GameStateEnum::Play);
    br::RagdollRig* rig = ragdollRig.Get();
    if (br::RagdollFall* fall = ragdollFall.Get()) fall->SetEnabled(false);
    if (rig) rig->SetAlive(true);
    if (br::Rigidbody* body = playerBody.Get()) {
        body->SetKinematic(false);
        body->SetConstraints(br::RigidbodyConstraints::FreezeAll);
    }
    if (br::Collider* c = coll.Get()) c->SetEnabled(true);
    if (rig) {
        rig->NotifyFixTransforms();
        rig->SetAnimationDriven();
    }
    isDeath = false;
    dying_ = false;
    if (br::Animator* animator = playerAnimator.Get()) {
        animator->SetEnabled(true);
        // Back on its feet the runner idles until it moves: a death from a shot has already
        // stopped the run, and a car death while running leaves the next frame to stop or go on.
        AnimationPlay(isMove ? AnimationTypeEnum::Run : AnimationTypeEnum::Idle);
    }
    if (br::Rigidbody* body = playerBody.Get()) body->SetUseGravity(true);
    if (hub) hub->OnClearPoolCarsAction.Invoke();
    if (CarriedItem* item = currentItem.Get()) {
        item->gameObject().SetActive(true);
        if (hub) hub->OnItemShowAction.Invoke();
    }
    if (hub) hub->ContinueEntityAttack();
}

br::Routine PlayerController::cr_GodMode() {
    isGodMode = true;
    if (br::GameObject* bubble = bubbleObject.Get()) bubble->SetActive(true);
    co_await br::WaitSeconds(kGodModeSeconds);
    if (br::GameObject* bubble = bubbleObject.Get()) bubble->SetActive(false);
    isGodMode = false;
}

void PlayerController::SetKinematic(bool isActive) {
    if (br::Rigidbody* body = playerBody.Get()) body->SetKinematic(isActive);
}

void PlayerController::SetCanTurn(bool isCan) { IsCanTurn = isCan; }

void PlayerController::SetItem(CarriedItem* item) {
    if (!item) return;
    if (CarriedItem* old = currentItem.Get(); old && old != item) engine().Destroy(&old->gameObject());
    currentItem = item;
    if (br::GameObject* particles = item->PickupEffect()) particles->SetActive(false);
    br::Transform& t = item->transform();
    if (br::GameObject* hand = itemPosition.Get()) t.SetParent(&hand->transform(), true);
    t.SetLocalPosition(br::Vector3(0.0f));
    t.SetLocalRotation(br::IdentityRotation());
    t.SetLocalScale(t.localScale() * 0.5f);
    isCarryItem = true;
    PlayGameSound(engine(), SoundNameEnum::ItemPickup);
}

void PlayerController::OnTriggerEnter(br::Collider& other) {
    EntityBase* entity = EntityOf(other);
    if (!entity || peopleLayer_ < 0 || entity->gameObject().layer() != peopleLayer_) return;
    if (auto* person = dynamic_cast<ZombieController*>(entity)) person->SetTurnInToZombie();
}

void PlayerController::RaiseDeathPanels() {
    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->OnOpenFailPanelAction.Invoke();
        hub->OnCloseUIElementsAction.Invoke();
    }
}

void PlayerController::StopAllEntities() {
    GameController* gc = GameController::Instance;
    if (!gc) return;
    // Stop() of an entity may register others; walk by index over the live list.
    auto& list = gc->GetEntityList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (EntityBase* e = list[i].Get()) e->Stop();
    }
}
