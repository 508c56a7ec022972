// The camera's follow moves and confetti, the motion scripts, and the level descriptor with the
// player's hooks into it.
#include "actors/player_controller.h"
#include "core/observer_pattern.h"
#include "platform/animation/animation.h"
#include "platform/animation/particles.h"
#include "world/camera_follow.h"
#include "world/finish_zone.h"
#include "world/generation_level.h"
#include "world/motion.h"
#include "world/traffic.h"
#include "world_fixture.h"

namespace {

using world_test::WorldTest;
using Mode = CameraFollow::CameraUpdateTypeEnum;

// Drives the camera, spin, pin, hawk and level components one at a time in a bare engine, then
// checks the resulting transforms, particle counts and animator states. Most tests build their
// objects through the engine, set public fields, advance time with Step and read the result;
// events go through an ObserverPattern created in the test. The level tests instead load a scene,
// or build a descriptor by hand, to check how the finish zone, the player and the camera get
// linked. Order matters throughout, because components react as soon as they are added to an
// active object, or at the next step.
class CameraTest : public WorldTest {
protected:
    CameraFollow* Camera(br::Vector3 at) {
        br::GameObject* go = engine->CreateObject("Camera");
        go->transform().SetPosition(at);
        return go->AddComponent<CameraFollow>();
    }
    br::GameObject* Target(br::Vector3 at) {
        br::GameObject* go = engine->CreateObject("Runner");
        go->transform().SetPosition(at);
        return go;
    }
};

TEST_F(CameraTest, OneMoveFollowsTheTargetAtTheOffsetWithTheFixedRotation) {
    struct Case {
        const char* what;
        bool updateY, updateZ, lerpOn;
        float dt;
        br::Vector3 expected;
    };
    // Target at (100, 0, 3), camera at (0, 5, 7); the goal is (85.6, 11, 3).
    const Case cases[] = {
        {"defaults: X and Y follow, Z is held", true, false, false, 0.02f, {85.6f, 11.0f, 7.0f}},
        {"height held too", false, false, false, 0.02f, {85.6f, 5.0f, 7.0f}},
        {"all three follow", true, true, false, 0.02f, {85.6f, 11.0f, 3.0f}},
        {"smooth, 0.1 s reaches the goal", true, true, true, 0.1f, {85.6f, 11.0f, 3.0f}},
        {"smooth, 0.25 s does not overshoot", true, true, true, 0.25f, {85.6f, 11.0f, 3.0f}},
        {"smooth, 0.02 s covers a fifth", true, true, true, 0.02f, {17.12f, 6.2f, 6.2f}},
    };
    const br::Quaternion turned = br::EulerDegrees(30.0f, 90.0f, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraFollow* cam = Camera(br::Vector3(0.0f, 5.0f, 7.0f));
        cam->target = Target(br::Vector3(100.0f, 0.0f, 3.0f));
        cam->rotation = turned;
        cam->updateY = c.updateY;
        cam->updateZ = c.updateZ;
        cam->lerpOn = c.lerpOn;
        cam->cameraUpdateType = Mode::EachFrame;
        Step(1, c.dt);
        const br::Vector3 p = cam->transform().position();
        EXPECT_NEAR(p.x, c.expected.x, 1e-3f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-3f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-3f);
        // A quaternion and its negative are the same rotation, so the absolute dot product is
        // compared with 1.
        EXPECT_NEAR(std::abs(glm::dot(cam->transform().rotation(), turned)), 1.0f, 1e-5f);
        // The camera stays in the scene, so it is switched off before the next case steps the
        // engine again.
        cam->SetEnabled(false);
    }
}

TEST_F(CameraTest, EachModeMovesAtItsOwnMomentAndNothingMovesWithoutATarget) {
    // This camera keeps the default update mode and the default unsmoothed move, so one frame
    // takes it all the way to 50 - 14.4 = 35.6.
    CameraFollow* after = Camera(br::Vector3(0.0f));
    CameraFollow* physics = Camera(br::Vector3(0.0f));
    physics->cameraUpdateType = Mode::PhysicsStep;
    physics->lerpOn = true;  // the physics step's 0.02 s, not the frame's time
    br::GameObject* runner = Target(br::Vector3(50.0f, 0.0f, 0.0f));
    after->target = runner;
    physics->target = runner;
    CameraFollow* idle = Camera(br::Vector3(1.0f, 2.0f, 3.0f));
    const br::Quaternion r = br::EulerDegrees(0.0f, 45.0f, 0.0f);
    idle->transform().SetRotation(r);
    // The field differs from the transform's 45 degrees on purpose: if a camera without a target
    // still applied its rotation, the check after the step would show it.
    idle->rotation = br::IdentityRotation();

    Step(1, 0.02f);  // exactly one physics step
    EXPECT_NEAR(after->transform().position().x, 35.6f, 1e-4f);
    EXPECT_NEAR(physics->transform().position().x, 35.6f * 0.2f, 1e-4f);
    EXPECT_EQ(idle->transform().position(), br::Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_NEAR(std::abs(glm::dot(idle->transform().rotation(), r)), 1.0f, 1e-6f);

    // Save: without a target nothing changes; with one, offset and rotation are the placement.
    idle->Save();
    // This is the default offset, so the call without a target has left it alone.
    EXPECT_EQ(idle->offset, br::Vector3(-14.4f, 11.0f, 0.0f));
    idle->target = runner;
    idle->Save();
    // The offset is the camera's position minus the target's, which is what makes a later follow
    // move reproduce this placement.
    EXPECT_EQ(idle->offset, br::Vector3(1.0f - 50.0f, 2.0f, 3.0f));
    EXPECT_NEAR(std::abs(glm::dot(idle->rotation, r)), 1.0f, 1e-6f);
}

TEST_F(CameraTest, ConfettiBurstsOf20_20_30_50_50Over4Point2Seconds) {
    auto* hub = engine->CreateObject("Hub")->AddComponent<ObserverPattern>();
    CameraFollow* cam = Camera(br::Vector3(0.0f));
    br::GameObject* holder = engine->CreateObject("Confetti", &cam->transform());
    // The holder starts inactive so that the check after the event proves the event switched it
    // on.
    holder->SetActive(false);
    auto* confetti = holder->AddComponent<br::ParticleSystem>();
    confetti->playOnAwake = false;
    confetti->emissionRate = 0.0f;
    // With no steady emission and a lifetime far beyond the test, no particle dies before the last
    // mark, so the live count is the running total of the bursts.
    confetti->startLifetime = 100.0f;
    cam->confettiEffect = confetti;
    Step();
    hub->onConfettiShowAction.Invoke();
    EXPECT_TRUE(holder->activeSelf());

    // The marks sit about 0.1 s either side of the first burst and just after the later ones, so a
    // frame's rounding cannot move a burst across a mark. The totals add up as 20, 40, 70, 120,
    // 170, and the mark at 6 s shows that nothing follows.
    const struct {
        double at;
        int count;
    } marks[] = {{0.9, 0}, {1.1, 20}, {2.1, 40}, {3.1, 70}, {4.1, 120}, {4.3, 170}, {6.0, 170}};
    const double start = engine->time().time;
    for (const auto& m : marks) {
        while (engine->time().time - start < m.at) Step(1, 0.02f);
        EXPECT_EQ(confetti->particleCount(), m.count) << "at " << m.at << " s";
    }
}

TEST_F(CameraTest, RotateObjectSpinsAboutItsOwnAxesInOrderUntilSwitchedOff) {
    br::GameObject* y = engine->CreateObject("Y");
    auto* spinY = y->AddComponent<RotateObject>();
    spinY->IsRotateY = true;
    br::GameObject* xyz = engine->CreateObject("XYZ");
    auto* all = xyz->AddComponent<RotateObject>();
    // 90 degrees per second over the 0.1 s step gives the 9 degrees used for the reference below.
    all->speed = 90.0f;
    all->IsRotateX = all->IsRotateY = all->IsRotateZ = true;
    br::GameObject* wheel = engine->CreateObject("Wheel");
    wheel->AddComponent<Wheel>();

    Step(1, 0.1f);
    // 350 degrees per second about Y: 35 degrees in 0.1 s.
    EXPECT_NEAR(std::abs(glm::dot(y->transform().rotation(), br::EulerDegrees(0.0f, 35.0f, 0.0f))), 1.0f, 1e-5f);
    // Three turns of 9 degrees, each about the object's own axis, X first, then Y, then Z.
    br::Transform ref(*engine->CreateObject("Ref"));
    // Turns about different axes do not commute, so the reference repeats them one by one in the
    // expected order; one combined Euler rotation could differ.
    ref.Rotate(br::Vector3(9.0f, 0.0f, 0.0f));
    ref.Rotate(br::Vector3(0.0f, 9.0f, 0.0f));
    ref.Rotate(br::Vector3(0.0f, 0.0f, 9.0f));
    EXPECT_NEAR(std::abs(glm::dot(xyz->transform().rotation(), ref.rotation())), 1.0f, 1e-6f);
    EXPECT_NEAR(std::abs(glm::dot(wheel->transform().rotation(), br::EulerDegrees(35.0f, 0.0f, 0.0f))), 1.0f, 1e-5f);

    spinY->SetEnabled(false);
    const br::Quaternion before = y->transform().rotation();
    Step(5, 0.1f);
    // Exact equality is right here: a disabled component must not write the rotation at all.
    EXPECT_EQ(y->transform().rotation(), before);
}

TEST_F(CameraTest, AWheelTurnsToTheBitAsRotateDoesWhenItsStepOrSpeedChanges) {
    // The wheel keeps its last turn for frames of the same length and speed.
    auto* wheel = engine->CreateObject("Wheel")->AddComponent<Wheel>();
    br::Transform& ref = engine->CreateObject("Ref")->transform();
    // The list repeats a frame, then changes only the step, then only the speed, and finally
    // returns to an earlier pair. 0.0f and -0.0f follow each other because they compare equal
    // although their bits differ.
    const struct {
        float speed;
        float dt;
    } frames[] = {{-0.0f, 0.1f},  {350.0f, 1.0f / 60.0f}, {350.0f, 1.0f / 60.0f}, {350.0f, 0.1f},
                  {-350.0f, 0.1f}, {0.0f, 0.1f},           {-0.0f, 0.1f},          {350.0f, 1.0f / 60.0f}};
    for (const auto& f : frames) {
        wheel->speed = f.speed;
        Step(1, f.dt);
        // The angle uses the engine's own deltaTime rather than f.dt, so both sides multiply the
        // same float. The reference accumulates its turns as the wheel does, so a rounding
        // difference in one frame can carry into the later exact comparisons.
        ref.Rotate(br::Vector3(f.speed * engine->time().deltaTime, 0.0f, 0.0f));
        EXPECT_EQ(wheel->transform().localRotation(), ref.localRotation()) << f.speed << " " << f.dt;
    }
}

TEST_F(CameraTest, PositionZeroPinsToTheParentsOrigin) {
    br::GameObject* parent = engine->CreateObject("Hand");
    parent->transform().SetPosition(br::Vector3(3.0f, 4.0f, 5.0f));
    br::GameObject* item = engine->CreateObject("Item", &parent->transform());
    item->AddComponent<PositionZero>();
    // Without the component this local offset would put the item at (4, 5, 6), so the check cannot
    // pass by accident.
    item->transform().SetLocalPosition(br::Vector3(1.0f, 1.0f, 1.0f));
    item->transform().SetLocalRotation(br::EulerDegrees(10.0f, 20.0f, 30.0f));
    Step();
    EXPECT_EQ(item->transform().position(), br::Vector3(3.0f, 4.0f, 5.0f));
    EXPECT_EQ(item->transform().localRotation(), br::IdentityRotation());
}

TEST_F(CameraTest, TheHawkEventPlaysHawkMoveAndAHawkWithoutAnimatorIgnoresIt) {
    auto* hub = engine->CreateObject("Hub")->AddComponent<ObserverPattern>();
    br::GameObject* hawk = engine->CreateObject("Hawk");
    // The hawk is inactive while the animator gets its controller, so the asset is already in
    // place when the animator first becomes active.
    hawk->SetActive(false);
    auto* animator = hawk->AddComponent<br::Animator>();
    animator->controller.name = "HawkAnim";
    animator->controller.asset = engine->resources().Load<br::AnimatorController>("HawkAnim");
    ASSERT_NE(animator->controller.asset, nullptr);
    hawk->SetActive(true);
    auto* up = hawk->AddComponent<ObjectMoveUp>();
    up->anim = animator;
    // This one has no animator assigned; nothing is expected of it except that raising the event
    // gets past it.
    engine->CreateObject("Bare")->AddComponent<ObjectMoveUp>();
    Step();
    // The start state is checked first, so that HawkMove below can only come from the event.
    EXPECT_TRUE(animator->IsInState("Perch"));
    hub->OnHawkMoveUpAction.Invoke();
    EXPECT_TRUE(animator->IsInState("HawkMove"));
}

class LevelTest : public WorldTest {};

TEST_F(LevelTest, TheDescriptorFindsTheFinishZoneUnlessOneIsSetAndGivesThePlayerItsHawk) {
    LoadScene("street.json");
    GenerationLevel* level = GenerationLevel::Instance;
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(level->finish);
    EXPECT_TRUE(level->IsLet);
    EXPECT_EQ(level->finish->gameObject().name(), "FinishZone");
    Step();
    auto* player = engine->FindObjectOfType<PlayerController>();
    ASSERT_TRUE(player->finish);
    // The player's finish is the zone's hawk, not the zone object itself.
    EXPECT_EQ(player->finish.Get(), level->finish->hawk.Get());
    EXPECT_FLOAT_EQ(player->maxDistanceFromPlayerToFinish, 56.0f);
    EXPECT_EQ(CameraFollow::instance->target.Get(), &player->gameObject());

    // A descriptor with its finish set keeps it; one created later replaces the instance.
    br::GameObject* other = engine->CreateObject("OtherFinish");
    auto* otherZone = other->AddComponent<FinishZone>();
    br::GameObject* go = engine->CreateObject("Level2");
    // On an active object the descriptor would run its start-up inside AddComponent and look for a
    // zone before the field could be set. Kept inactive, it does that at SetActive(true), when
    // finish is already filled.
    go->SetActive(false);
    auto* second = go->AddComponent<GenerationLevel>();
    second->finish = otherZone;
    go->SetActive(true);
    EXPECT_EQ(GenerationLevel::Instance, second);
    EXPECT_EQ(second->finish.Get(), otherZone);
}

TEST_F(LevelTest, WithoutAFinishZoneTheDescriptorHasNone) {
    auto* level = engine->CreateObject("Level")->AddComponent<GenerationLevel>();
    // No step is needed: the instance is set while the component is being added.
    EXPECT_EQ(GenerationLevel::Instance, level);
    EXPECT_FALSE(level->finish);
    EXPECT_EQ(PlayerController::FindFinishPoint(*engine), nullptr);
}

}  // namespace
