// Navigation: baking NavMeshSurface boxes, loading the mesh beside a scene file, and agents that
// walk it, stop inside their stopping distance, hold, resume, and survive a missing mesh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/navigation/navigation.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using br::NavMeshAgent;
using br::NavMeshSurface;
using br::NavigationWorld;
using br::Vector3;

std::filesystem::path NavFixture(const std::string& name) {
    return std::filesystem::path(BRAINRUN_TEST_FIXTURES) / "nav" / name;
}

float Flat(const Vector3& a, const Vector3& b) { return glm::distance(Vector3(a.x, 0, a.z), Vector3(b.x, 0, b.z)); }

// The index of the first value whose bits differ between two records of a run (a.size() if none).
std::size_t FirstBitDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
    }
    return a.size();
}

class NavigationTest : public EngineTest {
protected:
    br::GameObject* Box(const std::string& name, Vector3 position, Vector3 size, bool walkable = true) {
        br::GameObject* go = engine->CreateObject(name);
        go->transform().SetPosition(position);
        auto* s = go->AddComponent<NavMeshSurface>();
        s->size = size;
        s->center = Vector3(0, size.y * 0.5f * (walkable ? -1.0f : 1.0f), 0);
        s->walkable = walkable;
        return go;
    }
    // A 100 x 20 street along +X with its top at y = 0, and a wall across it at x = 20 that
    // leaves a gap at the +Z side.
    void Street() {
        Box("Ground", {50, 0, 0}, {100, 1, 20});
        Box("Wall", {20, 0, -2}, {1, 2, 16}, false);
    }
    NavigationWorld& world() { return engine->GetService<NavigationWorld>(); }
    void Bake() {
        std::string error;
        ASSERT_TRUE(world().BakeAndLoad(engine->scenes().activeScene(), {}, &error)) << error;
    }
    // A fresh engine on the baked street, with resting agents on or off: the two sides of the
    // resting tests, which must play alike.
    void RestingStreet(bool resting) {
        MakeEngine(FixtureContent());
        Street();
        Bake();
        world().SetRestingEnabled(resting);
    }
    NavMeshAgent* Agent(Vector3 at, float stoppingDistance = 0.0f) {
        br::GameObject* go = engine->CreateObject("Agent");
        go->transform().SetPosition(at);
        auto* a = go->AddComponent<NavMeshAgent>();
        a->speed = 6.0f;
        a->acceleration = 20.0f;
        a->stoppingDistance = stoppingDistance;
        return a;
    }
    // Steps until the agent stands still (or the time runs out); returns the seconds taken.
    float WalkUntilStill(NavMeshAgent& a, float maxSeconds = 20.0f) {
        float t = 0.0f;
        int still = 0;
        while (t < maxSeconds && still < 10) {
            Step();
            t += 1.0f / 60.0f;
            still = glm::length(a.velocity()) < 1e-3f && !a.pathPending() ? still + 1 : 0;
        }
        return t;
    }
};

TEST_F(NavigationTest, AnAgentWalksAroundTheWallAndStopsInsideItsStoppingDistance) {
    Street();
    Bake();
    const Vector3 goal(35, 0, 0);
    for (float stop : {0.0f, 1.5f, 3.0f}) {
        SCOPED_TRACE(stop);
        NavMeshAgent* a = Agent({5, 0, 0}, stop);
        ASSERT_TRUE(a->isOnNavMesh());
        ASSERT_TRUE(a->SetDestination(goal));
        Step();
        // The path bends round the wall's open end, so it is longer than the straight line.
        EXPECT_GT(a->remainingDistance(), 31.0f);
        float maxZ = 0.0f;
        float t = 0.0f;
        while (t < 20.0f && (a->pathPending() || glm::length(a->velocity()) > 1e-3f || t < 1.0f)) {
            Step();
            t += 1.0f / 60.0f;
            maxZ = std::max(maxZ, a->transform().position().z);
        }
        EXPECT_LT(t, 20.0f) << "the agent never came to rest";
        const float left = glm::distance(a->transform().position(), goal);
        EXPECT_LE(left, std::max(stop, 0.05f) + 0.02f) << "with no stopping distance: within 0.05";
        // It stops at the stopping distance, not on top of the destination.
        EXPECT_GE(left, stop - 0.25f);
        EXPECT_GT(maxZ, 6.0f) << "went through the gap";
        EXPECT_NEAR(a->transform().position().y, 0.0f, 0.15f) << "stands on the floor";
        EXPECT_LE(a->remainingDistance(), stop + 0.05f);
        // It stays there.
        const Vector3 rest = a->transform().position();
        Step(30);
        EXPECT_LT(glm::distance(a->transform().position(), rest), 0.01f);
        engine->Destroy(&a->gameObject());
        Step();
    }
}

