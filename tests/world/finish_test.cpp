// The finish zone's win sequence and the jumps over obstacles: who starts a jump, where it lands,
// what it restores, and that a zombie keeps chasing its target.
#include <string>
#include <vector>

#include "actors/player_controller.h"
#include "actors/zombie_controller.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "world/camera_follow.h"
#include "world/finish_zone.h"
#include "world_fixture.h"

namespace {

using world_test::JumperProbe;
using world_test::WorldTest;

// Checks the finish zone and the obstacle jumps with real colliders and physics steps. SetUp adds
// recorders to the hub's events, so a test can compare the exact order in which a win raises them.
// The helpers place a zone, a runner, an obstacle or a jumper at known coordinates; stepping the
// engine lets the triggers find the bodies, and the tests then read positions, states and body
// settings. Events from the start of the game are recorded too, so the win tests step past it and
// clear the list before they act.
class FinishTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        hub = engine->CreateObject("Hub")->AddComponent<ObserverPattern>();
        controller = engine->CreateObject("GameController")->AddComponent<GameController>();
        hub->OnCloseUIElementsAction += [this] { events.push_back("CloseUI"); };
        hub->OnCheckWinAction += [this] { events.push_back("CheckWin"); };
        hub->OnPlayerWinAction += [this] { events.push_back("PlayerWin"); };
        // The state is logged as its number, so Finish appears as "State2" in the expected lists.
        hub->onSetGameStateAction += [this](GameStateEnum s) { events.push_back("State" + std::to_string(int(s))); };
        hub->onConfettiShowAction += [this] { events.push_back("Confetti"); };
    }

    // A finish zone's trigger at x = 20 and a runner with a dynamic body.
    PlayerController* Runner(br::Vector3 at) {
        br::GameObject* go = engine->CreateObject("Player");
        go->transform().SetPosition(at);
        go->AddComponent<br::CapsuleCollider>();
        auto* body = go->AddComponent<br::Rigidbody>();
        // There is no ground in these tests, so with gravity on the runner would fall away from
        // the zone's height.
        body->SetUseGravity(false);
        auto* p = go->AddComponent<PlayerController>();
        p->playerBody = body;
        return p;
    }
    FinishZone* Zone() {
        br::GameObject* go = engine->CreateObject("Finish");
        go->transform().SetPosition(br::Vector3(20.0f, 0.0f, 0.0f));
        auto* box = go->AddComponent<br::BoxCollider>();
        // The box reaches 2 either side of x = 20, so runners placed at 14 or 40 are clear of it.
        box->SetSize(br::Vector3(4.0f, 4.0f, 10.0f));
        box->SetTrigger(true);
        return go->AddComponent<FinishZone>();
    }

    // An obstacle at x = 10 whose box spans x 10..11 and y 0..1, with a trigger in front of it.
    JumpOverObject* Obstacle() {
        br::GameObject* go = engine->CreateObject("Obstacle");
        go->transform().SetPosition(br::Vector3(10.0f, 0.0f, 0.0f));
        auto* zone = go->AddComponent<br::BoxCollider>();
        zone->SetTrigger(true);
        // With the centre set below, this covers x 7.5 to 10.5, y 0 to 2 and z -3 to 3 in the
        // world: mostly in front of the obstacle, but reaching half a unit past its origin. The
        // test for a jumper already past x = 10 depends on that overlap.
        zone->SetSize(br::Vector3(3.0f, 2.0f, 6.0f));
        zone->SetCenter(br::Vector3(-1.0f, 1.0f, 0.0f));
        br::GameObject* fence = engine->CreateObject("Fence", &go->transform());
        auto* box = fence->AddComponent<br::BoxCollider>();
        box->SetCenter(br::Vector3(0.5f, 0.5f, 0.0f));
        box->SetTrigger(true);  // the test jumpers pass through; only its bounds matter
        auto* j = go->AddComponent<JumpOverObject>();
        j->collider = box;
        // The tangents make this the parabola 4t(1 - t): 0 at both ends, 0.75 at a quarter and 1
        // in the middle, so a jump begins and ends at its start height.
        j->flyinAmplitudeCurve = br::AnimationCurve({{0, 0, 0, 4}, {0.5f, 1, 0, 0}, {1, 0, -4, 0}});
        j->moveForwardCurve = br::AnimationCurve::Linear(0, 0, 1, 1);
        j->jumpTime = 0.5f;
        return j;
    }
    // A 1 x 2 x 1 jumper with a kinematic body at `at`.
    template <class Entity = JumperProbe>
    Entity* Jumper(br::Vector3 at) {
        br::GameObject* go = Body("Jumper", at, br::Vector3(1.0f, 2.0f, 1.0f));
        // A recognisable setting that differs from the FreezeAll of a jump, so a test can tell
        // whether the jump put the old constraints back.
        go->GetComponent<br::Rigidbody>()->SetConstraints(br::RigidbodyConstraints::HeightAndTilt);
        auto* e = go->AddComponent<Entity>();
        go->AddComponent<JumpObject>();
        return e;
    }

    ObserverPattern* hub = nullptr;
    GameController* controller = nullptr;
    std::vector<std::string> events;
};

