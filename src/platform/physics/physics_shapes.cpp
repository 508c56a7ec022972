// physics_shapes.cpp -- world-space forms of collider shapes and exact overlap tests between them.
// Trigger pairs only need to know whether two shapes overlap, so they use these closed-form tests
// instead of asking the simulation for contact manifolds.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/physics/physics_internal.h"

namespace br::phys {
namespace {

// Turns a collider and its pose into a WorldShape, then answers overlap, motion and ray questions
// from that form alone. PoseOf folds the transform chain into one pose, ComputeWorldShape fills
// the shape and its world box from it, and Overlaps and OverlapsWithSlack order a pair by kind
// before picking a distance or separating-axis test. The slack of a test and the distances from
// MotionBound belong together: a pair needs testing again only once the summed motion of both
// sides reaches the slack. RayHitBound works on Bullet objects instead and gives the earliest
// fraction at which a ray could hit. Nothing is kept between calls.
float MaxComponent(const Vector3& v) {
    return std::max(v.x, std::max(v.y, v.z));
}

Vector3 AbsV(const Vector3& v) {
    return {std::abs(v.x), std::abs(v.y), std::abs(v.z)};
}

// Squared distance between segments p1-q1 and p2-q2.
float SegmentSegmentDistanceSq(const Vector3& p1, const Vector3& q1, const Vector3& p2, const Vector3& q2) {
    // Compared with squared lengths, so a segment shorter than about 1e-6 is treated as a point
    // and never divided by.
    constexpr float kEps = 1e-12f;
    const Vector3 d1 = q1 - p1;
    const Vector3 d2 = q2 - p2;
    const Vector3 r = p1 - p2;
    const float a = glm::dot(d1, d1);
    const float e = glm::dot(d2, d2);
    const float f = glm::dot(d2, r);
    float s = 0.0f;
    float t = 0.0f;
    if (a <= kEps && e <= kEps) {
        return glm::dot(r, r);
    }
    if (a <= kEps) {
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        const float c = glm::dot(d1, r);
        if (e <= kEps) {
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            const float b = glm::dot(d1, d2);
            const float denom = a * e - b * b;
            // Parallel segments make denom zero, so s starts at 0 and the clamping of t below
            // corrects it. Example: (0,0,0)-(1,0,0) against (3,1,0)-(5,1,0) gives a=1, e=4, b=2,
            // c=-3, f=-6, denom 0 and t=-1.5; t becomes 0, s becomes clamp(3)=1, and the squared
            // distance is 2*2+1*1=5.
            s = denom > kEps ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / e;
            // Once t is clamped to an end of the second segment, the old s is no longer the
            // nearest point to that end, so s is solved again for it.
            if (t < 0.0f) {
                t = 0.0f;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    const Vector3 c1 = p1 + d1 * s;
    const Vector3 c2 = p2 + d2 * t;
    const Vector3 d = c1 - c2;
    return glm::dot(d, d);
}

// Projects onto the box's axes, which must be unit length and perpendicular for distances to
// survive the change of frame. The result is relative to the centre, so it compares directly with
// the half extents.
Vector3 ToBoxLocal(const WorldShape& box, const Vector3& p) {
    const Vector3 d = p - box.center;
    return {glm::dot(d, box.axis[0]), glm::dot(d, box.axis[1]), glm::dot(d, box.axis[2])};
}

// Sums only the part of each coordinate that sticks out of the box. A local point (2,0,3) against
// half extents (1,1,1) gives 1+0+4=5; a point inside or on the surface gives exactly 0, which
// OverlapsWithSlack relies on to see that the core is inside.
float PointBoxDistanceSq(const WorldShape& box, const Vector3& p) {
    const Vector3 l = ToBoxLocal(box, p);
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float excess = std::abs(l[i]) - box.half[i];
        if (excess > 0.0f) d2 += excess * excess;
    }
    return d2;
}

// Squared distance from a segment to a box.
float SegmentBoxDistanceSq(const WorldShape& box, const Vector3& a, const Vector3& b) {
    // In the box's frame the box is axis-aligned about the origin, so its half extents alone
    // describe it. The second argument passed on is the direction to the other end, not the end
    // itself.
    const Vector3 la = ToBoxLocal(box, a);
    return ClosestOnSegment(la, ToBoxLocal(box, b) - la, box.half).distSq;
}

// Separating-axis test of two oriented boxes.
bool BoxBox(const WorldShape& a, const WorldShape& b) {
    // Padding for nearly parallel edges: their cross product is close to zero, both sides of the
    // edge test shrink to rounding noise, and without it touching boxes could be reported apart.
    // It tips close calls towards overlap.
    constexpr float kEps = 1e-6f;
    float r[3][3];
    float absR[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = glm::dot(a.axis[static_cast<std::size_t>(i)], b.axis[static_cast<std::size_t>(j)]);
            absR[i][j] = std::abs(r[i][j]) + kEps;
        }
    }
    // The offset between centres is taken into a's frame, where r also expresses b's axes, so all
    // the tests below work from r and t alone.
    const Vector3 tw = b.center - a.center;
    const float t[3] = {glm::dot(tw, a.axis[0]), glm::dot(tw, a.axis[1]), glm::dot(tw, a.axis[2])};
    for (int i = 0; i < 3; ++i) {
        const float ra = a.half[i];
        const float rb = b.half[0] * absR[i][0] + b.half[1] * absR[i][1] + b.half[2] * absR[i][2];
        // One axis with a gap proves the boxes apart. The comparison is strict, so boxes that just
        // touch overlap, as in the other tests here.
        if (std::abs(t[i]) > ra + rb) return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float ra = a.half[0] * absR[0][j] + a.half[1] * absR[1][j] + a.half[2] * absR[2][j];
        const float rb = b.half[j];
        if (std::abs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) > ra + rb) return false;
    }
    // The last nine axes are cross products of an edge of a with an edge of b; they catch boxes
    // that pass edge to edge with no face separating them. The axes are not normalised, which is
    // harmless because the distance and both radii scale by the same length. Each box's own edge i
    // or j is perpendicular to the axis and drops out, leaving two terms per radius.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            const float ra = a.half[i1] * absR[i2][j] + a.half[i2] * absR[i1][j];
            const float rb = b.half[j1] * absR[i][j2] + b.half[j2] * absR[i][j1];
            if (std::abs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > ra + rb) return false;
        }
    }
    return true;
}

}  // namespace

