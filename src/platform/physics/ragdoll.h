// ragdoll.h -- the active ragdoll: capsules and joints laid over a character's skeleton.
//
// Animation-driven, the capsules are moved by the bones (kinematic, touching nothing). Physics-
// driven, they fall and collide with the scenery, the bones follow them, and muscles at each joint
// pull towards the last pose the animation gave, as strongly as `muscleStrength` says; a rig that
// is not alive, or whose fall behaviour is on, goes limp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/objects/component.h"
#include "platform/base/math.h"
#include "platform/objects/object.h"

namespace br {

enum class RagdollMode : std::uint8_t { AnimationDriven = 0, PhysicsDriven = 1 };
enum class RagdollJoint : std::uint8_t { ConeTwist = 0, Hinge = 1 };

// One part of the rig: a bone found by name under the rig's object, and the capsule over it.
struct RagdollBone {
    std::string name;
    std::string parent;  // the bone it hangs from; empty for the root part (the pelvis)
    std::string end;     // the object where its capsule ends; empty or missing: `length` along the limb
    float radius = 0.08f;
    float length = 0.3f;  // used when `end` is not found
    float mass = 2.0f;
    RagdollJoint joint = RagdollJoint::ConeTwist;
    // Cone-twist: swing cone and twist in degrees. Hinge: lowest and highest bend in degrees.
    float swing = 40.0f;
    float twist = 20.0f;
    Vector3 axis{1.0f, 0.0f, 0.0f};  // hinge axis in the bone's own space

    template <class F>
    void Reflect(F& f) {
        f("name", name);
        f("parent", parent);
        f("end", end);
        f("radius", radius);
        f("length", length);
        f("mass", mass);
        f("joint", joint);
        f("swing", swing);
        f("twist", twist);
        f("axis", axis);
    }
};

// A humanoid rig of eleven parts with the usual bone names (Hips, Spine, Head, Left/Right
// UpperArm, LowerArm, UpperLeg, LowerLeg).
std::vector<RagdollBone> HumanoidRagdollBones();

class RagdollRig final : public Component {
public:
    RagdollRig();
    ~RagdollRig() override;

    RagdollMode mode() const { return mode_; }
    bool isPhysicsDriven() const { return mode_ == RagdollMode::PhysicsDriven; }
    void SetMode(RagdollMode mode);
    void SetPhysicsDriven() { SetMode(RagdollMode::PhysicsDriven); }
    void SetAnimationDriven() { SetMode(RagdollMode::AnimationDriven); }

    bool isAlive() const { return alive_; }
    void SetAlive(bool alive) { alive_ = alive; }

    // Listeners told, in the order they were added, when the bones go back to their rest pose so
    // the animation can take over cleanly.
    int AddFixTransformsListener(std::function<void()> listener);
    void RemoveFixTransformsListener(int id);
    // Puts every bone back to the local pose it had when the rig was built, then tells the listeners.
    void NotifyFixTransforms();

    // How hard the muscles pull now (0 = limp).
    float muscleWeight() const;

    // The parts built from `bones` (those whose bone was found), in build order.
    int partCount() const;
    Transform* partBone(int index) const;
    Vector3 partPosition(int index) const;  // centre of the part's capsule
    Quaternion partRotation(int index) const;

    // The bodies follow the animated bones while the rig is animation-driven.
    bool ReadsAnimatedPose() const override { return true; }

    void OnEnable() override;
    void OnDisable() override;

    std::vector<RagdollBone> bones = HumanoidRagdollBones();
    float muscleStrength = 1.0f;

    template <class F>
    void Reflect(F& f) {
        f("bones", bones);
        f("muscleStrength", muscleStrength);
    }

private:
    friend class RagdollFall;
    struct Sim;

    RagdollMode mode_ = RagdollMode::AnimationDriven;
    bool alive_ = true;
    bool falling_ = false;
    float fallMuscleWeight_ = 0.0f;
    std::unique_ptr<Sim> sim_;
    struct Listener {
        int id;
        std::function<void()> fn;
    };
    std::vector<Listener> listeners_;
    int nextListener_ = 1;
};

// The fall behaviour of a rig: while enabled the rig is physics-driven and its muscles slacken to
// `muscleWeight` of their strength (0: a limp fall). Disabling it gives the muscles back; the rig
// stays physics-driven until switched.
class RagdollFall final : public Component {
public:
    Ref<RagdollRig> rig;  // none: the rig on this object or a parent
    float muscleWeight = 0.0f;

    void OnEnable() override;
    void OnDisable() override;

    template <class F>
    void Reflect(F& f) {
        f("rig", rig);
        f("muscleWeight", muscleWeight);
    }

private:
    RagdollRig* FindRig();
};

}  // namespace br
