// physics_components.cpp -- the body and collider components, bounds, and the static queries.
// Components keep their settings; the physics world owns everything that lives in the simulation
// and is told when a setting changes.
#include <algorithm>
#include <cmath>

#include "platform/base/log.h"
#include "platform/physics/physics_internal.h"

namespace br {

// ---- Bounds -----------------------------------------------------------------------------------

bool Bounds::Contains(const Vector3& p) const {
    // Extents are half sizes measured from the center, so one absolute difference per axis covers
    // both sides. A point exactly on a face counts as inside: with center 0 and extent 1, x = 1
    // passes and x = 1.01 does not.
    const Vector3 d = glm::abs(p - center);
    return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
}

// Two boxes overlap when, on all three axes, their centers are no further apart than the sum of
// their half sizes. Touching faces count: extents 1 and 2 with centers 3 apart still intersect.
bool Bounds::Intersects(const Bounds& o) const {
    const Vector3 d = glm::abs(o.center - center);
    const Vector3 e = extents + o.extents;
    return d.x <= e.x && d.y <= e.y && d.z <= e.z;
}

// Both corners are worked out from the old box before SetMinMax replaces it. The old box stays
// part of the result, so bounds meant to hold only a set of points must start at one of them.
void Bounds::Encapsulate(const Vector3& p) {
    SetMinMax(glm::min(min(), p), glm::max(max(), p));
}

void Bounds::Encapsulate(const Bounds& o) {
    SetMinMax(glm::min(min(), o.min()), glm::max(max(), o.max()));
}

// Clamps each axis on its own, so a point already inside comes back unchanged rather than moved to
// the surface.
Vector3 Bounds::ClosestPoint(const Vector3& p) const {
    return glm::clamp(p, min(), max());
}

// ---- Rigidbody --------------------------------------------------------------------------------

namespace {

// The live Bullet body, or null when there is no world, no record, or the record is not in the
// simulation at present. Callers take null as the sign to fall back on the component's own fields.
// Only a negative record is caught, so any other value must be a valid index into bodies.
btRigidBody* BodyOf(PhysicsWorld* world, int record) {
    if (!world || record < 0) return nullptr;
    auto& rec = *world->impl().bodies[static_cast<std::size_t>(record)];
    return rec.inWorld ? rec.body.get() : nullptr;
}

}  // namespace

void Rigidbody::OnEnable() {
    world_ = &engine().GetService<PhysicsWorld>();
    world_->impl().AddBody(*this);
}

// world_ stays set after a disable, which is why the setters test record_ as well before they
// reach for the record.
void Rigidbody::OnDisable() {
    if (world_ && record_ >= 0) world_->impl().RemoveBody(*this);
}

// The field is written before the world is told, because ApplyBodySettings is handed only the
// record and not the new value.
void Rigidbody::SetMass(float mass) {
    mass_ = mass;
    if (world_ && record_ >= 0)
        world_->impl().ApplyBodySettings(*world_->impl().bodies[static_cast<std::size_t>(record_)]);
}

void Rigidbody::SetDrag(float drag) {
    drag_ = drag;
    if (world_ && record_ >= 0)
        world_->impl().ApplyBodySettings(*world_->impl().bodies[static_cast<std::size_t>(record_)]);
}

void Rigidbody::SetAngularDrag(float drag) {
    angularDrag_ = drag;
    if (world_ && record_ >= 0)
        world_->impl().ApplyBodySettings(*world_->impl().bodies[static_cast<std::size_t>(record_)]);
}

void Rigidbody::SetUseGravity(bool use) {
    if (useGravity_ == use) return;
    useGravity_ = use;
    if (world_ && record_ >= 0)
        world_->impl().ApplyBodySettings(*world_->impl().bodies[static_cast<std::size_t>(record_)]);
}

void Rigidbody::SetConstraints(RigidbodyConstraints constraints) {
    if (constraints_ == constraints) return;
    constraints_ = constraints;
    if (world_ && record_ >= 0)
        world_->impl().ApplyBodySettings(*world_->impl().bodies[static_cast<std::size_t>(record_)]);
}

void Rigidbody::SetKinematic(bool kinematic) {
    if (isKinematic_ == kinematic) return;
    // A body that stops being kinematic starts at rest, not with the speed code moved it at.
    if (btRigidBody* b = BodyOf(world_, record_); b && !kinematic) {
        b->setLinearVelocity(btVector3(0, 0, 0));
        b->setAngularVelocity(btVector3(0, 0, 0));
    }
    // The stored speeds are cleared even with no live body, since velocity() and angularVelocity()
    // return them in that case.
    if (!kinematic) {
        velocity_ = Vector3(0.0f);
        angularVelocity_ = Vector3(0.0f);
    }
    isKinematic_ = kinematic;
    // Comes after isKinematic_ has its new value, and only marks the record instead of applying
    // settings at once as the setters above do.
    if (world_ && record_ >= 0) world_->impl().MarkBodyDirty(record_);
}

// The simulation changes the speed as it steps, so a live body is the authority; velocity_ answers
// only while there is none.
Vector3 Rigidbody::velocity() const {
    if (btRigidBody* b = BodyOf(world_, record_)) return phys::FromBt(b->getLinearVelocity());
    return velocity_;
}

void Rigidbody::SetVelocity(const Vector3& v) {
    velocity_ = v;
    if (btRigidBody* b = BodyOf(world_, record_); b && !isKinematic_) {
        // The linear factor scales each axis, so a locked axis takes no speed: (3, 4, 0) with
        // factor (1, 0, 1) becomes (3, 0, 0).
        b->setLinearVelocity(phys::ToBt(v) * b->getLinearFactor());
        // Setting a velocity does not wake a sleeping Bullet body, and without this it would stay
        // where it is.
        b->activate(true);
    }
}

Vector3 Rigidbody::angularVelocity() const {
    if (btRigidBody* b = BodyOf(world_, record_)) return phys::FromBt(b->getAngularVelocity());
    return angularVelocity_;
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
    angularVelocity_ = w;
    if (btRigidBody* b = BodyOf(world_, record_); b && !isKinematic_) {
        b->setAngularVelocity(phys::ToBt(w) * b->getAngularFactor());
        b->activate(true);
    }
}

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
    if (isKinematic_) return;
    // Keeps the divisions below finite when the mass is zero or negative.
    const float mass = mass_ > 0.0f ? mass_ : 1.0f;
    btRigidBody* b = BodyOf(world_, record_);
    if (!b) {
        // Not in the world yet: a force acts over the coming step.
        const float step = engine().time().fixedDeltaTime;
        // With mass 2, a force of 10 and a step of 0.02, the modes add 0.1, 0.2, 5 and 10 to the
        // stored velocity, in the order written here.
        switch (mode) {
            case ForceMode::Force:
                velocity_ += force / mass * step;
                break;
            case ForceMode::Acceleration:
                velocity_ += force * step;
                break;
            case ForceMode::Impulse:
                velocity_ += force / mass;
                break;
            case ForceMode::VelocityChange:
                velocity_ += force;
                break;
        }
        return;
    }
    switch (mode) {
        case ForceMode::Force:
            // Bullet sums forces until the next step, so repeated calls add up and the velocity
            // does not change yet.
            b->applyCentralForce(phys::ToBt(force));
            break;
        case ForceMode::Acceleration:
            // Multiplying by the mass cancels Bullet's own division by it, leaving an acceleration
            // that is the same for light and heavy bodies.
            b->applyCentralForce(phys::ToBt(force * mass));
            break;
        case ForceMode::Impulse:
            // An impulse changes the velocity at once, by the force over the mass, without waiting
            // for a step.
            b->applyCentralImpulse(phys::ToBt(force));
            break;
        case ForceMode::VelocityChange:
            // Bullet has no call for this mode, so the velocity is set directly, with the linear
            // factor applied by hand to keep locked axes still.
            b->setLinearVelocity(b->getLinearVelocity() + phys::ToBt(force) * b->getLinearFactor());
            break;
    }
    // Picks up the change from the two immediate modes; after Force or Acceleration this is still
    // the speed from before the step.
    velocity_ = phys::FromBt(b->getLinearVelocity());
    b->activate(true);
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
    if (isKinematic_) return;
    btRigidBody* b = BodyOf(world_, record_);
    if (!b) {
        const float step = engine().time().fixedDeltaTime;
        const float mass = mass_ > 0.0f ? mass_ : 1.0f;
        switch (mode) {
            case ForceMode::Force:
                angularVelocity_ += torque / mass * step;
                break;
            case ForceMode::Acceleration:
                angularVelocity_ += torque * step;
                break;
            case ForceMode::Impulse:
                angularVelocity_ += torque / mass;
                break;
            case ForceMode::VelocityChange:
                angularVelocity_ += torque;
                break;
        }
        return;
    }
    switch (mode) {
        case ForceMode::Force:
            // Gathered until the next step like a central force, whereas the impulse below changes
            // the spin immediately.
            b->applyTorque(phys::ToBt(torque));
            break;
        case ForceMode::Acceleration: {
            const btVector3 inertia = b->getLocalInertia();
            b->applyTorque(phys::ToBt(torque) * inertia);
            break;
        }
        case ForceMode::Impulse:
            b->applyTorqueImpulse(phys::ToBt(torque));
            break;
        case ForceMode::VelocityChange:
            b->setAngularVelocity(b->getAngularVelocity() + phys::ToBt(torque) * b->getAngularFactor());
            break;
    }
    b->activate(true);
}

