// physics_world.cpp -- the physics world: keeping Bullet in step with the transforms, the step,
// trigger overlaps, contacts, event delivery and ray tests.
//
// Solid colliders live in a Bullet dynamics world: those under a Rigidbody form that body's shape,
// the others are scenery objects. Triggers never enter Bullet: a pair that only feeds a trigger
// event needs to know whether two shapes overlap, not where they touch, so it gets a closed-form
// overlap test instead of a contact manifold. Which pairs to test comes from a sweep of the
// boxes (bands across z, sorted along x) that keeps, per trigger, the solids within a skin of it;
// the sweep runs again only once some box has moved out of its skin, and a pair is tested again
// only once its two shapes may have moved as far as it was from changing. Contacts between solid
// colliders come from Bullet's manifolds. Events are queued while the world works and delivered
// afterwards, first in, first out.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/base/log.h"
#include "platform/physics/physics_internal.h"

namespace br {

using phys::BodyRec;
using phys::ColliderRec;
using phys::Event;

namespace {

// A point this close (or closer) counts as touching; the pair then stays in contact until Bullet
// drops the manifold (a little beyond this), so resting contacts do not flicker.
constexpr float kTouchDistance = 1e-3f;
// Candidates wider or deeper than this are tested against every trigger instead of swept.
constexpr float kLargeWidth = 16.0f;
// The sweep's bands across z: at least this wide, and no more of them than this.
constexpr float kBandWidth = 2.0f;
constexpr int kMaxBands = 32;
// How far a box may move before the near lists of trigger pairs are swept again.
constexpr float kSkin = 1.0f;
// The cover grid: cells this wide across x and z, hashed into this many buckets (a power of two).
// Covers wider than kLargeWidth, or beyond kGridReach from the origin, go on the grid's large list.
constexpr float kCellSize = 4.0f;
constexpr std::uint32_t kGridBuckets = 4096;
constexpr float kGridReach = 1.0e6f;
constexpr std::size_t kBucketRoom = 8;
// Covers too wide for those cells and up to kCoarseWidth go in coarse cells this wide, hashed into
// this many buckets: a crowd's detection zones, which every box that leaves its cover would
// otherwise compare against on the large list.
constexpr float kCoarseCellSize = 32.0f;
constexpr float kCoarseWidth = 64.0f;
constexpr std::uint32_t kCoarseBuckets = 128;
// A cover looked up visits the cells (or coarse cells) it spans when there are at most this many,
// and every bucket otherwise.
constexpr long long kLookUpCells = 256;
// More colliders added, removed or resolved again between two trigger passes than this, and the
// pass sweeps every near list again instead of taking their pairs one by one.
constexpr std::size_t kLocalChangeLimit = 64;
// Pairs a collider's lists have room for from the start (near lists are a trigger's): a person in
// a dense horde stands in dozens of detection zones, and a zone holds dozens of people.
constexpr std::size_t kPartnerRoom = 64;
constexpr std::size_t kNearRoom = 32;
// Triggers a candidate's holders list has room for from the start: in a dense horde of 1 000 a
// person is within a skin of a hundred zones and more.
constexpr std::size_t kHolderRoom = 256;
// Collider slots a body record has room for from the start.
constexpr std::size_t kAttachedRoom = 8;
// Collider slots and body records made ahead of play, and how many objects one step takes in
// before it counts as a scene load that may make more.
constexpr std::size_t kSpareSlots = 64;
constexpr std::size_t kSpareBodies = 32;
constexpr std::size_t kBulkAdds = 32;
// A kinematic body that jumps further than this in one step was placed, not moved: it gets no
// velocity from the jump.
constexpr float kTeleportDistance = 2.0f;
// Ray tests with no limit stop this far away.
constexpr float kFarDistance = 1.0e4f;

Vector3 CenterOf(const Collider& c);

// Where a collider's centre is in the world.
Vector3 WorldCenter(const phys::WorldPose& pose, const Collider& c) {
    return pose.position + pose.rotation * (pose.scale * CenterOf(c));
}

Vector3 CenterOf(const Collider& c) {
    switch (c.shapeKind()) {
        case ShapeKind::Box:
            return static_cast<const BoxCollider&>(c).center();
        case ShapeKind::Sphere:
            return static_cast<const SphereCollider&>(c).center();
        case ShapeKind::Capsule:
            return static_cast<const CapsuleCollider&>(c).center();
        case ShapeKind::Mesh:
            return Vector3(0.0f);
    }
    return Vector3(0.0f);
}

std::string Describe(const Component& c, const char* type) {
    return std::string(type) + " on \"" + c.gameObject().name() + "\"";
}

// Lists here mostly hold a few dozen entries; a crowd's kill zones hold a hundred and more.
void SortSmall(std::vector<std::uint32_t>& v) {
    if (v.size() > 32) {
        std::sort(v.begin(), v.end());  // entries are distinct: the same order either way
        return;
    }
    for (std::size_t i = 1; i < v.size(); ++i) {
        const std::uint32_t x = v[i];
        std::size_t j = i;
        for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

// Where x first is in v (v.size() when absent), eight entries a test in vector compares: a crowd's
// partner lists hold a hundred entries and more, and a level's end searches one for every pair.
std::size_t IndexOf(const std::vector<std::uint32_t>& v, std::uint32_t x) {
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    const std::uint32_t* p = v.data();
    const std::size_t n = v.size();
    const Lanes want = {x, x, x, x};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Lanes lo, hi;
        std::memcpy(&lo, p + i, sizeof lo);
        std::memcpy(&hi, p + i + 4, sizeof hi);
        const Lanes hit = (lo == want) | (hi == want);
        if (hit[0] | hit[1] | hit[2] | hit[3]) break;  // it is among these eight
    }
    for (; i < n; ++i) {
        if (p[i] == x) return i;
    }
    return n;
}

// Order does not matter in the lists this is used on.
void EraseOne(std::vector<std::uint32_t>& v, std::uint32_t x) {
    const std::size_t i = IndexOf(v, x);
    if (i == v.size()) return;
    v[i] = v.back();
    v.pop_back();
}

// Calls `fn` on the components of `go` whose type takes the event (`callback`, a CallbackBits);
// false when there was none, so that no handler ran.
template <class Fn>
bool SendTo(GameObject& go, std::uint32_t callback, Fn&& fn) {
    if (go.IsDestroying() || !(go.componentCallbacks() & callback)) return false;
    const Ref<GameObject> guard(&go);
    const auto& comps = go.components();
    const std::size_t n = comps.size();
    bool called = false;
    for (std::size_t i = 0; i < n && i < comps.size(); ++i) {
        if (!(comps[i]->type().callbacks & callback)) continue;
        called = true;
        fn(*comps[i]);
        // A handler may load a scene and take this object with it.
        if (!guard.Get()) return true;
    }
    return called;
}

}  // namespace

// ---- construction -----------------------------------------------------------------------------

PhysicsWorld::Impl::Impl(PhysicsWorld& o) : owner(o), engine(o.engine()) {
    config = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    phys::RegisterCapsuleBox(*dispatcher);
    phys::RegisterBoxBox(*dispatcher);
    dispatcher->setNearCallback(&phys::NearCallback);
    broadphase = std::make_unique<btDbvtBroadphase>();
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    world = std::make_unique<phys::StepWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get(), bodies);
    world->setGravity(btVector3(0.0f, -9.81f, 0.0f));
    // Scenery does not move unless code moves it, and then the world updates its box itself.
    world->setForceUpdateAllAabbs(false);
    // The step's working lists keep their room from step to step; this is room for a busy street
    // from the start, so play does not grow them.
    for (auto* list : {&scratch, &entering, &leaving, &movedCandidates, &found, &restructured}) list->reserve(1024);
    events.reserve(1024);
    // The contact pass's lists likewise: pairs touching this step and the last, and their data.
    touching.reserve(1024);
    nextTouching.reserve(1024);
    manifoldHints.reserve(1024);
    guessedRuns.reserve(1024);
    touchingMoved.reserve(1024);
    touches.reserve(1024);
    freshTouches.reserve(1024);
    contacts.reserve(1024);
    RefillSpares();
}

void PhysicsWorld::Impl::RefillSpares() {
    addsSinceRefill = 0;
    while (sparePartnerLists.size() < kSpareSlots) {
        sparePartnerLists.emplace_back().reserve(kPartnerRoom);
        spareNearLists.emplace_back().reserve(kNearRoom);
    }
    while (spareBodies.size() < kSpareBodies) {
        auto rec = std::make_unique<BodyRec>();
        rec->attached.reserve(kAttachedRoom);
        rec->colliders.reserve(kAttachedRoom);
        rec->motion = std::make_unique<phys::PoseState>();
        spareBodies.push_back(std::move(rec));
    }
    if (colliders.capacity() < colliders.size() + kSpareSlots) colliders.reserve(colliders.size() + kSpareSlots);
    if (watch.capacity() < colliders.capacity()) watch.reserve(colliders.capacity());
    if (shapeWatch.capacity() < colliders.capacity()) shapeWatch.reserve(colliders.capacity());
    for (auto* list : {&freeColliders, &triggers, &candidates, &dirtyColliders, &leftSlots, &staleLists}) {
        if (list->capacity() < colliders.capacity()) list->reserve(colliders.capacity());
    }
    // The leaving colliders' marks and the slot sort's bits, for every slot made ahead: a car or a
    // pooled object leaving in the middle of play finds them sized.
    if (left.size() < colliders.capacity()) {
        left.resize(colliders.capacity(), 0);
        stale.resize(colliders.capacity(), 0);
    }
    if (const std::size_t words = (colliders.capacity() + 63) / 64; slotBits.size() < words) slotBits.resize(words, 0);
    ReserveHolders();
    if (bodies.capacity() < bodies.size() + kSpareBodies) bodies.reserve(bodies.size() + kSpareBodies);
    for (auto* list : {&freeBodies, &dirtyBodies}) {
        if (list->capacity() < bodies.capacity()) list->reserve(bodies.capacity());
    }
}

// Every slot's list of the triggers that hold it near, with room for a crowd's pairs: the lists
// change as people walk, and must not grow in the middle of play.
void PhysicsWorld::Impl::ReserveHolders() {
    const std::size_t from = holders.size();
    if (from >= colliders.capacity()) return;
    holders.resize(colliders.capacity());
    for (std::size_t s = from; s < holders.size(); ++s) holders[s].reserve(kHolderRoom);
    if (touched.size() < colliders.capacity()) touched.resize(colliders.capacity(), 0);
    if (changedCandidates.capacity() < 2 * colliders.capacity()) changedCandidates.reserve(2 * colliders.capacity());
    for (auto* list : {&candidateLeavers, &triggerLeavers}) {
        if (list->capacity() < colliders.capacity()) list->reserve(colliders.capacity());
    }
}

PhysicsWorld::Impl::~Impl() {
    // Bullet's world touches its objects when it goes, so they leave it first.
    for (auto& b : bodies) {
        if (b && b->body && b->inWorld) world->removeRigidBody(b->body.get());
    }
    for (auto& c : colliders) {
        if (c.object && c.object->getBroadphaseHandle()) world->removeCollisionObject(c.object.get());
    }
    world.reset();
}

PhysicsWorld::PhysicsWorld(Engine& engine) : engine_(engine), impl_(std::make_unique<Impl>(*this)) {}

PhysicsWorld::~PhysicsWorld() = default;

// ---- registration -----------------------------------------------------------------------------

void PhysicsWorld::Impl::AddCollider(Collider& c) {
    // A slot is taken again only once no list names its last collider.
    if (!leftSlots.empty()) SettleLeftPairs();
    std::uint32_t slot;
    if (!freeColliders.empty()) {
        slot = freeColliders.back();
        freeColliders.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(colliders.size());
        ColliderRec& fresh = colliders.emplace_back();
        watch.emplace_back();
        shapeWatch.emplace_back();
        if (!sparePartnerLists.empty()) {
            fresh.partners = std::move(sparePartnerLists.back());
            sparePartnerLists.pop_back();
            fresh.near = std::move(spareNearLists.back());
            spareNearLists.pop_back();
        }
        // Room to free every slot, so a collider leaving never grows the free list.
        if (freeColliders.capacity() < colliders.size()) freeColliders.reserve(colliders.capacity());
        ReserveHolders();
    }
    ColliderRec& rec = colliders[slot];
    rec.collider = &c;
    watch[slot].transform = &c.transform();
    ++addsSinceRefill;
    rec.trigger = c.isTrigger();
    rec.side.collider.Set(&c);
    SetAttachment(rec, -1);
    rec.child = -1;
    rec.meshBroken = false;
    ForgetSeen(slot);
    rec.partners.clear();
    rec.near.clear();
    // Room for the usual number of pairs up front: in a crowd, pairs come and go every step, and
    // lists growing one by one would allocate in the middle of a frame (a slot's lists keep their
    // room when it is taken again).
    if (rec.partners.capacity() < kPartnerRoom) rec.partners.reserve(kPartnerRoom);
    if (rec.trigger && rec.near.capacity() < kNearRoom) rec.near.reserve(kNearRoom);
    c.slot_ = static_cast<int>(slot);
    if (rec.trigger) {
        triggers.insert(std::upper_bound(triggers.begin(), triggers.end(), slot), slot);
    } else {
        candidates.push_back(slot);
        rec.candidate = true;
    }
    rec.dirty = true;
    dirtyColliders.push_back(slot);
    structureDirty = true;
}

void PhysicsWorld::Impl::RemoveCollider(Collider& c) {
    const auto slot = static_cast<std::uint32_t>(c.slot_);
    ColliderRec& rec = colliders[slot];
    RemoveTriggerPairsOf(slot);
    // Triggers never touch: they are not in Bullet, and contacts are of solid pairs only.
    if (!rec.trigger) RemoveTouchingOf(slot);
    DetachCollider(slot);
    if (rec.trigger) {
        triggers.erase(std::lower_bound(triggers.begin(), triggers.end(), slot));
    } else if (rec.candidate) {
        candidates.erase(std::find(candidates.begin(), candidates.end(), slot));
    }
    if (rec.dirty) std::erase(dirtyColliders, slot);
    rec.collider = nullptr;
    watch[slot].transform = nullptr;
    rec.side.collider.Reset();
    rec.candidate = false;
    rec.dirty = false;
    rec.object.reset();
    rec.shape.reset();
    rec.meshInterface.reset();
    rec.meshVertices.clear();
    rec.meshIndices.clear();
    // The near lists lose its pairs now, before the slot can be taken again.
    // Many leaving at once (a scene unloading) cost less as one sweep than as lookups each.
    if (nearValid && ++localChanges > kLocalChangeLimit) nearValid = false;
    if (nearValid) DropFromNearLists(slot);
    rec.filed = ColliderRec::Filed::None;
    if (nearValid) {
        for (const ColliderRec::NearPair& e : rec.near) EraseOne(holders[e.other], slot);
    }
    rec.near.clear();
    rec.restructured = false;
    if (slot < resweep.size()) resweep[slot] = 0;
    freeColliders.push_back(slot);
    c.slot_ = -1;
    // Exits of a collider that leaves reach the handlers while it still exists.
    Flush();
}

void PhysicsWorld::Impl::ColliderShapeChanged(Collider& c) {
    const auto slot = static_cast<std::uint32_t>(c.slot_);
    ColliderRec& rec = colliders[slot];
    ForgetSeen(slot);
    if (!rec.dirty) {
        rec.dirty = true;
        dirtyColliders.push_back(slot);
    }
    structureDirty = true;
}

void PhysicsWorld::Impl::AddBody(Rigidbody& rb) {
    int index;
    if (!freeBodies.empty()) {
        index = freeBodies.back();
        freeBodies.pop_back();
    } else {
        index = static_cast<int>(bodies.size());
        if (!spareBodies.empty()) {
            bodies.push_back(std::move(spareBodies.back()));
            spareBodies.pop_back();
        } else {
            bodies.push_back(std::make_unique<BodyRec>());
        }
    }
    ++addsSinceRefill;
    BodyRec& rec = *bodies[static_cast<std::size_t>(index)];
    rec.rb = &rb;
    rec.transform = &rb.transform();
    rec.dirty = false;
    rec.inWorld = false;
    rec.poseSeen = 0;
    rec.stillAt = 0;
    rec.attached.clear();
    // Room for a character's colliders from the start; a record taken again keeps its room, so
    // pooled bodies coming back never allocate for it.
    if (rec.attached.capacity() < kAttachedRoom) rec.attached.reserve(kAttachedRoom);
    if (rec.colliders.capacity() < kAttachedRoom) rec.colliders.reserve(kAttachedRoom);
    // Its motion state too: a record may leave before its first body is built (an object made
    // and put away in one frame, as pools do) and come back in the middle of play.
    if (!rec.motion) rec.motion = std::make_unique<phys::PoseState>();
    rb.record_ = index;
    MarkBodyDirty(index);
    // Colliders below it may belong to it now (a walk of the active subtree: bodies come and go
    // with pooled objects, and a list of the colliders would be a heap block each time).
    ColliderShapesChangedBelow(rb.gameObject());
}

void PhysicsWorld::Impl::ColliderShapesChangedBelow(GameObject& go) {
    if (!go.activeInHierarchy()) return;
    for (const auto& comp : go.components()) {
        if (comp->IsDestroyed()) continue;
        // The cast as GetComponent makes it, known per component type after the first: a crowd's
        // bodies enabled at a scene load walk a few dozen components each.
        auto* c = detail::ComponentAs<Collider>(comp.get(), &comp->type());
        if (c && c->slot_ >= 0 && c->world_ == &owner) ColliderShapeChanged(*c);
    }
    for (Transform* child : go.transform().children()) ColliderShapesChangedBelow(child->gameObject());
}

void PhysicsWorld::Impl::RemoveBody(Rigidbody& rb) {
    const int index = rb.record_;
    BodyRec& rec = *bodies[static_cast<std::size_t>(index)];
    if (rec.body) {
        rb.velocity_ = phys::FromBt(rec.body->getLinearVelocity());
        rb.angularVelocity_ = phys::FromBt(rec.body->getAngularVelocity());
        if (rec.inWorld) world->removeRigidBody(rec.body.get());
    }
    // Its colliders become scenery or join a body further up, in slot order (the body keeps their
    // slots: a crowd leaving at once would otherwise walk every collider slot per body).
    SortSmall(rec.attached);
    for (std::uint32_t s : rec.attached) {
        ColliderRec& c = colliders[s];
        SetAttachment(c, -1);
        c.child = -1;
        ColliderShapeChanged(*c.collider);
    }
    rec.attached.clear();
    if (rec.dirty) std::erase(dirtyBodies, index);
    rec.colliders.clear();
    rec.body.reset();
    rec.compound.reset();
    // The motion state holds only a pose: kept for the record's next body (a pooled object
    // coming back), which sets the pose before use.
    rec.rb = nullptr;
    rec.transform = nullptr;
    rec.inWorld = false;
    rec.dirty = false;
    freeBodies.push_back(index);
    rb.record_ = -1;
}

void PhysicsWorld::Impl::MarkBodyDirty(int index) {
    BodyRec& rec = *bodies[static_cast<std::size_t>(index)];
    if (!rec.dirty) {
        rec.dirty = true;
        dirtyBodies.push_back(index);
    }
    structureDirty = true;
}

void PhysicsWorld::Impl::ApplyBodySettings(BodyRec& rec) {
    if (!rec.body) return;
    Rigidbody& rb = *rec.rb;
    btRigidBody& b = *rec.body;
    if (!rb.isKinematic_) {
        float mass = rb.mass_;
        if (!(mass > 0.0f)) {
            log::Error(Describe(rb, "Rigidbody") + ": mass " + std::to_string(mass) +
                       " is not positive; using 1");
            mass = 1.0f;
            rb.mass_ = mass;
        }
        btVector3 inertia(0, 0, 0);
        const btCollisionShape* shape = b.getCollisionShape();
        if (shape == &emptyShape || shape->isConcave()) {
            inertia.setValue(0.4f * mass, 0.4f * mass, 0.4f * mass);
        } else {
            shape->calculateLocalInertia(mass, inertia);
        }
        b.setMassProps(mass, inertia);
        b.updateInertiaTensor();
    }
    auto damping = [](float drag) { return std::clamp(1.0f - std::exp(-std::max(0.0f, drag)), 0.0f, 1.0f); };
    b.setDamping(damping(rb.drag_), damping(rb.angularDrag_));
    const RigidbodyConstraints c = rb.constraints_;
    auto freeAxis = [c](RigidbodyConstraints flag) { return HasAll(c, flag) ? 0.0f : 1.0f; };
    b.setLinearFactor(btVector3(freeAxis(RigidbodyConstraints::FreezePositionX),
                                freeAxis(RigidbodyConstraints::FreezePositionY),
                                freeAxis(RigidbodyConstraints::FreezePositionZ)));
    b.setAngularFactor(btVector3(freeAxis(RigidbodyConstraints::FreezeRotationX),
                                 freeAxis(RigidbodyConstraints::FreezeRotationY),
                                 freeAxis(RigidbodyConstraints::FreezeRotationZ)));
    if (rb.useGravity_) {
        b.setFlags(b.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        b.setGravity(world->getGravity());
    } else {
        b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        b.setGravity(btVector3(0, 0, 0));
    }
    if (!rb.isKinematic_) b.activate(true);
}

// ---- structure --------------------------------------------------------------------------------

void PhysicsWorld::Impl::CaptureChain(const Transform& from, const Transform* stopAt,
                                      std::array<const Transform*, 8>& chain, int& length, bool& toRoot) {
    length = 0;
    toRoot = false;
    for (const Transform* t = &from; t && length < static_cast<int>(chain.size()); t = t->parent()) {
        chain[static_cast<std::size_t>(length++)] = t;
        if (t == stopAt) return;
        toRoot = t->parent() == nullptr;
    }
}

bool PhysicsWorld::Impl::ChainChanged(const Transform& from, const std::array<const Transform*, 8>& chain,
                                      int length, bool toRoot) {
    const Transform* t = &from;
    for (int i = 0; i < length; ++i) {
        if (t != chain[static_cast<std::size_t>(i)]) return true;
        if (i + 1 < length) t = t->parent();
    }
    // A chain that reached the top must still end there: a new parent above may carry a body.
    return toRoot && t->parent() != nullptr;
}

int PhysicsWorld::Impl::FindBodyFor(const Collider& c) const {
    for (const Transform* t = &c.transform(); t; t = t->parent()) {
        for (const auto& comp : t->gameObject().components()) {
            auto* rb = dynamic_cast<Rigidbody*>(comp.get());
            if (rb && rb->record_ >= 0 && rb->world_ == &owner) return rb->record_;
        }
    }
    return -1;
}

// One case per collider kind (box, sphere, capsule, mesh), each with the margin and scaling rules
// its Bullet shape needs; the cases share nothing but the switch.
std::unique_ptr<btCollisionShape> PhysicsWorld::Impl::MakeShape(std::uint32_t slot, const Vector3& scaleIn,
                                                                bool onDynamicBody) {
    ColliderRec& rec = colliders[slot];
    const Collider& c = *rec.collider;
    const Vector3 scale = glm::abs(scaleIn);
    const float maxScale = std::max(scale.x, std::max(scale.y, scale.z));
    switch (c.shapeKind()) {
        case ShapeKind::Box: {
            const auto& box = static_cast<const BoxCollider&>(c);
            const Vector3 half = glm::max(glm::abs(box.size()) * 0.5f * scale, Vector3(1e-3f));
            auto shape = std::make_unique<btBoxShape>(phys::ToBt(half));
            // Bullet keeps its margin inside the box; thin boxes need a thinner one.
            const float margin = std::min(0.04f, std::min(half.x, std::min(half.y, half.z)) * 0.2f);
            shape->setMargin(margin);
            return shape;
        }
        case ShapeKind::Sphere: {
            const auto& sphere = static_cast<const SphereCollider&>(c);
            return std::make_unique<btSphereShape>(std::max(std::abs(sphere.radius()) * maxScale, 1e-4f));
        }
        case ShapeKind::Capsule: {
            const auto& cap = static_cast<const CapsuleCollider&>(c);
            int d = cap.direction();
            if (d < 0 || d > 2) {
                log::Error(Describe(c, "CapsuleCollider") + ": direction " + std::to_string(d) +
                           " is not 0 (X), 1 (Y) or 2 (Z); using 1");
                d = 1;
            }
            const float radius =
                std::max(std::abs(cap.radius()) * std::max(scale[(d + 1) % 3], scale[(d + 2) % 3]), 1e-4f);
            const float line = std::max(0.0f, std::abs(cap.height()) * scale[d] - 2.0f * radius);
            if (d == 0) return std::make_unique<btCapsuleShapeX>(radius, line);
            if (d == 2) return std::make_unique<btCapsuleShapeZ>(radius, line);
            return std::make_unique<btCapsuleShape>(radius, line);
        }
        case ShapeKind::Mesh: {
            const auto& mesh = static_cast<const MeshCollider&>(c);
            const auto& verts = mesh.vertices();
            const auto& tris = mesh.triangles();
            const std::string what = Describe(c, "MeshCollider");
            std::string error;
            if (verts.empty()) {
                error = "has no vertices";
            } else if (!mesh.convex() && tris.empty()) {
                error = "has no triangles";
            } else if (tris.size() % 3 != 0) {
                error = std::to_string(tris.size()) + " triangle indices is not a whole number of triangles";
            } else {
                for (std::size_t i = 0; i < tris.size(); ++i) {
                    if (tris[i] < 0 || static_cast<std::size_t>(tris[i]) >= verts.size()) {
                        error = "triangle index " + std::to_string(tris[i]) + " (entry " + std::to_string(i) +
                                ") is out of range for " + std::to_string(verts.size()) + " vertices";
                        break;
                    }
                }
            }
            if (!error.empty()) {
                log::Error(what + ": " + error + "; it collides with nothing");
                rec.meshBroken = true;
                return nullptr;
            }
            if (onDynamicBody && !mesh.convex()) {
                log::Warning(what +
                             ": a concave mesh cannot move with a dynamic body; its convex hull is used");
            }
            if (mesh.convex() || onDynamicBody) {
                auto hull = std::make_unique<btConvexHullShape>();
                for (const Vector3& v : verts) hull->addPoint(phys::ToBt(v * scaleIn), false);
                hull->recalcLocalAabb();
                return hull;
            }
            rec.meshVertices.clear();
            rec.meshVertices.reserve(verts.size() * 3);
            for (const Vector3& v : verts) {
                const Vector3 s = v * scaleIn;
                rec.meshVertices.insert(rec.meshVertices.end(), {s.x, s.y, s.z});
            }
            rec.meshIndices.assign(tris.begin(), tris.end());
            rec.meshInterface = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(rec.meshIndices.size() / 3), rec.meshIndices.data(),
                static_cast<int>(3 * sizeof(int)), static_cast<int>(verts.size()), rec.meshVertices.data(),
                static_cast<int>(3 * sizeof(btScalar)));
            return std::make_unique<btBvhTriangleMeshShape>(rec.meshInterface.get(), true);
        }
    }
    return nullptr;
}

void PhysicsWorld::Impl::DetachCollider(std::uint32_t slot) {
    ColliderRec& rec = colliders[slot];
    if (rec.body >= 0 && !rec.trigger) {
        BodyRec& b = *bodies[static_cast<std::size_t>(rec.body)];
        std::erase(b.colliders, slot);
        // The body's shape points at this collider's shape (or a compound holding it), which goes
        // now: out of the world and on the empty shape until rebuilt, so that a setting changed
        // before the rebuild (constraints, mass) never reaches the freed shape.
        if (b.inWorld) {
            world->removeRigidBody(b.body.get());
            b.inWorld = false;
        }
        if (b.body) {
            b.body->setCollisionShape(&emptyShape);
            b.body->setUserIndex3(phys::kObjectNoCollider);
        }
        b.compoundShape = false;
        b.compound.reset();
        MarkBodyDirty(rec.body);
    }
    if (rec.body >= 0) EraseOne(bodies[static_cast<std::size_t>(rec.body)]->attached, slot);
    SetAttachment(rec, -1);
    rec.child = -1;
    if (rec.object && rec.object->getBroadphaseHandle()) world->removeCollisionObject(rec.object.get());
    rec.object.reset();
    rec.shape.reset();
    rec.meshInterface.reset();
}

void PhysicsWorld::Impl::SetAttachment(ColliderRec& rec, int body) {
    rec.body = body;
    if (body < 0) {
        rec.side.rb.Reset();
        rec.side.bodyObject.Reset();
        return;
    }
    Rigidbody* rb = bodies[static_cast<std::size_t>(body)]->rb;
    rec.side.rb.Set(rb);
    GameObject* own = &rec.collider->gameObject();
    rec.side.bodyObject.Set(&rb->gameObject() != own ? &rb->gameObject() : nullptr);
}

void PhysicsWorld::Impl::ResolveCollider(std::uint32_t slot) {
    ColliderRec& rec = colliders[slot];
    rec.dirty = false;
    DetachCollider(slot);
    rec.meshBroken = false;
    ForgetSeen(slot);
    Collider& c = *rec.collider;
    const Transform& t = c.transform();
    const int body = FindBodyFor(c);
    SetAttachment(rec, body);
    if (body >= 0) bodies[static_cast<std::size_t>(body)]->attached.push_back(slot);
    CaptureChain(t, body >= 0 ? &bodies[static_cast<std::size_t>(body)]->rb->transform() : nullptr, rec.chain,
                 rec.chainLength, rec.chainToRoot);
    rec.builtScale = t.lossyScale();
    if (c.shapeKind() == ShapeKind::Mesh) {
        const auto& verts = static_cast<const MeshCollider&>(c).vertices();
        rec.localMin = rec.localMax = verts.empty() ? Vector3(0.0f) : verts.front();
        for (const Vector3& v : verts) {
            rec.localMin = glm::min(rec.localMin, v);
            rec.localMax = glm::max(rec.localMax, v);
        }
    }
    if (rec.trigger) {
        // A mesh trigger is tested through Bullet, so its shape is made (and checked) now.
        if (c.shapeKind() == ShapeKind::Mesh) rec.shape = MakeShape(slot, rec.builtScale, false);
        return;
    }
    if (body >= 0) {
        BodyRec& b = *bodies[static_cast<std::size_t>(body)];
        b.colliders.insert(std::upper_bound(b.colliders.begin(), b.colliders.end(), slot), slot);
        if (b.inWorld) {
            world->removeRigidBody(b.body.get());
            b.inWorld = false;
        }
        MarkBodyDirty(body);
        return;
    }
    // Scenery.
    rec.shape = MakeShape(slot, rec.builtScale, false);
    if (!rec.shape) return;
    const phys::WorldPose pose = phys::PoseOf(t);
    rec.lastPose = pose;
    rec.object = std::make_unique<btCollisionObject>();
    rec.object->setCollisionShape(rec.shape.get());
    rec.object->setUserIndex(phys::kObjectStatic);
    rec.object->setUserIndex2(static_cast<int>(slot));
    rec.object->setUserIndex3(static_cast<int>(slot));
    rec.object->setWorldTransform(phys::ToBt(WorldCenter(pose, c), pose.rotation));
    world->addCollisionObject(rec.object.get(), phys::kGroupStatic, phys::kMaskStatic);
    sceneryAdded = true;
    // Scenery sleeps: bodies that touch it are awake, and that is enough for a contact.
    rec.object->forceActivationState(ISLAND_SLEEPING);
}

// Builds a body in the order Bullet needs: its compound of solid shapes, mass and inertia, motion
// state, flags, then adding it to the world and restoring what adding resets (gravity). The steps
// depend on each other's results throughout.
void PhysicsWorld::Impl::BuildBody(BodyRec& rec) {
    rec.dirty = false;
    Rigidbody& rb = *rec.rb;
    const Transform& t = rb.transform();
    if (rec.body && rec.inWorld) {
        world->removeRigidBody(rec.body.get());
        rec.inWorld = false;
    }
    const Vector3 bodyPos = t.position();
    const Quaternion bodyRot = t.rotation();
    const Quaternion invRot = glm::inverse(bodyRot);
    const bool kinematic = rb.isKinematic_;

    // Shapes of the solid colliders, placed relative to the body's object.
    for (std::uint32_t slot : rec.colliders) {
        ColliderRec& c = colliders[slot];
        const Transform& ct = c.collider->transform();
        c.builtScale = ct.lossyScale();
        c.shape = MakeShape(slot, c.builtScale, !kinematic);
        watch[slot].chainSeen = c.childSeen = 0;
        const phys::WorldPose cp = phys::PoseOf(ct);
        c.childPos = invRot * (WorldCenter(cp, *c.collider) - bodyPos);
        c.childRot = glm::normalize(invRot * cp.rotation);
        c.child = -1;
    }
    std::erase_if(rec.colliders, [this](std::uint32_t s) { return !colliders[s].shape; });

    btCollisionShape* shape = &emptyShape;
    rec.compoundShape = false;
    rec.compound.reset();
    rec.offset = Vector3(0.0f);
    if (rec.colliders.size() == 1 &&
        &colliders[rec.colliders[0]].collider->gameObject() == &rb.gameObject()) {
        // The usual character: one capsule, raised by its centre. Its body turns about the shape's
        // middle, as a body of uniform density does.
        shape = colliders[rec.colliders[0]].shape.get();
        rec.offset = colliders[rec.colliders[0]].childPos;
    } else if (!rec.colliders.empty()) {
        rec.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(rec.colliders.size()));
        for (std::size_t i = 0; i < rec.colliders.size(); ++i) {
            ColliderRec& c = colliders[rec.colliders[i]];
            c.child = static_cast<int>(i);
            rec.compound->addChildShape(phys::ToBt(c.childPos, c.childRot), c.shape.get());
        }
        shape = rec.compound.get();
        rec.compoundShape = true;
    }