// Recurses to the root and composes on the way back. A parent at (10,0,0) with scale 2 and no
// rotation puts a child at local (1,0,0) at (12,0,0). Scales multiply per component, so a rotated
// child under an uneven scale gets no shear, and a mirrored scale keeps its sign.
WorldPose PoseOf(const Transform& t) {
    const Transform* parent = t.parent();
    if (!parent) return {t.localPosition(), t.localRotation(), t.localScale()};
    const WorldPose p = PoseOf(*parent);
    return {p.position + p.rotation * (p.scale * t.localPosition()),
            glm::normalize(p.rotation * t.localRotation()), p.scale * t.localScale()};
}

// Writes only the fields the collider's kind uses; the others keep what `out` held before, so
// readers must go by `kind`. The mesh bounds are in local space and are used only when both are
// given; otherwise every vertex is scanned.
void ComputeWorldShape(const Collider& collider, const WorldPose& pose, WorldShape& out,
                       const Vector3* meshMin, const Vector3* meshMax) {
    const glm::mat3 r = glm::mat3_cast(pose.rotation);
    const Vector3 scale = AbsV(pose.scale);
    // Centres use the signed scale, so mirroring moves an off-centre shape to the other side,
    // while sizes use the absolute scale.
    auto place = [&](const Vector3& local) { return pose.position + r * (pose.scale * local); };
    out.kind = collider.shapeKind();
    switch (out.kind) {
        case ShapeKind::Box: {
            const auto& box = static_cast<const BoxCollider&>(collider);
            out.center = place(box.center());
            Vector3 ext(0.0f);
            for (int i = 0; i < 3; ++i) {
                out.axis[static_cast<std::size_t>(i)] = r[i];
                out.half[i] = std::abs(box.size()[i]) * 0.5f * scale[i];
                // Each rotated half edge adds its absolute reach to the world box. A cube with
                // half extent 1 turned 45 degrees about z reaches 0.707+0.707=1.414 along x and y.
                ext += AbsV(r[i]) * out.half[i];
            }
            out.aabbMin = out.center - ext;
            out.aabbMax = out.center + ext;
            break;
        }
        case ShapeKind::Sphere: {
            const auto& sphere = static_cast<const SphereCollider&>(collider);
            out.center = place(sphere.center());
            // A sphere stays a sphere under uneven scale by taking the largest component: radius
            // 0.5 with scale (1,3,2) becomes 1.5.
            out.radius = std::abs(sphere.radius()) * MaxComponent(scale);
            out.aabbMin = out.center - Vector3(out.radius);
            out.aabbMax = out.center + Vector3(out.radius);
            break;
        }
        case ShapeKind::Capsule: {
            const auto& cap = static_cast<const CapsuleCollider&>(collider);
            const int d = std::clamp(cap.direction(), 0, 2);
            out.center = place(cap.center());
            const Vector3 u = r[d];
            out.radius = std::abs(cap.radius()) * std::max(scale[(d + 1) % 3], scale[(d + 2) % 3]);
            // The height includes both round caps, so the radius comes off each end: height 2 and
            // radius 0.5 at scale 1 leave a half line of 0.5. A capsule shorter than its own caps
            // collapses to a sphere, with p0 equal to p1.
            const float halfLine = std::max(0.0f, std::abs(cap.height()) * scale[d] * 0.5f - out.radius);
            out.p0 = out.center - u * halfLine;
            out.p1 = out.center + u * halfLine;
            out.aabbMin = glm::min(out.p0, out.p1) - Vector3(out.radius);
            out.aabbMax = glm::max(out.p0, out.p1) + Vector3(out.radius);
            break;
        }
        case ShapeKind::Mesh: {
            // A mesh without vertices keeps these zeros and becomes a single point at the pose's
            // position.
            Vector3 lo(0.0f), hi(0.0f);
            if (meshMin && meshMax) {
                lo = *meshMin;
                hi = *meshMax;
            } else {
                const auto& verts = static_cast<const MeshCollider&>(collider).vertices();
                if (!verts.empty()) {
                    lo = hi = verts.front();
                    for (const Vector3& v : verts) {
                        lo = glm::min(lo, v);
                        hi = glm::max(hi, v);
                    }
                }
            }
            // A mesh gets only a centre and a world box. The box encloses the rotated local
            // bounds, so it can be larger than the mesh itself.
            const Vector3 localHalf = (hi - lo) * 0.5f * scale;
            out.center = place((lo + hi) * 0.5f);
            const Vector3 ext =
                AbsV(r[0]) * localHalf.x + AbsV(r[1]) * localHalf.y + AbsV(r[2]) * localHalf.z;
            out.aabbMin = out.center - ext;
            out.aabbMax = out.center + ext;
            break;
        }
    }
}

