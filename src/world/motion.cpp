// motion.cpp -- spinning, pinning and the hawk's animation.
#include "world/motion.h"

#include "core/observer_pattern.h"
#include "platform/animation/animation.h"

void RotateObject::Update() {
    // Scaling by frame time keeps the spin independent of frame rate: 350 over a 0.02 s frame
    // turns 7 degrees.
    const float step = speed * engine().time().deltaTime;
    if (IsRotateX) transform().Rotate(br::Vector3(step, 0.0f, 0.0f));
    if (IsRotateY) transform().Rotate(br::Vector3(0.0f, step, 0.0f));
    if (IsRotateZ) transform().Rotate(br::Vector3(0.0f, 0.0f, step));
}

// Rewrites the local pose on each update, so an offset set elsewhere lasts only until the next
// one; scale is untouched.
void PositionZero::Update() {
    transform().SetLocalPosition(br::Vector3(0.0f));
    transform().SetLocalRotation(br::IdentityRotation());
}

void ObjectMoveUp::Start() {
    // The hub is looked up only here: if none exists at Start, MoveUp is not subscribed later.
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->OnHawkMoveUpAction += Bind(this, &ObjectMoveUp::MoveUp);
}

void ObjectMoveUp::MoveUp() {
    if (br::Animator* a = anim.Get()) a->Play("HawkMove");
}