    const btTransform pose = BulletPose(rec, bodyPos, bodyRot);
    if (!rec.body) {
        if (!rec.motion) rec.motion = std::make_unique<phys::PoseState>();
        rec.motion->pose = pose;
        btRigidBody::btRigidBodyConstructionInfo info(kinematic ? 0.0f : 1.0f, rec.motion.get(), shape);
        rec.body = std::make_unique<btRigidBody>(info);
        rec.body->setUserIndex(phys::kObjectBody);
        rec.body->setUserIndex2(rb.record_);
        if (!kinematic) {
            rec.body->setLinearVelocity(phys::ToBt(rb.velocity_));
            rec.body->setAngularVelocity(phys::ToBt(rb.angularVelocity_));
        }
    } else {
        rec.body->setCollisionShape(shape);
    }
    // What the contact pass reads for the collider of a point (ColliderOf, without the look-ups).
    rec.body->setUserIndex3(rec.compoundShape       ? phys::kObjectCompound
                            : rec.colliders.empty() ? phys::kObjectNoCollider
                                                    : static_cast<int>(rec.colliders[0]));
    btRigidBody& b = *rec.body;
    rec.motion->pose = pose;
    // Only kinematic bodies need their pose kept for Bullet; dynamic ones are read back directly.
    b.setMotionState(kinematic ? rec.motion.get() : nullptr);
    b.setWorldTransform(pose);
    b.setInterpolationWorldTransform(pose);
    if (kinematic) {
        b.setMassProps(0.0f, btVector3(0, 0, 0));
        b.setCollisionFlags(b.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        b.setLinearVelocity(btVector3(0, 0, 0));
        b.setAngularVelocity(btVector3(0, 0, 0));
        b.setInterpolationLinearVelocity(btVector3(0, 0, 0));
        b.setInterpolationAngularVelocity(btVector3(0, 0, 0));
        b.forceActivationState(DISABLE_DEACTIVATION);
    } else {
        b.setCollisionFlags(b.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        b.forceActivationState(ACTIVE_TAG);
        b.setDeactivationTime(0.0f);
    }
    ApplyBodySettings(rec);
    const bool solid = !rec.colliders.empty();
    world->addRigidBody(&b, solid ? phys::kGroupBody : 0, solid ? phys::kMaskBody : 0);
    rec.inWorld = true;
    // Adding a body sets the world's gravity on it; ours may differ.
    ApplyBodySettings(rec);
    rec.lastPos = bodyPos;
    rec.lastRot = bodyRot;
    rec.stillAt = 0;
    rec.prePos = bodyPos;
}

void PhysicsWorld::Impl::ApplyStructure() {
    if (!structureDirty) return;
    structureDirty = false;
    // Colliders first: they decide which bodies they belong to. What each pairs with may have
    // changed (its shape, its body, whether its mesh was refused): the next trigger pass takes
    // its pairs again.
    for (std::size_t i = 0; i < dirtyColliders.size(); ++i) {
        const std::uint32_t slot = dirtyColliders[i];
        ColliderRec& rec = colliders[slot];
        if (!rec.collider || !rec.dirty) continue;
        ResolveCollider(slot);
        if (!rec.restructured) {
            rec.restructured = true;
            restructured.push_back(slot);
        }
    }
    dirtyColliders.clear();
    for (std::size_t i = 0; i < dirtyBodies.size(); ++i) {
        BodyRec& rec = *bodies[static_cast<std::size_t>(dirtyBodies[i])];
        if (rec.rb && rec.dirty) BuildBody(rec);
    }
    dirtyBodies.clear();
}

// ---- keeping in step with the transforms -------------------------------------------------------

void PhysicsWorld::Impl::SyncIn(bool forQuery) {
    // Re-parenting and scale changes alter what a collider belongs to or how big it is.
    // (Marking a collider changed leaves the records where they are.)
    ColliderRec* const recs = colliders.data();
    ColliderWatch* const seen = watch.data();
    const auto slots = static_cast<std::uint32_t>(colliders.size());
    for (std::uint32_t s = 0; s < slots; ++s) {
        ColliderWatch& w = seen[s];
        if (!w.transform) continue;
        const Transform& t = *w.transform;
        // Nothing on the way up changed since the last check passed: it passes again.
        const std::uint64_t stamp = t.lastChange();
        if (stamp == w.chainSeen) continue;
        ColliderRec& c = recs[s];
        if (c.dirty) continue;
        if (ChainChanged(t, c.chain, c.chainLength, c.chainToRoot)) {
            ColliderShapeChanged(*c.collider);
            continue;
        }
        if (!c.trigger && (c.shape || c.meshBroken) && t.lossyScale() != c.builtScale) {
            ColliderShapeChanged(*c.collider);
            continue;
        }
        w.chainSeen = stamp;
    }
    ApplyStructure();

    for (auto& owned : bodies) {
        BodyRec& rec = *owned;
        if (!rec.rb || !rec.inWorld) continue;
        btRigidBody& b = *rec.body;
        const Transform& t = *rec.transform;
        const std::uint64_t stamp = t.lastChange();
        // Still where a sync last found the world has it (and so seen at this stamp): only what the
        // step starts from is written, and a body of several colliders looks at its children.
        if (stamp == rec.stillAt && !rec.compoundShape) {
            if (!forQuery) {
                rec.prePos = rec.seenPos;
                rec.preVelocity = phys::FromBt(b.getLinearVelocity());
            }
            continue;
        }
        if (stamp != rec.poseSeen) {
            rec.seenPos = t.position();
            rec.seenRot = t.rotation();
            rec.poseSeen = stamp;
        }
        const Vector3 p = rec.seenPos;
        const Quaternion q = rec.seenRot;
        // Where a sync last found it the world still has it while the stamp stays.
        const bool moved = stamp != rec.stillAt && (p != rec.lastPos || q != rec.lastRot);
        rec.stillAt = moved ? 0 : stamp;
        if (moved) {
            const btTransform pose = BulletPose(rec, p, q);
            if (rec.rb->isKinematic_) {
                rec.motion->pose = pose;
                // Placed rather than moved: no speed from the jump.
                if (glm::length(p - rec.lastPos) > kTeleportDistance) b.setInterpolationWorldTransform(pose);
                if (forQuery) b.setWorldTransform(pose);
            } else {
                b.setWorldTransform(pose);
                b.setInterpolationWorldTransform(pose);
                b.activate(true);
            }
            rec.lastPos = p;
            rec.lastRot = q;
        }
        // What the step starts from; a query's sync is always followed by the step's own.
        if (!forQuery) {
            rec.prePos = p;
            rec.preVelocity = phys::FromBt(b.getLinearVelocity());
        }
        // Colliders on child objects follow those objects.
        bool shapeMoved = false;
        if (rec.compoundShape) {
            const Quaternion invRot = glm::inverse(q);
            for (std::uint32_t slot : rec.colliders) {
                ColliderRec& c = colliders[slot];
                const Transform& ct = c.collider->transform();
                if (&ct == &t) continue;
                // The child's chain holds the body's transform: unchanged, so is the offset.
                const std::uint64_t childStamp = ct.lastChange();
                if (childStamp == c.childSeen) continue;
                c.childSeen = childStamp;
                const phys::WorldPose cp = phys::PoseOf(ct);
                const Vector3 relPos = invRot * (WorldCenter(cp, *c.collider) - p);
                const Quaternion relRot = glm::normalize(invRot * cp.rotation);
                // Rounding alone must not count as a move (the body's own turn changes the sums).
                if (glm::distance(relPos, c.childPos) < 1e-5f &&
                    std::abs(glm::dot(relRot, c.childRot)) > 1.0f - 1e-7f)
                    continue;
                c.childPos = relPos;
                c.childRot = relRot;
                rec.compound->updateChildTransform(c.child, phys::ToBt(relPos, relRot), false);
                shapeMoved = true;
            }
            if (shapeMoved) {
                rec.compound->recalculateLocalAabb();
                b.activate(true);
            }
        }
        if (forQuery && (moved || shapeMoved)) world->updateSingleAabb(&b);
    }

    // Scenery moved by code, in slot order. The list holds every scenery collider (and may still
    // name slots that stopped being one, skipped here); it is made again after scenery was added.
    if (sceneryAdded) {
        sceneryAdded = false;
        scenery.clear();
        if (scenery.capacity() < colliders.capacity()) scenery.reserve(colliders.capacity());
        for (std::uint32_t s = 0; s < colliders.size(); ++s) {
            const ColliderRec& c = colliders[s];
            if (c.collider && c.object && c.body < 0 && !c.trigger) scenery.push_back(s);
        }
    }
    for (std::uint32_t s : scenery) {
        ColliderRec& c = colliders[s];
        if (!c.collider || !c.object || c.body >= 0 || c.trigger) continue;
        const Transform& t = c.collider->transform();
        const std::uint64_t stamp = t.lastChange();
        if (stamp == c.poseSeen) continue;
        c.poseSeen = stamp;
        const phys::WorldPose pose = phys::PoseOf(t);
        if (pose == c.lastPose) continue;
        c.lastPose = pose;
        c.object->setWorldTransform(phys::ToBt(WorldCenter(pose, *c.collider), pose.rotation));
        world->updateSingleAabb(c.object.get());
    }
}

void PhysicsWorld::Impl::SyncOut() {
    for (auto& owned : bodies) {
        BodyRec& rec = *owned;
        if (!rec.rb || !rec.inWorld) continue;
        btRigidBody& b = *rec.body;
        // Asleep first: most bodies are, and this reads Bullet's body rather than the component.
        if (!b.isActive() || rec.rb->isKinematic_) continue;
        const btTransform& bulletPose = b.getWorldTransform();
        Quaternion q = phys::FromBt(bulletPose.getRotation());
        Vector3 p = phys::FromBt(bulletPose.getOrigin()) - q * rec.offset;
        const RigidbodyConstraints c = rec.rb->constraints_;
        bool corrected = false;
        // Locked axes hold exactly, whatever pushed the body.
        if ((c & RigidbodyConstraints::FreezePosition) != RigidbodyConstraints::None) {
            btVector3 v = b.getLinearVelocity();
            const RigidbodyConstraints axes[3] = {RigidbodyConstraints::FreezePositionX,
                                                  RigidbodyConstraints::FreezePositionY,
                                                  RigidbodyConstraints::FreezePositionZ};
            for (int i = 0; i < 3; ++i) {
                if (!HasAll(c, axes[i])) continue;
                p[i] = rec.prePos[i];
                v[i] = 0.0f;
            }
            b.setLinearVelocity(v);
            corrected = true;
        }
        if ((c & RigidbodyConstraints::FreezeRotation) != RigidbodyConstraints::None) {
            btVector3 w = b.getAngularVelocity();
            const RigidbodyConstraints axes[3] = {RigidbodyConstraints::FreezeRotationX,
                                                  RigidbodyConstraints::FreezeRotationY,
                                                  RigidbodyConstraints::FreezeRotationZ};
            for (int i = 0; i < 3; ++i) {
                if (HasAll(c, axes[i])) w[i] = 0.0f;
            }
            b.setAngularVelocity(w);
            if (HasAll(c, RigidbodyConstraints::FreezeRotation)) q = rec.lastRot;
            corrected = true;
        }
        if (corrected) {
            const btTransform pose = BulletPose(rec, p, q);
            b.setWorldTransform(pose);
            b.setInterpolationWorldTransform(pose);
        }
        Transform& t = rec.rb->transform();
        t.SetPositionAndRotation(p, q);
        // What the transform holds now, so the next step can tell whether code moved it.
        rec.lastPos = t.position();
        rec.lastRot = t.rotation();
        rec.seenPos = rec.lastPos;
        rec.seenRot = rec.lastRot;
        rec.poseSeen = t.lastChange();
        rec.stillAt = 0;
    }
}

// ---- triggers ---------------------------------------------------------------------------------

// Inline: the sweep of a scene's first step tests a hundred thousand pairs, most of them a
// detection sphere and a character's capsule.
[[gnu::always_inline]] inline bool PhysicsWorld::Impl::PairOverlaps(std::uint32_t ts, std::uint32_t os,
                                                                  float& slack) {
    // Boxes apart along an axis are at least that far apart.
    const phys::WorldShape& a = colliders[ts].ws;
    const phys::WorldShape& b = colliders[os].ws;
    const float gap =
        std::max({b.aabbMin.x - a.aabbMax.x, a.aabbMin.x - b.aabbMax.x, b.aabbMin.y - a.aabbMax.y,
                  a.aabbMin.y - b.aabbMax.y, b.aabbMin.z - a.aabbMax.z, a.aabbMin.z - b.aabbMax.z});
    if (gap > 0.0f) {
        slack = gap;
        return false;
    }
    if (a.kind == ShapeKind::Sphere && b.kind == ShapeKind::Capsule)
        return phys::SphereCapsuleWithSlack(a, b, slack);
    if (a.kind != ShapeKind::Mesh && b.kind != ShapeKind::Mesh) return phys::OverlapsWithSlack(a, b, slack);
    slack = 0.0f;
    return MeshPairOverlaps(ts, os);
}

bool PhysicsWorld::Impl::MeshPairOverlaps(std::uint32_t ts, std::uint32_t os) {
    // Meshes have no closed form: ask Bullet for the closest points of the pair alone.
    auto probe = [this](std::uint32_t slot) -> btCollisionObject* {
        ColliderRec& r = colliders[slot];
        const Transform& t = r.collider->transform();
        if (r.body < 0 && !r.trigger) return r.object.get();  // scenery is in the world already
        if (r.meshBroken) return nullptr;
        const Vector3 scale = t.lossyScale();
        if (!r.shape || scale != r.builtScale) {
            r.builtScale = scale;
            r.shape = MakeShape(slot, scale, false);
            if (!r.shape) return nullptr;
        }
        if (!r.object) r.object = std::make_unique<btCollisionObject>();
        r.object->setUserIndex(phys::kObjectProbe);
        r.object->setCollisionShape(r.shape.get());
        const phys::WorldPose pose = phys::PoseOf(t);
        r.object->setWorldTransform(phys::ToBt(WorldCenter(pose, *r.collider), pose.rotation));
        return r.object.get();
    };
    btCollisionObject* objA = probe(ts);
    btCollisionObject* objB = probe(os);
    if (!objA || !objB) return false;
    struct Result : btCollisionWorld::ContactResultCallback {
        bool hit = false;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
            if (cp.getDistance() <= 0.0f) hit = true;
            return 0;
        }
    } result;
    world->contactPairTest(objA, objB, result);
    return result.hit;
}

// Three phases over the same arrays: sort the candidates along X, split them into bands along Z,
// then sweep each trigger through the bands it can reach and diff its overlaps with the last
// step's. The band bounds and widest extents the first phases compute are what the sweep reads,
// so they stay locals of one function; bench/physics_bench.cpp measures it.
void PhysicsWorld::Impl::SweepNearLists() {
    // The candidates barely move between sweeps, so an insertion sort costs little more than a pass;
    // after a scene load they stand in the order they came, and a merge sort (as stable, so to the
    // same order) spares the insertion sort's quadratic shifting. A box not a number (which no
    // order sorts) keeps the insertion sort.
    std::size_t descents = 0;
    bool comparable = true;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const float x = colliders[candidates[i]].ws.aabbMin.x;
        comparable = comparable && !std::isnan(x);
        descents += i > 0 && colliders[candidates[i - 1]].ws.aabbMin.x > x ? 1 : 0;
    }
    if (comparable && descents > kLocalChangeLimit) {
        std::stable_sort(candidates.begin(), candidates.end(), [this](std::uint32_t a, std::uint32_t b) {
            return colliders[a].ws.aabbMin.x < colliders[b].ws.aabbMin.x;
        });
    }
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const std::uint32_t s = candidates[i];
        const float x = colliders[s].ws.aabbMin.x;
        std::size_t j = i;
        while (j > 0 && colliders[candidates[j - 1]].ws.aabbMin.x > x) {
            candidates[j] = candidates[j - 1];
            --j;
        }
        candidates[j] = s;
    }
    large.clear();
    cBoxes.clear();
    float widestX = 0.0f, widestZ = 0.0f;
    float zMin = std::numeric_limits<float>::max(), zMax = std::numeric_limits<float>::lowest();
    for (std::uint32_t s : candidates) {
        ColliderRec& c = colliders[s];
        const Vector3& lo = c.ws.aabbMin;
        const Vector3& hi = c.ws.aabbMax;
        c.coverMin = lo - Vector3(0.5f * kSkin);
        c.coverMax = hi + Vector3(0.5f * kSkin);
        shapeWatch[s].coverState = ColliderRec::Cover::Unknown;
        shapeWatch[s].odometer = 0.0;
        if (c.meshBroken) continue;
        // A box without a finite extent (a position near the float range's end) cannot be banded;
        // it is tested against every trigger like a large one.
        const bool finite = std::isfinite(hi.x - lo.x) && std::isfinite(hi.y - lo.y) && std::isfinite(hi.z - lo.z);
        if (!finite || hi.x - lo.x > kLargeWidth || hi.z - lo.z > kLargeWidth) {
            large.push_back(s);
            continue;
        }
        widestX = std::max(widestX, hi.x - lo.x);
        widestZ = std::max(widestZ, hi.z - lo.z);
        const float zc = 0.5f * (lo.z + hi.z);
        zMin = std::min(zMin, zc);
        zMax = std::max(zMax, zc);
        cBoxes.push_back({lo.x, hi.x, lo.y, hi.y, lo.z, hi.z, s});
    }
    // Bands by the boxes' centres; a stable split keeps each band in x order.
    // In double: the span of centres far apart overflows a float, and a band index is clamped
    // before it becomes an int.
    const double zSpan = cBoxes.empty() ? 0.0 : static_cast<double>(zMax) - static_cast<double>(zMin);
    const double bandWidth = std::max(static_cast<double>(kBandWidth), zSpan / kMaxBands);
    const int bands = cBoxes.empty() ? 0 : static_cast<int>(std::min<double>(kMaxBands, zSpan / bandWidth + 1.0));
    auto bandOf = [&](float zc) {
        const double at = (static_cast<double>(zc) - static_cast<double>(zMin)) / bandWidth;
        if (!(at > 0.0)) return 0;
        return static_cast<int>(std::min(at, static_cast<double>(bands - 1)));
    };
    bandStart.assign(static_cast<std::size_t>(bands) + 1, 0);
    for (const CandidateBox& b : cBoxes)
        ++bandStart[static_cast<std::size_t>(bandOf(0.5f * (b.minZ + b.maxZ))) + 1];
    for (int b = 0; b < bands; ++b)
        bandStart[static_cast<std::size_t>(b) + 1] += bandStart[static_cast<std::size_t>(b)];
    bandFill.assign(bandStart.begin(), bandStart.end());
    sorted.resize(cBoxes.size());
    for (const CandidateBox& b : cBoxes)
        sorted[bandFill[static_cast<std::size_t>(bandOf(0.5f * (b.minZ + b.maxZ)))]++] = b;
    cBoxes.swap(sorted);

    // A trigger meets each candidate at most once: its overlaps are gathered in room for all of
    // them, without a capacity check per pair.
    if (sweepInside.size() < candidates.size()) sweepInside.resize(candidates.size());
    for (std::uint32_t ts : triggers) {
        ColliderRec& tr = colliders[ts];
        tr.coverMin = tr.ws.aabbMin - Vector3(0.5f * kSkin);
        tr.coverMax = tr.ws.aabbMax + Vector3(0.5f * kSkin);
        shapeWatch[ts].coverState = ColliderRec::Cover::Unknown;
        shapeWatch[ts].odometer = 0.0;
        tr.near.clear();
        std::uint32_t* inside = sweepInside.data();
        std::size_t insideCount = 0;
        if (!tr.meshBroken) {
            // Both sides may move half the skin before the next sweep.
            const Vector3 lo = tr.ws.aabbMin - Vector3(kSkin);
            const Vector3 hi = tr.ws.aabbMax + Vector3(kSkin);
            const bool tBody = tr.body >= 0;
            auto consider = [&](std::uint32_t os) {
                const ColliderRec& orc = colliders[os];
                // A pair needs a body on one side, and colliders of one body never meet.
                if (!tBody && orc.body < 0) return;
                if (tBody && orc.body == tr.body) return;
                float slack = 0.0f;
                const bool meets = PairOverlaps(ts, os, slack);
                tr.near.push_back({os, meets, slack, 0.0f});
                if (meets) inside[insideCount++] = os;
            };
            if (bands > 0) {
                const int b0 = bandOf(lo.z - 0.5f * widestZ);
                const int b1 = bandOf(hi.z + 0.5f * widestZ);
                const float fromX = lo.x - widestX;
                for (int band = b0; band <= b1; ++band) {
                    const auto first = cBoxes.begin() + bandStart[static_cast<std::size_t>(band)];
                    const auto last = cBoxes.begin() + bandStart[static_cast<std::size_t>(band) + 1];
                    auto it = std::lower_bound(first, last, fromX,
                                               [](const CandidateBox& b, float x) { return b.minX < x; });
                    for (; it != last && it->minX <= hi.x; ++it) {
                        if (it->maxZ < lo.z || it->minZ > hi.z || it->maxX < lo.x || it->maxY < lo.y ||
                            it->minY > hi.y)
                            continue;
                        consider(it->slot);
                    }
                }
            }
            for (std::uint32_t os : large) {
                const phys::WorldShape& w = colliders[os].ws;
                if (w.aabbMax.x < lo.x || w.aabbMin.x > hi.x || w.aabbMax.y < lo.y || w.aabbMin.y > hi.y ||
                    w.aabbMax.z < lo.z || w.aabbMin.z > hi.z)
                    continue;
                consider(os);
            }
        }
        scratch.assign(inside, inside + insideCount);
        entering.clear();
        leaving.clear();
        ReplacePartners(ts);
    }
    nearValid = true;
}