// Besides the answer, reports how far the two shapes may move in total before it can change. A
// slack of 0 means nothing is known, and the pair is tested again each time it is looked at.
bool OverlapsWithSlack(const WorldShape& first, const WorldShape& second, float& slack) {
    slack = 0.0f;
    // Ordering by kind leaves each mixed pair with one form to handle, and the cases below depend
    // on the enum running box, sphere, capsule, mesh.
    const bool swap = first.kind > second.kind;
    const WorldShape& a = swap ? second : first;
    const WorldShape& b = swap ? first : second;
    // Distance from the core (a point or a segment) to the other shape against the core's radius.
    auto settle = [&slack](float distSq, float r, bool coreInside) {
        if (coreInside) {
            slack = r;  // the core must leave and go r further before they part
            return true;
        }
        const float d = std::sqrt(distSq);
        // With radius 0.5 and a core 0.8 away, the shapes are apart and must close 0.3 before they
        // can touch; the same difference counts when they overlap.
        slack = std::abs(d - r);
        return d <= r;
    };
    switch (a.kind) {
        case ShapeKind::Box:
            if (b.kind == ShapeKind::Sphere) {
                const float d2 = PointBoxDistanceSq(a, b.center);
                return settle(d2, b.radius, d2 <= 0.0f);
            }
            if (b.kind == ShapeKind::Capsule) {
                const float d2 = SegmentBoxDistanceSq(a, b.p0, b.p1);
                return settle(d2, b.radius, d2 <= 0.0f);
            }
            // Two boxes get a plain yes or no, since the separating-axis test yields no distance;
            // slack stays 0.
            return Overlaps(a, b);
        case ShapeKind::Sphere:
            if (b.kind == ShapeKind::Sphere)
                return settle(glm::dot(a.center - b.center, a.center - b.center), a.radius + b.radius, false);
            if (b.kind == ShapeKind::Capsule) return SphereCapsuleWithSlack(a, b, slack);
            return false;
        case ShapeKind::Capsule:
            if (b.kind == ShapeKind::Capsule)
                return settle(SegmentSegmentDistanceSq(a.p0, a.p1, b.p0, b.p1), a.radius + b.radius, false);
            return false;
        // No closed form exists for meshes; PairOverlaps sends them to MeshPairOverlaps before
        // this is reached.
        case ShapeKind::Mesh:
            return false;
    }
    return false;
}

