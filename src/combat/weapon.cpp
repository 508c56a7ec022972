// weapon.cpp -- firing a pooled bullet, and the revolver's shot.
#include "combat/weapon.h"

#include "core/game_controller.h"
#include "core/objects_pool.h"
#include "platform/animation/particles.h"

// Fires by looking up the template, muzzle and pool anew for each shot, giving up with a warning
// if one is absent. The revolver's attack builds on the same path.
void WeaponBase::Fire() {
    br::GameObject* source = bullet.Get();
    br::GameObject* muzzle = spawnBullet.Get();
    GameController* gc = GameController::Instance;
    ObjectsPool* pool = gc ? gc->GetObjectsPool() : nullptr;
    if (!source || !muzzle || !pool) {
        br::log::Warning("Weapon on \"" + name() + "\" cannot fire: " +
                         (!source ? "no bullet template" : !muzzle ? "no muzzle (spawnBullet)" : "no object pool"));
        return;
    }
    pool->InstantiateFromPool(source, muzzle->transform().position(), muzzle->transform().rotation(),
                              PoolType::Bullet);
    if (br::ParticleSystem* flash = fireParticle.Get()) flash->Emit(1);
}

void WeaponRevolver::Attack() {
    // Comes before Fire and does not depend on it, so the sight lights up even when the shot is
    // refused.
    if (br::GameObject* sight = laser.Get()) sight->SetActive(true);
    Fire();
}
