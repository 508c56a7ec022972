// physics_step_world.cpp -- passes of Bullet's step that pass over bodies whose result is certain
// to be what they already hold, or goes nowhere.
//
// A crowd at rest is mostly asleep, yet Bullet damps and predicts every dynamic body in every
// step, and derives every kinematic body's velocity from its pose. Both are functions of a few of
// the body's fields alone: when those fields are the bits they were the last time the work was done
// for the body, and what that work wrote is still there, doing it again would write the same bits,
// so it is left out. A second prediction of every awake body serves only bodies that are swept
// ahead, and the near callback asks about pairs of two bodies at rest through a call it can make
// inline. Anything else goes through Bullet's own code, in Bullet's order.
#include <cstdint>
#include <cstring>

#include "platform/physics/physics_internal.h"

namespace br::phys {
namespace {

// Bit for bit, in 64-bit words (inline: a library call per comparison cost more than the
// comparison).
template <class T>
bool SameBits(const T& a, const T& b) {
    static_assert(sizeof(T) % 16 == 0);
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    for (std::size_t i = 0; i < sizeof(T); i += 16) {
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, pa + i, 8);
        std::memcpy(&a1, pa + i + 8, 8);
        std::memcpy(&b0, pb + i, 8);
        std::memcpy(&b1, pb + i + 8, 8);
        if (((a0 ^ b0) | (a1 ^ b1)) != 0) return false;
    }
    return true;
}
bool SameBits(float a, float b) {
    std::uint32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    return ia == ib;
}
// Transforms: the origin first, where a moved body differs.
bool SameBits(const btTransform& a, const btTransform& b) {
    return SameBits(a.getOrigin(), b.getOrigin()) && SameBits(a.getBasis(), b.getBasis());
}

// Every lane zero, of either sign. Damping multiplies each lane by a factor in [0, 1] (Bullet keeps
// the damping in [0, 1], and the step is positive), which leaves a zero the same zero.
bool IsZero(const btVector3& v) {
    return v.x() == 0.0f && v.y() == 0.0f && v.z() == 0.0f && v.w() == 0.0f;
}

}  // namespace

// Bullet's pass: for every dynamic body, applyDamping, then predictIntegratedTransform into the
// interpolation transform. With both velocities zero the damping changes nothing (our bodies have no
// additional damping, whose zero would be positive), and the prediction reads the world
// transform, the velocities and the step alone, plus, where the rotation it makes is degenerate,
// the interpolation transform it writes into: with all of them as they were when it last made that
// interpolation transform, and that transform untouched since, it would make the same again.
void StepWorld::predictUnconstraintMotion(btScalar timeStep) {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (body->isStaticOrKinematicObject()) continue;
        BodyRec* rec = RecordOf(*body);
        if (!rec) {
            body->applyDamping(timeStep);
            body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
            continue;
        }
        // (A prediction is kept only from zero velocities and a positive step: velocities the same
        // bits as the ones kept are zero.)
        BodyRec::Prediction& p = rec->prediction;
        if (p.valid && SameBits(p.linear, body->getLinearVelocity()) && SameBits(p.angular, body->getAngularVelocity()) &&
            SameBits(p.dt, timeStep) && SameBits(p.from, body->getWorldTransform()) &&
            SameBits(p.made, body->getInterpolationWorldTransform())) {
            ++skips_.predictions;
            continue;
        }
        const bool resting = timeStep > 0.0f && IsZero(body->getLinearVelocity()) && IsZero(body->getAngularVelocity());
        body->applyDamping(timeStep);
        body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
        p.valid = resting;
        if (!resting) continue;
        p.dt = timeStep;
        p.from = body->getWorldTransform();
        p.linear = body->getLinearVelocity();
        p.angular = body->getAngularVelocity();
        p.made = body->getInterpolationWorldTransform();
    }
}

// Bullet's pass: for every kinematic body not asleep, in the order of the world's objects, the
// world transform is read from the motion state, the velocities derived from the interpolation
// transform to it, and both interpolation velocities and the interpolation transform set to
// match. For a body that stands (the motion state's pose, the world transform and the
// interpolation transform all one, as they were when the velocities were last derived from that
// pose to itself), and whose velocities are still the ones derived then, every field it writes
// already holds what it would write.
void StepWorld::saveKinematicState(btScalar timeStep) {
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
        btRigidBody* body = btRigidBody::upcast(m_collisionObjects[i]);
        if (!body || body->getActivationState() == ISLAND_SLEEPING || !body->isKinematicObject()) continue;
        BodyRec* rec = RecordOf(*body);
        if (!rec || timeStep == 0.0f || !body->getMotionState()) {
            body->saveKinematicState(timeStep);
            continue;
        }
        btTransform pose;
        body->getMotionState()->getWorldTransform(pose);
        BodyRec::KinematicSave& k = rec->kinematicSave;
        // Derived from the pose to itself, the velocities are those of a body that stands.
        const bool standing = SameBits(body->getInterpolationWorldTransform(), pose);
        if (standing && k.valid && SameBits(k.dt, timeStep) && SameBits(k.pose, pose) &&
            SameBits(body->getWorldTransform(), pose) && SameBits(body->getLinearVelocity(), k.linear) &&
            SameBits(body->getAngularVelocity(), k.angular) &&
            SameBits(body->getInterpolationLinearVelocity(), k.linear) &&
            SameBits(body->getInterpolationAngularVelocity(), k.angular)) {
            ++skips_.kinematicSaves;
            continue;
        }
        body->saveKinematicState(timeStep);
        k.valid = standing;
        if (!standing) continue;
        k.dt = timeStep;
        k.pose = pose;
        k.linear = body->getLinearVelocity();
        k.angular = body->getAngularVelocity();
    }
}

// Bullet's pass: every body's hit fraction set to 1, and every awake dynamic body's transform
// predicted to see whether it moves further than its motion threshold, in which case it is swept
// through the world for a contact ahead. A body without a threshold (all but the ragdoll parts)
// is never swept, and its prediction goes nowhere: only its hit fraction is set. The others go
// through Bullet's pass one at a time, in the same order, so their contacts ahead come as before.
void StepWorld::createPredictiveContacts(btScalar timeStep) {
    releasePredictiveContacts();
    const bool continuous = getDispatchInfo().m_useContinuous;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (continuous && body->getCcdSquareMotionThreshold() != 0.0f) {
            createPredictiveContactsInternal(&m_nonStaticRigidBodies[i], 1, timeStep);
        } else {
            body->setHitFraction(1.0f);
        }
    }
}

// Bullet's near callback asks the dispatcher (a call through its table) whether the pair needs a
// test, whose first answer is no for two objects at rest; in a crowd at rest that is most pairs
// in every step. The same question is asked here first, inline; any other pair goes to Bullet's
// callback, which asks again and goes on as before.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (!a->isActive() && !b->isActive()) return;
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

}  // namespace br::phys
