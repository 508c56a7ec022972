// player_test.cpp -- the player on the test street: running only while held, the first frame of a
// press, steering with its dead zone, conversions on touch, the two deaths, the revive with its
// protection, freezing, and nothing killing it once the level is won.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/actors_fixture.h"
#include "combat/bombs.h"
#include "combat/weapon.h"
#include "platform/physics/ragdoll.h"

namespace {

using actors_test::ActorsTest;

// Drives the player with a simulated pointer and with hub actions, then reads back its position,
// heading, state and body constraints. Most cases place the player, step one frame, switch to Play
// and only then act, since the pointer moves nothing outside Play. The street runs along +x, a
// frame is 1/60 s and the runner covers 3 units per second, which the expected distances build on.
// Presses start at kCentre unless a case needs another spot, and drags are offsets from there.
constexpr br::Vector2 kCentre{270.0f, 480.0f};

// The frame that sees the press switches state, animation and constraints but does not move the
// body. The next one covers 3/60 = 0.05 units, and 60 more make 61 moving frames, 3.05 units.
TEST_F(ActorsTest, PlayerRunsOnlyWhileHeldAndMovesFromTheSecondFrameOfAPress) {
    PlayerController* player = PlacePlayer();
    ASSERT_NE(player, nullptr);
    Step(1);
    Play();
    Step(2);
    EXPECT_FLOAT_EQ(player->transform().position().x, 0.0f) << "nothing moves without a press";

    pointer().Press(kCentre);
    Step(1);
    EXPECT_TRUE(player->isMove);
    EXPECT_EQ(player->currentStateType, StateTypeEnum::Run);
    EXPECT_TRUE(player->playerAnimator->IsInState("Run"));
    EXPECT_EQ(player->playerBody->constraints(), br::RigidbodyConstraints::HeightAndTilt);
    EXPECT_TRUE(player->smokeEffect->gameObject().activeSelf());
    EXPECT_FLOAT_EQ(player->transform().position().x, 0.0f) << "the first frame only starts the run";

    Step(1);
    EXPECT_NEAR(player->transform().position().x, 3.0f / 60.0f, 1e-4f);
    StepSeconds(1.0);
    EXPECT_NEAR(player->transform().position().x, 3.0f * 61.0f / 60.0f, 0.02f);

    pointer().Release();
    Step(1);
    EXPECT_FALSE(player->isMove);
    EXPECT_EQ(player->currentStateType, StateTypeEnum::Idle);
    // Standing still means a fully frozen body, so contacts cannot push the idle player along.
    EXPECT_EQ(player->playerBody->constraints(), br::RigidbodyConstraints::FreezeAll);
    const float stoppedAt = player->transform().position().x;
    Step(10);
    EXPECT_FLOAT_EQ(player->transform().position().x, stoppedAt);
}

// Progress is reported once per frame of Play: none in the 5 paused frames although the pointer is
// down, 3 in the next 3 frames, then 10 more while jumping, 13 in all.
TEST_F(ActorsTest, PlayerReportsProgressEveryFrameOfPlayOnlyAndIgnoresThePointerWhileJumping) {
    PlayerController* player = PlacePlayer();
    int reports = 0;
    float lastCurrent = -1.0f, lastFull = -1.0f;
    hub->OnChangeProgressLevelAction += [&](float current, float full) {
        ++reports;
        lastCurrent = current;
        lastFull = full;
    };
    Step(1);
    EXPECT_FLOAT_EQ(player->maxDistanceFromPlayerToFinish, 150.0f);
    pointer().Press(kCentre);
    Step(5);
    EXPECT_EQ(reports, 0) << "no progress before the tap to start";
    EXPECT_FLOAT_EQ(player->transform().position().x, 0.0f);

    Play();
    Step(3);
    EXPECT_EQ(reports, 3);
    EXPECT_FLOAT_EQ(lastFull, 150.0f);
    EXPECT_LT(lastCurrent, 150.0f);

    // The state is set by hand while the press is still held, so a player that still listened to
    // the pointer would run on and turn to the right.
    player->currentStateType = StateTypeEnum::Jump;
    const br::Vector3 before = player->transform().position();
    pointer().MoveTo(kCentre + br::Vector2(200.0f, 0.0f));
    Step(10);
    EXPECT_EQ(reports, 13) << "the distance is still reported while jumping";
    EXPECT_EQ(player->transform().position(), before) << "the pointer is ignored while jumping";
}

struct SteerCase {
    const char* name;
    br::Vector2 drag;       // from where the press began
    br::Vector3 expected;   // the heading it settles on
};

// Cases print as their names in test listings and failure messages.
void PrintTo(const SteerCase& c, std::ostream* os) { *os << c.name; }

class PlayerSteering : public ActorsTest, public ::testing::WithParamInterface<SteerCase> {};

// The finger rests for two frames before the drag, so the run starts straight. Turning is gradual,
// hence the 6 s to settle before the heading is compared.
TEST_P(PlayerSteering, TurnsTowardsTheDragWithTheDeadZone) {
    const SteerCase& c = GetParam();
    PlayerController* player = PlacePlayer();
    Step(1);
    Play();
    pointer().Press(kCentre);
    Step(2);
    pointer().MoveTo(kCentre + c.drag);
    StepSeconds(6.0);
    const br::Vector3 forward = player->transform().forward();
    EXPECT_NEAR(forward.x, c.expected.x, 0.02f) << c.name;
    EXPECT_NEAR(forward.y, 0.0f, 1e-4f) << c.name;
    EXPECT_NEAR(forward.z, c.expected.z, 0.02f) << c.name;
}

// Screen up is world +x and screen right is world -z, so a drag (x, y) heads for (y, 0, -x)
// normalised: (90, 90) gives (0.7071, 0, -0.7071). The drag (4, 3) is exactly 5 pixels long,
// inside the dead zone, and leaves the starting heading.
INSTANTIATE_TEST_SUITE_P(
    Drags, PlayerSteering,
    ::testing::Values(SteerCase{"up", {0, 120}, {1, 0, 0}}, SteerCase{"right", {120, 0}, {0, 0, -1}},
                      SteerCase{"left", {-120, 0}, {0, 0, 1}}, SteerCase{"down", {0, -120}, {-1, 0, 0}},
                      SteerCase{"within5px", {4, 3}, {1, 0, 0}}, SteerCase{"diagonal", {90, 90}, {0.7071f, 0, -0.7071f}}),
    [](const ::testing::TestParamInfo<SteerCase>& p) { return std::string(p.param.name); });

// The press that starts the level goes down while the state is still Pause; held without
// moving, the runner must run straight down the street, and steer from where it went down.
// `early` is how the press met the player: in a paused frame it saw, or before it existed.
class FirstPress : public ActorsTest, public ::testing::WithParamInterface<bool> {};

// Steering is relative to where the finger went down. This press is at (330, 280); measured from
// the screen corner instead, it would count as a long drag and turn the runner towards about
// (0.65, 0, -0.76), away from z = 0.
TEST_P(FirstPress, APressThatStartsTheLevelRunsStraightUntilTheFingerMoves) {
    const bool beforePlayer = GetParam();
    PlayerController* player = nullptr;
    const br::Vector2 at = kCentre + br::Vector2(60.0f, -200.0f);  // anywhere but the corner
    // Here the finger is already down a frame before the player exists, so the player never sees
    // the press begin and has to take its origin from a pointer that is merely held.
    if (beforePlayer) {
        pointer().Press(at);
        Step(1);
        player = PlacePlayer();
    } else {
        player = PlacePlayer();
        Step(1);
        pointer().Press(at);
    }
    Step(1);
    Play();
    StepSeconds(3.0);
    // Three seconds of running cover about 9 units; the margin allows for the frame that only
    // starts the run.
    EXPECT_GT(player->transform().position().x, 8.0f);
    EXPECT_NEAR(player->transform().position().z, 0.0f, 1e-3f);
    EXPECT_NEAR(player->transform().forward().x, 1.0f, 1e-4f);

    pointer().MoveTo(at + br::Vector2(120.0f, 0.0f));
    StepSeconds(6.0);
    EXPECT_NEAR(player->transform().forward().z, -1.0f, 0.02f) << "a drag to the right turns right";
}

INSTANTIATE_TEST_SUITE_P(Presses, FirstPress, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "heldBeforeThePlayerAppeared" : "inThePausedFrame");
                         });