namespace {

// Whether two world shapes are the same to the bit (their pair tests then give the same results).
bool SameShape(const phys::WorldShape& a, const phys::WorldShape& b) {
    const auto same = [](const Vector3& x, const Vector3& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return a.kind == b.kind && same(a.center, b.center) && same(a.axis[0], b.axis[0]) && same(a.axis[1], b.axis[1]) &&
           same(a.axis[2], b.axis[2]) && same(a.half, b.half) && same(a.p0, b.p0) && same(a.p1, b.p1) &&
           std::memcmp(&a.radius, &b.radius, sizeof a.radius) == 0 && same(a.aabbMin, b.aabbMin) &&
           same(a.aabbMax, b.aabbMax);
}

// Whether a collider's box is no longer inside its cover (NaN counts as outside).
bool LeftCover(const ColliderRec& c) {
    const Vector3& lo = c.ws.aabbMin;
    const Vector3& hi = c.ws.aabbMax;
    return !(lo.x >= c.coverMin.x && lo.y >= c.coverMin.y && lo.z >= c.coverMin.z && hi.x <= c.coverMax.x &&
             hi.y <= c.coverMax.y && hi.z <= c.coverMax.z);
}

// Whether two covers share a point (touching counts).
bool CoversMeet(const ColliderRec& a, const ColliderRec& b) {
    return a.coverMin.x <= b.coverMax.x && b.coverMin.x <= a.coverMax.x && a.coverMin.y <= b.coverMax.y &&
           b.coverMin.y <= a.coverMax.y && a.coverMin.z <= b.coverMax.z && b.coverMin.z <= a.coverMax.z;
}

// The cells of size `cell` a cover spans, or false when it is wider than `width` (and the skin)
// or not finite. Written so that NaN fails every test.
bool SpanOf(const ColliderRec& c, float cell, float width, int& x0, int& z0, int& x1, int& z1) {
    const Vector3& lo = c.coverMin;
    const Vector3& hi = c.coverMax;
    const bool fits = lo.x > -kGridReach && lo.z > -kGridReach && hi.x < kGridReach && hi.z < kGridReach &&
                      hi.x - lo.x <= width + kSkin && hi.z - lo.z <= width + kSkin && lo.x <= hi.x && lo.z <= hi.z;
    if (!fits) return false;
    x0 = static_cast<int>(std::floor(lo.x / cell));
    z0 = static_cast<int>(std::floor(lo.z / cell));
    x1 = static_cast<int>(std::floor(hi.x / cell));
    z1 = static_cast<int>(std::floor(hi.z / cell));
    return true;
}

// The grid cells a cover is filed in, or false when it is too big or not finite for cells.
bool CellRange(const ColliderRec& c, int& x0, int& z0, int& x1, int& z1) {
    return SpanOf(c, kCellSize, kLargeWidth, x0, z0, x1, z1);
}
bool CoarseRange(const ColliderRec& c, int& x0, int& z0, int& x1, int& z1) {
    return SpanOf(c, kCoarseCellSize, kCoarseWidth, x0, z0, x1, z1);
}
// The cells of size `cell` a cover looked up spans, when finite and no more than kLookUpCells.
bool LookUpRange(const ColliderRec& c, float cell, int& x0, int& z0, int& x1, int& z1) {
    if (!SpanOf(c, cell, 2.0f * kGridReach, x0, z0, x1, z1)) return false;
    return (static_cast<long long>(x1) - x0 + 1) * (static_cast<long long>(z1) - z0 + 1) <= kLookUpCells;
}

std::uint32_t BucketOf(int x, int z, std::uint32_t buckets = kGridBuckets) {
    return ((static_cast<std::uint32_t>(x) * 73856093u) ^ (static_cast<std::uint32_t>(z) * 19349663u)) &
           (buckets - 1u);
}

// A trigger's count of changed candidates near it (MarkTouched): how many of its pairs to look at,
// or all of them when there were too many to count.
constexpr std::uint8_t kManyChanges = 255;
std::size_t UnseenChanges(std::uint8_t counted) {
    return counted == kManyChanges ? std::numeric_limits<std::size_t>::max() : counted;
}

void SwapRemoveOne(std::vector<std::uint32_t>& v, std::uint32_t value) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != value) continue;
        v[i] = v.back();
        v.pop_back();
        return;
    }
}

}  // namespace

