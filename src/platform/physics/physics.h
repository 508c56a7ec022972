// physics.h -- bodies, colliders, triggers, contacts and ray tests, as game code sees them.
//
// A Rigidbody makes its object (and the colliders on it and its children that have no body of
// their own) move under physics; colliders without a body are static scenery that code may still
// move. Triggers report overlaps but never push anything. Everything is kept in step with the
// transforms: code that moves an object (a transform write, a navigation agent) carries its
// colliders along, and dynamic bodies write their pose back after each physics step.
//
// Events. After each physics step the world reports, in a fixed order:
//   OnTriggerEnter / OnTriggerExit  a trigger and a solid collider start or stop overlapping
//   OnCollisionEnter                two solid colliders start touching (with contact points)
// A pair reports only when at least one side has a Rigidbody (kinematic counts); two triggers,
// or two colliders without bodies, report nothing. Enter comes once per pair; exit comes when the
// pair separates or when either side is disabled, deactivated or destroyed. Every component of
// both objects receives the callback, and so does the object of an attached body when it is not
// the collider's own object. Objects already marked for destruction receive none.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/objects/component.h"
#include "platform/objects/engine.h"
#include "platform/base/math.h"

namespace br {

class PhysicsWorld;
class Rigidbody;

// A world-aligned box.
struct Bounds {
    Vector3 center{0.0f};
    Vector3 extents{0.0f};  // half the size

    Bounds() = default;
    Bounds(const Vector3& c, const Vector3& size) : center(c), extents(size * 0.5f) {}
    static Bounds FromMinMax(const Vector3& mn, const Vector3& mx) {
        return Bounds((mn + mx) * 0.5f, mx - mn);
    }

    Vector3 size() const { return extents * 2.0f; }
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    void SetMinMax(const Vector3& mn, const Vector3& mx) { *this = FromMinMax(mn, mx); }
    bool Contains(const Vector3& p) const;
    bool Intersects(const Bounds& other) const;
    void Encapsulate(const Vector3& p);
    void Encapsulate(const Bounds& other);
    Vector3 ClosestPoint(const Vector3& p) const;
    bool operator==(const Bounds&) const = default;
};

// How AddForce changes a body's motion.
enum class ForceMode : std::uint8_t {
    Force,           // newtons over the next step (mass matters)
    Acceleration,    // units/s^2 over the next step (mass ignored)
    Impulse,         // an instant change of momentum (mass matters)
    VelocityChange,  // an instant change of velocity (mass ignored)
};

// Axes a body may not move along or turn about, in world axes. Stored in files as an integer.
enum class RigidbodyConstraints : std::uint32_t {
    None = 0,
    FreezePositionX = 1u << 0,
    FreezePositionY = 1u << 1,
    FreezePositionZ = 1u << 2,
    FreezeRotationX = 1u << 3,
    FreezeRotationY = 1u << 4,
    FreezeRotationZ = 1u << 5,
    FreezePosition = FreezePositionX | FreezePositionY | FreezePositionZ,
    FreezeRotation = FreezeRotationX | FreezeRotationY | FreezeRotationZ,
    FreezeAll = FreezePosition | FreezeRotation,
    // The characters' modes: running (moves in the ground plane, turns about the vertical only),
    // upright (may move anywhere, turns about the vertical only) and fully locked.
    HeightAndTilt = FreezePositionY | FreezeRotationX | FreezeRotationZ,
    Upright = FreezeRotationX | FreezeRotationZ,
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
    return static_cast<RigidbodyConstraints>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr RigidbodyConstraints operator&(RigidbodyConstraints a, RigidbodyConstraints b) {
    return static_cast<RigidbodyConstraints>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr RigidbodyConstraints operator~(RigidbodyConstraints a) {
    return static_cast<RigidbodyConstraints>(~static_cast<std::uint32_t>(a) &
                                             static_cast<std::uint32_t>(RigidbodyConstraints::FreezeAll));
}
constexpr bool HasAll(RigidbodyConstraints value, RigidbodyConstraints flags) {
    return (value & flags) == flags;
}

// A physics body. Dynamic bodies fall, collide and are pushed; kinematic bodies are moved only by
// code (through their transform) and push dynamic ones. Settings hold from the next physics step
// (or query) on; velocities change at once.
class Rigidbody final : public Component {
public:
    float mass() const { return mass_; }
    void SetMass(float mass);
    // Linear and angular drag, per second (0: none).
    float drag() const { return drag_; }
    void SetDrag(float drag);
    float angularDrag() const { return angularDrag_; }
    void SetAngularDrag(float drag);
    bool useGravity() const { return useGravity_; }
    void SetUseGravity(bool use);
    bool isKinematic() const { return isKinematic_; }
    void SetKinematic(bool kinematic);
    RigidbodyConstraints constraints() const { return constraints_; }
    void SetConstraints(RigidbodyConstraints constraints);

    // World-space velocity in units/s and angular velocity in radians/s.
    Vector3 velocity() const;
    void SetVelocity(const Vector3& v);
    Vector3 angularVelocity() const;
    void SetAngularVelocity(const Vector3& w);
    // Ignored on kinematic bodies.
    void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
    void AddVelocityChange(const Vector3& dv) { AddForce(dv, ForceMode::VelocityChange); }
    void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);

    bool IsSleeping() const;
    void WakeUp();

    void OnEnable() override;
    void OnDisable() override;

    template <class F>
    void Reflect(F& f) {
        f("mass", mass_);
        f("drag", drag_);
        f("angularDrag", angularDrag_);
        f("useGravity", useGravity_);
        f("isKinematic", isKinematic_);
        f("constraints", constraints_);
    }

private:
    friend class PhysicsWorld;
    friend struct PhysicsAccess;

    float mass_ = 1.0f;
    float drag_ = 0.0f;
    float angularDrag_ = 0.05f;
    bool useGravity_ = true;
    bool isKinematic_ = false;
    RigidbodyConstraints constraints_ = RigidbodyConstraints::None;

    // Motion set before the body exists in the world (and kept across rebuilds).
    Vector3 velocity_{0.0f};
    Vector3 angularVelocity_{0.0f};
    PhysicsWorld* world_ = nullptr;
    int record_ = -1;
};

// What a collider's shape is, for the physics world.
enum class ShapeKind : std::uint8_t { Box, Sphere, Capsule, Mesh };

// The base of every collider. Enabling and disabling the component adds it to and removes it from
// the world (an overlapping trigger then reports an exit).
class Collider : public Component {
public:
    bool isTrigger() const { return isTrigger_; }
    void SetTrigger(bool trigger);

