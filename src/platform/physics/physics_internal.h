// physics_internal.h -- the physics world's inner state, shared by the physics and ragdoll sources.
// Only src/platform/physics*.cpp and ragdoll.cpp include this; it is the one header that names
// Bullet types, so game code never sees them.
#pragma once

#ifndef BRAINRUN_BUILDING_PHYSICS
#error "physics_internal.h is internal to the physics facility; include platform/physics/physics.h instead"
#endif

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/physics/physics.h"

namespace br {
namespace phys {

// Where the point a + t d (t in 0..1) crosses a face plane of a box of half extents `half`
// centred at the origin, with 0 and 1 added, sorted: the pieces of the segment along which the
// squared distance to the box is one quadratic. Returns how many cuts (at most eight). Works on
// any vector type with operator[].
template <class V>
int SegmentBoxCuts(const V& a, const V& d, const V& half, std::array<float, 8>& cuts) {
    int n = 0;
    cuts[static_cast<std::size_t>(n++)] = 0.0f;
    cuts[static_cast<std::size_t>(n++)] = 1.0f;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(d[i]) < 1e-12f) continue;
        for (float side : {-half[i], half[i]}) {
            const float t = (side - a[i]) / d[i];
            if (t > 0.0f && t < 1.0f) cuts[static_cast<std::size_t>(n++)] = t;
        }
    }
    for (int i = 1; i < n; ++i) {
        const float v = cuts[static_cast<std::size_t>(i)];
        int j = i;
        for (; j > 0 && cuts[static_cast<std::size_t>(j - 1)] > v; --j)
            cuts[static_cast<std::size_t>(j)] = cuts[static_cast<std::size_t>(j - 1)];
        cuts[static_cast<std::size_t>(j)] = v;
    }
    return n;
}

// The point of a segment nearest to a box and the squared distance there.
struct SegmentBoxClosest {
    float t = 0.0f;  // along the segment, 0..1
    float distSq = 0.0f;
};

// The segment a + t d (t in 0..1) against a box of half extents `half` centred at the origin (a and
// d in the box's frame). Along the segment the squared distance is a convex piecewise quadratic
// whose pieces change where a coordinate crosses a face plane; each piece is minimised in closed
// form. Works on any vector type with operator[].
template <class V>
SegmentBoxClosest ClosestOnSegment(const V& a, const V& d, const V& half) {
    std::array<float, 8> cuts{};
    const int n = SegmentBoxCuts(a, d, half, cuts);
    SegmentBoxClosest best{0.0f, std::numeric_limits<float>::max()};
    auto consider = [&](float t, float v) {
        if (v < best.distSq) best = {t, std::max(v, 0.0f)};
    };
    for (int k = 0; k + 1 < n; ++k) {
        const float t0 = cuts[static_cast<std::size_t>(k)];
        const float t1 = cuts[static_cast<std::size_t>(k + 1)];
        const float mid = 0.5f * (t0 + t1);
        // On this piece, f(t) = qa t^2 + qb t + qc.
        float qa = 0.0f, qb = 0.0f, qc = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float x = a[i] + d[i] * mid;
            float off;
            if (x > half[i]) {
                off = a[i] - half[i];
            } else if (x < -half[i]) {
                off = a[i] + half[i];
            } else {
                continue;
            }
            qa += d[i] * d[i];
            qb += 2.0f * d[i] * off;
            qc += off * off;
        }
        auto f = [&](float t) { return (qa * t + qb) * t + qc; };
        consider(t0, f(t0));
        consider(t1, f(t1));
        if (qa > 1e-12f) {
            const float t = std::clamp(-qb / (2.0f * qa), t0, t1);
            consider(t, f(t));
        }
    }
    return best;
}

// Broadphase groups. Bullet's defaults put kinematic bodies in the static group, where they never
// pair with scenery; ours pair every body with everything, scenery with bodies only, and ragdoll
// parts with scenery only (they must not fight their own character's collider).
constexpr int kGroupBody = 1;
constexpr int kGroupStatic = 2;
constexpr int kGroupRagdoll = 4;
constexpr int kMaskBody = kGroupBody | kGroupStatic;
constexpr int kMaskStatic = kGroupBody | kGroupRagdoll;
constexpr int kMaskRagdoll = kGroupStatic;

