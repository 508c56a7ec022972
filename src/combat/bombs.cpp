// bombs.cpp -- going off, and the two effects.
#include "combat/bombs.h"

#include "core/sound_config.h"
#include "platform/animation/animation.h"
#include "platform/animation/particles.h"
#include "platform/physics/physics.h"

// An entry that does not qualify, be it no entity or another layer, also clears the entity
// remembered from the entry before.
void BombBase::OnTriggerEnter(br::Collider& other) {
    EntityBase* entity = EntityOf(other);
    const int layer = other.gameObject().layer();
    if (!entity || (layer != kTriggerLayerA && layer != kTriggerLayerB)) {
        currentObject.Reset();
        BombDeactivate();
        return;
    }
    // Set before BombActive, whose overrides find their target through this reference.
    currentObject = entity;
    BombActive();
    OnWentOff();
}

void BombExplosion::BombActive() {
    // An entity without this interface makes the cast null and is left alone, yet OnWentOff still
    // follows and the bomb blows.
    if (auto* target = dynamic_cast<IBombExplosion*>(currentObject.Get())) target->BombExplosionActive();
}

void BombExplosion::BombEffect(bool isActive) {
    if (br::GameObject* o = playBombEffect.Get()) o->SetActive(isActive);
    if (br::GameObject* o = idleBombEffect.Get()) o->SetActive(!isActive);
    if (br::GameObject* o = bomb.Get()) o->SetActive(!isActive);
}

void BombExplosion::OnWentOff() {
    // Heard when it blows, not again for each body that runs into the spent bomb.
    const br::GameObject* body = bomb.Get();
    if (!body || body->activeSelf()) PlayGameSound(engine(), SoundNameEnum::Explosion);
    // Has to come after the sound check, because it hides the body whose active state that check
    // reads.
    BombEffect(true);
}

void BombFreezing::BombActive() {
    if (auto* target = dynamic_cast<IBombFreezing*>(currentObject.Get())) target->BombFreezingActive(timeFreezing);
}

void BombFreezing::OnWentOff() {
    constexpr double kSoundGap = 0.5;  // seconds; a horde entering one after another is heard once
    const double now = engine().time().time;
    // A negative soundAt_ means not heard yet. The gap counts from the last sound, not the last
    // entry: with entries at 1.0, 1.3 and 1.6 s, the first and third are heard. The ice burst
    // shares this gate.
    if (soundAt_ < 0.0 || now - soundAt_ >= kSoundGap) {
        soundAt_ = now;
        PlayGameSound(engine(), SoundNameEnum::Freeze);
        if (br::ParticleSystem* ice = freezeEffect.Get()) {
            ice->gameObject().SetActive(true);
            ice->Emit(40);
        }
    }
    AnimationPlay();
    // Runs on every entry, even a silent one, with the same duration that BombActive hands to the
    // target.
    Invoke(&BombFreezing::AnimationDeactivate, timeFreezing);
}

void BombFreezing::AnimationPlay() {
    if (br::Animator* a = animator.Get()) a->Play(animationPlay);
}

void BombFreezing::AnimationDeactivate() {
    if (br::Animator* a = animator.Get()) a->Play(animationDeactivate);
}
