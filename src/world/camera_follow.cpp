// camera_follow.cpp -- the follow move in its update mode, the Save command and the confetti.
#include "world/camera_follow.h"

#include <algorithm>
#include <cmath>

#include "core/observer_pattern.h"
#include "platform/animation/particles.h"

CameraFollow* CameraFollow::instance = nullptr;

namespace {
// A car death's panel opens a second of real time after its hit: one shake for the two.
constexpr double kShakeRepeatSeconds = 1.5;
}  // namespace

void CameraFollow::Awake() { instance = this; }

void CameraFollow::OnDestroy() {
    if (instance == this) instance = nullptr;
}

void CameraFollow::Start() {
    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->onConfettiShowAction += Bind(this, &CameraFollow::ConfettiShow);
        hub->OnDeathForceAction += Bind(this, &CameraFollow::OnDeathForce);
        hub->OnOpenFailPanelAction += Bind(this, &CameraFollow::Shake);
    }
}

void CameraFollow::OnDeathForce(br::Vector3) { Shake(); }

void CameraFollow::Shake() {
    // A car death shakes at the hit; its fail panel half a second later does not shake again.
    const double now = engine().time().unscaledTime;
    if (now - shakenAt_ < kShakeRepeatSeconds) return;
    shakenAt_ = now;
    shakeLeft_ = shakeSeconds;
}

// Each raise starts one more routine; two run side by side.
void CameraFollow::ConfettiShow() { StartRoutine(cr_ConfettiShow()); }

void CameraFollow::Update() {
    if (cameraUpdateType == CameraUpdateTypeEnum::EachFrame) AdaptBy(engine().time().deltaTime);
}

void CameraFollow::LateUpdate() {
    if (cameraUpdateType == CameraUpdateTypeEnum::AfterFrame) AdaptBy(engine().time().deltaTime);
}

void CameraFollow::FixedUpdate() {
    if (cameraUpdateType == CameraUpdateTypeEnum::PhysicsStep) AdaptBy(engine().time().fixedDeltaTime);
}

void CameraFollow::Adapt() {
    AdaptBy(cameraUpdateType == CameraUpdateTypeEnum::PhysicsStep ? engine().time().fixedDeltaTime
                                                                  : engine().time().deltaTime);
}

void CameraFollow::AdaptBy(float elapsed) {
    const br::GameObject* followed = target.Get();
    if (!followed) return;
    const br::Vector3 current = transform().position() - shakeOffset_;
    br::Vector3 goal = followed->transform().position() + offset;
    if (!updateY) goal.y = current.y;
    if (!updateZ) goal.z = current.z;
    const br::Vector3 next = lerpOn ? current + (goal - current) * std::min(1.0f, elapsed * lerpSpeed) : goal;
    shakeOffset_ = br::Vector3(0.0f);
    if (shakeLeft_ > 0.0f && shakeSeconds > 0.0f) {
        const float k = shakeLeft_ / shakeSeconds;  // dies away linearly
        const float t = static_cast<float>(engine().time().unscaledTime);
        shakeOffset_ = shakeAmplitude * k * br::Vector3(std::sin(t * 83.0f), std::sin(t * 71.0f + 1.0f), std::sin(t * 97.0f + 2.0f));
        shakeLeft_ -= engine().time().unscaledDeltaTime;
    }
    transform().SetPositionAndRotation(next + shakeOffset_, rotation);
}

void CameraFollow::Save() {
    const br::GameObject* followed = target.Get();
    if (!followed) return;
    offset = transform().position() - followed->transform().position();
    rotation = transform().rotation();
}

br::Routine CameraFollow::cr_ConfettiShow() {
    if (!confettiEffect) co_return;  // a camera without confetti plays none
    confettiEffect->gameObject().SetActive(true);
    co_await br::WaitSeconds(1.0f);
    // The bursts: 20, 20, 30, 50 and 50 particles, 170 in all over 4.2 s.
    if (confettiEffect) confettiEffect->Emit(20);
    co_await br::WaitSeconds(1.0f);
    if (confettiEffect) confettiEffect->Emit(20);
    co_await br::WaitSeconds(1.0f);
    if (confettiEffect) confettiEffect->Emit(30);
    co_await br::WaitSeconds(1.0f);
    if (confettiEffect) confettiEffect->Emit(50);
    co_await br::WaitSeconds(0.2f);
    if (confettiEffect) confettiEffect->Emit(50);
}
