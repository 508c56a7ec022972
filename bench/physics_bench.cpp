// physics_bench.cpp -- what one 1/60 s frame of a street crowd costs: navigation agents following
// one moving target, one physics step, and the enter and exit events of every character's
// detection zone. Beside the engine's facilities, the same work written directly on DetourCrowd
// and Bullet pair-caching ghost objects.
//
// Each character: a capsule body (radius 0.4, height 2) and a trigger sphere of radius 3 around
// it, on a flat street 400 x 20; every agent is sent, every frame, to one target that moves at
// 3 units/s along +X. Iterations are frames; the crowd is warmed up first so it has gathered.
//   BR_BENCH_WARMUP   frames run before measuring (default 120)
//   BR_BENCH_FRAMES   frames measured (default 300)
// Under callgrind, only the measured frames are instrumented:
//   valgrind --tool=callgrind --instr-atstart=no ./physics_bench --benchmark_filter=BM_Engine/200
// The verification benchmarks compare each side's events with overlaps computed by brute force.
//
// The direct side includes Bullet's and Detour's own headers, so the target needs their include
// paths (PkgConfig::BULLET and recast_navigation); without them only the engine side is built and
// the direct benchmark reports that it was skipped.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/objects/engine.h"
#include "platform/all/platform_types.h"
#include "platform/navigation/navigation.h"
#include "platform/physics/physics.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

// The direct side needs the libraries' own headers on the include path.
#if __has_include(<btBulletDynamicsCommon.h>) && __has_include(<DetourCrowd.h>)
#define BR_BENCH_DIRECT 1
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <btBulletDynamicsCommon.h>
#else
// Both headers must be found to leave this branch; with either one missing, BM_Direct becomes a
// stub and BM_VerifyDirect is not registered.
#define BR_BENCH_DIRECT 0
#endif

namespace {

// One value drives the engine's frame, its fixed step, Bullet's step and the crowd update, so both
// sides advance by the same time per iteration.
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kStreetLength = 400.0f;
constexpr float kStreetWidth = 20.0f;
constexpr float kRadius = 0.4f;
// Full height with both caps included, so the capsule's inner segment is 2 - 2 * 0.4 = 1.2 long.
constexpr float kHeight = 2.0f;
constexpr float kZoneRadius = 3.0f;
// Must stay below kAgentSpeed: the agents gain at most 0.5 units/s on the target, which keeps them
// moving instead of settling around a fixed point.
constexpr float kTargetSpeed = 3.0f;
constexpr float kAgentSpeed = 3.5f;
constexpr float kAgentAcceleration = 8.0f;

// Unset and empty variables give the fallback. Text that is not a number parses as 0 and, like 0
// and negative values, is raised to 1, so the warm-up cannot be switched off entirely.
int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::max(1, std::atoi(v)) : fallback;
}
int WarmupFrames() {
    return EnvInt("BR_BENCH_WARMUP", 120);
}
// Called while the benchmarks register themselves, before main runs, so the variable has to be in
// the environment when the process starts.
int MeasuredFrames() {
    return EnvInt("BR_BENCH_FRAMES", 300);
}

// Seconds on a monotonic clock with no meaningful zero; use only differences between two calls.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Where the crowd starts: rows of 14 across the street, 1.2 apart, behind the target.
struct Scenario {
    // Foot positions at street level. Code that places a body or zone adds half the height to get
    // its centre.
    std::vector<br::Vector3> start;
    br::Vector3 target{0.0f};
};

// For n = 50 the column count is (50 + 13) / 14 = 4, the last column stands at x = 8.6 and the
// target at 5 + 4.8 + 3 = 12.8. The rows span z = -7.8 to 7.8, inside the street's half width of
// 10, and the 1.2 spacing exceeds the 0.8 diameter, so no capsules overlap at the start.
Scenario MakeScenario(int n) {
    Scenario s;
    constexpr int kRows = 14;
    const int columns = (n + kRows - 1) / kRows;
    for (int i = 0; i < n; ++i) {
        const int c = i / kRows;
        const int r = i % kRows;
        s.start.emplace_back(5.0f + 1.2f * static_cast<float>(c), 0.0f, -7.8f + 1.2f * static_cast<float>(r));
    }
    // For 1000 characters this is x = 94.4, which leaves the target about 100 seconds, or some
    // 6100 frames, before it runs off the 400 long street. Keep warm-up plus measured frames below
    // that.
    s.target = br::Vector3(5.0f + 1.2f * static_cast<float>(columns) + 3.0f, 0.0f, 0.0f);
    return s;
}

