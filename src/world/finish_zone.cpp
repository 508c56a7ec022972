// finish_zone.cpp -- the win on entering the finish zone, the finish zone's fly-and-carry routine,
// and the jumps over obstacles.
#include "world/finish_zone.h"

#include <algorithm>
#include <string>

#include "actors/player_controller.h"
#include "actors/zombie_controller.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "platform/base/log.h"
#include "world/camera_follow.h"

namespace {

// Component-wise interpolation of rotations along the shorter arc, normalised.
br::Quaternion NlerpRotation(const br::Quaternion& a, br::Quaternion b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    if (glm::dot(a, b) < 0.0f) b = -b;
    return glm::normalize(br::Quaternion(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                                         a.z + (b.z - a.z) * t));
}

}  // namespace

// ---- FinishZone ---------------------------------------------------------------------------------

void FinishZone::OnTriggerEnter(br::Collider& other) {
    if (other.isTrigger()) return;
    PlayerController* runner = other.gameObject().GetComponent<PlayerController>();
    if (!runner) return;
    player = runner;
    // A won level is won once: another entry (a second collider of the runner, or a step back
    // and in again) would show the win screen again and advance the level a second time.
    if (GameController* gc = GameController::Instance; gc && gc->GetCurrentGameState() == GameStateEnum::Finish) return;
    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->OnCloseUIElementsAction.Invoke();
        hub->OnCheckWinAction.Invoke();
        hub->OnPlayerWinAction.Invoke();
        hub->onSetGameStateAction.Invoke(GameStateEnum::Finish);
        hub->onConfettiShowAction.Invoke();
    }
    runner->SetKinematic(true);
}

br::Routine FinishZone::JumpObject(br::Ref<br::Collider> obj) {
    if (!obj || !target) {
        br::log::Error("FinishZone \"" + name() + "\": JumpObject needs an object and a target");
        co_return;
    }
    br::Transform* moved = &obj->transform();
    float t = 0.0f;
    br::Vector3 s = moved->position();
    br::Vector3 e = target->bounds().center + br::Vector3(0.0f, 1.0f, 0.0f) * obj->bounds().size().y;
    while (t < timerFlying) {
        if (!obj) co_return;
        t += engine().time().deltaTime;
        const float a = flyingCurve.Evaluate(t / timerFlying);
        const float ac = std::clamp(a, 0.0f, 1.0f);
        const br::Bounds now = obj->bounds();
        const br::Vector3 p = moved->position();
        moved->SetPosition(br::Vector3(s.x + (e.x - s.x) * ac, s.y + a * (e.y - now.min().y + now.size().y * jumpHeight),
                                       p.z + (e.z - p.z) * ac));
        co_await br::NextFrame();
    }

    if (!obj) co_return;
    t = 0.0f;
    s = moved->position();
    const br::GameObject* carry = leftMoveTarget.Get();
    const br::Vector3 carryTo = carry ? carry->transform().position() : s;
    e = br::Vector3(carryTo.x, s.y, carryTo.z);
    const br::Quaternion r0 = moved->rotation();
    const br::Quaternion look = br::LookRotation(e - s);
    while (t < timerMoveLeft) {
        if (!obj) co_return;
        t += engine().time().deltaTime;
        moved->SetPosition(s + (e - s) * std::min(1.0f, t / timerMoveLeft));
        moved->SetRotation(NlerpRotation(r0, look, std::min(1.0f, 3.0f * t / timerMoveLeft)));
        co_await br::NextFrame();
    }

    if (obj) obj->gameObject().SetActive(false);
    if (player) {
        if (CameraFollow* camera = CameraFollow::instance) camera->target.Reset();
    }
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->OnCheckWinAction.Invoke();
}

// ---- JumpObject ---------------------------------------------------------------------------------

void JumpObject::Start() {
    if (!objectCollider) objectCollider = GetComponent<br::Collider>();
    if (!jumperBody) jumperBody = GetComponent<br::Rigidbody>();
    if (br::Collider* c = objectCollider.Get()) entity = c->gameObject().GetComponent<EntityBase>();
    if (!entity) {
        br::log::Error("JumpObject \"" + name() + "\": no EntityBase on the object of objectCollider; it cannot jump");
    }
}