TEST_F(NavigationTest, TheBakeLeavesHolesWhereBoxesAreNotWalkable) {
    Street();
    Box("Hole", {60, 0, 0}, {4, 0.2f, 4}, false);  // flat: cuts the floor without rising above it
    Bake();
    Vector3 hit;
    ASSERT_TRUE(world().SamplePosition({60, 0, 0}, 5.0f, hit));
    EXPECT_GE(std::max(std::abs(hit.x - 60), std::abs(hit.z)), 2.0f + 0.3f) << "nearest floor is outside the hole";
    ASSERT_TRUE(world().SamplePosition({80, 0.3f, 5}, 1.0f, hit));
    EXPECT_LT(Flat(hit, {80, 0, 5}), 0.01f);
    EXPECT_NEAR(hit.y, 0.0f, 0.15f);
    EXPECT_FALSE(world().SamplePosition({50, 0, 40}, 5.0f, hit)) << "off the street";
}

TEST_F(NavigationTest, BakeRefusesInputWithoutFloorAndBadSettings) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(br::BakeNavMesh({}, {}, bytes, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("no walkable NavMeshSurface"));
    br::NavMeshBox floor;
    floor.size = {10, 1, 10};
    br::NavMeshBakeSettings bad;
    bad.cellSize = 0.0f;
    EXPECT_FALSE(br::BakeNavMesh(std::span(&floor, 1), bad, bytes, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("cellSize"));
    br::NavMeshBakeSettings wide;
    wide.agentRadius = 6.0f;  // erodes a 10 x 10 floor away completely
    EXPECT_FALSE(br::BakeNavMesh(std::span(&floor, 1), wide, bytes, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("no floor is left"));
}

TEST_F(NavigationTest, ALongStreetBakesIntoTilesAndIsWalkedEndToEnd) {
    Box("Ground", {200, 0, 0}, {400, 1, 20});
    Bake();
    NavMeshAgent* a = Agent({2, 0, 0}, 1.0f);
    a->speed = 20.0f;
    a->acceleration = 100.0f;
    ASSERT_TRUE(a->SetDestination({398, 0, 3}));
    WalkUntilStill(*a, 40.0f);
    EXPECT_LE(glm::distance(a->transform().position(), Vector3(398, 0, 3)), 1.05f);
}

TEST_F(NavigationTest, TheMeshIsBakedBesideTheSceneFileAndLoadedWithIt) {
    const auto scene = dataDir.path() / "street.json";
    std::filesystem::copy_file(NavFixture("street.json"), scene);
    std::string error;
    ASSERT_TRUE(engine->LoadSceneFile(scene, &error)) << error;
    const auto meshFile = br::NavMeshPathFor(engine->scenes().activeScene());
    EXPECT_EQ(meshFile, dataDir.path() / "street.navmesh");
    ASSERT_TRUE(br::BakeNavMeshFile(engine->scenes().activeScene(), meshFile, {}, &error)) << error;
    log.Clear();  // the first load had no mesh yet and said so

    // A fresh engine: the navigation world is made by the first agent, after the scene loaded.
    MakeEngine(FixtureContent());
    ASSERT_TRUE(engine->LoadSceneFile(scene, &error)) << error;
    auto* a = engine->Find("Zombie")->GetComponent<NavMeshAgent>();
    ASSERT_TRUE(a->isOnNavMesh());
    ASSERT_TRUE(a->SetDestination({35, 0, 0}));
    WalkUntilStill(*a);
    EXPECT_LE(glm::distance(a->transform().position(), Vector3(35, 0, 0)), 1.55f);

    // Loading the scene again with the world already made goes through the scene-load hook.
    ASSERT_TRUE(engine->LoadSceneFile(scene, &error)) << error;
    a = engine->Find("Zombie")->GetComponent<NavMeshAgent>();
    EXPECT_TRUE(a->isOnNavMesh());
    EXPECT_EQ(world().activeAgentCount(), 1);
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty());
}

TEST_F(NavigationTest, AMissingOrBrokenMeshIsReportedByFileAndAgentsStayPut) {
    const auto scene = dataDir.path() / "street.json";
    std::filesystem::copy_file(NavFixture("street.json"), scene);
    std::string error;
    ASSERT_TRUE(engine->LoadSceneFile(scene, &error)) << error;
    std::vector<std::uint8_t> good;
    ASSERT_TRUE(br::BakeNavMesh(br::CollectNavMeshBoxes(engine->scenes().activeScene()), {}, good, &error)) << error;

    ASSERT_GT(good.size(), 64u);
    auto truncated = good;
    truncated.resize(good.size() / 2);
    auto flipped = good;
    flipped.at(flipped.size() - 40) ^= 0x5a;
    auto stale = good;
    stale.at(8) = 9;  // format version
    const std::string garbage = "not a mesh at all";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool write;
        const char* reason;
    } cases[] = {
        {"missing", {}, false, "is missing"},
        {"truncated", truncated, true, "damaged"},
        {"flipped byte", flipped, true, "damaged"},
        {"other version", stale, true, "format 9 is not supported"},
        {"garbage", std::vector<std::uint8_t>(garbage.begin(), garbage.end()), true, "not a navigation mesh file"},
    };
    const auto meshFile = dataDir.path() / "street.navmesh";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(meshFile);
        if (c.write) {
            std::ofstream out(meshFile, std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        }
        MakeEngine(FixtureContent());
        log.Clear();
        ASSERT_TRUE(engine->LoadSceneFile(scene, &error)) << error;
        auto* a = engine->Find("Zombie")->GetComponent<NavMeshAgent>();
        EXPECT_FALSE(a->isOnNavMesh());
        EXPECT_FALSE(a->SetDestination({35, 0, 0}));
        Step(30);
        EXPECT_EQ(a->transform().position(), Vector3(5, 0, 0));
        EXPECT_FLOAT_EQ(a->remainingDistance(), 0.0f);
        const auto errors = log.Texts(br::log::Level::Error);
        ASSERT_EQ(errors.size(), 1u) << "told once, not per agent or frame";
        EXPECT_THAT(errors[0], ::testing::HasSubstr(meshFile.string()));
        EXPECT_THAT(errors[0], ::testing::HasSubstr(c.reason));
    }
}

