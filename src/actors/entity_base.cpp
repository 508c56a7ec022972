// entity_base.cpp -- the shared character base and the animation-event relay.
#include "actors/entity_base.h"

#include "platform/physics/physics.h"

void EntityBase::AnimationPlay(AnimationTypeEnum) {}
void EntityBase::Stop() {}
void EntityBase::FinishZone() {}
void EntityBase::EntityUpdate() {}

void EntityBase::JumpingActive(bool isActive) {
    if (isActive) AnimationPlay(AnimationTypeEnum::Jump);
}

const AnimationInfo* EntityBase::FindAnimationInfo(AnimationTypeEnum type) const {
    for (const AnimationInfo& info : animationsInfo) {
        if (info.animationType == type) return &info;
    }
    return nullptr;
}

EntityBase* EntityOf(const br::Collider& collider) { return collider.gameObject().GetComponent<EntityBase>(); }

AnimationInvoker::AnimationInvoker() {
    AddAnimationEvent("AnimationInvoke", &AnimationInvoker::AnimationInvoke);
    AddAnimationEvent("ObjectDestroy", &AnimationInvoker::ObjectDestroyEvent);
    AddAnimationEvent("JumpingDeactive", &AnimationInvoker::JumpingDeactive);
    AddAnimationEvent("AttackInvoke", &AnimationInvoker::AttackInvoke);
}

void AnimationInvoker::AnimationInvoke() { Event.Invoke(); }

void AnimationInvoker::ObjectDestroy(br::GameObject* obj) {
    if (obj) engine().Destroy(obj);
}

void AnimationInvoker::ObjectDestroyEvent(const br::AnimationEvent& event) {
    if (event.stringParameter.empty()) {
        ObjectDestroy(&gameObject());
        return;
    }
    br::Transform* child = transform().Find(event.stringParameter);
    if (!child) {
        br::log::Warning("AnimationInvoker on \"" + name() + "\": no object \"" + event.stringParameter +
                         "\" to destroy");
        return;
    }
    ObjectDestroy(&child->gameObject());
}

void AnimationInvoker::JumpingDeactive() { EventJumping.Invoke(); }

void AnimationInvoker::SetAttackListener(IAttack* listener) {
    attackListenerComponent.Set(dynamic_cast<br::Component*>(listener));
}

IAttack* AnimationInvoker::attackListener() const {
    return dynamic_cast<IAttack*>(attackListenerComponent.Get());
}

void AnimationInvoker::AttackInvoke() {
    if (IAttack* listener = attackListener()) listener->Attack();
}
