// The active ragdoll: animation-driven it follows the animated bones without falling; physics-
// driven it falls onto the ground and the bones follow its parts, whatever the animator does; its
// muscles hold the pose while it is alive and go slack when it is not or when it falls; the
// fix-transforms notification puts the bones back; missing bones are named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/animation/animation.h"
#include "platform/physics/physics.h"
#include "platform/physics/ragdoll.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

// Builds a small character of bones above a floor, steps the engine, then compares the rig's parts
// with the bones they belong to. MakeCharacter must come first, because it fills the player and
// rig pointers that the other helpers read; Animate is optional and gives the bones a clip to
// play. The rig makes its parts during stepping, so tests edit its bone list before the first step
// and look up parts after it. Midpoint says where a part should be, and Slack how far the limbs
// have bent.
class RagdollTest : public EngineTest {
protected:
    // A standing humanoid with its feet at y = 0, bones named as the default rig expects.
    br::GameObject* MakeCharacter() {
        br::GameObject* ground = engine->CreateObject("Ground");
        // Half the box's height of 1 below zero, which puts its top face at y = 0.
        ground->transform().SetPosition({0, -0.5f, 0});
        ground->AddComponent<br::BoxCollider>()->SetSize({20, 1, 20});

        player = engine->CreateObject("Player");
        // Positions are in world space although each bone hangs from a parent, so a parent must be
        // placed before its children.
        auto bone = [&](const char* name, br::GameObject* parent, br::Vector3 at) {
            br::GameObject* b = engine->CreateObject(name, &parent->transform());
            b->transform().SetPosition(at);
            return b;
        };
        br::GameObject* hips = bone("Hips", player, {0, 1.0f, 0});
        br::GameObject* spine = bone("Spine", hips, {0, 1.2f, 0});
        bone("Head", spine, {0, 1.6f, 0});
        // Left is negative x: the left upper arm lands at x = -0.2, the right one at 0.2.
        for (float side : {-1.0f, 1.0f}) {
            const std::string s = side < 0 ? "Left" : "Right";
            br::GameObject* upperArm = bone((s + "UpperArm").c_str(), spine, {0.2f * side, 1.5f, 0});
            br::GameObject* lowerArm = bone((s + "LowerArm").c_str(), upperArm, {0.48f * side, 1.5f, 0});
            bone((s + "Hand").c_str(), lowerArm, {0.74f * side, 1.5f, 0});
            br::GameObject* upperLeg = bone((s + "UpperLeg").c_str(), hips, {0.1f * side, 0.92f, 0});
            br::GameObject* lowerLeg = bone((s + "LowerLeg").c_str(), upperLeg, {0.1f * side, 0.5f, 0});
            bone((s + "Foot").c_str(), lowerLeg, {0.1f * side, 0.08f, 0});
        }
        rig = player->AddComponent<br::RagdollRig>();
        return player;
    }

