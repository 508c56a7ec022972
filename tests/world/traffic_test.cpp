// Traffic: the frontal-hit test for every heading, the pool, the releases from alternating lanes,
// the drive of 42 units at 0.08 per physics step, stopping and clearing through the hub.
#include <algorithm>
#include <set>

#include "core/observer_pattern.h"
#include "world/traffic.h"
#include "world_fixture.h"

namespace {

using world_test::WorldTest;

// Every test starts from an engine with a hub whose stop event feeds the `stops` counter, so a
// test can prove that a hit did or did not stop traffic. `left` and `right` hold the points of the
// crossing built last; a test that calls Spawner twice loses sight of the first pair.
class TrafficTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        hub = engine->CreateObject("Hub")->AddComponent<ObserverPattern>();
        hub->OnStopAllCarAction += [this] { ++stops; };
    }

    // Builds a crossing by hand. The left point at z = 21 is turned by 180 degrees and heads -Z,
    // the right one at z = -21 heads +Z, 4 units to the side. Fields are filled in after
    // AddComponent, so a test may still change them until its first Step, which builds the pool.
    CarSpawner* Spawner(int pool, float minDelay = 0.5f, float maxDelay = 1.0f) {
        br::GameObject* go = engine->CreateObject("Crossing");
        left = engine->CreateObject("Left", &go->transform());
        left->transform().SetLocalPosition(br::Vector3(0.0f, 0.0f, 21.0f));
        left->transform().SetLocalRotation(br::EulerDegrees(0.0f, 180.0f, 0.0f));
        right = engine->CreateObject("Right", &go->transform());
        right->transform().SetLocalPosition(br::Vector3(4.0f, 0.0f, -21.0f));
        auto* s = go->AddComponent<CarSpawner>();
        s->leftSpawnPoint = left;
        s->rightSpawnPoint = right;
        s->carTemplates.emplace_back(Template("TestCar"));
        s->poolCount = pool;
        s->minDelay = minDelay;
        s->maxDelay = maxDelay;
        return s;
    }

    // A car's lane is read from its parent, so this means something only for a released car:
    // waiting cars hang under the left point too. Whatever is not under `leftPoint` counts as lane
    // 1.
    static int Lane(const Car& car, const br::GameObject* leftPoint) {
        return car.transform().parent() == &leftPoint->transform() ? 0 : 1;
    }

    ObserverPattern* hub = nullptr;
    br::GameObject* left = nullptr;
    br::GameObject* right = nullptr;
    int stops = 0;
};

TEST_F(TrafficTest, OnlyAContactInsideTheFrontConeIsFrontalWhateverTheHeading) {
    // A car 2 wide and 4 long: the cone reaches atan(1 / 2), about 26.6 degrees, to each side.
    struct Point {
        const char* what;
        float forward, right;
        bool frontal;
    };
    // The side is told from the front by angle, not by distance: the bumper point at 0.8 to the
    // side lies at atan(0.8 / 2), about 21.8 degrees, inside the cone, while the side point (1.5,
    // 1.0) lies at about 33.7 degrees, outside it.
    const Point points[] = {
        {"middle of the front bumper", 2.0f, 0.0f, true},
        {"front bumper near its corner", 2.0f, 0.8f, true},
        {"front bumper near the other corner", 2.0f, -0.8f, true},
        {"front corner of the side", 1.5f, 1.0f, false},
        {"middle of the side", 0.0f, 1.0f, false},
        {"middle of the other side", 0.0f, -1.0f, false},
        {"middle of the back", -2.0f, 0.0f, false},
    };
    for (float heading : {0.0f, 180.0f, 90.0f, 270.0f}) {  // +Z, -Z, +X, -X
        br::GameObject* go = engine->CreateObject("Car");
        go->transform().SetPosition(br::Vector3(10.0f, 0.0f, -3.0f));
        go->transform().SetRotation(br::EulerDegrees(0.0f, heading, 0.0f));
        auto* box = go->AddComponent<br::BoxCollider>();
        box->SetSize(br::Vector3(2.0f, 1.5f, 4.0f));
        box->SetCenter(br::Vector3(0.0f, 0.75f, 0.0f));
        auto* car = go->AddComponent<Car>();
        car->carCollider = box;
        // Offsets start from the box's world centre, (10, 0.75, -3), not from the car's origin, so
        // each point lies at the height of the centre.
        const br::Vector3 c = box->bounds().center;
        for (const Point& p : points) {
            SCOPED_TRACE(std::to_string(heading) + " degrees, " + p.what);
            // Using the car's own axes lets one table serve each heading: at 90 degrees the middle
            // of the bumper is at x = 12, at 0 degrees at z = -1.
            const br::Vector3 at = c + go->transform().forward() * p.forward + go->transform().right() * p.right;
            EXPECT_EQ(car->IsCollisionPointForward(at), p.frontal);
        }
    }
}

