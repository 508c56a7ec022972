// bombs.cpp -- going off, and the two effects.
#include "combat/bombs.h"

#include "platform/animation/animation.h"
#include "platform/physics/physics.h"

void BombBase::OnTriggerEnter(br::Collider& other) {
    EntityBase* entity = EntityOf(other);
    const int layer = other.gameObject().layer();
    if (!entity || (layer != kTriggerLayerA && layer != kTriggerLayerB)) {
        currentObject.Reset();
        BombDeactivate();
        return;
    }
    currentObject = entity;
    BombActive();
    OnWentOff();
}

void BombExplosion::BombActive() {
    if (auto* target = dynamic_cast<IBombExplosion*>(currentObject.Get())) target->BombExplosionActive();
}

void BombExplosion::BombEffect(bool isActive) {
    if (br::GameObject* o = playBombEffect.Get()) o->SetActive(isActive);
    if (br::GameObject* o = idleBombEffect.Get()) o->SetActive(!isActive);
    if (br::GameObject* o = bomb.Get()) o->SetActive(!isActive);
}

void BombFreezing::BombActive() {
    if (auto* target = dynamic_cast<IBombFreezing*>(currentObject.Get())) target->BombFreezingActive(timeFreezing);
}

void BombFreezing::OnWentOff() {
    AnimationPlay();
    Invoke(&BombFreezing::AnimationDeactivate, timeFreezing);
}

void BombFreezing::AnimationPlay() {
    if (br::Animator* a = animator.Get()) a->Play(animationPlay);
}

void BombFreezing::AnimationDeactivate() {
    if (br::Animator* a = animator.Get()) a->Play(animationDeactivate);
}