    // The name must be one that PathOf can place under the player, since the result of Find is
    // dereferenced unchecked.
    br::Transform& BoneOf(const char* name) { return *player->transform().Find(PathOf(name)); }
    // Grows the path from the body outwards, one joint at a time: "LeftHand" becomes
    // "Hips/Spine/LeftUpperArm/LeftLowerArm/LeftHand". A name that does not start with "Left"
    // counts as a right limb.
    static std::string PathOf(const std::string& name) {
        if (name == "Hips") return "Hips";
        if (name == "Spine") return "Hips/Spine";
        if (name == "Head") return "Hips/Spine/Head";
        const std::string side = name.starts_with("Left") ? "Left" : "Right";
        if (name.find("Arm") != std::string::npos || name.find("Hand") != std::string::npos) {
            std::string p = "Hips/Spine/" + side + "UpperArm";
            if (name.find("LowerArm") != std::string::npos || name.find("Hand") != std::string::npos)
                p += "/" + side + "LowerArm";
            if (name.find("Hand") != std::string::npos) p += "/" + side + "Hand";
            return p;
        }
        std::string p = "Hips/" + side + "UpperLeg";
        if (name.find("LowerLeg") != std::string::npos || name.find("Foot") != std::string::npos)
            p += "/" + side + "LowerLeg";
        if (name.find("Foot") != std::string::npos) p += "/" + side + "Foot";
        return p;
    }
    // Gives -1 when no part has that bone, as happens before the rig is built.
    int PartOf(const char* bone) {
        for (int i = 0; i < rig->partCount(); ++i) {
            if (rig->partBone(i)->gameObject().name() == bone) return i;
        }
        return -1;
    }
    // A capsule lies from its bone to the next bone down the limb.
    br::Vector3 Midpoint(const char* from, const char* to) {
        // For the standing hips and spine this is halfway between y = 1.0 and 1.2, so y = 1.1.
        return (BoneOf(from).position() + BoneOf(to).position()) * 0.5f;
    }
    // Mean angle in degrees by which the limbs' local rotations left their rest pose.
    float Slack(const std::vector<br::Quaternion>& rest) {
        // The rest rotations must be in part order, one for each part. Part 0 is left out because
        // its rotation carries the tumbling of the whole body, not the bend of a limb.
        float sum = 0.0f;
        for (int i = 1; i < rig->partCount(); ++i) {
            const br::Quaternion d =
                rest[static_cast<std::size_t>(i)] * glm::inverse(rig->partBone(i)->localRotation());
            // The w of a unit quaternion is the cosine of half the angle: 0.7071 gives 45, doubled
            // to 90 degrees. The absolute value treats q and -q as the same turn, and the cap at 1
            // keeps rounding from making acos return NaN.
            sum += glm::degrees(2.0f * std::acos(std::min(1.0f, std::abs(d.w))));
        }
        return sum / static_cast<float>(rig->partCount() - 1);
    }

    // Both tracks start from the standing pose and reach their targets at one second. The
    // resources take ownership of the clip and the controller; the pointers kept here only refer
    // to them.
    br::Animator* Animate(br::Vector3 hipsTo, br::Quaternion armTo) {
        auto clip = std::make_unique<br::AnimationClip>();
        clip->length = 1.0f;
        br::BoneTrack hips;
        hips.bone = "Hips";
        hips.position = {{0.0f, {0, 1, 0}}, {1.0f, hipsTo}};
        br::BoneTrack arm;
        arm.bone = "Hips/Spine/LeftUpperArm";
        arm.rotation = {{0.0f, br::IdentityRotation()}, {1.0f, armTo}};
        clip->tracks = {hips, arm};
        auto* c = engine->resources().AddAsset("RagdollTestClip", std::move(clip));
        auto controller = std::make_unique<br::AnimatorController>();
        br::AnimatorState state;
        state.name = "Reach";
        state.clip.asset = c;
        // The last key then holds after one second, so a test can step past the end and find the
        // bones at rest in the target pose.
        state.loop = false;
        controller->states.push_back(state);
        auto* a = player->AddComponent<br::Animator>();
        a->controller.asset = engine->resources().AddAsset("RagdollTestController", std::move(controller));
        return a;
    }

    br::GameObject* player = nullptr;
    br::RagdollRig* rig = nullptr;
};