TEST_F(TrafficTest, ThePoolWaitsUnderTheLeftPointAndReleasesAlternateLanes) {
    CarSpawner* s = Spawner(4);
    // One step builds the pool but is far shorter than the smallest pause of 0.5 s, so no car can
    // be out yet.
    Step(1, 0.02f);
    ASSERT_EQ(s->carPoolList.size(), 4u);
    EXPECT_EQ(s->gameObject().layer(), br::Layers::NameToLayer("Location"));
    // The set catches a car listed twice, which the size of the list alone would hide.
    std::set<Car*> distinct;
    for (const auto& c : s->carPoolList) {
        distinct.insert(c.Get());
        EXPECT_FALSE(c->gameObject().activeSelf());
        EXPECT_EQ(c->transform().parent(), &left->transform());
        EXPECT_EQ(c->transform().localPosition(), br::Vector3(0.0f));
        EXPECT_FLOAT_EQ(c->currentSpeed, 0.08f);
    }
    EXPECT_EQ(distinct.size(), 4u);
    EXPECT_EQ(s->waitingCars().size(), 4u);
    EXPECT_TRUE(s->isReleasing());

    // Watch the releases of one run: each pause lies within 0.5..1 s, so all four are out after
    // 4 s, long before the first car comes back.
    std::vector<int> lanes;
    std::set<Car*> seen;
    // 220 frames of 0.02 s are 4.4 s, enough for four pauses of at most 1 s. A car needs 525
    // steps, or 10.5 s, for its drive, so none returns meanwhile.
    for (int frame = 0; frame < 220 && lanes.size() < 4; ++frame) {
        Step(1, 0.02f);
        for (const auto& c : s->carPoolList) {
            // The insert succeeds only the first time a car is seen active, so each release is
            // noted once. Pauses of at least 25 frames keep two releases out of one frame, which
            // makes the order of `lanes` the order of release.
            if (c->gameObject().activeSelf() && seen.insert(c.Get()).second) lanes.push_back(Lane(*c, left));
        }
    }
    ASSERT_EQ(lanes.size(), 4u);
    // Only the alternation is fixed; either lane may come first.
    for (std::size_t i = 1; i < lanes.size(); ++i) EXPECT_NE(lanes[i], lanes[i - 1]) << "release " << i;
    EXPECT_TRUE(s->waitingCars().empty());
    EXPECT_FALSE(s->isReleasing());
}

