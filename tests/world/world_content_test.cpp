// The game's own world content: the car container's cars, the crossing, the street blocks, the
// obstacle and the finish zone load and carry what the code expects of them.
#include "platform/animation/particles.h"
#include "world/car_container.h"
#include "world/finish_zone.h"
#include "world/motion.h"
#include "world/street.h"
#include "world/traffic.h"
#include "world_fixture.h"

namespace {

class WorldContentTest : public world_test::WorldTest {
protected:
    // The base SetUp registers the types and opens the fixture content; the second MakeEngine then
    // replaces that engine with one on the game's content. Two steps up from tests/fixtures lead
    // to the root that holds `content`, so the macro must not end in a slash.
    void SetUp() override {
        WorldTest::SetUp();
        MakeEngine(std::filesystem::path(BRAINRUN_TEST_FIXTURES).parent_path().parent_path() / "content");
    }
};

TEST_F(WorldContentTest, EveryCarCanDriveAndCrashAndTheCrossingHasTwoFacingLanes) {
    // The three car templates, and whatever the container lists besides.
    std::vector<br::Ref<br::GameObject>> cars = {Template("Car1"), Template("Car2"), Template("Car3")};
    auto* container = engine->resources().Load<CarContainer>("CarContainer");
    ASSERT_NE(container, nullptr);
    // A car that is both named above and listed in the container is just checked twice.
    cars.insert(cars.end(), container->carList.begin(), container->carList.end());
    for (const auto& t : cars) {
        // The name is read on the next line, so an empty entry in the container has to end the
        // test here.
        ASSERT_TRUE(t);
        SCOPED_TRACE(t->name());
        Car* car = t->GetComponent<Car>();
        ASSERT_NE(car, nullptr);
        ASSERT_TRUE(car->carCollider);
        EXPECT_FALSE(car->carCollider->isTrigger());
        ASSERT_NE(t->GetComponent<br::Rigidbody>(), nullptr);
        // Cars are driven by setting their transform, so the body must be kinematic, while the
        // collider must be solid to report collisions.
        EXPECT_TRUE(t->GetComponent<br::Rigidbody>()->isKinematic());
        EXPECT_EQ(t->GetComponentsInChildren<Wheel>(true).size(), 4u);
    }
    br::GameObject* crossing = Template("Crossing");
    ASSERT_NE(crossing, nullptr);
    auto* spawner = crossing->GetComponent<CarSpawner>();
    ASSERT_NE(spawner, nullptr);
    // Both points are dereferenced below. Opposite unit vectors have a dot product of -1,
    // whichever way the crossing itself is turned.
    ASSERT_TRUE(spawner->leftSpawnPoint && spawner->rightSpawnPoint);
    // The two lanes face each other across the street.
    EXPECT_NEAR(glm::dot(spawner->leftSpawnPoint->transform().forward(), spawner->rightSpawnPoint->transform().forward()),
                -1.0f, 1e-5f);
}

TEST_F(WorldContentTest, BlocksObstacleAndFinishZoneCarryTheirParts) {
    for (const char* name : {"StreetBlockShort", "StreetBlockCrossing", "StreetBlockLong", "StreetBlockSquare"}) {
        SCOPED_TRACE(name);
        br::GameObject* t = Template(name);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->GetComponent<ObjectRepeater>(), nullptr);
        // A block needs a positive repeat distance; a component left at zero would pass the null
        // check alone.
        EXPECT_GT(t->GetComponent<ObjectRepeater>()->distanceToRepeat, 0.0f);
    }
    br::GameObject* obstacle = Template("Obstacle");
    ASSERT_NE(obstacle, nullptr);
    auto* jump = obstacle->GetComponent<JumpOverObject>();
    ASSERT_NE(jump, nullptr);
    ASSERT_TRUE(jump->collider);
    EXPECT_FALSE(jump->collider->isTrigger());
    // At time 1 the forward curve must have reached its full 1 and the amplitude curve be back at
    // 0, so a jump ends at its far point with no height left over.
    EXPECT_FLOAT_EQ(jump->moveForwardCurve.Evaluate(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(jump->flyinAmplitudeCurve.Evaluate(1.0f), 0.0f);

    br::GameObject* finish = Template("FinishZone");
    ASSERT_NE(finish, nullptr);
    auto* zone = finish->GetComponent<FinishZone>();
    ASSERT_NE(zone, nullptr);
    // The hawk is a reference set in the content, so it is checked before its mover is looked up.
    ASSERT_TRUE(zone->hawk);
    EXPECT_NE(zone->hawk->GetComponent<ObjectMoveUp>(), nullptr);
    EXPECT_TRUE(zone->target && zone->leftMoveTarget);
    // The zone must be a trigger, in contrast to the obstacle's solid collider: the runner passes
    // through it.
    EXPECT_TRUE(finish->GetComponent<br::BoxCollider>()->isTrigger());
}

}  // namespace