void PhysicsWorld::Impl::FileCover(CoverGrid& grid, std::uint32_t slot) {
    ColliderRec& c = colliders[slot];
    if (CellRange(c, c.cellX0, c.cellZ0, c.cellX1, c.cellZ1)) {
        c.filed = ColliderRec::Filed::Cells;
        for (int x = c.cellX0; x <= c.cellX1; ++x)
            for (int z = c.cellZ0; z <= c.cellZ1; ++z) grid.buckets[BucketOf(x, z)].push_back(slot);
        return;
    }
    if (CoarseRange(c, c.cellX0, c.cellZ0, c.cellX1, c.cellZ1)) {
        c.filed = ColliderRec::Filed::Coarse;
        for (int x = c.cellX0; x <= c.cellX1; ++x)
            for (int z = c.cellZ0; z <= c.cellZ1; ++z) grid.coarse[BucketOf(x, z, kCoarseBuckets)].push_back(slot);
        return;
    }
    c.filed = ColliderRec::Filed::Large;
    grid.large.push_back(slot);
}

void PhysicsWorld::Impl::UnfileCover(CoverGrid& grid, std::uint32_t slot) {
    ColliderRec& c = colliders[slot];
    if (c.filed == ColliderRec::Filed::Large) {
        SwapRemoveOne(grid.large, slot);
    } else if (c.filed == ColliderRec::Filed::Cells) {
        for (int x = c.cellX0; x <= c.cellX1; ++x)
            for (int z = c.cellZ0; z <= c.cellZ1; ++z) SwapRemoveOne(grid.buckets[BucketOf(x, z)], slot);
    } else if (c.filed == ColliderRec::Filed::Coarse) {
        for (int x = c.cellX0; x <= c.cellX1; ++x)
            for (int z = c.cellZ0; z <= c.cellZ1; ++z)
                SwapRemoveOne(grid.coarse[BucketOf(x, z, kCoarseBuckets)], slot);
    }
    c.filed = ColliderRec::Filed::None;
}

