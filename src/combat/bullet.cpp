// bullet.cpp -- launch, lifetime and contact of a pooled bullet.
#include "combat/bullet.h"

#include "actors/entity_base.h"
#include "core/game_controller.h"
#include "platform/animation/particles.h"
#include "platform/physics/physics.h"

br::Collider* Bullet::OwnCollider() const { return GetComponent<br::Collider>(); }

void Bullet::Activate(br::GameObject* /*sourceTemplate*/) { Init(); }

void Bullet::Init() {
    if (!rigidbody) rigidbody = GetComponent<br::Rigidbody>();
    if (br::Collider* c = OwnCollider()) c->SetEnabled(false);
    if (br::Rigidbody* body = rigidbody.Get()) {
        body->SetVelocity(br::Vector3(0.0f));
        body->AddVelocityChange(transform().up() * speedBullet);
    }
    flying_ = true;
    destroyRoutine = StartRoutine(DestroyBull(timeLive));
    if (br::ParticleSystem* trail = trailParticle.Get()) {
        trail->gameObject().SetActive(true);
        trail->Play();
    }
    Invoke(&Bullet::Test, kBlindSeconds);
}

void Bullet::Test() {
    if (br::Collider* c = OwnCollider()) c->SetEnabled(true);
}

br::Routine Bullet::DestroyBull(float time) {
    co_await br::WaitSeconds(time);
    destroyRoutine = {};  // ending by itself: nothing to stop when the pool takes it back
    ReturnToPool();
}

void Bullet::Deactivate() {
    if (destroyRoutine.Valid()) StopRoutine(destroyRoutine);
    destroyRoutine = {};
    // A collider switch still pending from this flight must not fire in the next one.
    CancelInvoke(&Bullet::Test);
    flying_ = false;
    if (br::ParticleSystem* trail = trailParticle.Get()) {
        trail->Stop();
        trail->gameObject().SetActive(false);
    }
}

void Bullet::ReturnToPool() {
    GameController* gc = GameController::Instance;
    ObjectsPool* pool = gc ? gc->GetObjectsPool() : nullptr;
    if (pool) {
        pool->DestroyFromPool(&gameObject());
    } else {
        flying_ = false;
        engine().Destroy(&gameObject());
    }
}

void Bullet::OnTriggerEnter(br::Collider& other) {
    // Several contacts can arrive in one physics step; only the first one counts.
    if (!flying_) return;
    EntityBase* entity = EntityOf(other);
    ReturnToPool();
    if (entity && entity->currentEntityType == EntityTypeEnum::Zombie) {
        if (auto* damage = dynamic_cast<IDamage*>(entity)) damage->TakeDamage();
    }
}