namespace {

// Where the segment a + t d (t in [0, 1]) enters the box of the given half extents about the
// origin: the least t inside it, or infinity when it misses.
float SlabEntry(const btVector3& a, const btVector3& d, const btVector3& half) {
    // The interval starts as the whole segment, so a segment that begins inside the box returns 0.
    float t0 = 0.0f, t1 = 1.0f;
    for (int i = 0; i < 3; ++i) {
        // Parallel to this pair of faces, the segment never crosses them: it either lies between
        // them all along or misses, and dividing by d would blow up.
        if (std::abs(d[i]) < 1e-12f) {
            if (std::abs(a[i]) > half[i]) return std::numeric_limits<float>::infinity();
            continue;
        }
        // For a=-3, d=4 and half=1 the faces are crossed at 0.5 and 1.0. A negative d meets the
        // far face first, hence the swap.
        float ta = (-half[i] - a[i]) / d[i];
        float tb = (half[i] - a[i]) / d[i];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (!(t0 <= t1)) return std::numeric_limits<float>::infinity();
    }
    return t0;
}

}  // namespace

// Returns a fraction of the way from `from` to `to` that must never lie beyond the real hit,
// because RayResult skips any object whose bound is not below its closest hit so far. Infinity
// means the ray misses; 0 makes no claim and leaves the object to Bullet.
float RayHitBound(const btCollisionObject& object, const btVector3& from, const btVector3& to) {
    constexpr float kNever = std::numeric_limits<float>::infinity();
    const btCollisionShape* shape = object.getCollisionShape();
    const btTransform& pose = object.getWorldTransform();
    const btVector3 clearance(kRayClearance, kRayClearance, kRayClearance);
    // The segment in the shape's frame.
    const btVector3 a = pose.invXform(from);
    // The pose is rigid, so fractions along the segment are the same in the shape's frame as in
    // the world.
    const btVector3 d = pose.invXform(to) - a;
    switch (shape->getShapeType()) {
        case BOX_SHAPE_PROXYTYPE:
            return SlabEntry(a, d, static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin() + clearance);
        case SPHERE_SHAPE_PROXYTYPE: {
            const float radius = static_cast<const btSphereShape*>(shape)->getRadius();
            const float r = radius + kRayClearance;
            const Vector3 c(0.0f);
            // Passing the centre twice makes the second segment a point, which turns this into a
            // point-to-segment distance.
            const float d2 = SegmentSegmentDistanceSq(FromBt(a), FromBt(a + d), c, c);
            // A distance that overflowed proves nothing, so only a finite one may rule the object
            // out.
            if (std::isfinite(d2) && d2 > r * r) return kNever;
            // The box around the sphere is entered no later than the sphere, which keeps the bound
            // on the early side.
            return SlabEntry(a, d, btVector3(radius, radius, radius) + clearance);
        }
        case CAPSULE_SHAPE_PROXYTYPE: {
            const auto* capsule = static_cast<const btCapsuleShape*>(shape);
            const float radius = capsule->getRadius();
            const float halfLine = capsule->getHalfHeight();
            btVector3 axis(0.0f, 0.0f, 0.0f);
            axis[capsule->getUpAxis()] = halfLine;
            const float r = radius + kRayClearance;
            const float d2 = SegmentSegmentDistanceSq(FromBt(a), FromBt(a + d), FromBt(-axis), FromBt(axis));
            if (std::isfinite(d2) && d2 > r * r) return kNever;
            btVector3 half(radius, radius, radius);
            // The half line excludes the caps, so the enclosing box reaches radius plus half line
            // along the capsule's axis.
            half[capsule->getUpAxis()] += halfLine;
            return SlabEntry(a, d, half + clearance);
        }
        // Compounds, hulls and meshes have no bound here and always go to Bullet's own test.
        default:
            return 0.0f;
    }
}