// A zone overlaps a capsule when its centre is within both radii of the capsule's segment.
bool BruteOverlap(const br::Vector3& zoneCenter, const br::Vector3& capsuleCenter, float* slack) {
    // Half of the inner segment: 1 - 0.4 = 0.6. Clamping the zone's height to this segment gives
    // its nearest point, so with both centres at the same height only the horizontal distance
    // counts.
    const float half = kHeight * 0.5f - kRadius;
    const float y = std::clamp(zoneCenter.y, capsuleCenter.y - half, capsuleCenter.y + half);
    const br::Vector3 d = zoneCenter - br::Vector3(capsuleCenter.x, y, capsuleCenter.z);
    const float dist = glm::length(d);
    // Distance from the touching boundary at 3 + 0.4 = 3.4. The checkers use it to disregard
    // disagreements so close to the boundary that rounding could decide them.
    if (slack) *slack = std::abs(dist - (kZoneRadius + kRadius));
    return dist <= kZoneRadius + kRadius;
}

// Owns a fresh directory for as long as it lives and deletes the whole tree afterwards, so
// whatever uses the folder must be gone first.
struct TempFolder {
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the
        // final name is read back from the same buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "brainrun-physbench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        path = pattern;
        std::filesystem::create_directories(path / "content");
        std::filesystem::create_directories(path / "data");
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// The street's navigation mesh, baked once by the engine's baker and shared by both sides.
const std::vector<std::uint8_t>& StreetNavMesh() {
    // The lambda runs on the first call only and later calls return the same buffer. The first
    // call comes from a crowd's constructor, so baking is never part of the measured loop. A
    // failed bake aborts, since neither side can run without the mesh.
    static const std::vector<std::uint8_t> bytes = [] {
        br::NavMeshBox box;
        // The box covers x = 0 to 400 and z = -10 to 10, and its centre at -0.5 with thickness 1
        // puts the walkable top at y = 0. The ground colliders of both crowds repeat these
        // dimensions and must change with them.
        box.localToWorld = glm::translate(br::Matrix4(1.0f), br::Vector3(kStreetLength * 0.5f, 0.0f, 0.0f));
        box.center = br::Vector3(0.0f, -0.5f, 0.0f);
        box.size = br::Vector3(kStreetLength, 1.0f, kStreetWidth);
        std::vector<std::uint8_t> out;
        std::string error;
        if (!br::BakeNavMesh(std::span<const br::NavMeshBox>(&box, 1), {}, out, &error)) {
            std::fprintf(stderr, "street bake failed: %s\n", error.c_str());
            std::abort();
        }
        return out;
    }();
    return bytes;
}

// ---- the engine's side ------------------------------------------------------------------------

struct EventTally {
    // Both counters grow in every mode; the set and the index below are touched only while
    // tracking is on.
    std::uint64_t enters = 0;
    std::uint64_t exits = 0;
    // Pairs (zone owner, other character) as the events tell them; kept only when verifying.
    bool tracking = false;
    std::set<std::pair<int, int>> pairs;
    // Gives each character its position in EngineCrowd's list. It must be filled before the first
    // tracked frame, because the handlers look up with at(), which throws for an unknown object.
    std::unordered_map<const br::GameObject*, int> index;
};
// Shared by all ZoneCounter components. Assigning a fresh EventTally zeroes the counts and also
// turns tracking off, so timed runs don't pay for maintaining the set.
EventTally g_tally;

// Sits on the child object that holds the trigger sphere and turns its events into counts and,
// when tracking, into the set of pairs currently inside.
class ZoneCounter final : public br::Component {
public:
    int owner = -1;
    void OnTriggerEnter(br::Collider& other) override {
        // Only capsules count: the sphere is centred 1 above the street with radius 3, so it
        // reaches the ground box as well, and other characters' zones are spheres.
        if (other.shapeKind() != br::ShapeKind::Capsule) return;  // the street itself
        ++g_tally.enters;
        if (g_tally.tracking) g_tally.pairs.emplace(owner, g_tally.index.at(&other.gameObject()));
    }
    void OnTriggerExit(br::Collider& other) override {
        // Must be the same filter as in OnTriggerEnter, or the tracked pairs and the two counts
        // would drift apart.
        if (other.shapeKind() != br::ShapeKind::Capsule) return;
        ++g_tally.exits;
        if (g_tally.tracking) g_tally.pairs.erase({owner, g_tally.index.at(&other.gameObject())});
    }
};

// Moves the target first and then sends every agent to the new position, each frame.
// DirectCrowd::Frame does the same work at its end.
class Director final : public br::Component {
public:
    std::vector<br::NavMeshAgent*> agents;
    br::Vector3 target{0.0f};
    void Update() override {
        target.x += kTargetSpeed * engine().time().deltaTime;
        for (br::NavMeshAgent* a : agents) a->SetDestination(target);
    }
};

// Stopwatch systems placed before and after the physics and navigation services.
struct Split {
    // Seconds accumulated since the last reset. Both hooks can share the single mark because each
    // start is followed by its matching end before the other kind of hook begins.
    double physics = 0.0;
    double navigation = 0.0;
    double mark = 0.0;
};
class SplitStart final : public br::EngineSystem {
public:
    explicit SplitStart(Split& s) : split(s) {}
    void FixedStep(float) override { split.mark = Now(); }
    void FrameUpdate(float) override { split.mark = Now(); }
    Split& split;
};
// Whatever runs between the two stopwatches in FixedStep is booked as physics, and whatever runs
// between them in FrameUpdate as navigation, regardless of which service did the work.
class SplitEnd final : public br::EngineSystem {
public:
    explicit SplitEnd(Split& s) : split(s) {}
    void FixedStep(float) override { split.physics += Now() - split.mark; }
    void FrameUpdate(float) override { split.navigation += Now() - split.mark; }
    Split& split;
};

// Builds the whole scene in its constructor, so a benchmark only has to call Frame. Each character
// is one object with body, capsule and agent, plus a child object for the zone.
class EngineCrowd {
public:
    explicit EngineCrowd(int n) : start_(split_), end_(split_) {
        br::EngineOptions options;
        options.contentDir = folder_.path / "content";
        options.dataDir = folder_.path / "data";
        options.headless = true;
        br::RegisterPlatformTypes();
        engine_ = std::make_unique<br::Engine>(options);
        engine_->time().fixedDeltaTime = kFrame;  // one physics step per frame
        // The order of these four statements matters: the services are requested between the two
        // AddSystem calls so that they fall between the stopwatches. Requesting one earlier or
        // later would move its time out of the split.
        engine_->AddSystem(&start_);
        auto& physics = engine_->GetService<br::PhysicsWorld>();
        auto& navigation = engine_->GetService<br::NavigationWorld>();
        engine_->AddSystem(&end_);
        (void)physics;

        br::GameObject* street = engine_->CreateObject("Street");
        street->transform().SetPosition({kStreetLength * 0.5f, 0.0f, 0.0f});
        auto* ground = street->AddComponent<br::BoxCollider>();
        ground->SetSize({kStreetLength, 1.0f, kStreetWidth});
        // Lowers the 1 thick box by half its thickness so its top is at y = 0, where the
        // characters' feet start.
        ground->SetCenter({0.0f, -0.5f, 0.0f});
        std::string error;
        if (!navigation.LoadNavMeshData(StreetNavMesh(), "street", &error)) {
            std::fprintf(stderr, "street mesh: %s\n", error.c_str());
            std::abort();
        }

        const Scenario s = MakeScenario(n);
        director_ = engine_->CreateObject("Director")->AddComponent<Director>();
        director_->target = s.target;
        for (int i = 0; i < n; ++i) {
            br::GameObject* c = engine_->CreateObject("Character");
            c->transform().SetPosition(s.start[static_cast<std::size_t>(i)]);
            auto* rb = c->AddComponent<br::Rigidbody>();
            // Keeps the capsules standing; the direct side gets this by allowing rotation about Y
            // only.
            rb->SetConstraints(br::RigidbodyConstraints::Upright);
            auto* capsule = c->AddComponent<br::CapsuleCollider>();
            capsule->SetRadius(kRadius);
            capsule->SetHeight(kHeight);
            // The object's origin is at the feet, so the capsule, and below it the zone sphere,
            // are lifted by 1 to share one centre.
            capsule->SetCenter({0.0f, kHeight * 0.5f, 0.0f});
            auto* agent = c->AddComponent<br::NavMeshAgent>();
            agent->radius = kRadius;
            agent->height = kHeight;
            agent->speed = kAgentSpeed;
            agent->acceleration = kAgentAcceleration;
            agent->autoBraking = false;
            director_->agents.push_back(agent);
            // Parenting the zone makes it follow the character without any code per frame, and a
            // separate object keeps the trigger's events apart from the character's own capsule.
            br::GameObject* zone = engine_->CreateObject("Zone", &c->transform());
            auto* sphere = zone->AddComponent<br::SphereCollider>();
            sphere->SetRadius(kZoneRadius);
            sphere->SetCenter({0.0f, kHeight * 0.5f, 0.0f});
            sphere->SetTrigger(true);
            // The owner number equals the character's index in characters_, which EngineChecker
            // relies on when it looks up pairs.
            zone->AddComponent<ZoneCounter>()->owner = i;
            characters_.push_back(c);
        }
    }
    // The engine was given pointers to start_ and end_ and paths inside folder_, so it is torn
    // down here while all members are still alive.
    ~EngineCrowd() { engine_.reset(); }