void PhysicsWorld::Impl::FileAllCovers() {
    for (CoverGrid* grid : {&candidateGrid, &triggerGrid}) {
        if (grid->buckets.empty()) {
            // Room made once, so that covers filed in buckets not used before take nothing from
            // the heap while a level is played.
            grid->buckets.resize(kGridBuckets);
            for (auto& bucket : grid->buckets) bucket.reserve(kBucketRoom);
            grid->coarse.resize(kCoarseBuckets);
            for (auto& bucket : grid->coarse) bucket.reserve(kBucketRoom);
        }
        for (auto& bucket : grid->buckets) bucket.clear();
        for (auto& bucket : grid->coarse) bucket.clear();
        grid->large.clear();
    }
    // A crowd's zones may all stand in one coarse cell: each coarse bucket of the triggers' grid has
    // room for every trigger (a scene's load makes it), so that refiling them in play does not grow
    // a bucket.
    for (auto& bucket : triggerGrid.coarse) {
        if (bucket.capacity() < triggers.size()) bucket.reserve(triggers.size());
    }
    // Broken meshes meet nothing, as in the sweep.
    for (std::uint32_t s : candidates) {
        colliders[s].filed = ColliderRec::Filed::None;
        if (!colliders[s].meshBroken) FileCover(candidateGrid, s);
    }
    for (std::uint32_t s : triggers) {
        colliders[s].filed = ColliderRec::Filed::None;
        if (!colliders[s].meshBroken) FileCover(triggerGrid, s);
    }
}

void PhysicsWorld::Impl::LookUpCovers(const CoverGrid& grid, std::uint32_t slot, std::vector<std::uint32_t>& out) {
    out.clear();
    if (seenStamp.size() < colliders.size()) seenStamp.resize(colliders.size(), 0);
    if (++lookup == 0) {
        std::fill(seenStamp.begin(), seenStamp.end(), 0u);
        lookup = 1;
    }
    const ColliderRec& c = colliders[slot];
    auto visit = [&](std::uint32_t other) {
        if (seenStamp[other] == lookup) return;
        seenStamp[other] = lookup;
        if (CoversMeet(c, colliders[other])) out.push_back(other);
    };
    // Every cover filed in cells that meets this one shares a cell with it; so for the coarse
    // cells. A cover spanning too many cells visits every bucket instead. (The order in which
    // they are found is not seen: the events of each trigger are put in slot order.)
    int x0 = 0, z0 = 0, x1 = -1, z1 = -1;
    if (LookUpRange(c, kCellSize, x0, z0, x1, z1)) {
        for (int x = x0; x <= x1; ++x)
            for (int z = z0; z <= z1; ++z)
                for (std::uint32_t other : grid.buckets[BucketOf(x, z)]) visit(other);
    } else {
        for (const auto& bucket : grid.buckets)
            for (std::uint32_t other : bucket) visit(other);
    }
    if (LookUpRange(c, kCoarseCellSize, x0, z0, x1, z1)) {
        for (int x = x0; x <= x1; ++x)
            for (int z = z0; z <= z1; ++z)
                for (std::uint32_t other : grid.coarse[BucketOf(x, z, kCoarseBuckets)]) visit(other);
    } else {
        for (const auto& bucket : grid.coarse)
            for (std::uint32_t other : bucket) visit(other);
    }
    for (std::uint32_t other : grid.large) visit(other);
}