// What a Bullet collision object stands for (its user index); the user pointer is the record.
enum ObjectKind : int { kObjectBody = 1, kObjectStatic = 2, kObjectRagdollPart = 3, kObjectProbe = 4 };
// The third user index of a body or scenery object: the slot of its one collider, or one of these.
constexpr int kObjectNoCollider = -1;  // a body without solid colliders
constexpr int kObjectCompound = -2;    // a body of several colliders: each point names its own

inline btVector3 ToBt(const Vector3& v) {
    return {v.x, v.y, v.z};
}
inline Vector3 FromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(const Quaternion& q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quaternion FromBt(const btQuaternion& q) {
    return Quaternion(q.w(), q.x(), q.y(), q.z());
}
inline btTransform ToBt(const Vector3& p, const Quaternion& q) {
    return btTransform(ToBt(q), ToBt(p));
}

// A collider's shape in world space, for the overlap tests of trigger pairs.
struct WorldShape {
    ShapeKind kind = ShapeKind::Box;
    Vector3 center{0.0f};           // box and sphere centre, capsule midpoint
    std::array<Vector3, 3> axis{};  // box axes (unit length)
    Vector3 half{0.0f};             // box half extents along its axes
    Vector3 p0{0.0f}, p1{0.0f};     // capsule segment
    float radius = 0.0f;            // sphere and capsule radius
    Vector3 aabbMin{0.0f}, aabbMax{0.0f};
};

// A transform's place in the world as position, rotation and scale per axis: what the shapes
// need, for far less than its matrix. A non-uniform parent scale under a turned child is taken as
// the scale's product, as Transform::lossyScale does.
struct WorldPose {
    Vector3 position{0.0f};
    Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 scale{1.0f};
    bool operator==(const WorldPose&) const = default;
};
WorldPose PoseOf(const Transform& t);

// Computes a collider's world shape from its object's pose. Meshes get the box around their
// transformed local box.
void ComputeWorldShape(const Collider& collider, const WorldPose& pose, WorldShape& out,
                       const Vector3* meshMin = nullptr, const Vector3* meshMax = nullptr);

// The common pair of a detection sphere and a character's capsule, kept inline for the sweep.
inline bool SphereMeetsCapsule(const WorldShape& sphere, const WorldShape& capsule) {
    const Vector3 ab = capsule.p1 - capsule.p0;
    const float len2 = glm::dot(ab, ab);
    float t = len2 > 1e-12f ? glm::dot(sphere.center - capsule.p0, ab) / len2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const Vector3 d = sphere.center - (capsule.p0 + ab * t);
    const float r = sphere.radius + capsule.radius;
    return glm::dot(d, d) <= r * r;
}
// A sphere against a capsule, with how far the pair is from changing (as OverlapsWithSlack
// gives it): the crowd's pair, a detection zone and a character, kept inline for the sweep.
inline bool SphereCapsuleWithSlack(const WorldShape& sphere, const WorldShape& capsule, float& slack) {
    const Vector3 ab = capsule.p1 - capsule.p0;
    const float len2 = glm::dot(ab, ab);
    const float t =
        len2 > 1e-12f ? std::clamp(glm::dot(sphere.center - capsule.p0, ab) / len2, 0.0f, 1.0f) : 0.0f;
    const Vector3 d = sphere.center - (capsule.p0 + ab * t);
    const float r = sphere.radius + capsule.radius;
    const float dist = std::sqrt(glm::dot(d, d));
    slack = std::abs(dist - r);
    return dist <= r;
}
// Exact overlap of two world shapes of kinds other than Mesh.
bool Overlaps(const WorldShape& a, const WorldShape& b);
// The same, with how far the pair is from changing: no point of either shape can cross the
// boundary before the two have moved `slack` between them (0 when the test cannot tell).
bool OverlapsWithSlack(const WorldShape& a, const WorldShape& b, float& slack);
// A bound for Bullet's ray test of one object (a box, sphere or capsule, placed as Bullet holds
// it): no hit it could report along the segment from-to lies before this fraction of the way.
// Bullet reports a hit only within about a hundredth of the surface, so a point it reports lies
// within kRayClearance of the shape, inside the shape's box grown by that much. Infinity when the
// segment passes further than that from the shape (no hit at all); 0 for other shapes.
constexpr float kRayClearance = 0.05f;
float RayHitBound(const btCollisionObject& object, const btVector3& from, const btVector3& to);
// The furthest any point of a shape moved from `before` to `after`.
float MotionBound(const WorldShape& before, const WorldShape& after);
// The shell the world's own pair algorithms share: a manifold of their own for the pair, made
// when the dispatcher says the pair needs one, and no time of impact (nothing here is swept).
class OwnManifoldAlgorithm : public btActivatingCollisionAlgorithm {
public:
    OwnManifoldAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                         const btCollisionObjectWrapper* body1)
        : btActivatingCollisionAlgorithm(ci, body0, body1) {
        const btCollisionObject* a = body0->getCollisionObject();
        const btCollisionObject* b = body1->getCollisionObject();
        if (m_dispatcher->needsCollision(a, b)) manifold_ = m_dispatcher->getNewManifold(a, b);
    }
    ~OwnManifoldAlgorithm() override {
        if (manifold_) m_dispatcher->releaseManifold(manifold_);
    }
    OwnManifoldAlgorithm(const OwnManifoldAlgorithm&) = delete;
    OwnManifoldAlgorithm& operator=(const OwnManifoldAlgorithm&) = delete;

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        return 1.0f;
    }
    void getAllContactManifolds(btManifoldArray& out) override {
        if (manifold_) out.push_back(manifold_);
    }

    // Makes an A(ci, body0, body1, m_swapped) in the dispatcher's pool of algorithms.
    template <class A>
    struct CreateFunc : btCollisionAlgorithmCreateFunc {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1) override {
            void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(A));
            return new (mem) A(ci, body0, body1, m_swapped);
        }
    };

