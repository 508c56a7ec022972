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

// Trigger handlers call this for every collider they hear about (a crowd's kill zones a hundred
// thousand times as a level starts), so the entity found is kept on the collider. The first live
// entity of an object stays its first while it lives: components are only ever appended.
EntityBase* EntityOf(const br::Collider& collider) {
    if (br::Component* known = collider.lookupCache.Get();
        known && !known->IsDestroyed() && &known->gameObject() == &collider.gameObject()) {
        return static_cast<EntityBase*>(known);
    }
    EntityBase* entity = collider.gameObject().GetComponent<EntityBase>();
    if (entity) collider.lookupCache = entity;
    return entity;
}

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