// Room for the obstacles' jump curves (a handful of keys each), so that a jumper's first jump in
// the middle of play copies them without allocating.
void JumpObject::OnBuilt() {
    constexpr std::size_t kCurveKeys = 16;
    flyinAmplitudeCurve.keys.reserve(kCurveKeys);
    moveForwardCurve.keys.reserve(kCurveKeys);
}

void JumpObject::Jump(br::Collider* obj, float distance, float time, float height,
                      const br::AnimationCurve& flyingCurve, const br::AnimationCurve& forwardCurve) {
    flyinAmplitudeCurve = flyingCurve;
    moveForwardCurve = forwardCurve;
    targetCollider = obj;
    jumpDistance = distance;
    jumpTime = time;
    jumpHeight = height;

    EntityBase* e = entity.Get();
    if (!e || !obj || !objectCollider) return;
    if (e->currentStateType == StateTypeEnum::Jump) return;  // no second jump while jumping

    oldState = e->currentStateType;
    isJumpAnimate = true;
    e->AnimationPlay(AnimationTypeEnum::Jump);

    oldTarget.Reset();
    if (auto* zombie = dynamic_cast<ZombieController*>(e); zombie && e->currentEntityType == EntityTypeEnum::Zombie) {
        oldTarget = zombie->GetTarget();
        zombie->SetTarget(nullptr);
    }
    if (br::Rigidbody* body = jumperBody.Get()) {
        oldConstraints = body->constraints();
        body->SetConstraints(br::RigidbodyConstraints::FreezeAll);
        body->SetUseGravity(false);
    }
    StartRoutine(JumpRoutine());
}

br::Routine JumpObject::JumpRoutine() {
    br::Transform* moved = &objectCollider->transform();
    float t = 0.0f;
    startPoint = moved->position();
    const br::Bounds obstacle = targetCollider->bounds();
    endPoint = br::Vector3(obstacle.max().x + objectCollider->bounds().size().x * jumpDistance, startPoint->y,
                           startPoint->z);
    if (EntityBase* e = entity.Get()) e->currentStateType = StateTypeEnum::Jump;

    while (t < jumpTime) {
        if (!objectCollider) co_return;  // the jumper went away mid-air
        t += engine().time().deltaTime;
        const float a = flyinAmplitudeCurve.Evaluate(t / jumpTime);
        const float b = std::clamp(moveForwardCurve.Evaluate(t / jumpTime), 0.0f, 1.0f);
        // The jumper's bounds are read anew each frame, so the bottom term follows it up.
        const br::Bounds now = objectCollider->bounds();
        const float lift = obstacle.max().y - now.min().y + now.size().y * jumpHeight;
        moved->SetPosition(br::Vector3(startPoint->x + (endPoint->x - startPoint->x) * b, startPoint->y + a * lift,
                                       moved->position().z));
        co_await br::NextFrame();
    }

    EntityBase* e = entity.Get();
    // A jumper that died in the air stays dead: its state is not restored, and its body, which the
    // death locked after switching its collider off, is left alone (changing a body without a solid
    // collider is not safe in the physics facility).
    if (e && e->currentStateType == StateTypeEnum::Dead) {
        isJumpAnimate = false;
        co_return;
    }
    if (auto* zombie = dynamic_cast<ZombieController*>(e); zombie && oldTarget) zombie->SetTarget(oldTarget.Get());
    if (e) e->currentStateType = oldState;
    if (br::Rigidbody* body = jumperBody.Get()) body->SetConstraints(oldConstraints);
    isJumpAnimate = false;
}

// ---- JumpOverObject -----------------------------------------------------------------------------

void JumpOverObject::OnTriggerEnter(br::Collider& other) {
    if (other.isTrigger()) return;
    ::JumpObject* jumper = other.gameObject().GetComponent<::JumpObject>();
    if (!jumper) return;
    objectJump = jumper;
    if (other.transform().position().x > transform().position().x) return;  // already past it
    br::BoxCollider* box = collider.Get();
    if (!box) {
        br::log::Error("JumpOverObject \"" + name() + "\": collider is not set; nobody jumps it");
        return;
    }
    jumper->Jump(box, jumpDistance, jumpTime, jumpHeight, flyinAmplitudeCurve, moveForwardCurve);
}