protected:
    btPersistentManifold* manifold_ = nullptr;
};

// The dispatcher's near callback: Bullet's, with pairs of two objects at rest passed over first
// (physics_step_world.cpp).
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);
// Gives the dispatcher closed-form contacts between capsules and boxes.
void RegisterCapsuleBox(btCollisionDispatcher& dispatcher);
// Gives the dispatcher its box-box routine, passed over while two boxes without a dynamic body go on
// touching (physics_box_box.cpp).
void RegisterBoxBox(btCollisionDispatcher& dispatcher);
// Whether no separating axis puts two boxes (half extents in their own frames) further apart than
// `gap`; a negative gap asks for an overlap that deep on every axis.
bool BoxesWithin(const btTransform& poseA, const btVector3& halfA, const btTransform& poseB, const btVector3& halfB,
                 float gap);

// One side of a pair as its events name it.
struct EventSide {
    Ref<Collider> collider;
    Ref<GameObject> bodyObject;  // the attached body's object when it is not the collider's own
    Ref<Rigidbody> rb;           // the attached body
};

// A state in a collider's registration with the world.
struct ColliderRec {
    Collider* collider = nullptr;  // null: free slot
    bool trigger = false;
    bool dirty = false;       // attachment or shape must be rebuilt
    bool candidate = false;   // in the candidates list (a solid collider)
    bool meshBroken = false;  // its mesh data was refused; it collides with nothing
    int body = -1;            // record of the attached body, -1 for none
    // What an event of this collider names, kept as the attachment changes (SetAttachment), so
    // that queuing one of the hundred thousand events of a scene's start or end copies it.
    EventSide side;
    int child = -1;           // its index in the body's shape, -1 when not part of a body's shape