TEST_F(NavigationTest, ABakedFileReadsBackAsPlainParametersAndTiles) {
    const auto scene = dataDir.path() / "street.json";
    std::filesystem::copy_file(NavFixture("street.json"), scene);
    std::string error;
    ASSERT_TRUE(engine->LoadSceneFile(scene, &error)) << error;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(br::BakeNavMesh(br::CollectNavMeshBoxes(engine->scenes().activeScene()), {}, bytes, &error)) << error;

    br::NavMeshFileContents contents;
    ASSERT_TRUE(br::ReadNavMeshFile(bytes, contents, error)) << error;
    EXPECT_GT(contents.tileWidth, 0.0f);
    EXPECT_GT(contents.tileHeight, 0.0f);
    ASSERT_FALSE(contents.tiles.empty());
    EXPECT_LE(contents.tiles.size(), contents.maxTiles);
    // Mark, version, checksum, five floats, three counts, then each tile with its size: nothing
    // of the file is left unread or read twice.
    std::size_t total = 8 + 4 + 4 + 5 * 4 + 3 * 4;
    for (const auto& tile : contents.tiles) {
        EXPECT_FALSE(tile.empty());
        total += 4 + tile.size();
    }
    EXPECT_EQ(total, bytes.size());

    auto damaged = bytes;
    damaged.back() ^= 0x01;
    br::NavMeshFileContents untouched;
    EXPECT_FALSE(br::ReadNavMeshFile(damaged, untouched, error));
    EXPECT_THAT(error, ::testing::HasSubstr("checksum"));
    EXPECT_TRUE(untouched.tiles.empty()) << "a refused file fills nothing";
}