// Between changes of structure, only the boxes that left their covers are looked at again: each
// is filed under its new cover, a trigger gets its near list built again from the candidates
// whose covers meet its own, and a candidate joins the near lists of the triggers whose covers
// meet its own. Every pair whose covers meet is then in a near list, as after a whole sweep, and
// the exact tests decide the events, in the same order as the sweep reports them.
void PhysicsWorld::Impl::UpdateNearListsLocally() {
    if (resweep.size() < colliders.size()) resweep.resize(colliders.size(), 0);
    if (refiledIn.size() < colliders.size()) refiledIn.resize(colliders.size(), 0);
    if (++localPass == 0) {
        std::fill(refiledIn.begin(), refiledIn.end(), 0);
        localPass = 1;
    }
    auto recover = [this](ColliderRec& c, std::uint32_t s) {
        c.coverMin = c.ws.aabbMin - Vector3(0.5f * kSkin);
        c.coverMax = c.ws.aabbMax + Vector3(0.5f * kSkin);
        shapeWatch[s].coverState = ColliderRec::Cover::Unknown;
    };
    // Colliders resolved again have their pairs taken again: a trigger builds its near list anew;
    // a candidate has every trigger that holds or may now hold a pair with it do so, as their old
    // tests say nothing of its new shape or body. Their odometers start again with their lists.
    for (std::uint32_t s : restructured) {
        ColliderRec& c = colliders[s];
        if (!c.restructured) continue;  // removed since
        c.restructured = false;
        shapeWatch[s].odometer = 0.0;
        if (c.trigger) {
            UnfileCover(triggerGrid, s);
            recover(c, s);
            if (!c.meshBroken) FileCover(triggerGrid, s);
            resweep[s] = 1;
            continue;
        }
        LookUpCovers(triggerGrid, s, found);
        for (std::uint32_t ts : found) resweep[ts] = 1;
        for (std::uint32_t ts : c.partners) resweep[ts] = 1;
        UnfileCover(candidateGrid, s);
        refiledIn[s] = localPass;
        shapeChanged[s] = 1;
        changedCandidates.push_back(s);
        recover(c, s);
        if (c.meshBroken) continue;
        FileCover(candidateGrid, s);
        LookUpCovers(triggerGrid, s, found);
        for (std::uint32_t ts : found) resweep[ts] = 1;
    }
    restructured.clear();
    movedCandidates.clear();
    // Only a box outside its cover when the shapes were refreshed can be outside it now (a cover
    // made again above holds its box, unless the box is not a number), in the same order.
    for (std::uint32_t s : candidateLeavers) {
        ColliderRec& c = colliders[s];
        if (!LeftCover(c)) continue;
        recover(c, s);
        UnfileCover(candidateGrid, s);
        refiledIn[s] = localPass;
        shapeChanged[s] = 1;
        changedCandidates.push_back(s);
        if (c.meshBroken) continue;
        FileCover(candidateGrid, s);
        movedCandidates.push_back(s);
    }
    for (std::uint32_t s : triggerLeavers) {
        ColliderRec& c = colliders[s];
        if (!LeftCover(c)) continue;
        recover(c, s);
        UnfileCover(triggerGrid, s);
        if (!c.meshBroken) FileCover(triggerGrid, s);
        resweep[s] = 1;
    }
    // A pair needs a body on one side, and colliders of one body never meet.
    auto canPair = [](const ColliderRec& tr, const ColliderRec& orc) {
        if (tr.body < 0) return orc.body >= 0;
        return orc.body != tr.body;
    };
    for (std::uint32_t os : movedCandidates) {
        const ColliderRec& orc = colliders[os];
        LookUpCovers(triggerGrid, os, found);
        for (std::uint32_t ts : found) {
            if (resweep[ts]) continue;
            ColliderRec& tr = colliders[ts];
            if (!canPair(tr, orc)) continue;
            // Listed in its near list exactly when it holds the candidate.
            if (IndexOf(holders[os], ts) != holders[os].size()) continue;
            const bool partner = std::find(tr.partners.begin(), tr.partners.end(), os) != tr.partners.end();
            // A slack below zero has it tested in the pass below.
            tr.near.push_back({os, partner, -1.0f, 0.0});
            holders[os].push_back(ts);
        }
    }
    MarkTouched();
    for (std::uint32_t ts : triggers) {
        ColliderRec& tr = colliders[ts];
        entering.clear();
        leaving.clear();
        const bool near = touched[ts] != 0;
        std::size_t toSee = UnseenChanges(touched[ts]);
        touched[ts] = 0;
        if (resweep[ts]) {
            resweep[ts] = 0;
            for (const ColliderRec::NearPair& e : tr.near) EraseOne(holders[e.other], ts);
            tr.near.clear();
            scratch.clear();
            if (!tr.meshBroken) {
                LookUpCovers(candidateGrid, ts, found);
                for (std::uint32_t os : found) {
                    if (!canPair(tr, colliders[os])) continue;
                    float slack = 0.0f;
                    const bool inside = PairOverlaps(ts, os, slack);
                    tr.near.push_back({os, inside, slack, shapeWatch[ts].odometer + shapeWatch[os].odometer});
                    holders[os].push_back(ts);
                    if (inside) scratch.push_back(os);
                }
            }
            ReplacePartners(ts);
            continue;
        }
        ColliderRec::NearPair* list = tr.near.data();
        const std::size_t count = tr.near.size();
        const bool moved = shapeChanged[ts] != 0;
        // Near nothing that changed, every pair is kept as it is; so is every pair up to the
        // first with a side changed.
        if (!moved && !near) continue;
        // Only the pairs with a side moved or filed anew are looked at (see FindTriggerPairs); the
        // pairs added above have a candidate filed anew. A pair dropped is marked and the list
        // closed up after, keeping its order.
        constexpr std::uint32_t kDropped = 0xffffffffu;
        bool dropped = false;
        const std::uint8_t* const changed = shapeChanged.data();
        auto visit = [&](ColliderRec::NearPair& e) {
            const double travelled = shapeWatch[ts].odometer + shapeWatch[e.other].odometer;
            if (travelled - e.testedAt >= e.slack) {
                float slack = 0.0f;
                const bool inside = PairOverlaps(ts, e.other, slack);
                e.slack = slack;
                e.testedAt = travelled;
                if (inside != e.inside) {
                    e.inside = inside;
                    (inside ? entering : leaving).push_back(e.other);
                }
            }
            // A pair apart whose covers no longer meet cannot meet before one of them is filed again.
            // The trigger's own cover is unchanged here (else its list was built again), and every
            // pair listed had meeting covers after the last pass: only covers filed anew in this
            // pass can have stopped meeting.
            if (!e.inside && refiledIn[e.other] == localPass && !CoversMeet(tr, colliders[e.other])) {
                EraseOne(holders[e.other], ts);
                e.other = kDropped;
                dropped = true;
            }
        };
        if (moved) {
            for (std::size_t i = 0; i < count; ++i) visit(list[i]);
        } else {
            // The pairs of movers lie mostly at the end of the list (a box filed anew joins the
            // lists at their ends): from the end back, until every changed pair was seen.
            for (std::size_t k = count; k > 0 && toSee > 0; --k) {
                ColliderRec::NearPair& e = list[k - 1];
                if (!changed[e.other]) continue;
                --toSee;
                visit(e);
            }
        }
        if (dropped)
            std::erase_if(tr.near, [](const ColliderRec::NearPair& e) { return e.other == kDropped; });
        if (!entering.empty() || !leaving.empty()) ReportChanges(ts, true);
    }
}

// A collider leaving the world leaves the cover grids, and a candidate the near lists of the
// triggers whose covers meet its own (every list that can hold it); its pairs' exits are queued
// apart from this.
void PhysicsWorld::Impl::DropFromNearLists(std::uint32_t slot) {
    ColliderRec& rec = colliders[slot];
    if (rec.trigger) {
        UnfileCover(triggerGrid, slot);
        return;
    }
    for (std::uint32_t ts : holders[slot])
        std::erase_if(colliders[ts].near, [slot](const ColliderRec::NearPair& e) { return e.other == slot; });
    holders[slot].clear();
    UnfileCover(candidateGrid, slot);
}

// A trigger's overlaps are now `scratch`: what entered and left since its last list, told when
// anything did. Marks instead of sorting the whole overlap list.
void PhysicsWorld::Impl::ReplacePartners(std::uint32_t ts) {
    ColliderRec& tr = colliders[ts];
    if (tr.partners.empty()) {
        // A trigger new to the world (a scene's first step): everything it meets enters.
        if (scratch.empty()) return;
        entering.assign(scratch.begin(), scratch.end());
        ReportChanges(ts, false);
        tr.partners.assign(entering.begin(), entering.end());  // in slot order now
        return;
    }
    for (std::uint32_t os : tr.partners) mark[os] = 1;
    for (std::uint32_t os : scratch) {
        if (mark[os] == 1) {
            mark[os] = 2;
        } else {
            entering.push_back(os);
        }
    }
    for (std::uint32_t os : tr.partners) {
        if (mark[os] == 1) leaving.push_back(os);
        mark[os] = 0;
    }
    if (entering.empty() && leaving.empty()) return;
    tr.partners.assign(scratch.begin(), scratch.end());
    ReportChanges(ts, false);
}

void PhysicsWorld::Impl::ReportChanges(std::uint32_t ts, bool updateOwnList) {
    // Events in slot order, exits first.
    SortSlots(leaving);
    SortSlots(entering);
    ColliderRec& tr = colliders[ts];
    for (std::uint32_t os : leaving) {
        Queue(Event::TriggerExit, ts, os);
        EraseOne(colliders[os].partners, ts);
        if (updateOwnList) EraseOne(tr.partners, os);
    }
    for (std::uint32_t os : entering) {
        Queue(Event::TriggerEnter, ts, os);
        colliders[os].partners.push_back(ts);
        if (updateOwnList) tr.partners.push_back(os);
    }
}

void PhysicsWorld::Impl::FindTriggerPairs() {
    if (!leftSlots.empty()) SettleLeftPairs();
    if (triggers.empty()) return;
    // New shapes, how far each moved, and whether each stayed inside its cover.
    auto refresh = [this](std::uint32_t s) {
        ShapeWatch& w = shapeWatch[s];
        const Transform& t = *watch[s].transform;
        const std::uint64_t stamp = t.lastChange();
        if (stamp == w.shapeSeen && !w.mesh) {
            // Worked out from the same placement and settings, the shape would come out the same
            // (and its motion bound with it: 0, unless the shape is not finite).
            w.odometer += w.standingMotion;
            shapeChanged[s] = 0;
            // The same box in the same cover: the answer it had.
            if (w.coverState != ColliderRec::Cover::Unknown) return w.coverState == ColliderRec::Cover::Inside;
        }
        ColliderRec& c = colliders[s];
        if (stamp != w.shapeSeen || w.mesh) {
            const bool mesh = c.collider->shapeKind() == ShapeKind::Mesh;
            w.shapeSeen = stamp;
            w.mesh = mesh;
            before = c.ws;
            phys::ComputeWorldShape(*c.collider, phys::PoseOf(t), c.ws, mesh ? &c.localMin : nullptr,
                                    mesh ? &c.localMax : nullptr);
            w.odometer += phys::MotionBound(before, c.ws);
            w.standingMotion = phys::MotionBound(c.ws, c.ws);
            // A mesh's pair test reads its pose, which its box may not show: it counts as moved.
            shapeChanged[s] = mesh || !SameShape(before, c.ws) ? 1 : 0;
        }
        const Vector3& lo = c.ws.aabbMin;
        const Vector3& hi = c.ws.aabbMax;
        const bool inside = lo.x >= c.coverMin.x && lo.y >= c.coverMin.y && lo.z >= c.coverMin.z &&
                            hi.x <= c.coverMax.x && hi.y <= c.coverMax.y && hi.z <= c.coverMax.z;
        w.coverState = inside ? ColliderRec::Cover::Inside : ColliderRec::Cover::Outside;
        return inside;
    };
    bool covered = nearValid;
    if (shapeChanged.size() < colliders.size()) shapeChanged.resize(colliders.size(), 0);
    changedCandidates.clear();
    candidateLeavers.clear();
    triggerLeavers.clear();
    for (std::uint32_t s : candidates) {
        if (!refresh(s)) {
            covered = false;
            candidateLeavers.push_back(s);
        }
        if (shapeChanged[s]) changedCandidates.push_back(s);
    }
    for (std::uint32_t s : triggers) {
        if (!refresh(s)) {
            covered = false;
            triggerLeavers.push_back(s);
        }
    }
    if (mark.size() < colliders.size()) mark.resize(colliders.size(), 0);
    // After a change of structure every near list is built again; a box that only left its cover
    // has its own pairs looked up again in the cover grids.
    // Many colliders resolved at once (a scene loading) cost less as one sweep.
    if (restructured.size() + localChanges > kLocalChangeLimit) nearValid = false;
    localChanges = 0;
    if (!nearValid) {
        SweepNearLists();
        FileAllCovers();
        // The sweep's box tests may keep a pair whose covers, rounded otherwise, just miss: the
        // lists then hold exactly the pairs whose covers meet, which removal relies on.
        for (std::uint32_t ts : triggers) {
            ColliderRec& tr = colliders[ts];
            std::erase_if(tr.near, [&](const ColliderRec::NearPair& e) {
                return !e.inside && !CoversMeet(tr, colliders[e.other]);
            });
        }
        for (std::uint32_t s : restructured) colliders[s].restructured = false;
        restructured.clear();
        // Which triggers hold each candidate near, from the lists as they are now.
        for (std::size_t s = 0; s < colliders.size(); ++s) holders[s].clear();
        for (std::uint32_t ts : triggers) {
            for (const ColliderRec::NearPair& e : colliders[ts].near) holders[e.other].push_back(ts);
        }
        return;
    }
    if (!covered || !restructured.empty()) {
        UpdateNearListsLocally();
        return;
    }
    // Otherwise only the pairs that may have moved across their boundary are tested again, and
    // only pairs with a side that moved this step are looked at. Any other pair has neither side
    // moved since it was last looked at (every step looks at the pairs of whatever moved in it,
    // and the odometers grow only with a move): its odometer sum is the same and, when it was
    // tested then, its shapes too, so it would be passed over, or tested to the same result,
    // slack and sum, again. A standing trigger among standing candidates costs nothing.
    MarkTouched();
    for (std::uint32_t ts : triggers) {
        ColliderRec& tr = colliders[ts];
        const bool moved = shapeChanged[ts] != 0;
        const bool near = touched[ts] != 0;
        std::size_t toSee = UnseenChanges(touched[ts]);
        touched[ts] = 0;
        if (!moved && !near) continue;
        entering.clear();
        leaving.clear();
        ColliderRec::NearPair* list = tr.near.data();
        const std::size_t count = tr.near.size();
        auto visit = [&](ColliderRec::NearPair& e) {
            const double travelled = shapeWatch[ts].odometer + shapeWatch[e.other].odometer;
            if (travelled - e.testedAt < e.slack) return;
            float slack = 0.0f;
            const bool inside = PairOverlaps(ts, e.other, slack);
            e.slack = slack;
            e.testedAt = travelled;
            if (inside == e.inside) return;
            e.inside = inside;
            (inside ? entering : leaving).push_back(e.other);
        };
        if (moved) {
            for (std::size_t i = 0; i < count; ++i) visit(list[i]);
        } else {
            // From the end back, as in UpdateNearListsLocally.
            const std::uint8_t* const changed = shapeChanged.data();
            for (std::size_t k = count; k > 0 && toSee > 0; --k) {
                ColliderRec::NearPair& e = list[k - 1];
                if (!changed[e.other]) continue;
                --toSee;
                visit(e);
            }
        }
        if (!entering.empty() || !leaving.empty()) ReportChanges(ts, true);
    }
}