    void Frame() { engine_->Frame(kFrame); }
    br::Engine& engine() { return *engine_; }
    const Split& split() const { return split_; }
    void ResetSplit() { split_ = Split{}; }
    const std::vector<br::GameObject*>& characters() const { return characters_; }

private:
    TempFolder folder_;
    Split split_;
    SplitStart start_;
    SplitEnd end_;
    std::unique_ptr<br::Engine> engine_;
    Director* director_ = nullptr;
    std::vector<br::GameObject*> characters_;
};

// Enters and exits are totals over the run, while the times become milliseconds per frame: 0.6 s
// of physics over 300 frames is reported as 2. The frame count must not be zero.
void Report(benchmark::State& state, std::uint64_t enters, std::uint64_t exits, double physics,
            double navigation, int frames) {
    state.counters["enters"] = static_cast<double>(enters);
    state.counters["exits"] = static_cast<double>(exits);
    state.counters["physics_ms"] = physics * 1e3 / frames;
    state.counters["navigation_ms"] = navigation * 1e3 / frames;
}

void BM_Engine(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    EngineCrowd crowd(n);
    for (int i = 0; i < WarmupFrames(); ++i) crowd.Frame();
    // Both resets come after the warm-up so only measured frames count. Pairs formed during the
    // warm-up stay in contact, so exits may outnumber enters.
    crowd.ResetSplit();
    g_tally = EventTally{};
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) crowd.Frame();
    CALLGRIND_STOP_INSTRUMENTATION;
    const int frames = static_cast<int>(state.iterations());
    Report(state, g_tally.enters, g_tally.exits, crowd.split().physics, crowd.split().navigation, frames);
    // Read once after the last frame: these two counters describe the final state of the crowd,
    // not an average.
    const auto stats = crowd.engine().GetService<br::PhysicsWorld>().stats();
    state.counters["zone_pairs"] = stats.triggerPairs;
    state.counters["touching"] = stats.touchingPairs;
}