TEST_F(NavigationTest, AnAgentWithoutAMeshUnderItIsToldOnceAndStays) {
    Street();
    Bake();
    NavMeshAgent* a = Agent({50, 0, 60});
    EXPECT_FALSE(a->isOnNavMesh());
    EXPECT_FALSE(a->SetDestination({10, 0, 0}));
    Step(10);
    EXPECT_EQ(a->transform().position(), Vector3(50, 0, 60));
    EXPECT_EQ(log.Count("NavMeshAgent on \"Agent\": no navigation mesh near (50.00, 0.00, 60.00); it stays where it is"), 1);
    // Moved onto the street by other code, it joins the crowd; warped, it walks.
    a->transform().SetPosition({40, 0, 5});
    Step();
    EXPECT_TRUE(a->isOnNavMesh());
    EXPECT_TRUE(a->Warp({50, 0, 5}));
    EXPECT_TRUE(a->isOnNavMesh());
    EXPECT_TRUE(a->SetDestination({60, 0, 5}));
    WalkUntilStill(*a);
    EXPECT_LT(glm::distance(a->transform().position(), Vector3(60, 0, 5)), 0.3f);
}

TEST_F(NavigationTest, StoppedAgentsHoldTheirPathAndResume) {
    Street();
    Bake();
    NavMeshAgent* a = Agent({30, 0, 0});
    ASSERT_TRUE(a->SetDestination({90, 0, 0}));
    Step(30);
    a->isStopped = true;
    Step();
    const Vector3 held = a->transform().position();
    Step(60);
    EXPECT_EQ(a->transform().position(), held);
    EXPECT_EQ(a->velocity(), Vector3(0.0f));
    EXPECT_TRUE(a->hasPath());
    EXPECT_NEAR(a->remainingDistance(), 90.0f - held.x, 0.1f);
    a->isStopped = false;
    WalkUntilStill(*a);
    EXPECT_LT(glm::distance(a->transform().position(), Vector3(90, 0, 0)), 0.3f);
}

TEST_F(NavigationTest, DisablingAnAgentTakesItOutOfTheCrowd) {
    Street();
    Bake();
    NavMeshAgent* a = Agent({30, 0, 0});
    NavMeshAgent* b = Agent({30, 0, 5});
    EXPECT_EQ(world().activeAgentCount(), 2);
    ASSERT_TRUE(a->SetDestination({90, 0, 0}));
    a->SetEnabled(false);
    EXPECT_EQ(world().activeAgentCount(), 1);
    EXPECT_FALSE(a->SetDestination({90, 0, 0}));
    Step(60);
    EXPECT_EQ(a->transform().position(), Vector3(30, 0, 0));
    // Moved while disabled, it joins again where its object is now.
    a->transform().SetPosition({70, 0, -5});
    a->SetEnabled(true);
    EXPECT_EQ(world().activeAgentCount(), 2);
    EXPECT_TRUE(a->isOnNavMesh());
    Step();
    EXPECT_LT(Flat(a->transform().position(), {70, 0, -5}), 0.05f);
    EXPECT_TRUE(b->isOnNavMesh());
}

TEST_F(NavigationTest, AFollowerRetargetedEveryFrameStopsBehindAMovingTarget) {
    Street();
    Bake();
    NavMeshAgent* a = Agent({25, 0, 0}, 1.5f);
    Vector3 target(30, 0, 0);
    // The target runs along the street at 3 units per second, then stands.
    for (int frame = 0; frame < 600; ++frame) {
        if (frame < 400) target.x += 3.0f / 60.0f;
        ASSERT_TRUE(a->SetDestination(target));
        Step();
    }
    const float left = glm::distance(a->transform().position(), target);
    EXPECT_LE(left, 1.5f);
    EXPECT_GE(left, 1.2f);
    EXPECT_LT(glm::length(a->velocity()), 1e-3f);
}