// False also when there is no live body, so false does not prove that the body is being simulated.
bool Rigidbody::IsSleeping() const {
    btRigidBody* b = BodyOf(world_, record_);
    return b && !b->isActive();
}

void Rigidbody::WakeUp() {
    if (btRigidBody* b = BodyOf(world_, record_)) b->activate(true);
}

// ---- Colliders --------------------------------------------------------------------------------

void Collider::OnEnable() {
    world_ = &engine().GetService<PhysicsWorld>();
    world_->impl().AddCollider(*this);
}

void Collider::OnDisable() {
    if (world_ && slot_ >= 0) world_->impl().RemoveCollider(*this);
}

void Collider::SetTrigger(bool trigger) {
    if (isTrigger_ == trigger) return;
    // A collider that changes kind leaves the world as it was and comes back as it is now, so the
    // pairs it had end with exits and its new pairs start with enters.
    const bool registered = world_ && slot_ >= 0;
    // Removal has to run while isTrigger_ still holds the old kind, and the return after it holds
    // the new one. A collider that is not registered just has its flag changed.
    if (registered) world_->impl().RemoveCollider(*this);
    isTrigger_ = trigger;
    if (registered) world_->impl().AddCollider(*this);
}

// The shape setters below all end here, after storing their value. Without a slot there is nothing
// to update, and the stored fields are enough for later.
void Collider::ShapeChanged() {
    if (world_ && slot_ >= 0) world_->impl().ColliderShapeChanged(*this);
}