// Checks, after every physics step, that the pairs the events describe are the pairs that overlap.
class EngineChecker final : public br::EngineSystem {
public:
    explicit EngineChecker(EngineCrowd& c) : crowd(c) {}
    // Runs after the services because the checker is added once the crowd is complete. It tests
    // every ordered pair, since i's zone around j's capsule is a different pair from the reverse;
    // 1000 characters mean 999,000 tests per step.
    void FixedStep(float) override {
        const auto& cs = crowd.characters();
        for (std::size_t i = 0; i < cs.size(); ++i) {
            const br::Vector3 zone = cs[i]->transform().position() + br::Vector3(0, kHeight * 0.5f, 0);
            for (std::size_t j = 0; j < cs.size(); ++j) {
                if (i == j) continue;
                float slack = 0.0f;
                const bool want = BruteOverlap(
                    zone, cs[j]->transform().position() + br::Vector3(0, kHeight * 0.5f, 0), &slack);
                const bool have = g_tally.pairs.count({static_cast<int>(i), static_cast<int>(j)}) != 0;
                // Counted anew in each step, so a pair that stays in contact for 10 steps adds 10.
                // It shows that the comparison had real overlaps to work on.
                if (want) ++overlaps;
                // A disagreement counts only when the distance is more than 1e-4 away from the 3.4
                // boundary.
                if (want != have && slack > 1e-4f) ++mismatches;
            }
        }
    }
    EngineCrowd& crowd;
    std::uint64_t mismatches = 0;
    std::uint64_t overlaps = 0;
};

// There is no warm-up here: the tracked set is built from events alone, so tracking has to be on
// before the first frame or pairs entered earlier would be absent from it.
void BM_VerifyEngine(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    EngineCrowd crowd(n);
    g_tally = EventTally{};
    g_tally.tracking = true;
    for (std::size_t i = 0; i < crowd.characters().size(); ++i)
        g_tally.index[crowd.characters()[i]] = static_cast<int>(i);
    EngineChecker checker(crowd);
    crowd.engine().AddSystem(&checker);
    for (auto _ : state) crowd.Frame();
    // The checker is a local declared after the crowd and is destroyed before it, so the engine
    // must let go of its pointer first.
    crowd.engine().RemoveSystem(&checker);
    state.counters["mismatches"] = static_cast<double>(checker.mismatches);
    state.counters["overlaps"] = static_cast<double>(checker.overlaps);
    state.counters["enters"] = static_cast<double>(g_tally.enters);
    state.counters["exits"] = static_cast<double>(g_tally.exits);
    // Turns tracking off again. BM_Engine resets the tally only after its warm-up, and with
    // tracking left on, those frames would look up new objects in an outdated index and throw.
    g_tally = EventTally{};
}

// The fixed iteration count makes iterations equal frames, and the crowd is built afresh for each
// argument.
BENCHMARK(BM_Engine)
    ->ArgName("characters")
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(MeasuredFrames())
    ->Unit(benchmark::kMillisecond);
// Always 300 frames, whatever the environment says. The reported time includes the brute-force
// check, so it says nothing about the cost of a frame.
BENCHMARK(BM_VerifyEngine)
    ->ArgName("characters")
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

// ---- the direct side --------------------------------------------------------------------------

#if BR_BENCH_DIRECT