TEST_F(NavigationTest, AnObjectMovedByOtherCodeTakesItsAgentAlong) {
    Street();
    Bake();
    NavMeshAgent* a = Agent({30, 0, 0});
    ASSERT_TRUE(a->SetDestination({40, 0, 0}));
    Step(5);
    // A teleport (as after a revive) and a small push (as by physics) both move the agent.
    a->transform().SetPosition({70, 0, 5});
    Step();
    EXPECT_LT(Flat(a->transform().position(), {70, 0, 5}), 0.2f);
    WalkUntilStill(*a);
    EXPECT_LT(glm::distance(a->transform().position(), Vector3(40, 0, 0)), 0.3f);
    a->transform().SetPosition({40, 0, 1});
    Step();
    EXPECT_LT(Flat(a->transform().position(), {40, 0, 1}), 0.2f);
    // Pushed into the wall, it stays on the floor beside it.
    a->transform().SetPosition({20, 0, 0});
    Step();
    EXPECT_GT(std::abs(a->transform().position().x - 20.0f), 0.5f + 0.3f);
}

// A standing crowd rests (its agents leave the crowd's per-frame work) without changing anything:
// the same walk with resting on and off gives the same positions to the bit, through a walker
// pushing into the middle of one block of people, people being removed, moved, retuned and sent off in the
// other block, and the walker halting among the first.
TEST_F(NavigationTest, RestingAgentsChangeNothing) {
    struct Run {
        std::vector<float> positions;
        int mostResting = 0;
        int restingBeforeOrders = 0;
    };
    const auto run = [this](bool resting) {
        RestingStreet(resting);
        std::vector<NavMeshAgent*> people;
        for (int block = 0; block < 2; ++block) {
            for (int i = 0; i < 8; ++i) {
                for (int j = 0; j < 6; ++j) {
                    // Touching neighbours, as a dense street crowd stands.
                    people.push_back(Agent({40.0f + 40.0f * block + i * 1.0f, 0, -3.0f + j * 1.0f}));
                    people.back()->radius = 0.5f;
                }
            }
        }
        NavMeshAgent* walker = Agent({25, 0, 0.3f});
        walker->avoidanceQuality = 0;  // walks straight into the people
        Run out;
        for (int frame = 0; frame < 480; ++frame) {
            NavMeshAgent* far = people[48 + frame % 48];
            switch (frame) {
                case 30: EXPECT_TRUE(walker->SetDestination({43.3f, 0, -0.4f})); break;
                case 150: out.restingBeforeOrders = world().restingAgentCount(); break;
                case 160: people[60]->SetEnabled(false); break;
                case 200: people[70]->transform().SetPosition(people[70]->transform().position() + Vector3(0.3f, 0, 0)); break;
                case 240: people[75]->radius = 0.7f; break;
                case 280: EXPECT_TRUE(people[80]->SetDestination({90, 0, 6})); break;
                case 320: walker->isStopped = true; break;
                case 360: EXPECT_TRUE(far->Warp(far->transform().position() + Vector3(0, 0, 0.2f))); break;
                case 400: people[61]->SetEnabled(false); people[60]->SetEnabled(true); break;
                default: break;
            }
            Step();
            out.mostResting = std::max(out.mostResting, world().restingAgentCount());
            for (NavMeshAgent* a : people) {
                const Vector3 p = a->transform().position();
                out.positions.insert(out.positions.end(), {p.x, p.y, p.z});
            }
            const Vector3 w = walker->transform().position();
            out.positions.insert(out.positions.end(), {w.x, w.y, w.z});
        }
        return out;
    };
    const Run off = run(false);
    const Run on = run(true);
    EXPECT_EQ(off.mostResting, 0);
    // The far block rests while the walker pushes into the near one.
    EXPECT_GE(on.restingBeforeOrders, 40);
    EXPECT_GE(on.mostResting, 48);
    ASSERT_EQ(on.positions.size(), off.positions.size());
    std::size_t firstDifference = on.positions.size();
    for (std::size_t i = 0; i < on.positions.size(); ++i) {
        if (std::memcmp(&on.positions[i], &off.positions[i], sizeof(float)) != 0) {
            firstDifference = i;
            break;
        }
    }
    EXPECT_EQ(firstDifference, on.positions.size())
        << "frame " << firstDifference / (97 * 3) << ", agent " << firstDifference % (97 * 3) / 3;
    // The walker did push into the near block: somebody there moved.
    const std::size_t last = on.positions.size() - 97 * 3;
    bool pushed = false;
    for (int k = 0; k < 48 && !pushed; ++k) {
        pushed = std::abs(on.positions[last + k * 3 + 2] - on.positions[k * 3 + 2]) > 0.05f ||
                 std::abs(on.positions[last + k * 3] - on.positions[k * 3]) > 0.05f;
    }
    EXPECT_TRUE(pushed);
}