TEST_F(TrafficTest, AReleasedCarDrives42UnitsAt008PerStepAndWaitsAgain) {
    // Equal limits make the pause exactly 0.5 s, about 25 frames, well within the 60 that the loop
    // allows.
    CarSpawner* s = Spawner(1, 0.5f, 0.5f);
    Car* car = nullptr;
    for (int frame = 0; frame < 60 && !car; ++frame) {
        Step(1, 0.02f);  // one physics step per frame
        if (s->carPoolList[0]->gameObject().activeSelf()) car = s->carPoolList[0].Get();
    }
    ASSERT_NE(car, nullptr);
    // The points are 42 apart in z and 4 in x. A straight line between them would be about 42.19,
    // so the sideways gap must not count.
    EXPECT_FLOAT_EQ(car->distanceEnd, 42.0f);
    Step(100, 0.02f);
    // 100 steps of 0.08 make 8 units. The local z grows along the lane's heading while the world z
    // falls from 21 to 13.
    EXPECT_NEAR(car->transform().localPosition().z, 8.0f, 1e-3f);
    EXPECT_NEAR(car->transform().position().z, 21.0f - 8.0f, 1e-3f);  // the left lane heads -Z
    // 520 steps in all give 41.6 units, just short of the end. Step 526 gives 42.08, one step more
    // than the exact 525 to leave room for rounding.
    Step(420, 0.02f);
    EXPECT_TRUE(car->gameObject().activeSelf());
    Step(6, 0.02f);  // 526 steps: past 42
    EXPECT_FALSE(car->gameObject().activeSelf());
    EXPECT_EQ(s->waitingCars().size(), 1u);
    EXPECT_TRUE(s->isReleasing());  // the release routine started again
}

// A reference object under the same lane is moved through world space with SetPosition, and the
// car must match it exactly, without tolerance. FixedUpdate is called by hand, so each pass of the
// loop is one drive step.
TEST_F(TrafficTest, ADrivingCarLandsWhereSetPositionPutsItAlsoAfterItsLaneMoves) {
    br::GameObject* lane = engine->CreateObject("Lane");
    lane->transform().SetPositionAndRotation(br::Vector3(3.0f, 0.0f, 5.0f), br::EulerDegrees(0.0f, 37.0f, 0.0f));
    auto* car = engine->CreateObject("Car", &lane->transform())->AddComponent<Car>();
    car->Init(0.2f);
    br::Transform& ref = engine->CreateObject("Ref", &lane->transform())->transform();
    for (int step = 0; step < 6; ++step) {
        // Moving and turning the lane halfway carries both children along. A car that kept its old
        // world position or direction would part from the reference here.
        if (step == 3) lane->transform().SetPositionAndRotation(br::Vector3(-2.0f, 1.0f, 4.0f), br::EulerDegrees(0.0f, -61.0f, 0.0f));
        car->FixedUpdate();
        ref.SetPosition(ref.position() + ref.forward() * 0.2f);
        EXPECT_EQ(car->transform().localPosition(), ref.localPosition()) << "step " << step;
    }
}

TEST_F(TrafficTest, NoCarsNoRoutine) {
    CarSpawner* none = Spawner(0);
    CarSpawner* empty = Spawner(3);
    // The second way to have no cars: a pool of three is wanted, but there is no template to build
    // it from.
    empty->carTemplates.clear();
    Step(1, 0.02f);
    EXPECT_TRUE(none->carPoolList.empty());
    EXPECT_FALSE(none->isReleasing());
    EXPECT_TRUE(empty->carPoolList.empty());
    EXPECT_FALSE(empty->isReleasing());
    EXPECT_TRUE(engine->FindObjectsOfType<Car>(true).empty());
}

TEST_F(TrafficTest, BrokenCrossingsAreNamedAndKeepWhatWorks) {
    CarSpawner* mixed = Spawner(2);
    // The bad template goes first, so the spawner must pass over it and still fill the whole pool
    // of 2 from the good one.
    mixed->carTemplates.insert(mixed->carTemplates.begin(), br::Ref<br::GameObject>(Template("NotABlock")));
    CarSpawner* pointless = Spawner(2);
    // Both crossings start with the same name; the new one lets the log check tell them apart.
    pointless->gameObject().SetName("NoLanes");
    // The left point stays set: one missing point is enough to leave the crossing without traffic.
    pointless->rightSpawnPoint.Reset();
    Step(1, 0.02f);
    EXPECT_TRUE(log.Contains(br::log::Level::Error, "CarSpawner \"Crossing\": car template \"NotABlock\" has no Car; skipped"));
    EXPECT_EQ(mixed->carPoolList.size(), 2u);
    EXPECT_TRUE(log.Contains(br::log::Level::Error,
                             "CarSpawner \"NoLanes\": a spawn point is not set; the crossing has no traffic"));
    EXPECT_TRUE(pointless->carPoolList.empty());
    EXPECT_FALSE(pointless->isReleasing());
}