// The baked street as a Detour mesh of the benchmark's own, built from the file's plain contents
// with the library's calls alone; null with the reason in `error`.
dtNavMesh* BuildDetourMesh(std::span<const std::uint8_t> bytes, std::string& error) {
    // The caller owns the returned mesh and releases it with dtFreeNavMesh. Every failure path
    // frees what was allocated so far before returning null.
    br::NavMeshFileContents contents;
    if (!br::ReadNavMeshFile(bytes, contents, error)) return nullptr;
    dtNavMeshParams params{};
    for (int i = 0; i < 3; ++i) params.orig[i] = contents.origin[i];
    params.tileWidth = contents.tileWidth;
    params.tileHeight = contents.tileHeight;
    params.maxTiles = static_cast<int>(contents.maxTiles);
    params.maxPolys = static_cast<int>(contents.maxPolys);
    dtNavMesh* mesh = dtAllocNavMesh();
    if (!mesh || dtStatusFailed(mesh->init(&params))) {
        dtFreeNavMesh(mesh);
        error = "the mesh parameters are invalid";
        return nullptr;
    }
    for (const std::vector<std::uint8_t>& tile : contents.tiles) {
        // Each tile is copied because the file contents vanish on return, and the copy comes from
        // dtAlloc because DT_TILE_FREE_DATA makes the mesh release it with Detour's own allocator.
        auto* data = static_cast<unsigned char*>(dtAlloc(static_cast<int>(tile.size()), DT_ALLOC_PERM));
        std::memcpy(data, tile.data(), tile.size());
        if (dtStatusFailed(mesh->addTile(data, static_cast<int>(tile.size()), DT_TILE_FREE_DATA, 0, nullptr))) {
            // A failed addTile has not taken over the buffer, so it is freed here, separately from
            // the mesh.
            dtFree(data);
            dtFreeNavMesh(mesh);
            error = "a tile does not fit the mesh";
            return nullptr;
        }
    }
    return mesh;
}

// The same crowd on DetourCrowd and a Bullet world, with each detection zone a pair-caching ghost
// object whose overlaps are read from the contact manifolds Bullet computes for its pairs.
class DirectCrowd {
public:
    // Bullet pairs two objects only when each one's group is in the other's mask. A character
    // (group 1, mask 7) meets a sensor (group 4, mask 1), but a sensor and the ground (group 2,
    // mask 1) fail, as do two sensors, so zones pair with characters alone.
    enum Group : int { kCharacter = 1, kStatic = 2, kSensor = 4 };

    explicit DirectCrowd(int n) : n_(n) {
        std::string error;
        mesh_ = BuildDetourMesh(StreetNavMesh(), error);
        if (!mesh_) {
            std::fprintf(stderr, "street mesh: %s\n", error.c_str());
            std::abort();
        }
        query_ = dtAllocNavMeshQuery();
        // The second argument caps the search at 2048 nodes.
        query_->init(mesh_, 2048);
        crowd_ = dtAllocCrowd();
        // The capacity is exactly n, one slot for each agent added below; the second argument is
        // the largest agent radius allowed, and 0.4 is within it.
        crowd_->init(n, 1.0f, mesh_);
        // Starts from a copy of the crowd's defaults and fills slots 0 to 2 with increasingly fine
        // sampling patterns.
        dtObstacleAvoidanceParams p = *crowd_->getObstacleAvoidanceParams(0);
        p.velBias = 0.5f;
        const unsigned char sets[3][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}};
        for (int i = 0; i < 3; ++i) {
            p.adaptiveDivs = sets[i][0];
            p.adaptiveRings = sets[i][1];
            p.adaptiveDepth = sets[i][2];
            crowd_->setObstacleAvoidanceParams(i, &p);
        }
        // The crowd owns this filter, and the agents use it too because their zeroed parameters
        // select filter 0. Queries made here therefore see the same polygons as the crowd.
        filter_ = crowd_->getFilter(0);

