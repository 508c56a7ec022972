// engine_bench.cpp -- what one engine frame costs: Update dispatch per behaviour, the cost of
// behaviours without Update, and heap allocations per frame in steady state.
#include <benchmark/benchmark.h>
#include <execinfo.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "counting_heap.h"
#include "platform/objects/engine.h"
#include "platform/all/platform_types.h"

namespace {

// ---- behaviours -------------------------------------------------------------------------------

// The body only counts, so the benchmark can prove every behaviour was dispatched; the store goes
// to the component the dispatcher has just read, so it adds next to nothing to the cost measured.
class Ticker : public br::Component {
public:
    void Update() override { ++ticks; }
    std::uint64_t ticks = 0;
};

// No callback overridden: the engine should never list it, so it costs nothing per frame.
class Inert : public br::Component {};

// Waits far in the future (idle) or resumes every frame (busy).
class RoutineTicker : public Ticker {
public:
    void Start() override { StartRoutine(busy ? Spin() : Sleep()); }
    bool busy = false;

private:
    br::Routine Sleep() {
        while (true) co_await br::WaitSeconds(1000.0f);
    }
    br::Routine Spin() {
        while (true) co_await br::NextFrame();
    }
};

// Keeps one delayed call pending far in the future (idle), or one repeating call due every
// frame (busy).
class InvokeTicker : public Ticker {
public:
    void Start() override {
        if (busy) {
            InvokeRepeating(&InvokeTicker::Ping, 0.0f, 0.001f);
        } else {
            Invoke(&InvokeTicker::Ping, 1000.0f);
        }
    }
    void Ping() { ++pings; }
    bool busy = false;
    std::uint64_t pings = 0;
};

// ---- the world under test ---------------------------------------------------------------------

enum class Population { Updating, Inert, Mixed, MixedBusy };

constexpr float kFrame = 1.0f / 60.0f;

// A headless engine with its own empty content and data folders. Building 100 000 objects and,
// above all, tearing them down again takes far longer than the frames measured, so one world is
// kept across the repeated runs of a benchmark and replaced only when another is asked for.
class World {
public:
    World(Population population, int count) : population_(population), count_(count) {
        std::string pattern = (std::filesystem::temp_directory_path() / "brainrun-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        folder_ = pattern;
        std::filesystem::create_directories(folder_ / "content");
        std::filesystem::create_directories(folder_ / "data");

        br::EngineOptions options;
        options.contentDir = folder_ / "content";
        options.dataDir = folder_ / "data";
        options.headless = true;
        br::RegisterPlatformTypes();
        engine_ = std::make_unique<br::Engine>(options);

        for (int i = 0; i < count; ++i) {
            br::GameObject* go = engine_->CreateObject("Behaviour");
            if (population == Population::Inert) {
                go->AddComponent<Inert>();
                continue;
            }
            const bool busy = population == Population::MixedBusy;
            const bool mixed = population == Population::Mixed || busy;
            // Spread the special behaviours through creation order, as a real scene would.
            if (mixed && i % 10 == 3) {
                auto* r = go->AddComponent<RoutineTicker>();
                r->busy = busy;
                tickers_.push_back(r);
            } else if (mixed && i % 10 == 7) {
                auto* c = go->AddComponent<InvokeTicker>();
                c->busy = busy;
                tickers_.push_back(c);
            } else {
                tickers_.push_back(go->AddComponent<Ticker>());
            }
        }
        // Starts, the first routine steps and the growth of every engine list happen here.
        for (int i = 0; i < 5; ++i) engine_->Frame(kFrame);
    }

    ~World() {
        engine_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    bool Is(Population population, int count) const { return population_ == population && count_ == count; }
    br::Engine& engine() { return *engine_; }

    std::uint64_t Ticks() const {
        std::uint64_t sum = 0;
        for (const Ticker* t : tickers_) sum += t->ticks;
        return sum;
    }

private:
    Population population_;
    int count_;
    std::filesystem::path folder_;
    std::unique_ptr<br::Engine> engine_;
    std::vector<Ticker*> tickers_;
};

std::unique_ptr<World> g_world;

World& WorldFor(Population population, int count) {
    if (!g_world || !g_world->Is(population, count)) {
        g_world.reset();  // one engine at a time
        g_world = std::make_unique<World>(population, count);
    }
    return *g_world;
}

// Frame time per behaviour in nanoseconds, averaged over the iterations. The loop is timed here
// rather than through a rate counter, whose inverted form prints as seconds.
class FrameClock {
public:
    FrameClock() : start_(std::chrono::steady_clock::now()) {}
    benchmark::Counter NsPerBehaviour(int count) const {
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start_;
        return benchmark::Counter(elapsed.count() / count, benchmark::Counter::kAvgIterations);
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// ---- 1. Update dispatch -----------------------------------------------------------------------

void BM_UpdateDispatch(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    World& world = WorldFor(Population::Updating, count);
    br::Engine& engine = world.engine();
    const std::uint64_t ticksBefore = world.Ticks();

    FrameClock clock;
    for (auto _ : state) engine.Frame(kFrame);
    const benchmark::Counter nsPerBehaviour = clock.NsPerBehaviour(count);

    const std::uint64_t expected =
        static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(state.iterations());
    if (world.Ticks() - ticksBefore != expected) {
        state.SkipWithError("not every behaviour was updated once per frame");
        return;
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
    state.counters["ns_per_behaviour"] = nsPerBehaviour;
}
// 3 000 and 30 000 sit between the committed sizes to show where the cost per behaviour stops
// being flat.
BENCHMARK(BM_UpdateDispatch)
    ->ArgName("behaviours")
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Complexity(benchmark::oN);

// The same objects with components that implement no callback: the frame should not grow with them.
void BM_InertComponents(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    br::Engine& engine = WorldFor(Population::Inert, count).engine();

    FrameClock clock;
    for (auto _ : state) engine.Frame(kFrame);
    state.counters["ns_per_behaviour"] = clock.NsPerBehaviour(count);

    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_InertComponents)->ArgName("behaviours")->RangeMultiplier(10)->Range(1000, 100000);

// ---- 2. heap allocations in steady state ------------------------------------------------------

void PrintFirstAllocation() {
    std::fprintf(
        stderr,
        "\nFirst heap allocation inside a measured frame (resolve with addr2line -Cfpe <this binary> "
        "<+offsets>):\n");
    std::fflush(stderr);
    backtrace_symbols_fd(counting_heap::g_trace, counting_heap::g_traceDepth, STDERR_FILENO);
}

// 10 000 updating behaviours; 1 000 of them run a routine and 1 000 keep a delayed call, either
// waiting far in the future (busy = 0) or coming due every frame (busy = 1).
void BM_SteadyStateAllocations(benchmark::State& state) {
    constexpr int kBehaviours = 10000;
    const bool busy = state.range(0) != 0;
    // A zero would prove nothing if the replacement operator new were not the one linked in.
    const std::uint64_t probe = counting_heap::Count();
    std::unique_ptr<int[]> block(new int[16]);
    benchmark::DoNotOptimize(block.get());
    if (counting_heap::Count() == probe) {
        state.SkipWithError("allocations are not being counted");
        return;
    }

    br::Engine& engine = WorldFor(busy ? Population::MixedBusy : Population::Mixed, kBehaviours).engine();
    if (engine.scheduler().RunningRoutines() != kBehaviours / 10 ||
        engine.scheduler().PendingCalls() != kBehaviours / 10) {
        state.SkipWithError("the routines and delayed calls are not all pending");
        return;
    }

    const std::uint64_t before = counting_heap::Count();
    counting_heap::Watch(true);
    for (auto _ : state) engine.Frame(kFrame);
    counting_heap::Watch(false);
    const std::uint64_t allocations = counting_heap::Count() - before;

    if (allocations != 0 && counting_heap::g_traced.load()) PrintFirstAllocation();
    state.SetItemsProcessed(state.iterations() * kBehaviours);
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SteadyStateAllocations)->ArgName("busy")->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#ifndef NDEBUG
    benchmark::AddCustomContext("brainrun_build", "not a release build: the numbers do not count");
#endif
    benchmark::RunSpecifiedBenchmarks();
    // The engine goes before the process-wide tables its objects are registered in.
    g_world.reset();
    benchmark::Shutdown();
    return 0;
}
