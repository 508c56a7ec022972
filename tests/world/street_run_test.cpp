// A run down a test street of assembled blocks, driven by the scripted pointer: the runner jumps
// the obstacle, a car's side stops it harmlessly and outside the car, a car from the front kills it and stops the
// traffic, a revive clears the road, and the finish zone wins the level.
#include <string>
#include <vector>

#include "actors/player_controller.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "platform/animation/particles.h"
#include "world/camera_follow.h"
#include "world/finish_zone.h"
#include "world/street.h"
#include "world/traffic.h"
#include "world_fixture.h"

namespace {

using world_test::WorldTest;

class StreetRunTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        LoadScene("street.json");
        hub = ObserverPattern::Instance;
        gc = GameController::Instance;
        hub->OnCloseUIElementsAction += [this] { events.push_back("CloseUI"); };
        hub->OnCheckWinAction += [this] { events.push_back("CheckWin"); };
        hub->OnPlayerWinAction += [this] { events.push_back("PlayerWin"); };
        hub->onSetGameStateAction += [this](GameStateEnum s) { events.push_back("State" + std::to_string(int(s))); };
        hub->onConfettiShowAction += [this] { events.push_back("Confetti"); };
        Step(8);  // first enables, then StartGame 0.1 s later
        player = engine->FindObjectOfType<PlayerController>();
        spawner = engine->FindObjectOfType<CarSpawner>();
        hub->onSetGameStateAction.Invoke(GameStateEnum::Play);
        // Hold and drag up: run along +X.
        pointer().Press(br::Vector2(200.0f, 100.0f));
        Step();
        pointer().MoveTo(br::Vector2(200.0f, 300.0f));
    }

    // Steps until `done` or `seconds` of game time have gone by; false on time-out.
    template <class Fn>
    bool RunUntil(Fn done, double seconds) {
        const double end = engine->time().time + seconds;
        while (!done()) {
            if (engine->time().time > end) return false;
            Step();
        }
        return true;
    }

    // Takes a waiting car of the crossing and puts it on the road at `at`, heading `yaw`.
    Car* PlaceCar(br::Vector3 at, float yaw, bool moving) {
        Car* car = spawner->waitingCars().front().Get();
        car->transform().SetParent(nullptr, true);
        car->transform().SetPositionAndRotation(at, br::EulerDegrees(0.0f, yaw, 0.0f));
        car->gameObject().SetActive(true);
        car->IsMove = moving;
        return car;
    }

    ObserverPattern* hub = nullptr;
    GameController* gc = nullptr;
    PlayerController* player = nullptr;
    CarSpawner* spawner = nullptr;
    std::vector<std::string> events;
};