        // Without this callback the pair-caching ghosts are never told about broadphase overlaps
        // and their caches stay empty. It is installed before the first ghost is added.
        broadphase_.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback_);
        world_.setGravity(btVector3(0, -9.81f, 0));
        // Bullet takes half extents: 200, 0.5 and 10 give the 400 x 1 x 20 street.
        groundShape_ =
            std::make_unique<btBoxShape>(btVector3(kStreetLength * 0.5f, 0.5f, kStreetWidth * 0.5f));
        // Mass 0 makes the body static, and with no motion state its pose comes from the start
        // transform set on the next line.
        btRigidBody::btRigidBodyConstructionInfo gi(0.0f, nullptr, groundShape_.get());
        gi.m_startWorldTransform.setOrigin(btVector3(kStreetLength * 0.5f, -0.5f, 0.0f));
        ground_ = std::make_unique<btRigidBody>(gi);
        world_.addRigidBody(ground_.get(), kStatic, kCharacter);

        // Bullet's capsule height excludes the caps, so 2 - 0.8 = 1.2 is passed to get a total
        // height of 2.
        capsuleShape_ = std::make_unique<btCapsuleShape>(kRadius, kHeight - 2.0f * kRadius);
        zoneShape_ = std::make_unique<btSphereShape>(kZoneRadius);
        btVector3 inertia;
        capsuleShape_->calculateLocalInertia(1.0f, inertia);

        const Scenario s = MakeScenario(n);
        target_ = s.target;
        dtCrowdAgentParams ap{};
        ap.radius = kRadius;
        ap.height = kHeight;
        ap.maxAcceleration = kAgentAcceleration;
        ap.maxSpeed = kAgentSpeed;
        ap.collisionQueryRange = kRadius * 8.0f;
        ap.pathOptimizationRange = kRadius * 30.0f;
        ap.separationWeight = 2.0f;
        ap.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                         DT_CROWD_SEPARATION | DT_CROWD_OBSTACLE_AVOIDANCE;
        // Selects slot 1 of the patterns set above: 5 divisions, 2 rings, depth 2.
        ap.obstacleAvoidanceType = 1;
        for (int i = 0; i < n; ++i) {
            const br::Vector3 at = s.start[static_cast<std::size_t>(i)];
            float pos[3];
            dtPolyRef ref = 0;
            const float c[3] = {at.x, at.y, at.z};
            // Snaps the start point onto the mesh; the body is then placed from the snapped
            // position, so agent and capsule begin at the same spot.
            query_->findNearestPoly(c, kExtents, filter_, &ref, pos);
            agents_.push_back(crowd_->addAgent(pos, &ap));

            btRigidBody::btRigidBodyConstructionInfo bi(1.0f, nullptr, capsuleShape_.get(), inertia);
            bi.m_startWorldTransform.setOrigin(btVector3(pos[0], pos[1] + kHeight * 0.5f, pos[2]));
            auto body = std::make_unique<btRigidBody>(bi);
            body->setAngularFactor(btVector3(0, 1, 0));
            world_.addRigidBody(body.get(), kCharacter, kCharacter | kStatic | kSensor);

            auto ghost = std::make_unique<btPairCachingGhostObject>();
            ghost->setCollisionShape(zoneShape_.get());
            // The zone must not push anybody, yet Bullet still computes its contact manifolds,
            // which Frame reads.
            ghost->setCollisionFlags(ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
            ghost->setWorldTransform(bi.m_startWorldTransform);
            // Excludes the character's own capsule, which sits at the zone's centre and would
            // otherwise count as permanently inside.
            ghost->setIgnoreCollisionCheck(body.get(), true);
            // Ghost and body carry the character's index; Frame reads it back from the other
            // object of a contact.
            ghost->setUserIndex(i);
            body->setUserIndex(i);
            world_.addCollisionObject(ghost.get(), kSensor, kCharacter);
            bodies_.push_back(std::move(body));
            ghosts_.push_back(std::move(ghost));
        }
        inside_.resize(static_cast<std::size_t>(n));
        written_.resize(static_cast<std::size_t>(n));
    }

    // The world holds plain pointers, and bodies_ and ghosts_ are declared after world_ and so die
    // before it; everything is therefore removed here first. The crowd and the query go before the
    // mesh they refer to.
    ~DirectCrowd() {
        for (auto& g : ghosts_) world_.removeCollisionObject(g.get());
        for (auto& b : bodies_) world_.removeRigidBody(b.get());
        world_.removeRigidBody(ground_.get());
        dtFreeCrowd(crowd_);
        dtFreeNavMeshQuery(query_);
        dtFreeNavMesh(mesh_);
    }

    // The order carries the data: agent positions to bodies, the physics step, corrections back to
    // agents, zone events, the crowd update, and last the new target. The events thus belong to
    // the positions written at the start of this frame.
    void Frame() {
        double t0 = Now();
        // Bodies and zones go where the agents are; the step pushes the bodies apart.
        for (int i = 0; i < n_; ++i) {
            const dtCrowdAgent* ag = crowd_->getAgent(agents_[static_cast<std::size_t>(i)]);
            btTransform t = btTransform::getIdentity();
            t.setOrigin(btVector3(ag->npos[0], ag->npos[1] + kHeight * 0.5f, ag->npos[2]));
            btRigidBody& b = *bodies_[static_cast<std::size_t>(i)];
            b.setWorldTransform(t);
            // The interpolation pose is moved along with the real one so that Bullet keeps no
            // trace of the previous frame's pose.
            b.setInterpolationWorldTransform(t);
            // A sleeping body would be left out of the step, so each one is woken.
            b.activate(true);
            ghosts_[static_cast<std::size_t>(i)]->setWorldTransform(t);
            written_[static_cast<std::size_t>(i)] = t.getOrigin();
        }
        if (checker_) checker_(*this);
        // Zero substeps puts Bullet in variable-step mode: exactly one step of kFrame, with no
        // time left over for the next call.
        world_.stepSimulation(kFrame, 0, kFrame);
        // What the step did to the bodies reaches the agents.
        for (int i = 0; i < n_; ++i) {
            const btVector3 p = bodies_[static_cast<std::size_t>(i)]->getWorldTransform().getOrigin();
            // The squared threshold 1e-10 is a distance of 1e-5; bodies the step left in place
            // skip the corridor work.
            if ((p - written_[static_cast<std::size_t>(i)]).length2() < 1e-10f) continue;
            dtCrowdAgent* ag = crowd_->getEditableAgent(agents_[static_cast<std::size_t>(i)]);
            const float foot[3] = {p.x(), p.y() - kHeight * 0.5f, p.z()};
            // The corridor slides the agent along the mesh towards the body's foot point and may
            // stop short at an edge, so npos is taken from the corridor and not from the body.
            ag->corridor.movePosition(foot, query_, filter_);
            dtVcopy(ag->npos, ag->corridor.getPos());
        }
        // Zone events from the manifolds of each ghost's pairs.
        for (int i = 0; i < n_; ++i) {
            btPairCachingGhostObject& g = *ghosts_[static_cast<std::size_t>(i)];
            now_.clear();
            btBroadphasePairArray& pairs = g.getOverlappingPairCache()->getOverlappingPairArray();
            for (int k = 0; k < pairs.size(); ++k) {
                const btBroadphasePair& p = pairs[k];
                // The ghost's own cache lists only who overlaps in the broadphase. The collision
                // algorithm with the contacts belongs to the world's entry for the same two
                // proxies, hence the second lookup.
                btBroadphasePair* wp = world_.getPairCache()->findPair(p.m_pProxy0, p.m_pProxy1);
                // No algorithm means that the narrow phase never handled the pair, as with the
                // ghost's own body.
                if (!wp || !wp->m_algorithm) continue;
                // getAllContactManifolds appends, so the array is emptied first; resizing to 0
                // keeps its storage.
                manifolds_.resize(0);
                wp->m_algorithm->getAllContactManifolds(manifolds_);
                for (int m = 0; m < manifolds_.size(); ++m) {
                    const btPersistentManifold* pm = manifolds_[m];
                    bool touching = false;
                    // A manifold may keep points that are still slightly apart, so its existence
                    // proves nothing; one point at distance 0 or less is needed.
                    for (int c = 0; c < pm->getNumContacts() && !touching; ++c)
                        touching = pm->getContactPoint(c).getDistance() <= 0.0f;
                    if (!touching) continue;
                    // The ghost can be either body of the manifold.
                    const btCollisionObject* other = pm->getBody0() == &g ? pm->getBody1() : pm->getBody0();
                    now_.push_back(other->getUserIndex());
                    break;
                }
            }
            // Sorted and free of duplicates, as both the merge below and the binary search in
            // CheckDirect require.
            std::sort(now_.begin(), now_.end());
            now_.erase(std::unique(now_.begin(), now_.end()), now_.end());
            auto& before = inside_[static_cast<std::size_t>(i)];
            std::size_t a = 0, b = 0;
            // Walks two sorted lists in step: with before = {1, 4} and now = {2, 4}, 1 is an exit,
            // 2 is an enter and 4 advances both sides without an event.
            while (a < before.size() || b < now_.size()) {
                if (b == now_.size() || (a < before.size() && before[a] < now_[b])) {
                    ++exits;
                    ++a;
                } else if (a == before.size() || now_[b] < before[a]) {
                    ++enters;
                    ++b;
                } else {
                    ++a;
                    ++b;
                }
            }
            before.assign(now_.begin(), now_.end());
        }
        double t1 = Now();
        // Covers the copying in both directions and the zone events as well as the step itself.
        physics += t1 - t0;
        crowd_->update(kFrame, nullptr);
        double t2 = Now();
        // Only the crowd update is booked here; sending the agents to the target below counts in
        // the frame's total time but in neither part.
        navigation += t2 - t1;
        // Every agent is sent to the target again.
        target_.x += kTargetSpeed * kFrame;
        const float c[3] = {target_.x, target_.y, target_.z};
        dtPolyRef ref = 0;
        float pt[3];
        query_->findNearestPoly(c, kExtents, filter_, &ref, pt);
        // The reference is 0 when no polygon lies within kExtents of the target, as happens once
        // it is well past the street's end; the agents then keep their last request.
        if (ref) {
            for (int idx : agents_) crowd_->requestMoveTarget(idx, ref, pt);
        }
    }

    // Pre-step positions of zone centres and capsule centres, and the pairs the events describe.
    void PositionsBeforeStep(std::vector<br::Vector3>& out) const {
        // One position per character is enough, because capsule and zone share a centre.
        out.resize(written_.size());
        for (std::size_t i = 0; i < written_.size(); ++i)
            out[i] = br::Vector3(written_[i].x(), written_[i].y(), written_[i].z());
    }
    // One sorted list of character indices per zone, as of the latest step.
    const std::vector<std::vector<int>>& inside() const { return inside_; }

    std::uint64_t enters = 0;
    std::uint64_t exits = 0;
    double physics = 0.0;
    double navigation = 0.0;
    // Called after the new poses are written and before the step; null in timed runs.
    void (*checker_)(DirectCrowd&) = nullptr;