// The runner starts outside, so the win can come only from its entry after the list is cleared. A
// win raises the events once per level, which is why the second entry leaves the count at five.
TEST_F(FinishTest, TheRunnerEnteringRaisesTheFiveEventsInOrderOnceAndTurnsKinematic) {
    FinishZone* zone = Zone();
    PlayerController* p = Runner(br::Vector3(14.0f, 0.0f, 0.0f));
    Step(8);  // past StartGame
    events.clear();
    // The move is a plain transform change; the steps after it let physics notice the overlap and
    // report the entry.
    p->transform().SetPosition(br::Vector3(20.0f, 0.0f, 0.0f));
    Step(2);
    EXPECT_EQ(events, (std::vector<std::string>{"CloseUI", "CheckWin", "PlayerWin", "State2", "Confetti"}));
    EXPECT_EQ(controller->GetCurrentGameState(), GameStateEnum::Finish);
    EXPECT_TRUE(p->playerBody->isKinematic());
    EXPECT_EQ(zone->player.Get(), p);

    // Out and in again: the level is already won.
    p->transform().SetPosition(br::Vector3(40.0f, 0.0f, 0.0f));
    Step(2);
    p->transform().SetPosition(br::Vector3(20.0f, 0.0f, 0.0f));
    Step(2);
    EXPECT_EQ(events.size(), 5u);
}

TEST_F(FinishTest, TriggersAndOtherCharactersDoNotWin) {
    Zone();
    Step(8);
    events.clear();
    Jumper(br::Vector3(20.0f, 0.0f, 0.0f));  // a solid non-player body inside
    PlayerController* ghost = Runner(br::Vector3(20.0f, 0.0f, 0.0f));
    // This is done before the first step with the runner inside; otherwise its solid capsule would
    // enter the zone and win the level.
    ghost->GetComponent<br::CapsuleCollider>()->SetTrigger(true);
    Step(3);
    EXPECT_TRUE(events.empty());
    EXPECT_NE(controller->GetCurrentGameState(), GameStateEnum::Finish);
}

