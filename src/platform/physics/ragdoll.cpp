// ragdoll.cpp -- the active ragdoll on Bullet: parts built over named bones, joints between them,
// the switch between animation-driven and physics-driven, and the muscles.
#include "platform/physics/ragdoll.h"

#include <algorithm>
#include <cmath>

#include "platform/objects/engine.h"
#include "platform/base/log.h"
#include "platform/physics/physics_internal.h"

namespace br {

namespace {

// Muscle gains: stiffness in 1/s^2 and damping in 1/s (close to critical damping for the
// stiffness), as changes of a joint's relative spin, and the largest change one step may make, in
// rad/s.
constexpr float kStiffness = 400.0f;
// Critical damping for a stiffness k is 2 * sqrt(k), here 2 * sqrt(400) = 40, so changing one gain
// calls for changing the other.
constexpr float kDamping = 40.0f;
constexpr float kMaxTurnPerStep = 20.0f;
// In world units between two steps. A longer jump counts as a teleport, and BeforeStep then keeps
// it from being read as speed.
constexpr float kTeleportDistance = 2.0f;

// `axis` keeps its default, so the hinges in the table below bend about the bone's own X axis.
RagdollBone Bone(std::string name, std::string parent, std::string end, float radius, float length,
                 float mass, RagdollJoint joint, float swing, float twist) {
    RagdollBone b;
    b.name = std::move(name);
    b.parent = std::move(parent);
    b.end = std::move(end);
    b.radius = radius;
    b.length = length;
    b.mass = mass;
    b.joint = joint;
    b.swing = swing;
    b.twist = twist;
    return b;
}

// Depth first: a child's whole subtree is searched before its next sibling, so among equal names
// the first in that order wins. The root itself is not tested.
Transform* FindBelow(Transform& root, const std::string& name) {
    for (Transform* child : root.children()) {
        if (child->gameObject().name() == name) return child;
        if (Transform* t = FindBelow(*child, name)) return t;
    }
    return nullptr;
}

btTransform PoseOf(const Transform& t) {
    return phys::ToBt(t.position(), t.rotation());
}

}  // namespace

// The last two numbers are swing and twist for a cone, but the two ends of the bend for a hinge:
// elbows go from 0 to 140 degrees, knees from -140 to 0. The hips have no parent and so no joint,
// which leaves their zeros unused. The head names no end and nothing hangs from it, so its capsule
// takes the 0.25 length.
std::vector<RagdollBone> HumanoidRagdollBones() {
    using J = RagdollJoint;
    return {
        Bone("Hips", "", "Spine", 0.12f, 0.2f, 10.0f, J::ConeTwist, 0.0f, 0.0f),
        Bone("Spine", "Hips", "Head", 0.13f, 0.4f, 10.0f, J::ConeTwist, 30.0f, 20.0f),
        Bone("Head", "Spine", "", 0.1f, 0.25f, 4.0f, J::ConeTwist, 40.0f, 40.0f),
        Bone("LeftUpperArm", "Spine", "LeftLowerArm", 0.05f, 0.28f, 2.0f, J::ConeTwist, 80.0f, 30.0f),
        Bone("LeftLowerArm", "LeftUpperArm", "LeftHand", 0.04f, 0.26f, 1.5f, J::Hinge, 0.0f, 140.0f),
        Bone("RightUpperArm", "Spine", "RightLowerArm", 0.05f, 0.28f, 2.0f, J::ConeTwist, 80.0f, 30.0f),
        Bone("RightLowerArm", "RightUpperArm", "RightHand", 0.04f, 0.26f, 1.5f, J::Hinge, 0.0f, 140.0f),
        Bone("LeftUpperLeg", "Hips", "LeftLowerLeg", 0.07f, 0.42f, 6.0f, J::ConeTwist, 60.0f, 20.0f),
        Bone("LeftLowerLeg", "LeftUpperLeg", "LeftFoot", 0.05f, 0.42f, 4.0f, J::Hinge, -140.0f, 0.0f),
        Bone("RightUpperLeg", "Hips", "RightLowerLeg", 0.07f, 0.42f, 6.0f, J::ConeTwist, 60.0f, 20.0f),
        Bone("RightLowerLeg", "RightUpperLeg", "RightFoot", 0.05f, 0.42f, 4.0f, J::Hinge, -140.0f, 0.0f),
    };
}

// Holds the Bullet side of one rig. Build makes the parts once, ApplyMode puts them into the world
// as kinematic or dynamic bodies, and the step callbacks carry poses across: bones to bodies in
// BeforeStep while animation-driven, bodies to bones in WriteBones while physics-driven. Parts are
// stored parents first, and the muscles, the joints and WriteBones rely on that order.
struct RagdollRig::Sim final : phys::StepListener {
    struct Part {
        Transform* bone = nullptr;
        int parent = -1;
        // Members are destroyed in reverse order, so within a part the joint goes first, then the
        // body, then the motion state and shape the body points to. Keep this order when adding
        // fields.
        std::unique_ptr<btCapsuleShape> shape;
        std::unique_ptr<phys::PoseState> motion;
        std::unique_ptr<btRigidBody> body;
        std::unique_ptr<btTypedConstraint> joint;
        btTransform offset;  // bone pose = body pose * offset
        Vector3 restPos{0.0f};
        Quaternion restRot{1.0f, 0.0f, 0.0f, 0.0f};
        // Only parts with a parent are pulled towards it; the muscles skip a root part, whose
        // target is simply its world rotation.
        Quaternion target{1.0f, 0.0f, 0.0f, 0.0f};  // bone rotation relative to the parent part's bone
        // Local rotation the rig itself last gave the bone. AfterAnimation takes any difference
        // from it as a new pose from the animation.
        Quaternion written{1.0f, 0.0f, 0.0f, 0.0f};
        float mass = 1.0f;
    };

