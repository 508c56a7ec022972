// weapon.h -- the weapons armed people carry: a shot takes a bullet from the pool at the muzzle;
// the revolver also switches on its laser sight.
#pragma once

#include "actors/entity_base.h"
#include "platform/objects/engine.h"

namespace br {
class ParticleSystem;
}

class WeaponBase : public HeldWeapon {
public:
    br::Ref<br::GameObject> bullet;       // the bullet template the pool copies
    br::Ref<br::GameObject> spawnBullet;  // the muzzle: position and rotation of new bullets
    br::Ref<br::ParticleSystem> fireParticle;

    virtual void Fire();

    template <class F>
    void Reflect(F& f) {
        f("bullet", bullet);
        f("spawnBullet", spawnBullet);
        f("fireParticle", fireParticle);
    }
};

class WeaponRevolver : public WeaponBase, public IAttack {
public:
    br::Ref<br::GameObject> laser;  // the laser sight; optional

    void Attack() override;

    template <class F>
    void Reflect(F& f) {
        WeaponBase::Reflect(f);
        f("laser", laser);
    }
};