    // Where the Bullet state was built from.
    WorldPose lastPose{Vector3(0.0f), Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f)};
    Vector3 builtScale{0.0f};
    Vector3 childPos{0.0f};
    Quaternion childRot{1.0f, 0.0f, 0.0f, 0.0f};
    // Objects from the collider up to the attached body's object (or the root), to notice
    // re-parenting.
    std::array<const Transform*, 8> chain{};
    int chainLength = 0;
    bool chainToRoot = false;

    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btTriangleIndexVertexArray> meshInterface;
    std::vector<btScalar> meshVertices;
    std::vector<int> meshIndices;
    Vector3 localMin{0.0f}, localMax{0.0f};     // mesh box in local space
    std::unique_ptr<btCollisionObject> object;  // scenery: in the world; others: a probe for mesh tests

    WorldShape ws;
    // A trigger's overlapping solids, or a solid's overlapping triggers.
    std::vector<std::uint32_t> partners;
    // A trigger's solids near enough to meet it before any box leaves its cover (below), each
    // with what its last exact test found.
    struct NearPair {
        std::uint32_t other;
        bool inside;
        float slack;     // how far the two may move between them before the answer can change
        double testedAt;  // the two odometers' sum at that test
    };
    std::vector<NearPair> near;
    // The box this collider may move within before the near lists are swept again.
    Vector3 coverMin{0.0f}, coverMax{-1.0f};
    // (Whether the box is inside its cover, and how far the shape has moved since the last sweep,
    // are in the world's ShapeWatch.)
    enum class Cover : std::uint8_t { Unknown, Inside, Outside };
    // Where the cover is filed in the world's cell grid (below): the cells it spans, the coarse
    // cells it spans, or the list of covers too big (or not finite) for either.
    enum class Filed : std::uint8_t { None, Cells, Coarse, Large };
    Filed filed = Filed::None;
    bool restructured = false;  // resolved again since the near lists were last brought up to date
    int cellX0 = 0, cellZ0 = 0, cellX1 = -1, cellZ1 = -1;
    // The transform's lastChange() when each of these was last worked out from it (0: never, or
    // to be worked out again): the scenery pose, the offset within a compound body (the chain and
    // scale check's and the world shape's are in the world's ColliderWatch and ShapeWatch). While the stamp
    // stays, the work would give the same result.
    std::uint64_t poseSeen = 0, childSeen = 0;
    void ForgetSeen() { poseSeen = childSeen = 0; }
};

// Keeps a kinematic body's pose for Bullet, which reads it at the start of each step to derive
// the body's velocity.
class PoseState final : public btMotionState {
public:
    void getWorldTransform(btTransform& t) const override { t = pose; }
    void setWorldTransform(const btTransform& t) override { pose = t; }
    btTransform pose = btTransform::getIdentity();
};

struct BodyRec {
    // First what every sync reads of every body, together: most bodies pass on these alone.
    Rigidbody* rb = nullptr;  // null: free record
    bool dirty = true;
    bool inWorld = false;
    bool compoundShape = false;
    const Transform* transform = nullptr;  // the body's object's, while rb is set
    // The stamp at which a sync last found the pose where the world had it (0: none since the
    // pose was last written): while it stays, the pose is still there.
    std::uint64_t stillAt = 0;
    Vector3 seenPos{0.0f};
    Vector3 prePos{0.0f};       // pose before the step, to hold locked axes
    Vector3 preVelocity{0.0f};  // velocity before the step, for the speed of an impact
    std::vector<std::uint32_t> colliders;  // solid colliders in shape order
    std::vector<std::uint32_t> attached;   // slots of the collider records naming this body, solid or trigger, unordered
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<PoseState> motion;
    std::unique_ptr<btRigidBody> body;
    Vector3 lastPos{0.0f};  // the pose last written to or read from the transform
    Quaternion lastRot{1.0f, 0.0f, 0.0f, 0.0f};
    // A lone collider on the body's own object is the body's shape itself, placed by moving the
    // body's frame this far (in the object's axes) instead of through a compound shape.
    Vector3 offset{0.0f};
    // The world pose of the body's transform as of its lastChange() poseSeen (0: not known), with
    // seenPos above.
    std::uint64_t poseSeen = 0;
    Quaternion seenRot{1.0f, 0.0f, 0.0f, 0.0f};
    // What Bullet's step last worked out for the body from inputs that may come again unchanged
    // (StepWorld): while they do, working it out again would give the same bits.
    struct Prediction {
        bool valid = false;
        btScalar dt = 0.0f;
        btTransform from;  // the world transform it started from
        btVector3 linear, angular;  // the velocities (zero) it used
        btTransform made;  // the interpolation transform it made
    } prediction;
    struct KinematicSave {
        bool valid = false;
        btScalar dt = 0.0f;
        btTransform pose;  // the motion state's pose, also the transform it started from
        btVector3 linear, angular;  // the velocities it derived
    } kinematicSave;
};

// The dynamics world with passes of its step that pass over a body whose result is certain to be
// the bits it already holds, or goes nowhere: a resting dynamic body's damping and predicted
// transform, a standing kinematic body's derived velocity, and the prediction of a body that is
// never swept (physics_step_world.cpp). Body records are found by the body's second user index.
class StepWorld final : public btDiscreteDynamicsWorld {
public:
    StepWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
              btCollisionConfiguration* config, const std::vector<std::unique_ptr<BodyRec>>& bodies)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), bodies_(bodies) {}

    // How many times each pass passed over a body, over the world's life.
    struct Skips {
        std::uint64_t predictions = 0;
        std::uint64_t kinematicSaves = 0;
    };
    const Skips& skips() const { return skips_; }