    Sim(RagdollRig& r, PhysicsWorld::Impl& w) : rig(r), impl(w) {}
    // Bodies and joints must be out of the world before `parts` frees them, as the world keeps
    // only raw pointers.
    ~Sim() override { Leave(); }

    RagdollRig& rig;
    PhysicsWorld::Impl& impl;
    std::vector<Part> parts;
    bool built = false;
    bool joined = false;
    // These two record what the world holds now, so RemoveFromWorld does nothing when called a
    // second time.
    bool bodiesInWorld = false;
    bool jointsInWorld = false;

    btDiscreteDynamicsWorld& world() { return *impl.world; }

    // On the first enable the parts are not built yet; that waits for the first BeforeStep or a
    // mode switch, whichever comes first. On a later enable the existing parts go straight back
    // into the world at their bones' current poses.
    void Join() {
        if (joined) return;
        joined = true;
        impl.listeners.push_back(this);
        if (built) ApplyMode();
    }

    void Leave() {
        if (!joined) return;
        joined = false;
        std::erase(impl.listeners, this);
        RemoveFromWorld();
    }

    void RemoveFromWorld() {
        // Joints go before bodies, since each joint refers to two bodies and must not stay in the
        // world without them.
        if (jointsInWorld) {
            for (Part& p : parts) {
                if (p.joint) world().removeConstraint(p.joint.get());
            }
            jointsInWorld = false;
        }
        if (bodiesInWorld) {
            for (Part& p : parts) world().removeRigidBody(p.body.get());
            bodiesInWorld = false;
        }
    }

