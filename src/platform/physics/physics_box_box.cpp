// physics_box_box.cpp -- box against box: Bullet's box-box routine, passed over while two boxes
// without a dynamic body go on touching.
//
// Cars are kinematic boxes driven over road boxes and through the street's side walls; each such
// pair costs the full box-box routine every step, yet its points move nothing (neither side
// responds to contacts) and are read only at the pair's first touch. While a pair of that kind
// has points and no separating axis puts the boxes further apart than the touching distance, the
// pair is touching still: the step keeps its manifold as it was and no event changes. Pairs with a
// dynamic box, first touches, and boxes that have come apart go through the routine as before.
#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>

#include "platform/physics/physics_internal.h"

namespace br::phys {
namespace {

// Up to this far apart on every axis, a touching pair stays touching (the events' touching distance).
constexpr float kStillTouching = 0.001f;

bool NeitherResponds(const btCollisionObject* a, const btCollisionObject* b) {
    return a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject();
}

}  // namespace

bool BoxesWithin(const btTransform& poseA, const btVector3& halfA, const btTransform& poseB, const btVector3& halfB,
                 float gap) {
    // The separating axis test in A's frame: R turns B's axes into A's, T is B's centre. Along an
    // axis L the boxes are |T.L| - (their reaches) apart, over |L|; the edge products' lengths
    // are sqrt(1 - R[i][j]^2), compared squared so no root is taken.
    const btMatrix3x3& a = poseA.getBasis();
    const btMatrix3x3 r = a.transposeTimes(poseB.getBasis());
    const btVector3 t = (poseB.getOrigin() - poseA.getOrigin()) * a;
    float ar[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) ar[i][j] = std::abs(r[i][j]);
    }
    auto apart = [gap](float distance, float reach, float lengthSq) {
        const float over = distance - reach;
        return over > 0.0f && over * over > gap * gap * lengthSq;
    };
    for (int i = 0; i < 3; ++i) {
        const float reach = halfA[i] + halfB[0] * ar[i][0] + halfB[1] * ar[i][1] + halfB[2] * ar[i][2];
        if (apart(std::abs(t[i]), reach, 1.0f)) return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float reach = halfB[j] + halfA[0] * ar[0][j] + halfA[1] * ar[1][j] + halfA[2] * ar[2][j];
        if (apart(std::abs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]), reach, 1.0f)) return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float lengthSq = 1.0f - r[i][j] * r[i][j];
            // Edges (nearly) parallel give no axis of their own; the face normals cover that case.
            if (lengthSq < 1e-6f) continue;
            const float reach = halfA[i1] * ar[i2][j] + halfA[i2] * ar[i1][j] + halfB[j1] * ar[i][j2] + halfB[j2] * ar[i][j1];
            if (apart(std::abs(t[i2] * r[i1][j] - t[i1] * r[i2][j]), reach, lengthSq)) return false;
        }
    }
    return true;
}

namespace {

class BoxBoxAlgorithm final : public OwnManifoldAlgorithm {
public:
    BoxBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                    const btCollisionObjectWrapper* body1, bool /*swapped: the pair is symmetric*/)
        : OwnManifoldAlgorithm(ci, body0, body1) {}

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& info, btManifoldResult* result) override {
        if (!manifold_) return;
        const auto* box0 = static_cast<const btBoxShape*>(body0->getCollisionShape());
        const auto* box1 = static_cast<const btBoxShape*>(body1->getCollisionShape());
        result->setPersistentManifold(manifold_);
        if (manifold_->getNumContacts() > 0 && NeitherResponds(body0->getCollisionObject(), body1->getCollisionObject()) &&
            BoxesWithin(body0->getWorldTransform(), box0->getHalfExtentsWithMargin(), body1->getWorldTransform(),
                        box1->getHalfExtentsWithMargin(), kStillTouching)) {
            return;
        }
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_maximumDistanceSquared = BT_LARGE_FLOAT;
        input.m_transformA = body0->getWorldTransform();
        input.m_transformB = body1->getWorldTransform();
        btBoxBoxDetector detector(box0, box1);
        detector.getClosestPoints(input, *result, info.m_debugDraw);
        result->refreshContactPoints();
    }
};

OwnManifoldAlgorithm::CreateFunc<BoxBoxAlgorithm> g_boxBox;

}  // namespace

void RegisterBoxBox(btCollisionDispatcher& dispatcher) {
    dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &g_boxBox);
}

}  // namespace br::phys