protected:
    void predictUnconstraintMotion(btScalar timeStep) override;
    void saveKinematicState(btScalar timeStep) override;
    void createPredictiveContacts(btScalar timeStep) override;

private:
    // The record of a body of ours, or null (a ragdoll part).
    BodyRec* RecordOf(const btRigidBody& body) const {
        if (body.getUserIndex() != kObjectBody) return nullptr;
        return bodies_[static_cast<std::size_t>(body.getUserIndex2())].get();
    }
    const std::vector<std::unique_ptr<BodyRec>>& bodies_;
    Skips skips_;
};

// A ragdoll's part in each physics step (implemented beside the ragdoll component).
class StepListener {
public:
    virtual ~StepListener() = default;
    virtual void BeforeStep(float dt) = 0;
    virtual void AfterStep() = 0;
    virtual void AfterAnimation() = 0;
};

struct ContactData {
    int count = 0;
    std::array<Vector3, Collision::kMaxContacts> point{};
    std::array<Vector3, Collision::kMaxContacts> normal{};  // from b towards a
    std::array<float, Collision::kMaxContacts> separation{};
    Vector3 velocityA{0.0f}, velocityB{0.0f};
};

struct Event {
    enum Kind : std::uint8_t { TriggerEnter, TriggerExit, CollisionEnter };
    Kind kind = TriggerEnter;
    bool cancelled = false;  // an enter whose pair ended before it was delivered
    int contact = -1;        // index into the contact data of this delivery
    EventSide a, b;          // trigger events: a is the trigger
};

}  // namespace phys

struct PhysicsWorld::Impl {
    explicit Impl(PhysicsWorld& owner);
    ~Impl();

    PhysicsWorld& owner;
    Engine& engine;

    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<phys::StepWorld> world;
    btEmptyShape emptyShape;

    std::vector<phys::ColliderRec> colliders;
    // What every sync reads of each collider slot, and what every trigger pass reads of each
    // trigger and candidate, packed apart from the large records: in a street of resting people
    // nearly every slot passes on these alone.
    struct ColliderWatch {
        const Transform* transform = nullptr;  // the collider's; null for a free slot
        // The transform's lastChange() when the chain and scale check last passed (0: to be
        // checked again).
        std::uint64_t chainSeen = 0;
    };
    std::vector<ColliderWatch> watch;
    struct ShapeWatch {
        std::uint64_t shapeSeen = 0;  // lastChange() when the world shape was worked out (0: again)
        // How far the shape has moved since the last sweep, summed step by step (in double:
        // between sweeps it may sum many steps, and the pair tests compare differences of these
        // sums).
        double odometer = 0.0;
        float standingMotion = 0.0f;  // MotionBound(ws, ws): what a step that keeps the shape adds
        // Whether the box was inside the cover when last checked; unknown once either changed.
        phys::ColliderRec::Cover coverState = phys::ColliderRec::Cover::Unknown;
        bool mesh = false;  // the shape last worked out is a mesh's (a collider's kind never changes)
    };
    std::vector<ShapeWatch> shapeWatch;
    std::vector<std::uint32_t> freeColliders;
    std::vector<std::unique_ptr<phys::BodyRec>> bodies;
    std::vector<int> freeBodies;
    // Lists and body records made ahead, taken by a collider slot or body record new to the world
    // (a pooled object's first activation in the middle of play); refilled after a step that
    // took many objects in (a scene load), so play never makes them.
    std::vector<std::vector<std::uint32_t>> sparePartnerLists;
    std::vector<std::vector<phys::ColliderRec::NearPair>> spareNearLists;
    std::vector<std::unique_ptr<phys::BodyRec>> spareBodies;
    std::size_t addsSinceRefill = 0;
    std::vector<std::uint32_t> dirtyColliders;
    std::vector<int> dirtyBodies;
    bool structureDirty = false;

