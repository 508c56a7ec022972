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

#include "platform/objects/engine.h"
#include "platform/all/platform_types.h"

// ---- counting heap ----------------------------------------------------------------------------
// Every C++ allocation of the process goes through here, so a frame that allocates anywhere in
// the engine shows up. The first allocation inside a watched window is kept as raw return
// addresses: recording them must not allocate itself.

namespace {

std::atomic<std::uint64_t> g_allocations{0};
std::atomic<bool> g_watching{false};
std::atomic<bool> g_traced{false};
constexpr int kTraceDepth = 48;
void* g_trace[kTraceDepth];
int g_traceDepth = 0;

// backtrace() loads the unwinder on first use, which allocates; do that before anything is
// watched.
[[maybe_unused]] const bool g_unwinderLoaded = [] {
    void* frame[1];
    return backtrace(frame, 1) >= 0;
}();

void NoteAllocation() {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (g_watching.load(std::memory_order_relaxed) && !g_traced.exchange(true)) {
        g_traceDepth = backtrace(g_trace, kTraceDepth);
    }
}

void* Allocate(std::size_t size) {
    NoteAllocation();
    if (size == 0) size = 1;  // every new must return a distinct pointer
    for (;;) {
        if (void* p = std::malloc(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    NoteAllocation();
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = std::max<std::size_t>(1, (size + align - 1) / align) * align;
    for (;;) {
        if (void* p = std::aligned_alloc(align, rounded)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

template <class F>
void* NoThrow(F&& allocate) noexcept {
    try {
        return allocate();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return NoThrow([n] { return Allocate(n); });
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return NoThrow([n] { return Allocate(n); });
}
void* operator new(std::size_t n, std::align_val_t a) {
    return AllocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return AllocateAligned(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return NoThrow([n, a] { return AllocateAligned(n, a); });
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return NoThrow([n, a] { return AllocateAligned(n, a); });
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}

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
    backtrace_symbols_fd(g_trace, g_traceDepth, STDERR_FILENO);
}

// 10 000 updating behaviours; 1 000 of them run a routine and 1 000 keep a delayed call, either
// waiting far in the future (busy = 0) or coming due every frame (busy = 1).
void BM_SteadyStateAllocations(benchmark::State& state) {
    constexpr int kBehaviours = 10000;
    const bool busy = state.range(0) != 0;
    // A zero would prove nothing if the replacement operator new were not the one linked in.
    const std::uint64_t probe = g_allocations.load();
    std::unique_ptr<int[]> block(new int[16]);
    benchmark::DoNotOptimize(block.get());
    if (g_allocations.load() == probe) {
        state.SkipWithError("allocations are not being counted");
        return;
    }

    br::Engine& engine = WorldFor(busy ? Population::MixedBusy : Population::Mixed, kBehaviours).engine();
    if (engine.scheduler().RunningRoutines() != kBehaviours / 10 ||
        engine.scheduler().PendingCalls() != kBehaviours / 10) {
        state.SkipWithError("the routines and delayed calls are not all pending");
        return;
    }

    g_traced.store(false);
    const std::uint64_t before = g_allocations.load();
    g_watching.store(true);
    for (auto _ : state) engine.Frame(kFrame);
    g_watching.store(false);
    const std::uint64_t allocations = g_allocations.load() - before;

    if (allocations != 0 && g_traced.load()) PrintFirstAllocation();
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
