// bullet.h -- a pooled bullet: launched along its up axis, blind to contacts for its first 0.3 s
// (which keeps it clear of the shooter), kills the first zombie-type entity it touches and goes
// back to the pool on any contact or when its lifetime runs out.
#pragma once

#include "core/objects_pool.h"
#include "platform/objects/engine.h"
#include "platform/objects/routine.h"

namespace br {
class ParticleSystem;
class Rigidbody;
}  // namespace br

class Bullet : public br::Component, public IPoolObject {
public:
    static constexpr float kBlindSeconds = 0.3f;

    br::Ref<br::Rigidbody> rigidbody;  // taken from the object at the first launch when not set
    float speedBullet = 2.0f;
    float timeLive = 2.0f;
    br::Ref<br::ParticleSystem> trailParticle;
    br::RoutineHandle destroyRoutine;

    // IPoolObject
    bool IsPooledObject() const override { return isPooledObject_; }
    void SetIsPooledObject(bool value) override { isPooledObject_ = value; }
    void Deactivate() override;
    void Activate(br::GameObject* sourceTemplate) override;

    void Init();
    // Switches the collider back on after the blind time.
    void Test();
    br::Routine DestroyBull(float time);

    // In flight: launched and not yet returned.
    bool isFlying() const { return flying_; }

    void OnTriggerEnter(br::Collider& other) override;

    template <class F>
    void Reflect(F& f) {
        f("rigidbody", rigidbody);
        f("speedBullet", speedBullet);
        f("timeLive", timeLive);
        f("trailParticle", trailParticle);
    }

private:
    void ReturnToPool();
    br::Collider* OwnCollider() const;

    bool isPooledObject_ = false;
    bool flying_ = false;
};