// The player faces +z, so keeping the heading can be told from being steered back along the
// street. Had the drag (3, -4) counted, the runner would have turned towards (-0.8, 0, -0.6).
TEST_F(ActorsTest, PressWithinTheDeadZoneKeepsATurnedHeading) {
    PlayerController* player = PlacePlayer();
    player->transform().SetRotation(br::LookRotation(br::Vector3(0, 0, 1)));
    Step(1);
    Play();
    pointer().Press(kCentre);
    pointer().MoveTo(kCentre + br::Vector2(3.0f, -4.0f));  // exactly 5 pixels: not more than 5
    StepSeconds(1.0);
    EXPECT_NEAR(player->transform().forward().z, 1.0f, 1e-4f);
    EXPECT_GT(player->transform().position().z, 2.5f);
}

// With no press there is no drag to follow, so the heading has to come back from +z to +x by
// itself, while the run goes on.
TEST_F(ActorsTest, AutoRunWithoutAFingerDriftsBackTowardsTheStreet) {
    PlayerController* player = PlacePlayer();
    player->isAutoRun = true;
    player->transform().SetRotation(br::LookRotation(br::Vector3(0, 0, 1)));
    Step(1);
    Play();
    StepSeconds(6.0);
    EXPECT_TRUE(player->isMove);
    EXPECT_NEAR(player->transform().forward().x, 1.0f, 0.02f);
    EXPECT_GT(player->transform().position().x, 5.0f);
}