private:
    // Half sizes of the search box for the nearest polygon.
    static constexpr float kExtents[3] = {2.0f, 4.0f, 2.0f};
    int n_;
    dtNavMesh* mesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    dtCrowd* crowd_ = nullptr;
    const dtQueryFilter* filter_ = nullptr;
    std::vector<int> agents_;
    br::Vector3 target_{0.0f};

    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_{&config_};
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    // Built from the addresses of the four members above, so it must stay declared after them and
    // is destroyed before them.
    btDiscreteDynamicsWorld world_{&dispatcher_, &broadphase_, &solver_, &config_};
    btGhostPairCallback ghostCallback_;
    std::unique_ptr<btBoxShape> groundShape_;
    std::unique_ptr<btRigidBody> ground_;
    std::unique_ptr<btCapsuleShape> capsuleShape_;
    std::unique_ptr<btSphereShape> zoneShape_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts_;
    std::vector<btVector3> written_;
    std::vector<std::vector<int>> inside_;
    // Scratch storage, as is manifolds_, kept between frames so that a warmed-up crowd rarely
    // allocates.
    std::vector<int> now_;
    btManifoldArray manifolds_;
};

void BM_Direct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    DirectCrowd crowd(n);
    for (int i = 0; i < WarmupFrames(); ++i) crowd.Frame();
    // Only the counters restart. The lists of who is inside survive, so pairs already in contact
    // are not counted as new enters.
    crowd.enters = crowd.exits = 0;
    crowd.physics = crowd.navigation = 0.0;
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) crowd.Frame();
    CALLGRIND_STOP_INSTRUMENTATION;
    Report(state, crowd.enters, crowd.exits, crowd.physics, crowd.navigation,
           static_cast<int>(state.iterations()));
}