    // World-aligned box around the shape as its transform stands now.
    Bounds bounds() const;
    // The body that moves this collider: the nearest enabled Rigidbody on this object or a parent.
    Rigidbody* attachedRigidbody() const;

    virtual ShapeKind shapeKind() const = 0;

    void OnEnable() override;
    void OnDisable() override;

    // Kept for the game's trigger handlers, which ask every collider they hear about for one
    // component of its object: the component last found, a weak reference that the one lookup
    // writing it checks before trusting (still alive, still on this object). Not saved.
    mutable Ref<Component> lookupCache;

    template <class F>
    void Reflect(F& f) {
        f("isTrigger", isTrigger_);
    }

protected:
    // Subclasses call this when a size changes.
    void ShapeChanged();

private:
    friend class PhysicsWorld;
    friend struct PhysicsAccess;

    bool isTrigger_ = false;
    PhysicsWorld* world_ = nullptr;
    int slot_ = -1;
};

class BoxCollider final : public Collider {
public:
    const Vector3& size() const { return size_; }
    void SetSize(const Vector3& size);
    const Vector3& center() const { return center_; }
    void SetCenter(const Vector3& center);
    ShapeKind shapeKind() const override { return ShapeKind::Box; }

    template <class F>
    void Reflect(F& f) {
        Collider::Reflect(f);
        f("center", center_);
        f("size", size_);
    }

private:
    friend struct PhysicsAccess;
    Vector3 center_{0.0f};
    Vector3 size_{1.0f};
};

class SphereCollider final : public Collider {
public:
    float radius() const { return radius_; }
    void SetRadius(float radius);
    const Vector3& center() const { return center_; }
    void SetCenter(const Vector3& center);
    ShapeKind shapeKind() const override { return ShapeKind::Sphere; }

    template <class F>
    void Reflect(F& f) {
        Collider::Reflect(f);
        f("center", center_);
        f("radius", radius_);
    }

private:
    friend struct PhysicsAccess;
    Vector3 center_{0.0f};
    float radius_ = 0.5f;
};

// A cylinder with round ends. `height` is the whole length, ends included; `direction` is the
// local axis it lies along (0 = X, 1 = Y, 2 = Z).
class CapsuleCollider final : public Collider {
public:
    float radius() const { return radius_; }
    void SetRadius(float radius);
    float height() const { return height_; }
    void SetHeight(float height);
    int direction() const { return direction_; }
    void SetDirection(int axis);
    const Vector3& center() const { return center_; }
    void SetCenter(const Vector3& center);
    ShapeKind shapeKind() const override { return ShapeKind::Capsule; }

    template <class F>
    void Reflect(F& f) {
        Collider::Reflect(f);
        f("center", center_);
        f("radius", radius_);
        f("height", height_);
        f("direction", direction_);
    }

private:
    friend struct PhysicsAccess;
    Vector3 center_{0.0f};
    float radius_ = 0.5f;
    float height_ = 2.0f;
    int direction_ = 1;
};

// A triangle mesh given by its vertices (local space) and triangles (three vertex indices each).
// A concave mesh collides as scenery: on a dynamic body it is replaced by its convex hull (with a
// warning); `convex` asks for the hull everywhere.
class MeshCollider final : public Collider {
public:
    const std::vector<Vector3>& vertices() const { return vertices_; }
    const std::vector<int>& triangles() const { return triangles_; }
    void SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles);
    bool convex() const { return convex_; }
    void SetConvex(bool convex);
    ShapeKind shapeKind() const override { return ShapeKind::Mesh; }