    // Three phases: find the listed bones under the rig, order them parents first (reporting
    // missing parents and loops), then make each part's capsule, body and joint, which need the
    // part above already made. The lists the first phases build (found, order, partOf) are what
    // the last one walks, so they stay locals of one function.
    void Build() {
        // Set before anything can fail, so a rig without usable bones reports its error once
        // instead of at every step. Changes to `bones` after this point have no effect on the
        // parts.
        built = true;
        Transform& root = rig.transform();
        const std::string who = "RagdollRig on \"" + rig.gameObject().name() + "\"";
        struct Found {
            // Points into rig.bones, so that list must not change while Build runs.
            const RagdollBone* def;
            Transform* bone;
        };
        std::vector<Found> found;
        std::string missing;
        for (const RagdollBone& def : rig.bones) {
            // An entry with an empty name is treated as missing and is not searched for.
            Transform* t = def.name.empty() ? nullptr : FindBelow(root, def.name);
            if (!t) {
                missing += (missing.empty() ? "\"" : ", \"") + def.name + "\"";
                continue;
            }
            found.push_back({&def, t});
        }
        if (found.empty()) {
            log::Error(who + ": none of its bones (" + missing + ") is under it; it has no parts");
            return;
        }
        if (!missing.empty()) log::Error(who + ": bones not found under the rig, left out: " + missing);
        // Parents before children, so joints and bone writes can go in order.
        std::vector<int> order;
        // Maps an index in `found` to an index in `parts`, or -1 while unplaced; `order` maps the
        // other way.
        std::vector<int> partOf(found.size(), -1);
        std::vector<bool> placed(found.size(), false);
        // With two entries of the same name, children attach to the first.
        auto indexOf = [&](const std::string& name) {
            for (std::size_t i = 0; i < found.size(); ++i) {
                if (found[i].def->name == name) return static_cast<int>(i);
            }
            return -1;
        };
        for (std::size_t i = 0; i < found.size(); ++i) {
            const RagdollBone& def = *found[i].def;
            // Such a bone is still built: with no parent index it is placed like a root, and
            // WriteBones then sets its position as well as its rotation.
            if (!def.parent.empty() && indexOf(def.parent) < 0) {
                log::Error(who + ": bone \"" + def.name + "\" hangs from \"" + def.parent +
                           "\", which is not a part of the rig; it gets no joint");
            }
        }
        // Each pass places the bones whose parent is already placed, until a pass places none. For
        // a list of Spine (under Hips) then Hips, the first pass skips Spine and places Hips, the
        // second places Spine: order is {1, 0} and partOf is {1, 0}.
        for (bool progress = true; progress;) {
            progress = false;
            for (std::size_t i = 0; i < found.size(); ++i) {
                if (placed[i]) continue;
                const int p = found[i].def->parent.empty() ? -1 : indexOf(found[i].def->parent);
                if (p >= 0 && !placed[static_cast<std::size_t>(p)]) continue;
                placed[i] = true;
                partOf[i] = static_cast<int>(order.size());
                order.push_back(static_cast<int>(i));
                progress = true;
            }
        }
        for (std::size_t i = 0; i < found.size(); ++i) {
            // A bone hanging below a loop also ends up here, as its parent is never placed.
            if (!placed[i]) {
                log::Error(who + ": bone \"" + found[i].def->name +
                           "\" is part of a loop of parents; left out");
            }
        }

        const Vector3 s = root.lossyScale();
        // A capsule cannot be stretched unevenly, so the largest axis counts: a scale of (1, 2,
        // -3) gives 3. It applies only to the radius and length from the list; ends measured
        // between objects are already in world space.
        const float scale = std::max(std::abs(s.x), std::max(std::abs(s.y), std::abs(s.z)));
        parts.resize(order.size());
        std::vector<btTransform> bodyPose(order.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            const Found& f = found[static_cast<std::size_t>(order[k])];
            const RagdollBone& def = *f.def;
            Part& part = parts[k];
            part.bone = f.bone;
            const int pi = def.parent.empty() ? -1 : indexOf(def.parent);
            part.parent = pi >= 0 ? partOf[static_cast<std::size_t>(pi)] : -1;
            const Vector3 bonePos = f.bone->position();
            const Quaternion boneRot = f.bone->rotation();

            // Where the capsule ends: the named object, else the first part hanging from this one,
            // else `length` further along the limb.
            Vector3 endPos;
            bool haveEnd = false;
            if (!def.end.empty()) {
                if (Transform* e = FindBelow(root, def.end)) {
                    endPos = e->position();
                    haveEnd = true;
                }
            }
            if (!haveEnd) {
                for (const Found& other : found) {
                    if (other.def->parent == def.name) {
                        endPos = other.bone->position();
                        haveEnd = true;
                        break;
                    }
                }
            }
            // The direction for the `length` fallback: on from the parent part's bone through this
            // one, or the bone's own +Y when there is no parent or both sit at the same point.
            Vector3 along = boneRot * Vector3(0, 1, 0);
            if (part.parent >= 0) {
                const Vector3 fromParent =
                    bonePos - parts[static_cast<std::size_t>(part.parent)].bone->position();
                if (glm::length(fromParent) > 1e-4f) along = glm::normalize(fromParent);
            }
            if (!haveEnd) endPos = bonePos + along * def.length * scale;
            Vector3 dir = endPos - bonePos;
            float len = glm::length(dir);
            // An end lying on the bone itself gives no direction, and dividing by its length below
            // would yield NaN, so the fallback direction and length are used.
            if (len < 1e-4f) {
                len = std::max(def.length * scale, 1e-3f);
                dir = along * len;
            }
            const Vector3 unit = dir / len;
            const float radius = std::max(def.radius * scale, 1e-3f);
            // Bullet's capsule height leaves out the two round caps. A limb 0.28 long with radius
            // 0.05 gets 0.18, and the caps bring it back to 0.28. A limb shorter than its two
            // radii becomes a sphere, as 0.2 long with radius 0.12 does.
            part.shape = std::make_unique<btCapsuleShape>(radius, std::max(0.0f, len - 2.0f * radius));
            part.mass = def.mass > 0.0f ? def.mass : 1.0f;
            // Written as a negation so that a NaN mass is caught too.
            if (!(def.mass > 0.0f))
                log::Error(who + ": bone \"" + def.name + "\" has mass " + std::to_string(def.mass) +
                           "; using 1");
            // Bullet's capsule lies along its local Y, so this turns Y onto the limb.
            const Quaternion capsuleRot = glm::rotation(Vector3(0, 1, 0), unit);
            bodyPose[k] = phys::ToBt(bonePos + dir * 0.5f, capsuleRot);
            // Fixed from here on. The body sits at the limb's middle and is turned along it, while
            // the bone sits at its start with its own rotation; this offset converts between the
            // two.
            part.offset = bodyPose[k].inverse() * phys::ToBt(bonePos, boneRot);
            part.restPos = f.bone->localPosition();
            part.restRot = f.bone->localRotation();
            part.written = part.restRot;
            // Relative to the parent part's bone, which need not be the direct parent transform:
            // objects between the two are covered by the difference in world rotations.
            part.target =
                part.parent >= 0
                    ? glm::normalize(
                          glm::inverse(parts[static_cast<std::size_t>(part.parent)].bone->rotation()) *
                          boneRot)
                    : boneRot;
            part.motion = std::make_unique<phys::PoseState>();
            // Set before the body is made, because btRigidBody takes its starting transform from
            // the motion state. The mass of 0 below is also provisional: ApplyMode sets the real
            // one.
            part.motion->pose = bodyPose[k];
            btRigidBody::btRigidBodyConstructionInfo info(0.0f, part.motion.get(), part.shape.get());
            info.m_linearDamping = 0.05f;
            info.m_angularDamping = 0.85f;
            info.m_friction = 0.8f;
            part.body = std::make_unique<btRigidBody>(info);
            part.body->setUserIndex(phys::kObjectRagdollPart);
            // Continuous collision starts once a part moves more than its radius in one step,
            // which is where a thin limb could pass through a wall. For radius 0.04 and a step of
            // 0.02 s that is 2 units per second.
            part.body->setCcdMotionThreshold(radius);
            part.body->setCcdSweptSphereRadius(radius * 0.8f);

            if (part.parent < 0) continue;
            // The joint sits where this bone starts.
            const std::size_t pk = static_cast<std::size_t>(part.parent);
            btRigidBody& a = *parts[pk].body;
            btRigidBody& b = *part.body;
            if (def.joint == RagdollJoint::Hinge) {
                // A zero axis cannot be normalized, so X stands in for it.
                const Vector3 axisWorld =
                    glm::normalize(boneRot * (glm::length(def.axis) > 0 ? def.axis : Vector3(1, 0, 0)));
                const btVector3 pivot = phys::ToBt(bonePos);
                const btVector3 axis = phys::ToBt(axisWorld);
                // Both bodies get the same world pivot and axis, each in its own space. The axis
                // is a direction, so it takes only the rotation part, whose transpose is its
                // inverse.
                auto hinge = std::make_unique<btHingeConstraint>(
                    a, b, bodyPose[pk].inverse() * pivot, bodyPose[k].inverse() * pivot,
                    bodyPose[pk].getBasis().transpose() * axis, bodyPose[k].getBasis().transpose() * axis);
                // Ordering the two values lets the list give the ends of the bend either way
                // round.
                hinge->setLimit(glm::radians(std::min(def.swing, def.twist)),
                                glm::radians(std::max(def.swing, def.twist)));
                part.joint = std::move(hinge);
            } else {
                // The cone-twist joint twists about its frame's X axis, so X is laid along the
                // limb. Both bodies receive the same world frame, which makes the pose at build
                // time the zero of swing and twist.
                const btTransform frame = phys::ToBt(bonePos, glm::rotation(Vector3(1, 0, 0), unit));
                auto cone = std::make_unique<btConeTwistConstraint>(a, b, bodyPose[pk].inverse() * frame,
                                                                    bodyPose[k].inverse() * frame);
                const float swing = glm::radians(std::max(def.swing, 0.0f));
                // Limits count from that zero to either side: the spine's 30 and 20 allow a lean
                // of 30 degrees and a twist of 20 each way. Negative values become 0.
                cone->setLimit(swing, swing, glm::radians(std::max(def.twist, 0.0f)));
                part.joint = std::move(cone);
            }
        }
    }