// Counts, per trigger, the candidates near it whose shapes changed (or that were filed anew) this
// step, up to kManyChanges: a trigger that did not move and holds none of them has nothing to look
// at, and one that holds some has nothing to look at past the last of them. (A candidate listed
// twice counts twice, which only looks further.)
void PhysicsWorld::Impl::MarkTouched() {
    for (std::uint32_t s : changedCandidates) {
        for (std::uint32_t ts : holders[s]) touched[ts] = touched[ts] == kManyChanges ? kManyChanges : touched[ts] + 1;
    }
}

void PhysicsWorld::Impl::RemoveTriggerPairsOf(std::uint32_t slot) {
    ColliderRec& rec = colliders[slot];
    if (rec.partners.empty()) return;
    if (left.size() < colliders.size()) {
        left.resize(colliders.size(), 0);
        stale.resize(colliders.size(), 0);
    }
    // A pair whose enter has not been delivered yet ends silently: no one heard it begin. A partner
    // that left before this collider ended the pair then. The partners' lists keep naming this
    // slot until they are settled; `left` tells everything that reads them before that.
    std::erase_if(rec.partners, [this](std::uint32_t os) { return left[os] != 0; });
    SortSlots(rec.partners);
    for (std::uint32_t os : rec.partners) {
        const std::uint32_t ts = rec.trigger ? slot : os;
        const std::uint32_t ss = rec.trigger ? os : slot;
        if (pendingEnters == 0 || !CancelPendingEnter(colliders[ts].collider, colliders[ss].collider))
            Queue(Event::TriggerExit, ts, ss);
        if (!stale[os]) {
            stale[os] = 1;
            staleLists.push_back(os);
        }
    }
    rec.partners.clear();
    left[slot] = 1;
    leftSlots.push_back(slot);
}

// Partner lists lose the colliders that left since the last settling. Run before a slot is taken
// again and before the trigger pass reads the lists, so nothing else ever sees a slot that left.
void PhysicsWorld::Impl::SettleLeftPairs() {
    for (std::uint32_t s : staleLists) {
        stale[s] = 0;
        ColliderRec& c = colliders[s];
        if (c.collider) std::erase_if(c.partners, [this](std::uint32_t os) { return left[os] != 0; });
    }
    staleLists.clear();
    for (std::uint32_t s : leftSlots) left[s] = 0;
    leftSlots.clear();
}

// Partner lists in slot order. The entries are distinct slots; a list of many is sorted through
// a bit per slot, which for a crowd's lists of a hundred costs a fifth of a comparison sort.
void PhysicsWorld::Impl::SortSlots(std::vector<std::uint32_t>& v) {
    const std::size_t words = (colliders.size() + 63) / 64;
    if (v.size() <= 32 || words > 4 * v.size()) {
        SortSmall(v);
        return;
    }
    // A standing crowd's lists stay as the first sweep filed them, in order.
    if (std::is_sorted(v.begin(), v.end())) return;
    if (slotBits.size() < words) slotBits.resize(words, 0);
    for (std::uint32_t x : v) slotBits[x >> 6] |= std::uint64_t{1} << (x & 63);
    std::size_t n = 0;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t bits = slotBits[w];
        if (!bits) continue;
        slotBits[w] = 0;
        for (; bits; bits &= bits - 1)
            v[n++] = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
    }
    assert(n == v.size() && "partner lists name each slot once");
}

bool PhysicsWorld::Impl::CancelPendingEnter(const Collider* a, const Collider* b) {
    // A scene unloading ends thousands of pairs with no enter waiting: no scan of the exits queued.
    if (pendingEnters == 0) return false;
    for (std::size_t i = eventHead; i < events.size(); ++i) {
        Event& e = events[i];
        if (e.kind == Event::TriggerEnter && !e.cancelled && e.a.collider.Get() == a &&
            e.b.collider.Get() == b) {
            e.cancelled = true;
            --pendingEnters;
            --totals.triggerEnters;
            return true;
        }
    }
    return false;
}

// ---- contacts ---------------------------------------------------------------------------------

Collider* PhysicsWorld::Impl::ColliderOf(const btCollisionObject* obj, int childIndex) const {
    const int kind = obj->getUserIndex();
    if (kind == phys::kObjectStatic)
        return colliders[static_cast<std::size_t>(obj->getUserIndex2())].collider;
    if (kind != phys::kObjectBody) return nullptr;
    const BodyRec& b = *bodies[static_cast<std::size_t>(obj->getUserIndex2())];
    if (b.colliders.empty()) return nullptr;
    if (!b.compoundShape) return colliders[b.colliders[0]].collider;
    if (childIndex < 0 || childIndex >= static_cast<int>(b.colliders.size())) return nullptr;
    return colliders[b.colliders[static_cast<std::size_t>(childIndex)]].collider;
}

void PhysicsWorld::Impl::FindContacts() {
    const int manifolds = dispatcher->getNumManifolds();
    // Room for a run per point at most, written in place: the pass runs over every manifold each
    // step, and a vector's bookkeeping per run cost as much as the rest of its work.
    const std::size_t room = static_cast<std::size_t>(MANIFOLD_CACHE_SIZE) * static_cast<std::size_t>(manifolds);
    if (touches.size() < room) touches.resize(room);
    Touch* const runs = touches.data();
    std::uint32_t runCount = 0;
    if (manifoldHints.size() < static_cast<std::size_t>(manifolds))
        manifoldHints.resize(static_cast<std::size_t>(manifolds), kNoHint);
    if (guessedRuns.size() < static_cast<std::size_t>(manifolds)) guessedRuns.resize(static_cast<std::size_t>(manifolds));
    std::pair<std::uint32_t, std::uint32_t>* const guessed = guessedRuns.data();
    std::uint32_t guessedCount = 0;
    std::uint32_t stillCount = 0;  // pairs listed found touching still
    // (A pair still touching is marked in its entry's top bit, which no key uses: slots are
    // below 2^31.)
    constexpr std::uint64_t kStill = std::uint64_t{1} << 63;
    const auto listed = static_cast<std::uint32_t>(touching.size());
    std::uint64_t* const listedKeys = touching.data();
    const std::uint32_t* const hints = manifoldHints.data();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        const int k0 = o0->getUserIndex();
        const int k1 = o1->getUserIndex();
        if ((k0 != phys::kObjectBody && k0 != phys::kObjectStatic) ||
            (k1 != phys::kObjectBody && k1 != phys::kObjectStatic))
            continue;
        // Scenery and bodies of one collider name the same pair at every point: one run. Their
        // objects carry that collider's slot (kObjectNoCollider for a body without one).
        const int u0 = o0->getUserIndex3();
        const int u1 = o1->getUserIndex3();
        if (u0 != phys::kObjectCompound && u1 != phys::kObjectCompound) {
            if (u0 < 0 || u1 < 0) continue;
            const auto s0 = static_cast<std::uint64_t>(u0);
            const auto s1 = static_cast<std::uint64_t>(u1);
            const bool firstIsLow = s0 < s1;
            const std::uint64_t key = firstIsLow ? (s0 << 32 | s1) : (s1 << 32 | s0);
            // A manifold of one run remembers where its pair stood in the list after the last step;
            // manifolds keep their places from step to step but for the few made or dropped, so
            // the guess is mostly right, and it is checked. A pair touching still raises nothing
            // and is only marked, without a run (a wrong guess costs the search below).
            const std::uint32_t guess = hints[i];
            if (guess < listed && (listedKeys[guess] & ~kStill) == key) {
                stillCount += (listedKeys[guess] & kStill) == 0 ? 1u : 0u;
                listedKeys[guess] |= kStill;
                guessed[guessedCount++] = {static_cast<std::uint32_t>(i), guess};
                continue;
            }
            bool strong = false;
            for (int p = 0; p < points && !strong; ++p) strong = m->getContactPoint(p).getDistance() <= kTouchDistance;
            runs[runCount] = {key, m, 0, points, runCount, static_cast<std::uint32_t>(i), kNoHint, firstIsLow, strong};
            ++runCount;
            continue;
        }
        const std::uint32_t runsBefore = runCount;
        for (int p = 0; p < points; ++p) {
            const btManifoldPoint& pt = m->getContactPoint(p);
            const Collider* c0 = ColliderOf(o0, pt.m_index0);
            const Collider* c1 = ColliderOf(o1, pt.m_index1);
            if (!c0 || !c1) continue;
            const auto s0 = static_cast<std::uint64_t>(c0->slot_);
            const auto s1 = static_cast<std::uint64_t>(c1->slot_);
            const bool firstIsLow = s0 < s1;
            const std::uint64_t key = firstIsLow ? (s0 << 32 | s1) : (s1 << 32 | s0);
            const bool strong = pt.getDistance() <= kTouchDistance;
            // Points of one pair next to each other in the manifold extend one run (a skipped point
            // between them breaks it, so a run's points are consecutive).
            if (runCount > runsBefore) {
                Touch& last = runs[runCount - 1];
                if (last.key == key && last.firstIsLow == firstIsLow && last.point + last.count == p) {
                    ++last.count;
                    last.strong = last.strong || strong;
                    continue;
                }
            }
            // A manifold of several runs keeps no guess of where its pairs stand.
            runs[runCount] = {key, m, p, 1, runCount, kNoHint, kNoHint, firstIsLow, strong};
            ++runCount;
        }
    }
    // Each pair touching after the last step that a run names this step stays touching; the runs of
    // other pairs are gathered and, by pair in arrival order, start touching when a point of theirs
    // is within touching distance. (The same as sorting every run by pair: runs are numbered in
    // arrival order, and pairs already touching raise no event; the runs left out above are of
    // pairs already touching.)
    freshTouches.clear();
    for (std::uint32_t i = 0; i < runCount; ++i) {
        Touch& t = runs[i];
        const std::uint64_t key = t.key;
        std::uint32_t at = listed;
        const auto it = std::lower_bound(touching.begin(), touching.end(), key,
                                         [](std::uint64_t entry, std::uint64_t k) { return (entry & ~kStill) < k; });
        if (it != touching.end() && (*it & ~kStill) == key) at = static_cast<std::uint32_t>(it - touching.begin());
        if (at < listed) {
            stillCount += (listedKeys[at] & kStill) == 0 ? 1u : 0u;
            listedKeys[at] |= kStill;
            t.listedAt = at;
        } else {
            freshTouches.push_back(i);
        }
    }
    std::sort(freshTouches.begin(), freshTouches.end(), [runs](std::uint32_t a, std::uint32_t b) {
        return runs[a].key != runs[b].key ? runs[a].key < runs[b].key : a < b;
    });

    // Nothing began or ended (every pair listed touches still, no new pair has a point within
    // touching distance): the list stays as it is, and so does where each pair stands in it.
    const bool anyStrong = std::any_of(freshTouches.begin(), freshTouches.end(),
                                       [runs](std::uint32_t f) { return runs[f].strong; });
    if (!anyStrong && stillCount == listed) {
        for (std::uint32_t k = 0; k < listed; ++k) listedKeys[k] &= ~kStill;
        for (std::uint32_t i = 0; i < runCount; ++i) {
            const Touch& t = runs[i];
            if (t.manifoldIndex != kNoHint && t.listedAt != kNoHint) manifoldHints[t.manifoldIndex] = t.listedAt;
        }
        return;
    }
    // The new list is written in place too: at most every pair listed and every fresh run.
    if (nextTouching.size() < listed + freshTouches.size()) nextTouching.resize(listed + freshTouches.size());
    std::uint64_t* const next = nextTouching.data();
    std::uint32_t nextCount = 0;
    if (touchingMoved.size() < listed) touchingMoved.resize(listed);
    std::uint32_t* const moved = touchingMoved.data();
    // Where each pair still touching goes in the new list.
    auto keep = [&](std::size_t k) {
        moved[k] = nextCount;
        next[nextCount++] = listedKeys[k] & ~kStill;
    };
    std::size_t kept = 0;
    for (std::size_t g = 0; g < freshTouches.size();) {
        const std::uint64_t key = runs[freshTouches[g]].key;
        std::size_t end = g;
        bool strong = false;
        while (end < freshTouches.size() && runs[freshTouches[end]].key == key) {
            strong = strong || runs[freshTouches[end]].strong;
            ++end;
        }
        if (strong) {
            // The pairs still touching that come before it keep the list in order.
            for (; kept < listed && (listedKeys[kept] & ~kStill) < key; ++kept) {
                if (listedKeys[kept] & kStill) keep(kept);
            }
            for (std::size_t e = g; e < end; ++e) {
                const std::uint32_t mi = runs[freshTouches[e]].manifoldIndex;
                if (mi != kNoHint) manifoldHints[mi] = nextCount;
            }
            next[nextCount++] = key;
            const auto lo = static_cast<std::uint32_t>(key >> 32);
            const auto hi = static_cast<std::uint32_t>(key & 0xffffffffu);
            phys::ContactData data;
            for (std::size_t e = g; e < end && data.count < Collision::kMaxContacts; ++e) {
                const Touch& t = runs[freshTouches[e]];
                for (int k = 0; k < t.count && data.count < Collision::kMaxContacts; ++k) {
                    const btManifoldPoint& pt = t.manifold->getContactPoint(t.point + k);
                    const btVector3 n = t.firstIsLow ? pt.m_normalWorldOnB : -pt.m_normalWorldOnB;
                    const auto idx = static_cast<std::size_t>(data.count++);
                    data.point[idx] = phys::FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f);
                    data.normal[idx] = phys::FromBt(n);
                    data.separation[idx] = pt.getDistance();
                }
            }
            // Dynamic bodies have already bounced: the impact speed is the one they came in with.
            auto velocityOf = [this](const btCollisionObject* o) {
                if (o->getUserIndex() != phys::kObjectBody) return Vector3(0.0f);
                const BodyRec& b = *bodies[static_cast<std::size_t>(o->getUserIndex2())];
                return b.rb->isKinematic_ ? phys::FromBt(b.body->getLinearVelocity()) : b.preVelocity;
            };
            const Touch& first = runs[freshTouches[g]];
            const btCollisionObject* lowObj =
                first.firstIsLow ? first.manifold->getBody0() : first.manifold->getBody1();
            const btCollisionObject* highObj =
                first.firstIsLow ? first.manifold->getBody1() : first.manifold->getBody0();
            data.velocityA = velocityOf(lowObj);
            data.velocityB = velocityOf(highObj);
            contacts.push_back(data);
            Queue(Event::CollisionEnter, lo, hi, static_cast<int>(contacts.size() - 1));
        }
        g = end;
    }
    for (; kept < listed; ++kept) {
        if (listedKeys[kept] & kStill) keep(kept);
    }
    for (std::uint32_t i = 0; i < runCount; ++i) {
        const Touch& t = runs[i];
        if (t.manifoldIndex != kNoHint && t.listedAt != kNoHint) manifoldHints[t.manifoldIndex] = moved[t.listedAt];
    }
    for (std::uint32_t k = 0; k < guessedCount; ++k) manifoldHints[guessed[k].first] = moved[guessed[k].second];
    nextTouching.resize(nextCount);
    touching.swap(nextTouching);
}