// Agents held on a path rest too, with the path kept: stopped ones part way round the wall and
// arrived ones. The same scene with resting on and off gives the same positions, remaining
// distances and path states to the bit, through a walker pushing into the stopped group (whose
// path clocks and the crowd's shared path optimisation run on meanwhile) and half of it setting
// off again.
TEST_F(NavigationTest, ParkedAgentsRestWithTheirPathsKept) {
    struct Run {
        std::vector<float> values;
        int restingWhileParked = 0;
    };
    const auto run = [this](bool resting) {
        RestingStreet(resting);
        std::vector<NavMeshAgent*> people;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 3; ++j) {
                people.push_back(Agent({4.0f + i * 1.0f, 0, -6.0f + j * 1.0f}));
                people.back()->radius = 0.5f;
            }
        }
        for (int i = 0; i < 8; ++i) people.push_back(Agent({40.0f + i * 1.5f, 0, 5.0f}, 0.5f));
        NavMeshAgent* walker = Agent({2, 0, 8});
        walker->avoidanceQuality = 0;
        people.push_back(walker);
        Run out;
        for (int frame = 0; frame < 480; ++frame) {
            switch (frame) {
                case 0:
                    for (int k = 0; k < 12; ++k) EXPECT_TRUE(people[k]->SetDestination({60, 0, -4.0f + (k % 3)}));
                    for (int k = 12; k < 20; ++k) {
                        const Vector3 p = people[k]->transform().position();
                        EXPECT_TRUE(people[k]->SetDestination(p + Vector3(4, 0, -2)));
                    }
                    break;
                case 25:
                    for (int k = 0; k < 12; ++k) people[k]->isStopped = true;
                    break;
                case 140: out.restingWhileParked = world().restingAgentCount(); break;
                case 150: {
                    Vector3 middle(0.0f);
                    for (int k = 0; k < 12; ++k) middle += people[k]->transform().position() / 12.0f;
                    EXPECT_TRUE(walker->SetDestination(middle));
                    break;
                }
                case 300:
                    for (int k = 0; k < 12; k += 2) people[k]->isStopped = false;
                    break;
                default: break;
            }
            Step();
            for (NavMeshAgent* a : people) {
                const Vector3 p = a->transform().position();
                out.values.insert(out.values.end(),
                                  {p.x, p.y, p.z, a->remainingDistance(), a->hasPath() ? 1.0f : 0.0f});
            }
        }
        return out;
    };
    const Run off = run(false);
    const Run on = run(true);
    EXPECT_EQ(off.restingWhileParked, 0);
    EXPECT_GE(on.restingWhileParked, 18);
    ASSERT_EQ(on.values.size(), off.values.size());
    const std::size_t perFrame = 21 * 5;
    const std::size_t firstDifference = FirstBitDifference(on.values, off.values);
    EXPECT_EQ(firstDifference, on.values.size())
        << "frame " << firstDifference / perFrame << ", agent " << firstDifference % perFrame / 5 << ", value "
        << firstDifference % 5;
    // The stopped ones kept their paths: those sent off again walk on towards the gap in the wall,
    // and those still stopped still have theirs.
    const std::size_t last = on.values.size() - perFrame;
    const std::size_t resumed = 299 * perFrame;
    EXPECT_GT(on.values[last + 0 * 5 + 2] - on.values[resumed + 0 * 5 + 2], 3.0f);
    EXPECT_EQ(on.values[last + 1 * 5 + 4], 1.0f);
}