TEST_F(RagdollTest, AnimationDrivenPartsFollowTheAnimatedBonesAndDoNotFall) {
    MakeCharacter();
    // Turning -90 degrees about z swings the left arm from -x to +y.
    Animate({0, 1, 2}, br::EulerDegrees(0, 0, -90));  // walks 2 forward, raises the left arm
    StepSeconds(1.3);
    ASSERT_EQ(rig->partCount(), 11);
    EXPECT_FALSE(rig->isPhysicsDriven());
    const int hips = PartOf("Hips");
    const int arm = PartOf("LeftUpperArm");
    EXPECT_NEAR(BoneOf("Hips").position().z, 2.0f, 1e-4f);
    const br::Vector3 hipsPart = rig->partPosition(hips);
    EXPECT_NEAR(glm::distance(hipsPart, Midpoint("Hips", "Spine")), 0.0f, 1e-3f) << hipsPart.z;
    const br::Vector3 armPart = rig->partPosition(arm);
    EXPECT_NEAR(glm::distance(armPart, Midpoint("LeftUpperArm", "LeftLowerArm")), 0.0f, 1e-3f);
    // The raised elbow is 0.28 above the shoulder at 1.5, so the capsule's middle is near 1.64;
    // unraised it would stay at 1.5.
    EXPECT_GT(armPart.y, 1.55f) << "the raised arm's capsule points up";
}

TEST_F(RagdollTest, PhysicsDrivenTheRigFallsAndTheBonesFollowItsParts) {
    MakeCharacter();
    br::Animator* animator = Animate({0, 1, 0}, br::IdentityRotation());  // would hold it standing
    // The parts have to exist before physics takes over.
    Step(3);
    rig->SetPhysicsDriven();
    rig->SetAlive(false);
    StepSeconds(2.0);
    // Shows that the bones follow the parts against a running animator, not because it was
    // switched off.
    ASSERT_TRUE(animator->enabled());
    const float hipsY = BoneOf("Hips").position().y;
    EXPECT_LT(hipsY, 0.45f) << "collapsed";
    EXPECT_GT(hipsY, 0.0f) << "on the ground, not through it";
    EXPECT_EQ(player->transform().position(), br::Vector3(0.0f)) << "the character's own object stays";
    // The bones show the parts, although the animator writes its pose every frame.
    const char* limbs[][2] = {
        {"Spine", "Head"}, {"LeftUpperArm", "LeftLowerArm"}, {"RightUpperLeg", "RightLowerLeg"}};
    for (const auto& limb : limbs) {
        // Looser than in the animated case, since the limb's two ends are moved by simulated parts
        // whose joint can give a little.
        EXPECT_NEAR(glm::distance(rig->partPosition(PartOf(limb[0])), Midpoint(limb[0], limb[1])), 0.0f,
                    0.03f)
            << limb[0];
    }
    for (int i = 0; i < rig->partCount(); ++i)
        EXPECT_GT(rig->partPosition(i).y, 0.0f) << rig->partBone(i)->gameObject().name();
}

TEST_F(RagdollTest, MusclesHoldThePoseWhileAliveAndSlackenWhenDeadOrFalling) {
    enum class Kind { Alive, Dead, Falling };
    // Each kind gets its own engine and character, so nothing carries over from the previous fall.
    auto slackOf = [&](Kind kind) {
        MakeEngine(FixtureContent());
        MakeCharacter();
        Step(3);  // the rig is built at its first physics step
        // EXPECT rather than ASSERT, because a failed ASSERT returns void and this lambda returns
        // a float.
        EXPECT_EQ(rig->partCount(), 11);
        std::vector<br::Quaternion> rest;
        for (int i = 0; i < rig->partCount(); ++i) rest.push_back(rig->partBone(i)->localRotation());
        if (kind == Kind::Dead) rig->SetAlive(false);
        if (kind == Kind::Falling) {
            auto* fall = player->AddComponent<br::RagdollFall>();
            EXPECT_TRUE(rig->isPhysicsDriven()) << "a fall takes the rig out of the animation's hands";
            EXPECT_EQ(rig->muscleWeight(), 0.0f);
            StepSeconds(2.0);
            // Measured before the fall is disabled, because disabling it brings the muscle weight
            // back to 1.
            const float s = Slack(rest);
            fall->SetEnabled(false);
            EXPECT_EQ(rig->muscleWeight(), 1.0f);
            return s;
        }
        rig->SetPhysicsDriven();
        StepSeconds(2.0);
        return Slack(rest);
    };
    const float alive = slackOf(Kind::Alive);
    const float dead = slackOf(Kind::Dead);
    const float falling = slackOf(Kind::Falling);
    // Dead limbs must bend more than twice as far: 10 degrees alive would need over 20 dead.
    EXPECT_LT(alive * 2.0f, dead);
    EXPECT_LT(alive * 2.0f, falling);
}

