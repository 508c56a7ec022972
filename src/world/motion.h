// motion.h -- small motion scripts: RotateObject spins an object about its own axes, PositionZero
// pins an object to its parent's origin, ObjectMoveUp plays "HawkMove" on the hub's hawk event.
#pragma once

#include "platform/objects/engine.h"

namespace br {
class Animator;
}

class RotateObject : public br::Component {
public:
    float speed = 350.0f;  // degrees per second
    bool IsRotateX = false;
    bool IsRotateY = false;
    bool IsRotateZ = false;

    void Update() override;

    template <class F>
    void Reflect(F& f) {
        f("speed", speed);
        f("IsRotateX", IsRotateX);
        f("IsRotateY", IsRotateY);
        f("IsRotateZ", IsRotateZ);
    }
};

class PositionZero : public br::Component {
public:
    void Update() override;
};

class ObjectMoveUp : public br::Component {
public:
    br::Ref<br::Animator> anim;

    void MoveUp();
    void Start() override;

    template <class F>
    void Reflect(F& f) {
        f("anim", anim);
    }
};