// A crowd with every agent at rest leaves the crowd's update out altogether, and that too changes
// nothing: the same scene with resting on and off gives the same positions, remaining distances
// and path states to the bit, through a walker arriving among standing people, a long path round
// the wall asked for and replaced at once, and resting people retuned (a new base offset moves the
// object), turned, moved (one by moving the object it stands under), removed and placed again,
// with whole-crowd rests in between.
TEST_F(NavigationTest, ACrowdAllAtRestLeavesOutItsUpdateAndChangesNothing) {
    struct Run {
        std::vector<float> values;
        std::int64_t leftOut = 0;
        std::int64_t leftOutBeforeWalk = 0;
    };
    const auto run = [this](bool resting) {
        RestingStreet(resting);
        std::vector<NavMeshAgent*> people;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 3; ++j) people.push_back(Agent({40.0f + i * 1.0f, 0, -2.0f + j * 1.0f}));
        }
        NavMeshAgent* walker = Agent({30, 0, 4}, 0.5f);
        people.push_back(walker);
        NavMeshAgent* far = Agent({10, 0, -6});  // behind the wall: a long way round to the other side
        people.push_back(far);
        // One standing under a group object that other code moves.
        br::GameObject* group = engine->CreateObject("Group");
        group->transform().SetPosition({60, 0, 5});
        NavMeshAgent* grouped = Agent({61, 0, 5});
        grouped->transform().SetParent(&group->transform());
        people.push_back(grouped);
        Run out;
        for (int frame = 0; frame < 420; ++frame) {
            switch (frame) {
                case 50: out.leftOutBeforeWalk = world().crowdUpdatesLeftOut(); break;
                case 60: EXPECT_TRUE(walker->SetDestination({39, 0, 2})); break;
                case 150: EXPECT_TRUE(far->SetDestination({95, 0, -8})); break;
                case 151: EXPECT_TRUE(far->SetDestination(far->transform().position())); break;
                case 220: people[4]->baseOffset = 0.5f; break;
                case 240: people[8]->transform().Rotate({0, 30, 0}); break;  // turned, not moved
                case 260: people[7]->transform().SetPosition(people[7]->transform().position() + Vector3(0, 0, 0.3f)); break;
                case 280: group->transform().SetPosition({60, 0, 5.5f}); break;
                case 300: people[1]->radius = 0.45f; break;
                case 340: people[10]->SetEnabled(false); break;
                case 370: people[10]->SetEnabled(true); break;
                default: break;
            }
            Step();
            for (NavMeshAgent* a : people) {
                const Vector3 p = a->transform().position();
                out.values.insert(out.values.end(), {p.x, p.y, p.z, a->remainingDistance(), a->hasPath() ? 1.0f : 0.0f,
                                                     a->pathPending() ? 1.0f : 0.0f});
            }
        }
        out.leftOut = world().crowdUpdatesLeftOut();
        return out;
    };
    const Run off = run(false);
    const Run on = run(true);
    EXPECT_EQ(off.leftOut, 0);
    EXPECT_GE(on.leftOutBeforeWalk, 40);
    // Besides the first rest: after the walker arrived and after each change.
    EXPECT_GE(on.leftOut - on.leftOutBeforeWalk, 150);
    ASSERT_EQ(on.values.size(), off.values.size());
    const std::size_t perFrame = 15 * 6;
    const std::size_t firstDifference = FirstBitDifference(on.values, off.values);
    EXPECT_EQ(firstDifference, on.values.size())
        << "frame " << firstDifference / perFrame << ", agent " << firstDifference % perFrame / 6 << ", value "
        << firstDifference % 6;
    // The resting person given a base offset stands that much higher; the one in the group went
    // with it.
    const std::size_t last = on.values.size() - perFrame;
    EXPECT_NEAR(on.values[last + 4 * 6 + 1] - on.values[last + 5 * 6 + 1], 0.5f, 1e-4f);
    EXPECT_NEAR(on.values[last + 14 * 6 + 2], 5.5f, 0.05f);
}

}  // namespace
}  // namespace test