// The zombie stands 1.2 units to the side to show that being near the player neither kills nor
// changes it, while the person ahead is converted on contact.
TEST_F(ActorsTest, TouchingAPersonConvertsItButNotAZombieOrAnotherLayer) {
    PlayerController* player = PlacePlayer();
    ZombieController* person = PlaceCharacter("People", {4, 0, 0});
    ZombieController* zombie = PlaceCharacter("Zombie", {0, 0, 1.2f});
    person->maxAttackDistance = 0.0f;  // this one only watches
    Step(1);
    Play();
    pointer().Press(kCentre);
    ASSERT_TRUE(StepUntil([&] { return person->currentEntityType == EntityTypeEnum::Zombie; }, 3.0));
    EXPECT_EQ(money, 5);
    EXPECT_EQ(person->gameObject().layer(), br::Layers::NameToLayer("Zombie"));
    EXPECT_EQ(zombie->currentEntityType, EntityTypeEnum::Zombie);
    EXPECT_NE(zombie->currentStateType, StateTypeEnum::Dead);
    // The conversion comes as the bodies touch, before the player reaches the person's own
    // position at x = 4.
    EXPECT_LT(player->transform().position().x, 3.5f);

    // Touching it again, now a zombie, gives nothing more.
    player->OnTriggerEnter(*person->collider.Get());
    // OnTriggerEnter is called directly to repeat the touch. The person is now on the Zombie
    // layer, so the reward stays at the 5 already paid.
    EXPECT_EQ(money, 5);
}