void PhysicsWorld::Impl::RemoveTouchingOf(std::uint32_t slot) {
    std::erase_if(touching, [slot](std::uint64_t key) {
        return static_cast<std::uint32_t>(key >> 32) == slot ||
               static_cast<std::uint32_t>(key & 0xffffffffu) == slot;
    });
    // A contact not yet delivered is dropped with the collider that had it.
    const Collider* c = colliders[slot].collider;
    for (std::size_t i = eventHead; i < events.size(); ++i) {
        Event& e = events[i];
        if (e.kind == Event::CollisionEnter && !e.cancelled &&
            (e.a.collider.Get() == c || e.b.collider.Get() == c)) {
            e.cancelled = true;
            --totals.collisionEnters;
        }
    }
}

// ---- events -----------------------------------------------------------------------------------

void PhysicsWorld::Impl::Queue(Event::Kind kind, std::uint32_t a, std::uint32_t b, int contact) {
    events.push_back({kind, false, contact, colliders[a].side, colliders[b].side});
    switch (kind) {
        case Event::TriggerEnter:
            ++totals.triggerEnters;
            ++pendingEnters;
            break;
        case Event::TriggerExit:
            ++totals.triggerExits;
            break;
        case Event::CollisionEnter:
            ++totals.collisionEnters;
            break;
    }
}

namespace {

// Each side of a pair, then the object of its body when that is another object. After a handler
// ran, both colliders must still be there for the rest to hear of the pair.
template <class ToA, class ToB>
inline void DeliverToSides(const Event& e, Collider& a, Collider& b, std::uint32_t callback, ToA&& toA,
                           ToB&& toB) {
    auto gone = [&] { return !e.a.collider.Get() || !e.b.collider.Get(); };
    if (SendTo(a.gameObject(), callback, toA) && gone()) return;
    if (GameObject* o = e.a.bodyObject.Get(); o && SendTo(*o, callback, toA) && gone()) return;
    if (SendTo(b.gameObject(), callback, toB) && gone()) return;
    if (GameObject* o = e.b.bodyObject.Get()) SendTo(*o, callback, toB);
}

}  // namespace

// Inline in Flush: a scene's first step and its teardown deliver a hundred thousand trigger
// events each. Contacts, with their points to copy, go out of line.
inline void PhysicsWorld::Impl::Deliver(const Event& e) {
    if (e.cancelled) return;
    Collider* a = e.a.collider.Get();
    Collider* b = e.b.collider.Get();
    if (!a || !b) return;
    switch (e.kind) {
        case Event::TriggerEnter:
            DeliverToSides(e, *a, *b, kCallsTriggerEnter, [b](Component& c) { c.OnTriggerEnter(*b); },
                           [a](Component& c) { c.OnTriggerEnter(*a); });
            break;
        case Event::TriggerExit:
            DeliverToSides(e, *a, *b, kCallsTriggerExit, [b](Component& c) { c.OnTriggerExit(*b); },
                           [a](Component& c) { c.OnTriggerExit(*a); });
            break;
        case Event::CollisionEnter:
            DeliverContact(e, *a, *b);
            break;
    }
}

[[gnu::noinline]] void PhysicsWorld::Impl::DeliverContact(const Event& e, Collider& a, Collider& b) {
    const phys::ContactData& d = contacts[static_cast<std::size_t>(e.contact)];
    Collision forA;
    forA.collider = &b;
    forA.rigidbody = e.b.rb.Get();
    forA.gameObject = &b.gameObject();
    forA.relativeVelocity = d.velocityB - d.velocityA;
    Collision forB;
    forB.collider = &a;
    forB.rigidbody = e.a.rb.Get();
    forB.gameObject = &a.gameObject();
    forB.relativeVelocity = d.velocityA - d.velocityB;
    forA.contactCount = forB.contactCount = d.count;
    for (int i = 0; i < d.count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        forA.contactPoints[k] = {d.point[k], d.normal[k], d.separation[k], &a, &b};
        forB.contactPoints[k] = {d.point[k], -d.normal[k], d.separation[k], &b, &a};
    }
    DeliverToSides(e, a, b, kCallsCollisionEnter, [&forA](Component& c) { c.OnCollisionEnter(forA); },
                   [&forB](Component& c) { c.OnCollisionEnter(forB); });
}

void PhysicsWorld::Impl::Flush() {
    // Handlers that disable colliders add exits; they are delivered in this same pass.
    if (flushing) return;
    flushing = true;
    while (eventHead < events.size()) {
        const Event e = events[eventHead++];
        if (e.kind == Event::TriggerEnter && !e.cancelled) --pendingEnters;
        Deliver(e);
    }
    events.clear();
    contacts.clear();
    eventHead = 0;
    pendingEnters = 0;
    flushing = false;
}

// ---- the step ---------------------------------------------------------------------------------

void PhysicsWorld::Impl::Step(float dt) {
    SyncIn(false);
    for (std::size_t i = 0; i < listeners.size(); ++i) listeners[i]->BeforeStep(dt);
    world->stepSimulation(dt, 0, dt);
    SyncOut();
    for (std::size_t i = 0; i < listeners.size(); ++i) listeners[i]->AfterStep();
    FindTriggerPairs();
    FindContacts();
    // Whatever moves during the rest of the frame is picked up by the next query.
    syncedFrame = -1;
    Flush();
    // A step that took many objects in belongs to a scene load: the spares it used are made again
    // now, so the objects play brings in later find them ready.
    if (addsSinceRefill >= kBulkAdds) RefillSpares();
    addsSinceRefill = 0;
}

void PhysicsWorld::Impl::EnsureQueryReady() {
    if (!structureDirty && syncedFrame == engine.frameCount()) return;
    SyncIn(true);
    syncedFrame = engine.frameCount();
}

void PhysicsWorld::FixedStep(float dt) {
    impl_->Step(dt);
}

void PhysicsWorld::Layout() {
    for (std::size_t i = 0; i < impl_->listeners.size(); ++i) impl_->listeners[i]->AfterAnimation();
}

void PhysicsWorld::BeforeSceneUnload(Scene& scene) {
    // Past a few dozen colliders leaving, the next trigger pass sweeps every near list again
    // anyway (RemoveCollider); knowing it from the start spares the first few dozen removals
    // their look-ups in the cover grids, each of which meets a crowd's every detection zone.
    Impl& w = *impl_;
    if (!w.nearValid) return;
    std::size_t leaving = 0;
    for (const ColliderRec& c : w.colliders) {
        if (c.collider && c.collider->gameObject().scene() == &scene && ++leaving > kLocalChangeLimit) {
            w.nearValid = false;
            return;
        }
    }
}

void PhysicsWorld::SyncTransforms() {
    impl_->syncedFrame = -1;
    impl_->EnsureQueryReady();
}

void PhysicsWorld::PrepareQueries() {
    impl_->EnsureQueryReady();
}

Vector3 PhysicsWorld::gravity() const {
    return phys::FromBt(impl_->world->getGravity());
}

void PhysicsWorld::SetGravity(const Vector3& g) {
    impl_->world->setGravity(phys::ToBt(g));
    // Bodies that ignore gravity keep ignoring it.
    for (auto& b : impl_->bodies) {
        if (b && b->rb && b->body) impl_->ApplyBodySettings(*b);
    }
}

PhysicsWorld::Stats PhysicsWorld::stats() const {
    Stats s = impl_->totals;
    for (const auto& b : impl_->bodies) s.bodies += b && b->rb ? 1 : 0;
    for (const auto& c : impl_->colliders) {
        if (!c.collider) continue;
        ++s.colliders;
        if (c.trigger) {
            ++s.triggers;
            // Partners that left and are not yet settled out of the list are not pairs.
            for (std::uint32_t os : c.partners)
                s.triggerPairs += os < impl_->left.size() && impl_->left[os] ? 0 : 1;
        }
    }
    s.touchingPairs = static_cast<int>(impl_->touching.size());
    return s;
}

// ---- ray tests --------------------------------------------------------------------------------

namespace {

struct RayResult : btCollisionWorld::ClosestRayResultCallback {
    RayResult(const btVector3& from, const btVector3& to, const PhysicsWorld::Impl& w, unsigned m)
        : ClosestRayResultCallback(from, to), impl(w), mask(m) {}

    bool OnMask(const Collider* c) const {
        return c && (mask >> static_cast<unsigned>(c->gameObject().layer()) & 1u);
    }

    // Objects the ray passes by, or could hit only beyond the closest hit found so far (which
    // Bullet would not take), are left out before Bullet's iterative test of them.
    bool Reachable(const btCollisionObject& obj) const {
        return phys::RayHitBound(obj, m_rayFromWorld, m_rayToWorld) < m_closestHitFraction;
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const int kind = obj->getUserIndex();
        if (kind == phys::kObjectStatic) return OnMask(impl.ColliderOf(obj, -1)) && Reachable(*obj);
        if (kind != phys::kObjectBody) return false;
        const BodyRec& b = *impl.bodies[static_cast<std::size_t>(obj->getUserIndex2())];
        if (b.colliders.empty()) return false;
        // Colliders of a compound body are told apart per hit.
        if (b.compoundShape) return true;
        return OnMask(impl.ColliderOf(obj, -1)) && Reachable(*obj);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        const Collider* c = impl.ColliderOf(r.m_collisionObject, child);
        if (!OnMask(c)) return m_closestHitFraction;
        hitCollider = const_cast<Collider*>(c);
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }

    const PhysicsWorld::Impl& impl;
    unsigned mask;
    Collider* hitCollider = nullptr;
};

}  // namespace

bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance,
                           unsigned layerMask, RaycastHit& hit) {
    const float len = glm::length(direction);
    if (!(len > 1e-9f) || !(maxDistance > 0.0f)) return false;
    impl_->EnsureQueryReady();
    const Vector3 d = direction / len;
    const float reach = std::min(maxDistance, kFarDistance);
    const btVector3 from = phys::ToBt(origin);
    const btVector3 to = phys::ToBt(origin + d * reach);
    RayResult result(from, to, *impl_, layerMask);
    impl_->world->rayTest(from, to, result);
    if (!result.hasHit() || !result.hitCollider) return false;
    hit.point = phys::FromBt(result.m_hitPointWorld);
    const Vector3 n = phys::FromBt(result.m_hitNormalWorld);
    hit.normal = glm::length(n) > 0.0f ? glm::normalize(n) : n;
    hit.distance = result.m_closestHitFraction * reach;
    hit.collider = result.hitCollider;
    hit.rigidbody = hit.collider->attachedRigidbody();
    return true;
}

}  // namespace br