    std::vector<std::uint32_t> triggers;    // trigger slots, ascending
    std::vector<std::uint32_t> scenery;     // scenery slots, ascending (SyncIn)
    bool sceneryAdded = false;              // scenery was made since the list was
    std::vector<std::uint32_t> candidates;  // solid slots, kept sorted by the box's low x
    // The candidates' boxes bucketed into bands across z, each band sorted by low x, so a trigger
    // visits only the bands its box reaches and, in each, only the run its box spans along x.
    struct CandidateBox {
        float minX, maxX, minY, maxY, minZ, maxZ;
        std::uint32_t slot;
    };
    std::vector<CandidateBox> cBoxes;
    std::vector<std::uint32_t> bandStart;  // first box of each band, then the end
    std::vector<std::uint32_t> bandFill;
    std::vector<CandidateBox> sorted;
    std::vector<std::uint32_t> large;  // candidates too big for the bands, tested against every trigger
    std::vector<std::uint32_t> scratch;
    std::vector<std::uint32_t> sweepInside;  // a trigger's overlaps in the sweep: room for every candidate
    std::vector<std::uint32_t> entering, leaving;
    phys::WorldShape before;
    std::vector<std::uint8_t> mark;  // per slot, while one trigger's overlaps are compared
    // The covers filed by the cells of a uniform grid across x and z, hashed into a fixed number of
    // buckets, one grid for the candidates and one for the triggers. Between sweeps a box that
    // leaves its cover is filed again and only its own pairs are looked up, instead of sweeping
    // every trigger again.
    struct CoverGrid {
        std::vector<std::vector<std::uint32_t>> buckets;
        // Covers too big for the cells but not for the coarse cells (a crowd's detection zones).
        std::vector<std::vector<std::uint32_t>> coarse;
        std::vector<std::uint32_t> large;  // covers too big or not finite for either
    };
    CoverGrid candidateGrid, triggerGrid;
    std::vector<std::uint32_t> seenStamp;  // per slot, the last lookup that found it
    std::uint32_t lookup = 0;
    std::vector<std::uint8_t> resweep;     // per slot: a trigger whose near list is built again
    std::vector<std::uint32_t> refiledIn;  // per slot: the local pass that last filed its cover anew
    std::uint32_t localPass = 0;
    std::vector<std::uint32_t> movedCandidates;  // candidates that left their covers this step
    std::vector<std::uint8_t> shapeChanged;  // per slot: its world shape changed this step (meshes: always) or it was filed anew
    std::vector<std::uint32_t> changedCandidates;  // candidates whose shapes changed this step or were filed anew
    std::vector<std::uint32_t> candidateLeavers, triggerLeavers;  // boxes outside their covers this step, in list order
    // Per candidate slot, the triggers whose near lists name it, exactly while the lists are kept
    // up to date (nearValid); and per trigger slot, how many changed candidates it holds this step.
    std::vector<std::vector<std::uint32_t>> holders;
    std::vector<std::uint8_t> touched;
    std::vector<std::uint32_t> found;
    std::vector<std::uint32_t> restructured;  // colliders resolved again, each once
    // Colliders that left with trigger pairs stay named in their partners' lists until those are
    // settled (SettleLeftPairs): a scene unloading ends a hundred thousand pairs whose other side
    // mostly goes too, and searching every other side's list for each pair cost more than the rest
    // of the removal. `left` flags such a slot (free, not yet taken again); `staleLists` are the
    // partner lists that may name one, each once (`stale`).
    std::vector<std::uint8_t> left, stale;
    std::vector<std::uint32_t> leftSlots, staleLists;
    // Per word of slots, a bit per slot: sorts partner lists of many entries (SortSlots).
    std::vector<std::uint64_t> slotBits;
    std::size_t localChanges = 0;             // colliders dropped from the near lists since the last pass
    bool nearValid = false;          // the near lists hold every pair that can meet this step

