// bombs.h -- bombs on the street, set off by the entity on layer 9 or 10 that walks into their
// trigger and acting on it alone: the explosion bomb kills, the freezing bomb holds it still.
// A bomb has no used-up state: every qualifying entry sets it off again.
#pragma once

#include <string>

#include "actors/entity_base.h"
#include "platform/objects/engine.h"

namespace br {
class Animator;
class ParticleSystem;
}

class BombBase : public br::Component {
public:
    // The layers whose entities set bombs off.
    static constexpr int kTriggerLayerA = 9;
    static constexpr int kTriggerLayerB = 10;

    br::Ref<EntityBase> currentObject;  // the entity that set the bomb off last

    virtual void BombActive() {}
    virtual void BombDeactivate() {}

    void OnTriggerEnter(br::Collider& other) override;

protected:
    // What the bomb itself shows once it went off.
    virtual void OnWentOff() {}
};

class BombExplosion : public BombBase {
public:
    br::Ref<br::GameObject> bomb;            // the visible body; hidden when it goes off
    br::Ref<br::GameObject> idleBombEffect;  // shown while waiting
    br::Ref<br::GameObject> playBombEffect;  // the explosion

    void BombActive() override;
    void BombEffect(bool isActive);

    template <class F>
    void Reflect(F& f) {
        f("bomb", bomb);
        f("idleBombEffect", idleBombEffect);
        f("playBombEffect", playBombEffect);
    }

protected:
    void OnWentOff() override;
};

class BombFreezing : public BombBase {
public:
    br::Ref<br::Animator> animator;
    br::Ref<br::ParticleSystem> freezeEffect;  // the burst of ice when it goes off
    std::string animationPlay;        // state played when the bomb goes off
    std::string animationDeactivate;  // state played when the freeze time has passed
    float timeFreezing = 2.0f;

    void BombActive() override;
    void AnimationPlay();
    void AnimationDeactivate();

    template <class F>
    void Reflect(F& f) {
        f("animator", animator);
        f("freezeEffect", freezeEffect);
        f("animationPlay", animationPlay);
        f("animationDeactivate", animationDeactivate);
        f("timeFreezing", timeFreezing);
    }

protected:
    void OnWentOff() override;

private:
    double soundAt_ = -1.0;  // when its sound last played: a horde running through is heard once
};