// An upper limit on how far any point of the shape moved, which the trigger pass adds to the
// collider's odometer. Too small a value would let a pair go untested past its slack; a large one
// only costs extra tests. A change of kind returns the largest float to force one.
float MotionBound(const WorldShape& before, const WorldShape& after) {
    if (before.kind != after.kind) return std::numeric_limits<float>::max();
    switch (after.kind) {
        case ShapeKind::Sphere:
            return glm::length(after.center - before.center) + std::abs(after.radius - before.radius);
        case ShapeKind::Capsule:
            // A point on the core line is a blend of its ends, so it moves no further than the end
            // that moved more.
            return std::max(glm::length(after.p0 - before.p0), glm::length(after.p1 - before.p1)) +
                   std::abs(after.radius - before.radius);
        case ShapeKind::Box: {
            // A point of the box is its centre plus at most one of each half edge, so the separate
            // motions add up to a limit. A unit-half cube turned 90 degrees about z gives
            // 1.414+1.414=2.83, while its corners really move 2.
            float m = glm::length(after.center - before.center);
            for (std::size_t i = 0; i < 3; ++i) {
                m += glm::length(after.axis[i] * after.half[static_cast<int>(i)] -
                                 before.axis[i] * before.half[static_cast<int>(i)]);
            }
            return m;
        }
        case ShapeKind::Mesh:
            // Follows the world box alone. That suffices because PairOverlaps gives a mesh pair a
            // slack above 0 only when the boxes are apart, and then it is the gap between them.
            return glm::length(after.aabbMin - before.aabbMin) + glm::length(after.aabbMax - before.aabbMax);
    }
    return std::numeric_limits<float>::max();
}

// The same pairs as OverlapsWithSlack without the slack, comparing squared distances to spare the
// square root. Touching counts as overlap in both, and a pair with a mesh gives false.
bool Overlaps(const WorldShape& first, const WorldShape& second) {
    const bool swap = first.kind > second.kind;
    const WorldShape& a = swap ? second : first;
    const WorldShape& b = swap ? first : second;
    switch (a.kind) {
        case ShapeKind::Box:
            switch (b.kind) {
                case ShapeKind::Box:
                    return BoxBox(a, b);
                case ShapeKind::Sphere:
                    return PointBoxDistanceSq(a, b.center) <= b.radius * b.radius;
                case ShapeKind::Capsule:
                    return SegmentBoxDistanceSq(a, b.p0, b.p1) <= b.radius * b.radius;
                case ShapeKind::Mesh:
                    return false;
            }
            break;
        case ShapeKind::Sphere: {
            const float r = a.radius + b.radius;
            if (b.kind == ShapeKind::Sphere) {
                const Vector3 d = a.center - b.center;
                return glm::dot(d, d) <= r * r;
            }
            if (b.kind == ShapeKind::Capsule) return SphereMeetsCapsule(a, b);
            return false;
        }
        case ShapeKind::Capsule: {
            if (b.kind != ShapeKind::Capsule) return false;
            const float r = a.radius + b.radius;
            return SegmentSegmentDistanceSq(a.p0, a.p1, b.p0, b.p1) <= r * r;
        }
        case ShapeKind::Mesh:
            return false;
    }
    return false;
}

}  // namespace br::phys