TEST_F(RagdollTest, FixingTransformsRestoresTheBonesAndTellsTheListenersInOrder) {
    MakeCharacter();
    const br::Quaternion armRest = BoneOf("LeftLowerArm").localRotation();
    const br::Vector3 hipsRest = BoneOf("Hips").localPosition();
    std::vector<std::string> heard;
    rig->AddFixTransformsListener([&] { heard.push_back("first"); });
    const int second = rig->AddFixTransformsListener([&] { heard.push_back("second"); });
    rig->AddFixTransformsListener([&] { heard.push_back("third"); });
    rig->RemoveFixTransformsListener(second);
    Step(3);
    rig->SetPhysicsDriven();
    rig->SetAlive(false);
    StepSeconds(1.0);
    // Without a real displacement first, the restore checks below would pass even if nothing were
    // put back.
    ASSERT_GT(glm::distance(BoneOf("Hips").localPosition(), hipsRest), 0.3f);

    // The revive: alive again, bones back, then the animation takes over.
    rig->SetAlive(true);
    // No animator runs in this test, so the notification alone must bring the bones back, exactly
    // to their starting values.
    rig->NotifyFixTransforms();
    rig->SetAnimationDriven();
    EXPECT_THAT(heard, ::testing::ElementsAre("first", "third"));
    EXPECT_EQ(BoneOf("Hips").localPosition(), hipsRest);
    EXPECT_EQ(BoneOf("LeftLowerArm").localRotation(), armRest);
    StepSeconds(0.5);
    EXPECT_EQ(BoneOf("Hips").localPosition(), hipsRest) << "animation-driven parts do not pull the bones";
    EXPECT_NEAR(glm::distance(rig->partPosition(PartOf("Hips")), Midpoint("Hips", "Spine")), 0.0f, 1e-3f);
}

TEST_F(RagdollTest, BonesThatAreMissingAreNamedAndTheRestIsBuilt) {
    MakeCharacter();
    br::RagdollBone tail;
    tail.name = "Tail";
    tail.parent = "Hips";
    rig->bones.push_back(tail);
    br::RagdollBone wing;
    wing.name = "Head";
    wing.parent = "Halo";
    // Replaces the default head entry, so the head still becomes a part but has no parent part to
    // be joined to. With the tail dropped, the count stays at 11.
    rig->bones[2] = wing;
    Step(3);
    EXPECT_EQ(rig->partCount(), 11);
    // One message over three steps: the rig reports the problem once, not at every step.
    EXPECT_EQ(log.Count("RagdollRig on \"Player\": bones not found under the rig, left out: \"Tail\""), 1);
    EXPECT_EQ(
        log.Count(
            "RagdollRig on \"Player\": bone \"Head\" hangs from \"Halo\", which is not a part of the rig; "
            "it gets no joint"),
        1);

    br::GameObject* empty = engine->CreateObject("Empty");
    auto* none = empty->AddComponent<br::RagdollRig>();
    // Keeps just the first two default bones, which are the names the message lists.
    none->bones.resize(2);
    Step(3);
    EXPECT_EQ(none->partCount(), 0);
    EXPECT_EQ(
        log.Count(
            "RagdollRig on \"Empty\": none of its bones (\"Hips\", \"Spine\") is under it; it has no parts"),
        1);
    // Switching and stepping a rig without parts must simply get through; no expectation follows.
    none->SetPhysicsDriven();
    Step(2);
}

}  // namespace
}  // namespace test