// The order matters: the shooter has to see the player during Play to start firing, the death must
// stop everyone, and the revive must start the shooter again so that the protection is tested
// under fire. Hub actions take effect at once, so state is read right after Invoke without a step.
TEST_F(ActorsTest, BulletDeathOpensTheFailPanelStopsEveryoneAndAReviveProtectsForThreeSeconds) {
    ZombieController* shooter = PlaceCharacter("People", {0, 0, 0}, {1, 0, 0});
    PlayerController* player = PlacePlayer({9, 0, 0});
    ZombieController* follower = PlaceCharacter("Zombie", {9, 0, 8});
    int closes = 0;
    hub->OnCloseUIElementsAction += [&] { ++closes; };
    Play();  // before the zones first see anyone: a rhythm started outside play ends at once
    ASSERT_TRUE(StepUntil([&] { return player->isDeath; }, 4.0)) << "the armed person shoots the player";
    EXPECT_EQ(failPanels, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(State(), GameStateEnum::Pause);
    EXPECT_EQ(gc->FailType, FailTypeEnum::DeathFromZombie);
    EXPECT_EQ(player->currentStateType, StateTypeEnum::Dead);
    EXPECT_TRUE(player->playerAnimator->IsInState("Death"));
    EXPECT_EQ(player->playerBody->constraints(), br::RigidbodyConstraints::FreezeAll);
    // Everyone was stopped: the follower stands, the shooter forgot its rhythm.
    EXPECT_EQ(follower->currentStateType, StateTypeEnum::Idle);
    EXPECT_TRUE(follower->agent->isStopped);
    EXPECT_FALSE(shooter->checkFireRoutine.Valid());
    // Two seconds more, time for any bullet still in the air to arrive.
    Step(120);
    EXPECT_EQ(failPanels, 1) << "a hit on the dead player opens no second panel";

    hub->OnRevivePlayerAction.Invoke();
    EXPECT_EQ(State(), GameStateEnum::Play);
    EXPECT_FALSE(player->isDeath);
    EXPECT_TRUE(player->isGodMode);
    EXPECT_TRUE(player->bubbleObject->activeSelf());
    EXPECT_TRUE(shooter->checkFireRoutine.Valid()) << "the shooter resumed through ContinueAttack";
    const double revivedAt = engine->time().time;
    int shotsDuringProtection = 0;
    while (engine->time().time < revivedAt + 2.9) {
        Step(1);
        // Counts frames with a bullet out, not bullets. It has to end above zero, or surviving the
        // protection would prove nothing.
        if (BulletsInFlight() > 0) ++shotsDuringProtection;
    }
    EXPECT_GT(shotsDuringProtection, 0);
    EXPECT_FALSE(player->isDeath) << "bullets do not kill during the protection";
    EXPECT_EQ(failPanels, 1);
    // Brings the time since the revive from about 2.9 s to 3.1 s, just past the end of the
    // protection.
    StepSeconds(0.2);
    EXPECT_FALSE(player->isGodMode);
    EXPECT_FALSE(player->bubbleObject->activeSelf());
}

// The car death hands the body to the ragdoll, so the animator, the player's own collider and its
// gravity go off and the constraints are lifted. The revive has to undo each of these.
TEST_F(ActorsTest, CarDeathIsARagdollInHalfSpeedSlowMotionAndOpensThePanelHalfAGameSecondLater) {
    PlayerController* player = PlacePlayer();
    Step(1);
    Play();
    hub->OnDeathForceAction.Invoke(br::Vector3(0.0f));
    EXPECT_EQ(State(), GameStateEnum::Pause);
    EXPECT_FLOAT_EQ(engine->time().timeScale, 0.5f);
    EXPECT_TRUE(player->ragdollRig->isPhysicsDriven());
    EXPECT_TRUE(player->ragdollFall->enabled());
    EXPECT_FALSE(player->playerAnimator->enabled());
    EXPECT_FALSE(player->coll->enabled());
    EXPECT_FALSE(player->playerBody->useGravity());
    EXPECT_EQ(player->playerBody->constraints(), br::RigidbodyConstraints::None);
    // Steps are counted in unscaled time: at half speed 0.9 s is 0.45 s of game time, short of the
    // half second, and the 0.2 s that follow bring it to 0.55 s.
    StepSeconds(0.9);
    EXPECT_EQ(failPanels, 0);
    StepSeconds(0.2);
    EXPECT_EQ(failPanels, 1);
    EXPECT_FLOAT_EQ(engine->time().timeScale, 1.0f);
    EXPECT_EQ(player->currentStateType, StateTypeEnum::Dead);

    // A revive brings it back; a car still kills during the protection.
    hub->OnRevivePlayerAction.Invoke();
    EXPECT_TRUE(player->ragdollRig->isAlive());
    EXPECT_FALSE(player->ragdollRig->isPhysicsDriven());
    EXPECT_FALSE(player->ragdollFall->enabled());
    EXPECT_TRUE(player->playerAnimator->enabled());
    EXPECT_TRUE(player->coll->enabled());
    EXPECT_TRUE(player->playerBody->useGravity());
    EXPECT_TRUE(player->isGodMode);
    // The protection stops an ordinary hit but not the car's push, so the two are tried one after
    // the other in the same protected spell.
    player->TakeDamage();
    EXPECT_EQ(State(), GameStateEnum::Play) << "protected from a deadly hit";
    hub->OnDeathForceAction.Invoke(br::Vector3(0.0f));
    EXPECT_EQ(State(), GameStateEnum::Pause);
    StepSeconds(1.1);
    EXPECT_EQ(failPanels, 2);
}

// After a revive the runner stands in its idle pose until it moves again, whichever death it
// came back from and whether it was running when it died.
TEST_F(ActorsTest, AReviveIdlesUntilThePlayerRunsAgain) {
    struct Case {
        const char* name;
        bool runningAtDeath;
        bool byCar;
    };
    for (const Case& c : {Case{"shot while standing", false, false}, Case{"shot while running", true, false},
                          Case{"car while standing", false, true}, Case{"car while running", true, true}}) {
        SCOPED_TRACE(c.name);
        TearDown();  // a fresh street for each case
        // Fetches hub and gc again for the new engine; pointers from the last case are dead. It
        // does not zero money or failPanels, so counts would carry over between cases.
        SetUp();
        PlayerController* player = PlacePlayer();
        Step(1);
        Play();
        if (c.runningAtDeath) {
            pointer().Press(kCentre);
            Step(3);
            ASSERT_TRUE(player->playerAnimator->IsInState("Run"));
        }
        if (c.byCar) {
            hub->OnDeathForceAction.Invoke(br::Vector3(0.0f));
        } else {
            player->TakeDamage();
        }
        pointer().Release();
        // Long enough for the slower death as well: at half speed 1.2 s is 0.6 s of game time,
        // past the half second after which the car's fail panel opens and normal speed returns.
        StepSeconds(1.2);
        hub->OnRevivePlayerAction.Invoke();
        Step(2);
        // The animator and the state are separate and both are checked: a revive could reset one
        // and leave the other in the running or the death pose.
        EXPECT_TRUE(player->playerAnimator->IsInState("Idle"));
        EXPECT_EQ(player->currentStateType, StateTypeEnum::Idle);
        const float x = player->transform().position().x;
        Step(10);
        EXPECT_FLOAT_EQ(player->transform().position().x, x) << "it stands still";
        EXPECT_TRUE(player->playerAnimator->IsInState("Idle"));

        pointer().Press(kCentre);
        // Two frames, because the first frame of a press starts the run without moving.
        Step(2);
        EXPECT_TRUE(player->playerAnimator->IsInState("Run"));
        EXPECT_GT(player->transform().position().x, x);
        pointer().Release();
    }
}

// Once the level is won, nothing kills the player: a death then would open the fail panel over
// the win screen and restart a level that was won.
TEST_F(ActorsTest, NoHitKillsThePlayerAfterTheWin) {
    PlayerController* player = PlacePlayer();
    Step(1);
    Play();
    SetState(GameStateEnum::Finish);
    // The four ways to die are tried in turn: a direct hit, a bomb, a car's push and the hub's
    // death action. Each has to check for the finished level itself or through a shared path.
    player->TakeDamage();
    player->BombExplosionActive();
    hub->OnDeathForceAction.Invoke(br::Vector3(0.0f));
    hub->OnPlayerDeathAction.Invoke();
    // Outlasts the delayed panel of a car death, which would open after 1 s of stepping at half
    // speed. A normal time scale at the end shows that no slow motion was started.
    StepSeconds(1.5);
    EXPECT_FALSE(player->isDeath);
    EXPECT_NE(player->currentStateType, StateTypeEnum::Dead);
    EXPECT_EQ(failPanels, 0);
    EXPECT_EQ(State(), GameStateEnum::Finish);
    EXPECT_FLOAT_EQ(engine->time().timeScale, 1.0f);
    EXPECT_TRUE(player->playerAnimator->enabled());
}

// The same line of fire kills the player in play. The level is won with the bullet already out,
// and the wait for an empty pool makes sure its flight is over before the player is checked.
TEST_F(ActorsTest, ABulletInFlightWhenTheLevelIsWonKillsNobody) {
    PlaceCharacter("People", {0, 0, 0}, {1, 0, 0});
    PlayerController* player = PlacePlayer({9, 0, 0});
    Play();
    ASSERT_TRUE(StepUntil([&] { return BulletsInFlight() > 0; }, 3.0));
    SetState(GameStateEnum::Finish);
    ASSERT_TRUE(StepUntil([&] { return BulletsInFlight() == 0; }, 3.0));
    EXPECT_FALSE(player->isDeath);
    EXPECT_EQ(failPanels, 0);
    EXPECT_EQ(State(), GameStateEnum::Finish);
}

// The first freeze is due to end at 2.0 s. The second comes at about 1.03 s and would last until
// 3.03 s if it extended the first; the player is still held at about 1.93 s and free at 2.13 s.
TEST_F(ActorsTest, FreezingHoldsThePlayerAndTheFirstScheduledThawEndsIt) {
    PlayerController* player = PlacePlayer();
    Step(1);
    Play();
    pointer().Press(kCentre);
    Step(10);
    player->BombFreezingActive(2.0f);
    EXPECT_TRUE(log.Contains(br::log::Level::Info, "Freezing"));
    Step(2);
    EXPECT_FALSE(player->isMove) << "a freeze stops the running player";
    StepSeconds(1.0);
    player->BombFreezingActive(2.0f);  // a second freeze while frozen
    const float heldAt = player->transform().position().x;
    StepSeconds(0.9);
    EXPECT_TRUE(player->isFreezing);
    EXPECT_FLOAT_EQ(player->transform().position().x, heldAt);
    StepSeconds(0.2);
    EXPECT_FALSE(player->isFreezing) << "the first thaw ends the freeze";
    // The press was held all along, so the run resumes without a new one.
    Step(3);
    EXPECT_TRUE(player->isMove);
    EXPECT_GT(player->transform().position().x, heldAt);
}

}  // namespace
