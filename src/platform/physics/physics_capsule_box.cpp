// physics_capsule_box.cpp -- contacts between capsules and boxes in closed form.
// Characters are capsules and streets are built of boxes, so this pair is the most common one in
// the game; the general convex routine (an iterative closest-point search) costs many times more.
// The closest points of the capsule's segment and the box come from minimising, piece by piece,
// the squared distance along the segment; a segment that passes through the box is pushed out
// through the face that needs the least travel.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/physics/physics_internal.h"

namespace br::phys {
namespace {

btVector3 ClampToBox(const btVector3& p, const btVector3& half) {
    return {std::clamp(p.x(), -half.x(), half.x()), std::clamp(p.y(), -half.y(), half.y()),
            std::clamp(p.z(), -half.z(), half.z())};
}

class CapsuleBoxAlgorithm final : public OwnManifoldAlgorithm {
public:
    CapsuleBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                        const btCollisionObjectWrapper* body1, bool swapped)
        : OwnManifoldAlgorithm(ci, body0, body1), swapped_(swapped) {}

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo&, btManifoldResult* result) override {
        if (!manifold_) return;
        result->setPersistentManifold(manifold_);
        const btCollisionObjectWrapper* capWrap = swapped_ ? body1 : body0;
        const btCollisionObjectWrapper* boxWrap = swapped_ ? body0 : body1;
        const auto* capsule = static_cast<const btCapsuleShape*>(capWrap->getCollisionShape());
        const auto* box = static_cast<const btBoxShape*>(boxWrap->getCollisionShape());
        const btTransform& boxPose = boxWrap->getWorldTransform();
        const btTransform& capPose = capWrap->getWorldTransform();
        const btVector3 half = box->getHalfExtentsWithMargin();
        const float radius = capsule->getRadius();
        btVector3 axis(0, 0, 0);
        axis[capsule->getUpAxis()] = capsule->getHalfHeight();
        // The segment in the box's frame.
        const btTransform toBox = boxPose.inverseTimes(capPose);
        const btVector3 a = toBox * -axis;
        const btVector3 d = toBox * axis - a;
        const float reach =
            manifold_->getContactBreakingThreshold() + result->m_closestPointDistanceThreshold;

        const SegmentBoxClosest c = ClosestOnSegment(a, d, half);
        if (c.distSq > 1e-12f) {
            const float dist = std::sqrt(c.distSq);
            if (dist - radius > reach) {
                result->refreshContactPoints();
                return;
            }
            Add(result, boxPose, half, radius, a + d * c.t, reach);
            // Both ends as well, so a capsule lying on a face rests on two points.
            for (float t : {0.0f, 1.0f}) {
                if (std::abs(t - c.t) > 1e-3f) Add(result, boxPose, half, radius, a + d * t, reach);
            }
        } else {
            // The segment passes through the box: out through the face needing the least travel.
            const btVector3 b = a + d;
            float best = std::numeric_limits<float>::max();
            int bestAxis = 0;
            float bestSign = 1.0f;
            for (int i = 0; i < 3; ++i) {
                const float up = half[i] - std::min(a[i], b[i]);
                const float down = std::max(a[i], b[i]) + half[i];
                if (up < best) {
                    best = up;
                    bestAxis = i;
                    bestSign = 1.0f;
                }
                if (down < best) {
                    best = down;
                    bestAxis = i;
                    bestSign = -1.0f;
                }
            }
            btVector3 deepest = bestSign * a[bestAxis] < bestSign * b[bestAxis] ? a : b;
            btVector3 onBox = ClampToBox(deepest, half);
            onBox[bestAxis] = bestSign * half[bestAxis];
            btVector3 n(0, 0, 0);
            n[bestAxis] = bestSign;
            Report(result, boxPose, n, onBox, -(best + radius));
        }
        result->refreshContactPoints();
    }

private:
    // A contact for the segment point p (box frame) when it lies outside the box.
    void Add(btManifoldResult* result, const btTransform& boxPose, const btVector3& half, float radius,
             const btVector3& p, float reach) {
        const btVector3 q = ClampToBox(p, half);
        const btVector3 away = p - q;
        const float dist = away.length();
        if (dist < 1e-6f || dist - radius > reach) return;
        Report(result, boxPose, away / dist, q, dist - radius);
    }

    // n: from the box towards the capsule; onBox: the point on the box; both in the box's frame.
    void Report(btManifoldResult* result, const btTransform& boxPose, const btVector3& n,
                const btVector3& onBox, float depth) {
        const btVector3 normal = boxPose.getBasis() * n;
        const btVector3 pointOnBox = boxPose * onBox;
        // Bullet wants the normal on the second body, pointing at the first, and the point on it.
        if (!swapped_) {
            result->addContactPoint(normal, pointOnBox, depth);
        } else {
            result->addContactPoint(-normal, pointOnBox + normal * depth, depth);
        }
    }

    bool swapped_;
};

OwnManifoldAlgorithm::CreateFunc<CapsuleBoxAlgorithm> g_capsuleBox;
OwnManifoldAlgorithm::CreateFunc<CapsuleBoxAlgorithm> g_boxCapsule;

}  // namespace

void RegisterCapsuleBox(btCollisionDispatcher& dispatcher) {
    g_boxCapsule.m_swapped = true;
    dispatcher.registerCollisionCreateFunc(CAPSULE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &g_capsuleBox);
    dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE, &g_boxCapsule);
}

}  // namespace br::phys