// The pairs each ghost reported after the previous step against brute force on that step's
// positions (checked just before the next step, when the positions it saw are still known).
struct DirectCheck {
    std::vector<br::Vector3> positions;
    std::uint64_t mismatches = 0;
    std::uint64_t overlaps = 0;
    // False until one set of positions has been stored; the first call has nothing to compare.
    bool primed = false;
};
// Global because checker_ is a plain function pointer that carries no data of its own.
DirectCheck g_directCheck;

// Each call judges the previous step and then stores the positions for the coming one, so 300
// frames give 299 comparisons.
void CheckDirect(DirectCrowd& crowd) {
    DirectCheck& c = g_directCheck;
    if (c.primed) {
        const auto& inside = crowd.inside();
        for (std::size_t i = 0; i < inside.size(); ++i) {
            for (std::size_t j = 0; j < inside.size(); ++j) {
                if (i == j) continue;
                float slack = 0.0f;
                const bool want = BruteOverlap(c.positions[i], c.positions[j], &slack);
                const bool have = std::binary_search(inside[i].begin(), inside[i].end(), static_cast<int>(j));
                if (want) ++c.overlaps;
                if (want != have && slack > 1e-4f) ++c.mismatches;
            }
        }
    }
    // Must follow the comparison, since it overwrites the positions which that comparison needs.
    crowd.PositionsBeforeStep(c.positions);
    c.primed = true;
}

void BM_VerifyDirect(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    DirectCrowd crowd(n);
    // Needed for each run: positions left over from 200 characters would be indexed as if there
    // were 1000.
    g_directCheck = DirectCheck{};
    crowd.checker_ = &CheckDirect;
    for (auto _ : state) crowd.Frame();
    state.counters["mismatches"] = static_cast<double>(g_directCheck.mismatches);
    state.counters["overlaps"] = static_cast<double>(g_directCheck.overlaps);
    state.counters["enters"] = static_cast<double>(crowd.enters);
    state.counters["exits"] = static_cast<double>(crowd.exits);
}

BENCHMARK(BM_Direct)
    ->ArgName("characters")
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(MeasuredFrames())
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyDirect)
    ->ArgName("characters")
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

#else

// Keeps the benchmark's name in the list; after SkipWithError the loop ends without running its
// body.
void BM_Direct(benchmark::State& state) {
    state.SkipWithError(
        "built without the Bullet and Detour include paths; see the note in bench/physics_bench.cpp");
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Direct)->Arg(50)->Iterations(1);

#endif

}  // namespace

// Defines main, so it stands outside the unnamed namespace; the benchmarks have already registered
// themselves by the time it runs.
BENCHMARK_MAIN();
