// camera_follow.h -- the main camera follows the runner at a fixed offset (behind and above it)
// with a fixed rotation, after the frame's updates, with them, or each physics step; it can hold
// its height or depth and approach its goal smoothly. It also plays the confetti of a won level.
#pragma once

#include <cstdint>

#include "platform/objects/engine.h"
#include "platform/base/math.h"
#include "platform/objects/routine.h"

namespace br {
class ParticleSystem;
}

class CameraFollow : public br::Component {
public:
    enum class CameraUpdateTypeEnum : std::int32_t { AfterFrame = 0, PhysicsStep = 1, EachFrame = 2 };

    static CameraFollow* instance;

    CameraUpdateTypeEnum cameraUpdateType = CameraUpdateTypeEnum::AfterFrame;
    br::Ref<br::GameObject> target;  // nothing moves while it is unset
    br::Vector3 offset{-14.4f, 11.0f, 0.0f};
    br::Quaternion rotation = br::IdentityRotation();
    bool updateY = true;
    bool updateZ = false;
    bool lerpOn = false;
    float lerpSpeed = 10.0f;  // per second
    br::Ref<br::ParticleSystem> confettiEffect;
    // A short shake on a hit or a death: the follow point stays, an offset that dies away over
    // shakeSeconds (unscaled) is added on top.
    float shakeSeconds = 0.35f;
    float shakeAmplitude = 0.35f;  // world units at the start of the shake

    // One follow move, over the time of this frame (of a physics step in PhysicsStep mode).
    void Adapt();
    // Authoring: keeps the current placement relative to the target as offset and rotation.
    void Save();
    br::Routine cr_ConfettiShow();
    void Shake();
    bool isShaking() const { return shakeLeft_ > 0.0f; }

    void Awake() override;
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDestroy() override;

    template <class F>
    void Reflect(F& f) {
        f("cameraUpdateType", cameraUpdateType);
        f("target", target);
        f("offset", offset);  // set by the authoring command Save, stored with the scene
        f("rotation", rotation);
        f("updateY", updateY);
        f("updateZ", updateZ);
        f("lerpOn", lerpOn);
        f("lerpSpeed", lerpSpeed);
        f("confettiEffect", confettiEffect);
        f("shakeSeconds", shakeSeconds);
        f("shakeAmplitude", shakeAmplitude);
    }

private:
    void ConfettiShow();
    void AdaptBy(float elapsed);
    void OnDeathForce(br::Vector3 force);

    float shakeLeft_ = 0.0f;
    double shakenAt_ = -10.0;           // unscaled time of the last shake
    br::Vector3 shakeOffset_{0.0f};     // the part of the position that is shake, not follow
};