    // Solid pairs in contact after the last step: key (low slot << 32 | high slot), ascending.
    std::vector<std::uint64_t> touching;
    // A run of a manifold's points that name the same collider pair (all of them, unless a body
    // has several colliders).
    struct Touch {
        std::uint64_t key;
        const btPersistentManifold* manifold;
        int point;          // the run's first point
        int count;          // and how many
        std::uint32_t seq;  // arrival order, to keep points of a pair in order without a stable sort
        std::uint32_t manifoldIndex;  // the manifold's place in the dispatcher, for a manifold of one run
        std::uint32_t listedAt;       // where its pair stood in `touching`, when it did
        bool firstIsLow;    // body 0 of the manifold holds the low slot
        bool strong;        // a point is within touching distance
    };
    std::vector<Touch> touches;
    std::vector<std::uint32_t> freshTouches;    // runs of pairs not touching after the last step
    std::vector<std::uint64_t> nextTouching;
    // Per manifold (its place in the dispatcher): where its one run's pair stands in `touching`, a
    // guess that is checked; and per entry of `touching`, where it goes in the next list.
    static constexpr std::uint32_t kNoHint = 0xffffffffu;
    std::vector<std::uint32_t> manifoldHints;
    std::vector<std::uint32_t> touchingMoved;
    // The manifolds of one run whose guess held this step, and where their pairs stood.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> guessedRuns;

    std::vector<phys::Event> events;
    std::vector<phys::ContactData> contacts;
    std::size_t eventHead = 0;
    std::size_t pendingEnters = 0;  // trigger enters from eventHead on, not cancelled
    bool flushing = false;

    std::vector<phys::StepListener*> listeners;
    std::int64_t syncedFrame = -1;
    PhysicsWorld::Stats totals;

    // Registration, from the components.
    void AddCollider(Collider& c);
    void RefillSpares();
    void RemoveCollider(Collider& c);
    void ColliderShapeChanged(Collider& c);
    // Everything a slot's collider had worked out from its transform is to be worked out again.
    void ForgetSeen(std::uint32_t slot) {
        colliders[slot].ForgetSeen();
        watch[slot].chainSeen = 0;
        shapeWatch[slot].shapeSeen = 0;
    }
    void AddBody(Rigidbody& rb);
    void ColliderShapesChangedBelow(GameObject& go);
    void RemoveBody(Rigidbody& rb);
    void ApplyBodySettings(phys::BodyRec& rec);

    // The step.
    void Step(float dt);
    void ApplyStructure();
    void SyncIn(bool forQuery);
    void SyncOut();
    void FindTriggerPairs();
    void SweepNearLists();
    void FileAllCovers();
    void FileCover(CoverGrid& grid, std::uint32_t slot);
    void UnfileCover(CoverGrid& grid, std::uint32_t slot);
    void LookUpCovers(const CoverGrid& grid, std::uint32_t slot, std::vector<std::uint32_t>& out);
    void UpdateNearListsLocally();
    void MarkTouched();
    void ReserveHolders();
    void DropFromNearLists(std::uint32_t slot);
    void ReportChanges(std::uint32_t trigger, bool updateOwnList);
    void ReplacePartners(std::uint32_t trigger);
    void FindContacts();
    void Flush();
    void EnsureQueryReady();

    // Pieces.
    void ResolveCollider(std::uint32_t slot);
    void SetAttachment(phys::ColliderRec& rec, int body);
    void DetachCollider(std::uint32_t slot);
    void BuildBody(phys::BodyRec& rec);
    void MarkBodyDirty(int body);
    int FindBodyFor(const Collider& c) const;
    std::unique_ptr<btCollisionShape> MakeShape(std::uint32_t slot, const Vector3& scale, bool onDynamicBody);
    void RemoveTriggerPairsOf(std::uint32_t slot);
    void SettleLeftPairs();
    void SortSlots(std::vector<std::uint32_t>& v);
    void RemoveTouchingOf(std::uint32_t slot);
    bool PairOverlaps(std::uint32_t trigger, std::uint32_t other, float& slack);
    bool MeshPairOverlaps(std::uint32_t trigger, std::uint32_t other);
    void Queue(phys::Event::Kind kind, std::uint32_t a, std::uint32_t b, int contact = -1);
    bool CancelPendingEnter(const Collider* a, const Collider* b);
    void Deliver(const phys::Event& e);
    void DeliverContact(const phys::Event& e, Collider& a, Collider& b);
    Collider* ColliderOf(const btCollisionObject* obj, int childIndex) const;
    static void CaptureChain(const Transform& from, const Transform* stopAt,
                             std::array<const Transform*, 8>& chain, int& length, bool& toRoot);
    static btTransform BulletPose(const phys::BodyRec& rec, const Vector3& p, const Quaternion& q) {
        return phys::ToBt(p + q * rec.offset, q);
    }
    static bool ChainChanged(const Transform& from, const std::array<const Transform*, 8>& chain, int length,
                             bool toRoot);
};

}  // namespace br