    // The inverse of the rule at `offset`: body pose = bone pose * inverse offset.
    btTransform BodyPoseFromBone(const Part& p) const { return PoseOf(*p.bone) * p.offset.inverse(); }

    // Takes everything out, sets each body up for the current mode and adds it again. Bullet sorts
    // bodies by kind, group and mask when they are added, so mass and flags must be settled before
    // addRigidBody; a dynamic body also receives its gravity there.
    void ApplyMode() {
        if (!built) Build();
        RemoveFromWorld();
        if (parts.empty()) return;
        const bool physics = rig.mode_ == RagdollMode::PhysicsDriven;
        for (Part& p : parts) {
            btRigidBody& b = *p.body;
            const btVector3 v = b.getLinearVelocity();
            const btVector3 w = b.getAngularVelocity();
            const btTransform pose = BodyPoseFromBone(p);
            // The motion state must agree with the body, since Bullet reads a kinematic body's
            // pose from it at each step.
            p.motion->pose = pose;
            b.setWorldTransform(pose);
            if (physics) {
                btVector3 inertia;
                p.shape->calculateLocalInertia(p.mass, inertia);
                b.setMassProps(p.mass, inertia);
                b.setCollisionFlags(b.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
                // Forced, because plain setActivationState does not replace DISABLE_DEACTIVATION,
                // which the kinematic branch sets; the part could then never fall asleep.
                b.forceActivationState(ACTIVE_TAG);
                b.setDeactivationTime(0.0f);
                // Keep the speed the animation gave it, so a running character falls forwards.
                b.setLinearVelocity(v);
                b.setAngularVelocity(w);
                // The world inertia depends on the new mass and rotation, and the muscles read it
                // in BeforeStep.
                b.updateInertiaTensor();
                world().addRigidBody(&b, phys::kGroupRagdoll, phys::kMaskRagdoll);
            } else {
                b.setMassProps(0.0f, btVector3(0, 0, 0));
                b.setCollisionFlags(b.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
                // A sleeping kinematic body would no longer have its motion state read, and would
                // stop following its bone.
                b.forceActivationState(DISABLE_DEACTIVATION);
                b.setLinearVelocity(btVector3(0, 0, 0));
                b.setAngularVelocity(btVector3(0, 0, 0));
                // Bullet derives a kinematic body's velocity from the change since this transform,
                // so starting it at the current pose avoids a burst of speed after the switch.
                b.setInterpolationWorldTransform(pose);
                // With a mask of 0 the body pairs with nothing.
                world().addRigidBody(&b, phys::kGroupRagdoll, 0);
            }
        }
        bodiesInWorld = true;
        if (physics) {
            for (Part& p : parts) {
                // `true` turns off collision between the two linked parts, whose capsules overlap
                // at the joint and would push each other apart. Kinematic parts need no joints, as
                // the bones already hold them together.
                if (p.joint) world().addConstraint(p.joint.get(), true);
            }
            jointsInWorld = true;
        }
    }

    void BeforeStep(float dt) override {
        if (!built) ApplyMode();
        if (parts.empty()) return;
        if (rig.mode_ == RagdollMode::AnimationDriven) {
            for (Part& p : parts) {
                const btTransform pose = BodyPoseFromBone(p);
                if ((pose.getOrigin() - p.motion->pose.getOrigin()).length() > kTeleportDistance) {
                    // Makes the velocity derived for this step zero. Without it, a jump of 3 units
                    // in a step of 0.02 s would count as 150 units per second, which a switch to
                    // physics would then keep.
                    p.body->setInterpolationWorldTransform(pose);
                }
                p.motion->pose = pose;
            }
            return;
        }
        const float weight = rig.muscleWeight();
        if (weight <= 0.0f) return;
        // Each muscle turns its part towards the animated pose relative to its parent part, and
        // pushes the parent back as much: the rig as a whole gains no spin from its muscles.
        for (Part& p : parts) {
            if (p.parent < 0) continue;
            Part& parent = parts[static_cast<std::size_t>(p.parent)];
            const Quaternion parentBone =
                phys::FromBt((parent.body->getWorldTransform() * parent.offset).getRotation());
            const Quaternion childBone = phys::FromBt((p.body->getWorldTransform() * p.offset).getRotation());
            // The world-space turn from the child bone's current rotation to the wanted one, which
            // is the parent's rotation times the target.
            Quaternion error = glm::normalize(parentBone * p.target * glm::inverse(childBone));
            // q and -q are the same rotation; a positive w picks the shorter way, so 350 degrees
            // becomes 10 the other way.
            if (error.w < 0.0f) error = -error;
            // Rounding can leave w just above 1, where acos returns NaN.
            const float angle = 2.0f * std::acos(std::min(1.0f, error.w));
            const float sinHalf = std::sqrt(std::max(0.0f, 1.0f - error.w * error.w));
            const Vector3 axis =
                sinHalf > 1e-6f ? Vector3(error.x, error.y, error.z) / sinHalf : Vector3(0.0f);
            const Vector3 rel =
                phys::FromBt(p.body->getAngularVelocity() - parent.body->getAngularVelocity());
            // At full weight, an error of 0.1 rad with no relative spin and a step of 0.02 s gives
            // 400 * 0.1 * 0.02 = 0.8 rad/s. In that same case the cap below is reached from 2.5
            // rad.
            Vector3 turn = weight * (kStiffness * angle * axis - kDamping * rel) * dt;
            const float len = glm::length(turn);
            if (len > kMaxTurnPerStep) turn *= kMaxTurnPerStep / len;
            // The impulse that changes the two parts' relative spin by `turn`: the inverse of the
            // sum of their inverse inertias (a thin limb turns easily about its length).
            const btMatrix3x3 k =
                p.body->getInvInertiaTensorWorld() + parent.body->getInvInertiaTensorWorld();
            // A matrix this close to singular has no usable inverse, so the joint goes without its
            // muscle for this step.
            if (std::abs(k.determinant()) < 1e-12f) continue;
            const btVector3 impulse = k.inverse() * phys::ToBt(turn);
            // The impulse changes the spin at once, so a part further down the limb already sees
            // its parent's new spin in this same loop.
            p.body->applyTorqueImpulse(impulse);
            parent.body->applyTorqueImpulse(-impulse);
        }
    }

    // Parents come first because turning a bone carries everything below it along; a child's world
    // rotation set earlier would be spoiled by its parent's.
    void WriteBones() {
        for (Part& p : parts) {
            const btTransform pose = p.body->getWorldTransform() * p.offset;
            const Quaternion rot = phys::FromBt(pose.getRotation());
            // The root part places the skeleton; the others only turn, so limbs keep their length.
            if (p.parent < 0) {
                p.bone->SetPositionAndRotation(phys::FromBt(pose.getOrigin()), rot);
            } else {
                p.bone->SetRotation(rot);
            }
            // Read back instead of computed, so that the exact comparison in AfterAnimation holds
            // for an untouched bone.
            p.written = p.bone->localRotation();
        }
    }

    void AfterStep() override {
        if (rig.mode_ == RagdollMode::PhysicsDriven && bodiesInWorld) WriteBones();
    }

    void AfterAnimation() override {
        if (rig.mode_ != RagdollMode::PhysicsDriven || !bodiesInWorld) return;
        // Bones the animation wrote since the physics did are the muscles' new targets.
        for (Part& p : parts) {
            if (p.bone->localRotation() == p.written) continue;
            p.target = p.parent >= 0
                           ? glm::normalize(
                                 glm::inverse(parts[static_cast<std::size_t>(p.parent)].bone->rotation()) *
                                 p.bone->rotation())
                           : p.bone->rotation();
        }
        WriteBones();
    }
};

RagdollRig::RagdollRig() = default;
// Defined here because destroying `sim_` needs the full definition of Sim, which the header only
// declares.
RagdollRig::~RagdollRig() = default;

void RagdollRig::OnEnable() {
    // Made once and kept through OnDisable, so the parts and the rest pose survive disabling.
    if (!sim_) sim_ = std::make_unique<Sim>(*this, engine().GetService<PhysicsWorld>().impl());
    sim_->Join();
}

void RagdollRig::OnDisable() {
    if (sim_) sim_->Leave();
}

// On a disabled rig the mode is only stored, and Join applies it later. On an enabled one the
// bodies are switched at once, building the parts first if needed.
void RagdollRig::SetMode(RagdollMode mode) {
    if (mode_ == mode) return;
    mode_ = mode;
    if (sim_ && sim_->joined) sim_->ApplyMode();
}

// A strength of 0.8 with a fall weight of 0.25 gives 0.2 while falling. Negative inputs count as
// 0, since they would push joints away from their target.
float RagdollRig::muscleWeight() const {
    if (!alive_) return 0.0f;
    return std::max(0.0f, muscleStrength) * (falling_ ? std::max(0.0f, fallMuscleWeight_) : 1.0f);
}

int RagdollRig::AddFixTransformsListener(std::function<void()> listener) {
    const int id = nextListener_++;
    listeners_.push_back({id, std::move(listener)});
    return id;
}

void RagdollRig::RemoveFixTransformsListener(int id) {
    for (Listener& l : listeners_) {
        // Only emptied here: a listener may call this while NotifyFixTransforms walks the list,
        // and erasing would shift the entries under it. The notification drops empty entries at
        // its end.
        if (l.id == id) l.fn = nullptr;
    }
}

void RagdollRig::NotifyFixTransforms() {
    if (sim_) {
        for (Sim::Part& p : sim_->parts) {
            p.bone->SetLocalPosition(p.restPos);
            p.bone->SetLocalRotation(p.restRot);
            // Marks the rest pose as the rig's own writing, so AfterAnimation does not take it for
            // a new muscle target.
            p.written = p.bone->localRotation();
        }
    }
    // Listeners added meanwhile wait for the next notification.
    const std::size_t n = listeners_.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (listeners_[i].fn) {
            // Called through a copy, because the listener may remove itself, which clears the
            // stored function, or add another, which can move the whole vector.
            auto fn = listeners_[i].fn;
            fn();
        }
    }
    std::erase_if(listeners_, [](const Listener& l) { return !l.fn; });
}

int RagdollRig::partCount() const {
    return sim_ ? static_cast<int>(sim_->parts.size()) : 0;
}

Transform* RagdollRig::partBone(int index) const {
    if (index < 0 || index >= partCount()) return nullptr;
    return sim_->parts[static_cast<std::size_t>(index)].bone;
}

Vector3 RagdollRig::partPosition(int index) const {
    if (index < 0 || index >= partCount()) return Vector3(0.0f);
    return phys::FromBt(sim_->parts[static_cast<std::size_t>(index)].body->getWorldTransform().getOrigin());
}

// The capsule's rotation, with Y along the limb, not the bone's; partBone gives the bone. An index
// out of range gives identity.
Quaternion RagdollRig::partRotation(int index) const {
    if (index < 0 || index >= partCount()) return IdentityRotation();
    return phys::FromBt(sim_->parts[static_cast<std::size_t>(index)].body->getWorldTransform().getRotation());
}

// ---- fall behaviour ---------------------------------------------------------------------------

RagdollRig* RagdollFall::FindRig() {
    if (RagdollRig* r = rig.Get()) return r;
    return gameObject().GetComponentInParent<RagdollRig>();
}

void RagdollFall::OnEnable() {
    RagdollRig* r = FindRig();
    if (!r) {
        log::Error("RagdollFall on \"" + gameObject().name() + "\": no RagdollRig on its object or a parent");
        return;
    }
    r->falling_ = true;
    // Copied once, so a later change to `muscleWeight` counts from the next enable.
    r->fallMuscleWeight_ = muscleWeight;
    r->SetPhysicsDriven();
}

void RagdollFall::OnDisable() {
    if (RagdollRig* r = FindRig()) r->falling_ = false;
}

}  // namespace br