// Computed afresh from the current transform and settings on each call, so it works for a collider
// that is not registered.
Bounds Collider::bounds() const {
    phys::WorldShape ws;
    phys::ComputeWorldShape(*this, phys::PoseOf(transform()), ws);
    return Bounds::FromMinMax(ws.aabbMin, ws.aabbMax);
}

// Searches this object first and then its parents, and the nearest active, enabled body wins. A
// disabled one is passed over and not treated as the end of the search: with a disabled body on
// the child and an enabled one on the root, the root's is returned. Null means no such body up the
// whole chain.
Rigidbody* Collider::attachedRigidbody() const {
    for (const Transform* t = &transform(); t; t = t->parent()) {
        for (const auto& c : t->gameObject().components()) {
            auto* rb = dynamic_cast<Rigidbody*>(c.get());
            if (rb && rb->isActiveAndEnabled()) return rb;
        }
    }
    return nullptr;
}

void BoxCollider::SetSize(const Vector3& size) {
    size_ = size;
    ShapeChanged();
}
void BoxCollider::SetCenter(const Vector3& center) {
    center_ = center;
    ShapeChanged();
}
void SphereCollider::SetRadius(float radius) {
    radius_ = radius;
    ShapeChanged();
}
void SphereCollider::SetCenter(const Vector3& center) {
    center_ = center;
    ShapeChanged();
}
void CapsuleCollider::SetRadius(float radius) {
    radius_ = radius;
    ShapeChanged();
}
void CapsuleCollider::SetHeight(float height) {
    height_ = height;
    ShapeChanged();
}
void CapsuleCollider::SetDirection(int axis) {
    direction_ = axis;
    ShapeChanged();
}
void CapsuleCollider::SetCenter(const Vector3& center) {
    center_ = center;
    ShapeChanged();
}
// Vertices and triangles are replaced together before the one notification, so the world is never
// told of new indices paired with old vertices.
void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles) {
    vertices_ = std::move(vertices);
    triangles_ = std::move(triangles);
    ShapeChanged();
}
void MeshCollider::SetConvex(bool convex) {
    convex_ = convex;
    ShapeChanged();
}

// ---- Physics ----------------------------------------------------------------------------------

namespace {
// Null when no engine is current. The static calls below then do nothing or return a default, so
// they can be used without an engine.
PhysicsWorld* CurrentWorld() {
    Engine* e = Engine::Current();
    return e ? &e->GetService<PhysicsWorld>() : nullptr;
}
}  // namespace

// Without a world this returns false and leaves hit untouched, so hit should be read only after a
// true result.
bool Physics::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, unsigned layerMask,
                      RaycastHit& hit) {
    PhysicsWorld* w = CurrentWorld();
    return w && w->Raycast(origin, direction, maxDistance, layerMask, hit);
}

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance,
                      unsigned layerMask) {
    return Raycast(origin, direction, maxDistance, layerMask, hit);
}

bool Physics::Linecast(const Vector3& start, const Vector3& end, unsigned layerMask, RaycastHit& hit) {
    const Vector3 d = end - start;
    const float len = glm::length(d);
    // A zero length has no direction, and dividing by it below would give one that is not a
    // number. Otherwise the length doubles as the range: from (0, 0, 0) to (0, 3, 4) casts along
    // (0, 0.6, 0.8) for 5.
    if (len <= 0.0f) return false;
    return Raycast(start, d / len, len, layerMask, hit);
}

Vector3 Physics::gravity() {
    PhysicsWorld* w = CurrentWorld();
    return w ? w->gravity() : Vector3(0.0f, -9.81f, 0.0f);
}

// With no world the value is dropped, not kept for later, and gravity() goes on returning its
// default.
void Physics::SetGravity(const Vector3& g) {
    if (PhysicsWorld* w = CurrentWorld()) w->SetGravity(g);
}

void Physics::SyncTransforms() {
    if (PhysicsWorld* w = CurrentWorld()) w->SyncTransforms();
}

void Physics::PrepareQueries() {
    if (PhysicsWorld* w = CurrentWorld()) w->PrepareQueries();
}

}  // namespace br