TEST_F(FinishTest, AJumpFromBehindLandsOneJumperWidthPastTheFarEdgeAndRestoresTheBody) {
    Obstacle();
    JumperProbe* e = Jumper(br::Vector3(7.5f, 0.0f, 2.0f));
    // Run differs from the jumper's initial Idle, so the later check proves that the jump restores
    // the state it found rather than a default.
    e->currentStateType = StateTypeEnum::Run;
    auto* body = e->GetComponent<br::Rigidbody>();
    Step(2);  // the trigger finds the jumper
    EXPECT_EQ(e->currentStateType, StateTypeEnum::Jump);
    EXPECT_EQ(e->played, (std::vector<AnimationTypeEnum>{AnimationTypeEnum::Jump}));
    EXPECT_EQ(body->constraints(), br::RigidbodyConstraints::FreezeAll);
    EXPECT_FALSE(body->useGravity());

    float highest = 0.0f;
    // Forty steps outlast the 0.5 s jump, so the loop sees both the peak and the landing.
    for (int i = 0; i < 40; ++i) {
        Step();
        highest = std::max(highest, e->transform().position().y);
    }
    // Landing: far edge 11 + jumper width 1 x jumpDistance 1, at the start height and depth.
    const br::Vector3 end = e->transform().position();
    EXPECT_NEAR(end.x, 12.0f, 1e-4f);
    EXPECT_NEAR(end.y, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(end.z, 2.0f);
    EXPECT_GT(highest, 1.0f);  // cleared the top of the box
    EXPECT_EQ(e->currentStateType, StateTypeEnum::Run);
    EXPECT_EQ(body->constraints(), br::RigidbodyConstraints::HeightAndTilt);
    EXPECT_FALSE(body->useGravity());  // stays off, as the jump leaves it
    auto* jumper = e->GetComponent<JumpObject>();
    // The landing point stays readable after the jump has ended.
    ASSERT_TRUE(jumper->endPoint.has_value());
    EXPECT_NEAR(jumper->endPoint->x, 12.0f, 1e-4f);
}

TEST_F(FinishTest, NoJumpPastTheObstacleAndNoSecondJumpMidAir) {
    JumpOverObject* obstacle = Obstacle();
    // The jumper is compared with the obstacle's origin: 10.4 is still inside the trigger, which
    // ends at 10.5, but is no longer in front.
    JumperProbe* past = Jumper(br::Vector3(10.4f, 0.0f, 0.0f));  // inside the trigger, already past x 10
    Step(3);
    EXPECT_EQ(past->currentStateType, StateTypeEnum::Idle);
    EXPECT_TRUE(past->played.empty());
    // The obstacle still records who entered, even though it starts no jump.
    EXPECT_EQ(obstacle->objectJump.Get(), past->GetComponent<JumpObject>());

    JumperProbe* e = Jumper(br::Vector3(8.0f, 0.0f, -2.0f));
    Step(2);
    ASSERT_EQ(e->currentStateType, StateTypeEnum::Jump);
    auto* jumper = e->GetComponent<JumpObject>();
    // A copy, not a reference: the check below would otherwise compare the landing point with
    // itself.
    const br::Vector3 end = *jumper->endPoint;
    // The call passes a different height, duration and distance, so if it were accepted mid-air it
    // would move the landing point or play the animation a second time.
    jumper->Jump(obstacle->collider.Get(), 5.0f, 3.0f, 1.0f, obstacle->flyinAmplitudeCurve, obstacle->moveForwardCurve);
    EXPECT_EQ(e->played.size(), 1u);
    EXPECT_EQ(*jumper->endPoint, end);
}

TEST_F(FinishTest, AZombieJumpsWithoutATargetAndChasesTheSameOneAfterwards) {
    Obstacle();
    auto* zombie = Jumper<ZombieController>(br::Vector3(8.0f, 0.0f, 0.0f));
    zombie->SetEnabled(false);  // no chase of its own: the test holds the target steady
    zombie->currentEntityType = EntityTypeEnum::Zombie;
    auto* person = engine->CreateObject("Person")->AddComponent<JumperProbe>();
    person->currentEntityType = EntityTypeEnum::People;
    zombie->SetTarget(person);
    ASSERT_EQ(zombie->GetTarget(), person);

    Step(2);
    ASSERT_EQ(zombie->currentStateType, StateTypeEnum::Jump);
    // The target is dropped for the length of the jump and handed back on landing, so code reading
    // GetTarget mid-air must expect null.
    EXPECT_EQ(zombie->GetTarget(), nullptr);
    Step(40);
    // Only the end of the jump is checked here, not which state follows it.
    EXPECT_NE(zombie->currentStateType, StateTypeEnum::Jump);
    EXPECT_EQ(zombie->GetTarget(), person);
    EXPECT_GT(zombie->transform().position().x, 11.0f);
}

TEST_F(FinishTest, AZombieThatDiesInTheAirStaysDeadAndKeepsTheBodyItsDeathLocked) {
    Obstacle();
    auto* zombie = Jumper<ZombieController>(br::Vector3(8.0f, 0.0f, 0.0f));
    zombie->SetEnabled(false);
    zombie->currentEntityType = EntityTypeEnum::Zombie;
    // Dead works on these two fields, so the test fills them in itself before the jump begins.
    zombie->collider = zombie->GetComponent<br::Collider>();
    zombie->rgb = zombie->GetComponent<br::Rigidbody>();
    Step(2);
    ASSERT_EQ(zombie->currentStateType, StateTypeEnum::Jump);
    zombie->Dead();  // a bullet mid-air: collider off, body locked
    Step(40);        // the jump runs out
    EXPECT_EQ(zombie->currentStateType, StateTypeEnum::Dead);
    // A normal landing would bring back HeightAndTilt and the earlier state. FreezeAll here shows
    // that the end of the jump leaves a dead zombie's body alone, while the jump flag is still
    // cleared.
    EXPECT_EQ(zombie->rgb->constraints(), br::RigidbodyConstraints::FreezeAll);
    EXPECT_FALSE(zombie->GetComponent<JumpObject>()->isJumpAnimate);
}

// The routine has two legs: timerFlying seconds to the pad at x = 30, then timerMoveLeft seconds
// along Z to the second target, after which the object is switched off. The win check is raised
// once in the whole run.
TEST_F(FinishTest, TheFlyAndCarryRoutineLandsOnTheTargetCarriesAwayAndHidesTheObject) {
    FinishZone* zone = Zone();
    br::GameObject* landing = engine->CreateObject("Landing");
    landing->transform().SetPosition(br::Vector3(30.0f, 0.0f, 0.0f));
    auto* pad = landing->AddComponent<br::BoxCollider>();
    pad->SetSize(br::Vector3(2.0f, 1.0f, 2.0f));
    zone->target = pad;
    br::GameObject* away = engine->CreateObject("Away");
    away->transform().SetPosition(br::Vector3(30.0f, 0.0f, 20.0f));
    zone->leftMoveTarget = away;
    zone->flyingCurve = br::AnimationCurve::Linear(0, 0, 1, 1);
    zone->timerFlying = 0.5f;
    zone->timerMoveLeft = 0.25f;
    // Zero height takes the arc out of the flight, leaving a plain move along the linear curve.
    zone->jumpHeight = 0.0f;
    br::GameObject* thing = Body("Thing", br::Vector3(10.0f, 0.0f, 0.0f));
    int checks = 0;
    hub->OnCheckWinAction += [&] { ++checks; };

    // JumpObject is here a method of the zone that yields a routine, not the component of the same
    // name. It is started directly: the object stands at x = 10, outside the zone, so no trigger
    // is involved.
    zone->StartRoutine(zone->JumpObject(thing->GetComponent<br::Collider>()));
    Step(34);  // 0.5 s of flight
    EXPECT_NEAR(thing->transform().position().x, 30.0f, 1e-3f);
    // Twenty more steps cover the 0.25 s carry with some to spare.
    Step(20);
    EXPECT_FALSE(thing->activeSelf());
    // The position can still be read after the object is hidden, since switching it off does not
    // reset its transform.
    EXPECT_NEAR(thing->transform().position().z, 20.0f, 1e-3f);
    EXPECT_EQ(checks, 1);
}

}  // namespace