    template <class F>
    void Reflect(F& f) {
        Collider::Reflect(f);
        f("convex", convex_);
        f("vertices", vertices_);
        f("triangles", triangles_);
    }

private:
    friend struct PhysicsAccess;
    bool convex_ = false;
    std::vector<Vector3> vertices_;
    std::vector<int> triangles_;
};

struct ContactPoint {
    Vector3 point{0.0f};
    // Points from the other collider towards this one: the way this one is pushed.
    Vector3 normal{0.0f};
    float separation = 0.0f;  // negative while the shapes overlap
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

// What a collider receives in OnCollisionEnter, seen from its own side.
struct Collision {
    static constexpr int kMaxContacts = 4;

    Collider* collider = nullptr;      // the other collider
    Rigidbody* rigidbody = nullptr;    // its body, if it has one
    GameObject* gameObject = nullptr;  // the other collider's object
    Vector3 relativeVelocity{0.0f};    // the other's velocity minus this one's, as they met
    int contactCount = 0;
    std::array<ContactPoint, kMaxContacts> contactPoints{};

    const ContactPoint& GetContact(int index) const { return contactPoints[static_cast<std::size_t>(index)]; }
    std::span<const ContactPoint> contacts() const {
        return {contactPoints.data(), static_cast<std::size_t>(contactCount)};
    }
};

struct RaycastHit {
    Vector3 point{0.0f};
    Vector3 normal{0.0f};
    float distance = 0.0f;
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;
    Transform* transform() const { return collider ? &collider->transform() : nullptr; }
};

// Queries on the physics world of the current engine.
class Physics {
public:
    static constexpr unsigned kAllLayers = ~0u;
    // Every layer but "Ignore Raycast" (layer 2).
    static constexpr unsigned kDefaultRaycastLayers = ~(1u << 2);
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    // First solid collider on a layer of `layerMask` along the ray; triggers are passed through.
    static bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance,
                        unsigned layerMask, RaycastHit& hit);
    static bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                        float maxDistance = kInfinity, unsigned layerMask = kDefaultRaycastLayers);
    // The same along the segment from `start` to `end`.
    static bool Linecast(const Vector3& start, const Vector3& end, unsigned layerMask, RaycastHit& hit);

    static Vector3 gravity();
    static void SetGravity(const Vector3& g);
    // Brings the world up to date with transforms moved since the last step (queries do this on
    // their own once per frame).
    static void SyncTransforms();
    // Brings the world up to date for this frame's queries exactly as the frame's first query
    // would, and does nothing once a query has done so. Code that answers a query on its own for
    // once (it knows nothing could be hit) calls this in its place, so the frame's physics keeps
    // its course whether or not the query ran.
    static void PrepareQueries();
};

// The engine's physics world. Colliders and bodies join it on their own; game code rarely needs
// it directly (the Physics queries reach it).
class PhysicsWorld final : public EngineService, public EngineSystem {
public:
    explicit PhysicsWorld(Engine& engine);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // One physics step: bring bodies and colliders up to date with their transforms, step the
    // simulation, write dynamic bodies back, find trigger overlaps and new contacts, and deliver
    // the events.
    void FixedStep(float dt) override;
    // Physics-driven ragdolls write their bones again after animation, so nothing overrides them.
    void Layout() override;
    // A scene's colliders leave together: the next step sweeps the trigger pairs again.
    void BeforeSceneUnload(Scene& scene) override;

    bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, unsigned layerMask,
                 RaycastHit& hit);
    Vector3 gravity() const;
    void SetGravity(const Vector3& g);
    void SyncTransforms();
    void PrepareQueries();

    struct Stats {
        int bodies = 0;
        int colliders = 0;
        int triggers = 0;
        int triggerPairs = 0;             // trigger overlaps now
        int touchingPairs = 0;            // solid pairs in contact now
        std::uint64_t triggerEnters = 0;  // reported since the world was made
        std::uint64_t triggerExits = 0;
        std::uint64_t collisionEnters = 0;
    };
    Stats stats() const;

    Engine& engine() const { return engine_; }

    // Internal state, shared with the ragdoll facility.
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    friend class Rigidbody;
    friend class Collider;
    friend struct PhysicsAccess;

    Engine& engine_;
    std::unique_ptr<Impl> impl_;
};

// Registers the physics component types (bodies, colliders, joints, ragdolls) with the scene files.
void RegisterPhysicsTypes();

}  // namespace br
