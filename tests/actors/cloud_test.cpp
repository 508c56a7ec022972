// cloud_test.cpp -- the death cloud's grace time, advance, kills and respawn, and its warning.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/actors_fixture.h"
#include "platform/render/camera.h"

namespace {

using actors_test::ActorsTest;

// Moves a death cloud, built in code rather than from a template, along the street and checks when
// it starts, whom it kills, where a respawn puts it and when its warning shows. The cloud cases
// set the game state through the hub, because the cloud's countdown depends on it. The warning
// cases use bare objects, since TargetCloud is handed the two objects whose gap it watches.
class CloudTest : public ActorsTest {
protected:
    // The trigger box is 2 long, 4 high and 40 wide: its front is 1 unit ahead of the object's x
    // and it reaches 20 units to either side, so characters at z = 6 and z = -8 both stand in its
    // path.
    CloudDeath* MakeCloud(float x, float grace = 5.0f, float speed = 2.0f) {
        br::GameObject* go = engine->CreateObject("Cloud");
        go->transform().SetPosition(br::Vector3(x, 0, 0));
        auto* box = go->AddComponent<br::BoxCollider>();
        box->SetTrigger(true);
        box->SetCenter(br::Vector3(0, 2, 0));
        box->SetSize(br::Vector3(2, 4, 40));
        auto* cloud = go->AddComponent<CloudDeath>();
        cloud->startTimePause = grace;
        cloud->moveSpeed = speed;
        return cloud;
    }
};

// At 4.9 s the 5 s of grace still hold; at 6.1 s the cloud is under way, and the next second is
// measured alone so that the start does not blur the speed.
TEST_F(CloudTest, WaitsItsGraceTimeInPlayThenAdvancesAlongX) {
    CloudDeath* cloud = MakeCloud(-5.0f);
    Step(1);
    Play();
    StepSeconds(4.9);
    EXPECT_FLOAT_EQ(cloud->transform().position().x, -5.0f);
    StepSeconds(1.2);
    EXPECT_GT(cloud->transform().position().x, -5.0f);
    const float x = cloud->transform().position().x;
    StepSeconds(1.0);
    EXPECT_NEAR(cloud->transform().position().x - x, 2.0f, 0.05f);
    EXPECT_FLOAT_EQ(cloud->transform().position().z, 0.0f);
}

// After the pause the cloud waits 4.5 s more, 8.5 s of play in all. A countdown that merely
// resumed with its last second would have let it go by then.
TEST_F(CloudTest, AnyPauseRestartsTheWholeGraceTime) {
    CloudDeath* cloud = MakeCloud(-5.0f);
    Step(1);
    Play();
    StepSeconds(4.0);
    SetState(GameStateEnum::Pause);
    Step(1);
    EXPECT_FLOAT_EQ(cloud->currentTimePause, 5.0f);
    Play();
    StepSeconds(4.5);
    EXPECT_FLOAT_EQ(cloud->transform().position().x, -5.0f);
    SetState(GameStateEnum::Finish);
    StepSeconds(2.0);
    EXPECT_FLOAT_EQ(cloud->transform().position().x, -5.0f) << "the finish holds it too";
}

// The zombie at x = 4 is reached before the player at x = 12, so the player must still be alive
// when the zombie dies. The person's attack distance is zero because a bullet death records the
// same fail type and would pass for the cloud's.
TEST_F(CloudTest, KillsTheZombiesAndThePlayerItReachesAndSparesPeople) {
    PlayerController* player = PlacePlayer({12, 0, 0});
    ZombieController* zombie = PlaceCharacter("Zombie", {4, 0, 6});
    ZombieController* person = PlaceCharacter("People", {6, 0, -8});
    person->maxAttackDistance = 0.0f;
    zombie->isFreezing = true;  // stands where it is
    CloudDeath* cloud = MakeCloud(-3.0f, 0.5f, 10.0f);
    EXPECT_EQ(gc->GetDeathCloud(), &cloud->gameObject());
    Play();
    ASSERT_TRUE(StepUntil([&] { return zombie->currentStateType == StateTypeEnum::Dead; }, 3.0));
    EXPECT_FALSE(player->isDeath);
    ASSERT_TRUE(StepUntil([&] { return player->isDeath; }, 3.0));
    EXPECT_EQ(failPanels, 1);
    EXPECT_EQ(gc->FailType, FailTypeEnum::DeathFromZombie);
    // Past x = 6 the middle of the cloud has gone by the person, so its survival means it was
    // spared and not merely missed.
    EXPECT_GT(cloud->transform().position().x, 6.0f);
    EXPECT_EQ(person->currentEntityType, EntityTypeEnum::People);
    EXPECT_NE(person->currentStateType, StateTypeEnum::Dead);
}

// Height and z start off zero to show that the respawn changes x alone: 30 - 20 = 10.
TEST_F(CloudTest, ReviveRespawnPutsItTwentyUnitsBehindThePlayer) {
    PlayerController* player = PlacePlayer({30, 0, 0});
    CloudDeath* cloud = MakeCloud(28.0f);
    cloud->transform().SetPosition(br::Vector3(28.0f, 1.5f, 3.0f));
    Step(1);
    hub->ReSpawnCloudAction.Invoke();
    EXPECT_EQ(cloud->transform().position(), br::Vector3(10.0f, 1.5f, 3.0f));
    EXPECT_FALSE(player->isDeath);
}

// The cloud is fast at first just to bring the death on quickly. Afterwards 20 units at 2 units/s
// take 10 s on top of the 5 s grace; the bound of 13 s leaves 4 units for the box and the body.
TEST_F(CloudTest, AfterACloudDeathAndARevivePlayerStandingStillHasTheGraceAndTheTwentyUnits) {
    PlayerController* player = PlacePlayer({12, 0, 0});
    CloudDeath* cloud = MakeCloud(-3.0f, 0.5f, 10.0f);
    Play();
    ASSERT_TRUE(StepUntil([&] { return player->isDeath; }, 5.0));
    const float diedAt = player->transform().position().x;
    cloud->startTimePause = 5.0f;  // the level's own grace and speed from here on
    cloud->moveSpeed = 2.0f;
    Step(30);  // the fail panel's countdown: paused
    // The revive as the fail panel raises it.
    hub->OnRevivePlayerAction.Invoke();
    hub->ReSpawnCloudAction.Invoke();
    Step(1);
    EXPECT_NEAR(player->transform().position().x, diedAt, 0.01f);
    EXPECT_NEAR(player->transform().position().x - cloud->transform().position().x, 20.0f, 0.05f);
    const double revivedAt = engine->time().time;
    ASSERT_TRUE(StepUntil([&] { return player->isDeath; }, 30.0));
    // 5 s of grace, then 20 units at 2 units/s less the reach of the cloud's box and the body.
    EXPECT_GT(engine->time().time - revivedAt, 5.0 + 8.0);
}

struct GapCase {
    const char* name;
    float cloudX;  // the player stands at x = 10
    bool shown;
};

// Cases print as their names in test listings and failure messages.
void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

class CloudWarning : public ActorsTest, public ::testing::WithParamInterface<GapCase> {};

// The warning shows when the player's x minus the cloud's is at most 5, with no lower limit. Each
// case then moves the cloud to a gap of 30, which must hide it.
TEST_P(CloudWarning, ShowsWithinTheGapAndAfterTheCloudHasPassed) {
    const GapCase& c = GetParam();
    br::GameObject* camera = engine->CreateObject("Camera");
    camera->AddComponent<br::Camera>();
    camera->transform().SetPosition(br::Vector3(-4, 11, 0));
    camera->transform().SetRotation(br::LookRotation(br::Vector3(1, -0.6f, 0)));
    br::GameObject* player = engine->CreateObject("Runner");
    player->transform().SetPosition(br::Vector3(10, 0, 0));
    br::GameObject* cloud = engine->CreateObject("CloudMark");
    cloud->transform().SetPosition(br::Vector3(c.cloudX, 0, 6));
    br::GameObject* alert = engine->CreateObject("Alert");
    alert->SetActive(false);
    br::GameObject* arrow = engine->CreateObject("Arrow");
    arrow->transform().SetPosition(br::Vector3(270, 480, 0));
    auto* warning = engine->CreateObject("Warning")->AddComponent<TargetCloud>();
    warning->alertObject = alert;
    warning->arrow = arrow;
    warning->Init(cloud, player);
    Step(2);
    EXPECT_EQ(warning->isShowArrow, c.shown) << c.name;
    EXPECT_EQ(alert->activeSelf(), c.shown) << c.name;
    if (c.shown) {
        // The arrow turns about z towards the cloud's screen point, mirrored below the bottom edge.
        const br::Vector3 sp = camera->GetComponent<br::Camera>()->WorldToScreenPoint(cloud->transform().position());
        // A screen point straight below the arrow (x = 270) gives -90 + 90 = 0, no turn. The
        // mirrored height keeps the target at or below the bottom edge, so the result stays
        // between -90 and 90 degrees.
        const float expected = std::atan2(-std::fabs(sp.y) - 480.0f, sp.x - 270.0f) * 57.2957795f + 90.0f;
        const br::Quaternion want = br::EulerDegrees(0, 0, expected);
        // A quaternion and its negative are the same rotation, hence the absolute value; 0.9999
        // allows about 1.6 degrees.
        EXPECT_GT(std::fabs(glm::dot(want, arrow->transform().rotation())), 0.9999f) << c.name;
        EXPECT_GT(std::fabs(expected), 1.0f) << "the cloud is off to the side: " << c.name;
    }
    // Moving the cloud back out of reach hides the warning again.
    cloud->transform().SetPosition(br::Vector3(-20, 0, 0));
    Step(1);
    EXPECT_FALSE(alert->activeSelf());
    EXPECT_FALSE(warning->isShowArrow);
}

// With the player at 10 the gaps are 5, 5.01, 2 and -4. GoogleTest accepts only letters, digits
// and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Gaps, CloudWarning,
                         ::testing::Values(GapCase{"exactly5", 5.0f, true}, GapCase{"over5", 4.99f, false},
                                           GapCase{"near", 8.0f, true}, GapCase{"passed", 14.0f, true}),
                         [](const ::testing::TestParamInfo<GapCase>& p) { return std::string(p.param.name); });

}  // namespace