TEST_F(TrafficTest, StoppedTrafficStaysWhileLaterReleasesDriveAndClearingSendsEveryCarBackOnce) {
    CarSpawner* s = Spawner(4);
    Step(1, 0.02f);
    while (s->waitingCars().size() > 2) Step(1, 0.02f);
    // Two cars are out and two wait at this moment. The stop clears IsMove on all four, yet the
    // release routine keeps running.
    hub->OnStopAllCarAction.Invoke();
    std::vector<std::pair<Car*, br::Vector3>> stopped;
    for (const auto& c : s->carPoolList) {
        EXPECT_FALSE(c->IsMove);
        if (c->gameObject().activeSelf()) stopped.emplace_back(c.Get(), c->transform().position());
    }
    ASSERT_EQ(stopped.size(), 2u);

    while (s->waitingCars().size() > 1) Step(1, 0.02f);  // the routine goes on releasing
    Step(10, 0.02f);
    for (const auto& [car, at] : stopped) EXPECT_EQ(car->transform().position(), at);
    int driving = 0;
    // A stopped car is still active, so both flags are needed to count the one released after the
    // stop.
    for (const auto& c : s->carPoolList) driving += c->IsMove && c->gameObject().activeSelf();
    EXPECT_EQ(driving, 1);

    // A revive: every car back, then the car that hit the runner once more.
    hub->OnClearPoolCarsAction.Invoke();
    // This car is already back, so the second return must change nothing. A double entry would let
    // the routine release a car that is already driving.
    s->carPoolList[0]->CarToPool();
    const auto& waiting = s->waitingCars();
    EXPECT_EQ(waiting.size(), 4u);
    std::set<Car*> unique;
    for (const auto& c : waiting) unique.insert(c.Get());
    EXPECT_EQ(unique.size(), 4u);
    for (const auto& c : s->carPoolList) EXPECT_FALSE(c->gameObject().activeSelf());
    EXPECT_TRUE(s->isReleasing());
    // 60 steps are 1.2 s, longer than the largest pause, so one release is certain and a second is
    // possible. The released car must have IsMove set again after the earlier stop.
    Step(60, 0.02f);
    int released = 0;
    for (const auto& c : s->carPoolList) released += c->gameObject().activeSelf() && c->IsMove;
    EXPECT_GE(released, 1);
}

TEST_F(TrafficTest, HittingSomethingOtherThanThePlayerDoesNothing) {
    CarSpawner* s = Spawner(1, 0.5f, 0.5f);
    br::GameObject* person = engine->CreateObject("Person");
    person->transform().SetPosition(br::Vector3(2.0f, 0.5f, 0.0f));  // across both lanes
    // The box spans x from -2 to 6 and so blocks the lanes at x = 0 and x = 4, whichever the car
    // takes.
    person->AddComponent<br::BoxCollider>()->SetSize(br::Vector3(8.0f, 1.0f, 1.0f));
    person->AddComponent<br::Rigidbody>()->SetUseGravity(false);
    // The probe makes this a character, yet not the player, which is the case the car must ignore.
    person->AddComponent<world_test::JumperProbe>();
    // About 25 steps pass before the release, and the car's origin needs some 257 more to cover
    // the 20.5 units to the box, so 300 steps include the hit but not the end of the drive.
    Step(300, 0.02f);
    Car* car = s->carPoolList[0].Get();
    // Proves that a contact took place; without it the checks below would also pass for a car that
    // met nothing.
    EXPECT_GE(engine->GetService<br::PhysicsWorld>().stats().collisionEnters, 1u);
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(car->IsMove);
    EXPECT_TRUE(car->carCollider->enabled());
    EXPECT_FALSE(hub->onRemoveCarInPoolAction.HasHandlers());
}

}  // namespace