TEST_F(StreetRunTest, TheRunnerCrossesTheStreetJumpsDiesToAFrontalCarIsRevivedAndWins) {
    // The assembled street: three blocks end to end, the second always the second template.
    RepeaterManager* street = RepeaterManager::instance;
    ASSERT_NE(street, nullptr);
    ASSERT_EQ(street->repeaters.size(), 3u);
    EXPECT_EQ(street->repeaters[1]->name(), "BlockB(Clone)");
    ASSERT_EQ(spawner->carPoolList.size(), 2u);
    spawner->minDelay = spawner->maxDelay = 1000.0f;  // the test puts cars on the road itself
    ASSERT_TRUE(player->finish);

    // The obstacle at x 12: the runner jumps it and runs on.
    bool jumped = false;
    ASSERT_TRUE(RunUntil([&] {
        jumped = jumped || player->currentStateType == StateTypeEnum::Jump;
        return jumped && player->currentStateType != StateTypeEnum::Jump;
    }, 6.0));
    EXPECT_GT(player->transform().position().x, 12.6f);
    EXPECT_NEAR(player->transform().position().y, 0.0f, 0.05f);
    EXPECT_EQ(CameraFollow::instance->transform().position().x, player->transform().position().x - 14.4f);

    // A car heading -Z stands across the road: running into its side kills nobody.
    const float x = player->transform().position().x;
    Car* side = PlaceCar(br::Vector3(x + 4.0f, 0.0f, 0.0f), 180.0f, false);
    const bool touched =
        RunUntil([&] { return player->transform().position().x > x + 3.0f - 0.5f || player->isDeath; }, 2.0);
    Step(30);
    EXPECT_TRUE(touched);
    // Pushing on, the runner stays outside the car: its capsule (0.4) meets the side of the box
    // (1 from the car's middle) and goes no more than a few centimetres in.
    EXPECT_GT(x + 4.0f - player->transform().position().x, 1.4f - 0.05f);
    EXPECT_EQ(gc->FailType, FailTypeEnum::DeathFromZombie);
    EXPECT_EQ(gc->GetCurrentGameState(), GameStateEnum::Play);
    EXPECT_TRUE(side->carCollider->enabled());
    EXPECT_EQ(side->player.Get(), player);  // they touched, and the side is not the front

    // Stop and let a car heading -Z come at the runner: its front kills.
    side->CarToPool();
    pointer().Release();
    Step(2);
    const br::Vector3 at = player->transform().position();
    Car* front = PlaceCar(br::Vector3(at.x, 0.0f, at.z + 5.0f), 180.0f, true);
    ASSERT_TRUE(RunUntil([&] { return gc->GetCurrentGameState() == GameStateEnum::Pause; }, 3.0));
    EXPECT_EQ(gc->FailType, FailTypeEnum::DeathFromCar);
    EXPECT_FALSE(front->carCollider->enabled());
    for (const auto& c : spawner->carPoolList) EXPECT_FALSE(c->IsMove);
    ASSERT_TRUE(player->carBangEffect);
    EXPECT_TRUE(player->carBangEffect->activeSelf());
    EXPECT_EQ(player->carBangEffect->transform().parent(), nullptr);
    StepSeconds(1.5);

    // The revive: every car back to waiting, the releases start again, the run goes on.
    events.clear();
    hub->OnRevivePlayerAction.Invoke();
    hub->onRemoveCarInPoolAction.Invoke();
    EXPECT_EQ(spawner->waitingCars().size(), 2u);
    for (const auto& c : spawner->carPoolList) EXPECT_FALSE(c->gameObject().activeSelf());
    EXPECT_TRUE(spawner->isReleasing());
    EXPECT_EQ(gc->GetCurrentGameState(), GameStateEnum::Play);

    player->transform().SetRotation(br::EulerDegrees(0.0f, 90.0f, 0.0f));  // the ragdoll may have turned it
    pointer().Press(br::Vector2(200.0f, 100.0f));
    Step();
    pointer().MoveTo(br::Vector2(200.0f, 300.0f));
    events.clear();
    ASSERT_TRUE(RunUntil([&] { return gc->GetCurrentGameState() == GameStateEnum::Finish; }, 15.0));
    EXPECT_EQ(events, (std::vector<std::string>{"CloseUI", "CheckWin", "PlayerWin", "State2", "Confetti"}));
    EXPECT_TRUE(player->playerBody->isKinematic());
    StepSeconds(4.5);
    EXPECT_EQ(CameraFollow::instance->confettiEffect->particleCount(), 170);
}

}  // namespace

TEST_F(StreetRunTest, TheCarProbesSkippedWhereNoCarIsNearGiveThePlainProbesStep) {
    // The runner heads +X with its capsule (0.4) and a step of 0.05: the middle ray reaches 0.45
    // ahead. The car heads -Z, its side (1 from its middle, 4 long) facing the runner.
    spawner->minDelay = spawner->maxDelay = 1000.0f;
    Step(3);
    ASSERT_TRUE(player->isMove);
    const auto installed = PlayerController::CarMayReach;
    ASSERT_TRUE(installed);
    const br::Vector3 at = player->transform().position();
    const br::Quaternion heading = player->transform().rotation();
    struct Case {
        const char* name;
        bool car;
        br::Vector3 offset;  // the car's middle from the runner
        bool near;           // the rays are cast
        bool shortened;      // the car stops part of the step
    };
    const Case cases[] = {
        {"no car", false, {}, false, false},
        {"beside, within the margin", true, {0.0f, 0.0f, 2.6f}, true, false},
        {"beside, well clear", true, {0.0f, 0.0f, 6.0f}, false, false},
        {"ahead within reach", true, {1.41f, 0.0f, 0.0f}, true, true},
        {"just beyond reach", true, {1.47f, 0.0f, 0.0f}, true, false},
        {"far ahead", true, {3.0f, 0.0f, 0.0f}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Car* car = c.car ? PlaceCar(at + c.offset, 180.0f, false) : nullptr;
        br::Physics::SyncTransforms();
        int asked = 0;
        bool answer = false;
        PlayerController::CarMayReach = [&](const br::Engine& e, const br::Bounds& box) {
            ++asked;
            return answer = installed(e, box);
        };
        player->transform().SetPositionAndRotation(at, heading);
        player->PlayerMoveForward();
        const br::Vector3 skipping = player->transform().position();
        PlayerController::CarMayReach = nullptr;
        player->transform().SetPositionAndRotation(at, heading);
        player->PlayerMoveForward();
        const br::Vector3 plain = player->transform().position();
        PlayerController::CarMayReach = installed;

        EXPECT_EQ(asked, 1);
        EXPECT_EQ(answer, c.near);
        EXPECT_EQ(skipping, plain);
        EXPECT_EQ(glm::distance(plain, at) < 0.05f - 1e-4f, c.shortened) << glm::distance(plain, at);
        if (car) car->CarToPool();
    }
}
