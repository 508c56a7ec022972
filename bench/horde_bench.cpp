// horde_bench -- level 30 with the bot playing, headless: what a frame of the engine and of the
// bot costs, how many heap allocations a frame makes in steady state, and what loading the level
// costs. It is run on level 30 as shipped and on the horde streets of bench/content/ by
// bench/horde.sh, which also measures draw calls in a window and prints the table.
//
//   horde_bench --content DIR [--frames N] [--warmup N] [--callgrind] [--trace-allocations]
//               [--allocation-sites] [--drawn [--pose-lod]]
//
// --drawn runs the engine as a windowed one without a window: animators pose the bones the drawing
// would read (headless they do not), so the engine frame is what a windowed frame costs apart from
// the drawing itself; --pose-lod adds the main camera's animation level of detail, as the renderer
// installs it.
// DIR is a content folder (bench/horde.sh makes one per street: the game's content with level
// 30's scene replaced). The run starts as the game does, from the first scene with level 30
// stored, and the bot plays until level 30 is under way; after --warmup frames (default 180) it
// measures --frames frames (default 600):
//   - without --callgrind: allocations per frame of the bot and of the engine (a counting global
//     operator new), and the wall time of the frames, as x real time (frames of 1/60 s);
//   - with --callgrind (under valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no):
//     instructions of the bot's part of the frames, then of the engine's, then of a reload of the
//     level (the scene read, built and its first frame), each written as a dump of its own (bot,
//     engine, load).
// Both print one line "key=value ..." for the script to read. The call stack of the first heap
// allocation of the bot's and of the engine's measured frames goes to standard error (with
// --trace-allocations, of every frame that allocates), as raw addresses for addr2line. With
// --allocation-sites, every allocation of the measured frames is tallied by call stack, and the
// stacks go to standard error after the run, most frequent first (bench/alloc_sites.py resolves and
// sums them).
#include <valgrind/callgrind.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/autoplay.h"
#include "app/launcher.h"
#include "core/game_controller.h"
#include "core/player_data.h"
#include "counting_heap.h"
#include "game/register.h"
#include "platform/objects/engine.h"
#include "platform/objects/scene.h"
#include "platform/render/pose_lod.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kLevel = 30;
constexpr int kLevelScene = kLevel + 1;  // after the first scene and the loading scene
constexpr int kReachFrames = 60 * 60;    // a minute of game time to get into the level

struct Args {
    std::filesystem::path content;
    int frames = 600;
    int warmup = 180;
    bool callgrind = false;
    bool traceAll = false;  // every frame's first allocation, not only the first frame's
    bool drawn = false;     // engine not headless: bones posed as for drawing
    bool poseLod = false;   // with the camera's animation level of detail
    bool sites = false;     // every allocation's call stack, tallied
};

bool ParseArgs(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (s == "--content") {
            const char* v = next();
            if (!v) return false;
            a.content = v;
        } else if (s == "--frames" || s == "--warmup") {
            const char* v = next();
            if (!v) return false;
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (*end || n < 1 || n > 1000000) return false;
            (s == "--frames" ? a.frames : a.warmup) = static_cast<int>(n);
        } else if (s == "--callgrind") {
            a.callgrind = true;
        } else if (s == "--trace-allocations") {
            a.traceAll = true;
        } else if (s == "--drawn") {
            a.drawn = true;
        } else if (s == "--pose-lod") {
            a.poseLod = true;
        } else if (s == "--allocation-sites") {
            a.sites = true;
        } else {
            return false;
        }
    }
    return !a.content.empty() && (a.drawn || !a.poseLod);
}

bool Playing() {
    GameController* gc = GameController::Instance;
    return gc && gc->GetCurrentGameState() == GameStateEnum::Play && PlayerData::Instance &&
           PlayerData::Instance->Level == kLevel;
}

int PeopleInLevel() {
    GameController* gc = GameController::Instance;
    return gc ? static_cast<int>(gc->GetEntityList().size()) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    if (!ParseArgs(argc, argv, args)) {
        std::fprintf(stderr, "usage: horde_bench --content DIR [--frames N] [--warmup N] [--callgrind] [--trace-allocations] [--allocation-sites] [--drawn [--pose-lod]]\n");
        return 2;
    }
    // A fresh settings store, so the stored level is the one asked for and nothing else is.
    std::string pattern = (std::filesystem::temp_directory_path() / "brainrun-horde-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path data = pattern;

    game::RegisterGameTypes();
    app::LaunchOptions options;
    options.headless = true;
    options.autoplay = true;
    options.contentDir = args.content;
    options.dataDir = data;
    options.level = kLevel;
    {
        br::Engine engine(app::MakeEngineOptions(options, !args.drawn));
        br::CameraPoseLod lod(engine);
        if (!app::PrepareEngine(engine, options)) return 2;
        engine.scenes().LoadScene(0);
        app::AutoplayBot bot(engine);
        auto frame = [&] {
            bot.BeforeFrame();
            engine.Frame(kFrame);
        };

        int reached = 0;
        while (!Playing() && reached < kReachFrames) {
            frame();
            ++reached;
        }
        if (!Playing()) {
            std::fprintf(stderr, "horde_bench: the bot did not get level %d under way in %d frames\n", kLevel, reached);
            return 1;
        }
        if (args.poseLod) engine.GetService<br::AnimationWorld>().SetLevelOfDetail(&lod);
        for (int i = 0; i < args.warmup; ++i) frame();
        const int people = PeopleInLevel();

        using Clock = std::chrono::steady_clock;
        if (args.callgrind) {
            // The bot's part of the frames, then the engine's, each a dump of its own.
            CALLGRIND_START_INSTRUMENTATION;
            CALLGRIND_ZERO_STATS;
            for (int i = 0; i < args.frames; ++i) {
                CALLGRIND_TOGGLE_COLLECT;
                bot.BeforeFrame();
                CALLGRIND_TOGGLE_COLLECT;
                engine.Frame(kFrame);
            }
            CALLGRIND_DUMP_STATS_AT("bot");
            for (int i = 0; i < args.frames; ++i) {
                bot.BeforeFrame();
                CALLGRIND_TOGGLE_COLLECT;
                engine.Frame(kFrame);
                CALLGRIND_TOGGLE_COLLECT;
            }
            CALLGRIND_DUMP_STATS_AT("engine");
            std::printf("people=%d frames=%d still_playing=%d\n", people, args.frames, Playing() ? 1 : 0);
            // The level read and built again, as a restart does, and its first frame.
            CALLGRIND_TOGGLE_COLLECT;
            engine.scenes().LoadScene(kLevelScene);
            engine.Frame(kFrame);
            CALLGRIND_TOGGLE_COLLECT;
            CALLGRIND_DUMP_STATS_AT("load");
            CALLGRIND_STOP_INSTRUMENTATION;
        } else {
            // Frames of play are counted apart from a restart's (the runner died: the level is
            // loaded again, and the bot makes its records and walk map for the new attempt once
            // play starts): a frame counts as play when the level was under way before it, at
            // its start and after it, and it loaded no scene.
            std::uint64_t botAllocs = 0, engineAllocs = 0, otherAllocs = 0;
            int playFrames = 0;
            Clock::duration spent{}, playSpent{};
            bool botTraced = false, engineTraced = false;
            bool wasPlaying = Playing();
            counting_heap::RecordSites(false);
            for (int i = 0; i < args.frames; ++i) {
                const auto t0 = Clock::now();
                const bool playingBefore = Playing();
                const std::size_t loads = engine.scenes().LoadHistory().size();
                // Sites are taken in frames that start in play (a restart's first frame included).
                counting_heap::RecordSites(args.sites && wasPlaying && playingBefore, false);
                counting_heap::Watch(!botTraced);
                std::uint64_t before = counting_heap::Count();
                bot.BeforeFrame();
                const std::uint64_t botFrame = counting_heap::Count() - before;
                counting_heap::Watch(false);
                // Printed now, before the engine's part takes the trace over.
                if (!botTraced && wasPlaying && playingBefore && botFrame > 0 && counting_heap::g_traced.load()) {
                    counting_heap::PrintFirst("bot frame");
                    botTraced = !args.traceAll;
                }
                counting_heap::Watch(!engineTraced);
                before = counting_heap::Count();
                engine.Frame(kFrame);
                const std::uint64_t engineFrame = counting_heap::Count() - before;
                counting_heap::Watch(false);
                const bool engineSeen = counting_heap::g_traced.load();
                const auto took = Clock::now() - t0;
                spent += took;
                const bool play = wasPlaying && playingBefore && Playing() && engine.scenes().LoadHistory().size() == loads;
                wasPlaying = playingBefore && Playing();
                if (!play) {
                    otherAllocs += botFrame + engineFrame;
                    continue;
                }
                ++playFrames;
                playSpent += took;
                botAllocs += botFrame;
                engineAllocs += engineFrame;
                if (!engineTraced && engineSeen && engineFrame > 0) {
                    counting_heap::PrintFirst("engine frame");
                    engineTraced = !args.traceAll;
                }
            }
            counting_heap::RecordSites(false);
            if (args.sites) counting_heap::PrintSites();
            const double seconds = std::chrono::duration<double>(spent).count();
            const double playSeconds = std::chrono::duration<double>(playSpent).count();
            const double n = static_cast<double>(args.frames);
            const double np = std::max(1.0, static_cast<double>(playFrames));
            std::printf("people=%d frames=%d still_playing=%d play_frames=%d bot_allocs_per_frame=%.2f "
                        "engine_allocs_per_frame=%.2f restart_allocs=%llu ms_per_frame=%.4f x_real_time=%.1f "
                        "play_ms_per_frame=%.4f play_x_real_time=%.1f allocs_in_play=%llu\n",
                        people, args.frames, Playing() ? 1 : 0, playFrames, static_cast<double>(botAllocs) / np,
                        static_cast<double>(engineAllocs) / np, static_cast<unsigned long long>(otherAllocs),
                        seconds * 1000.0 / n, n * kFrame / seconds, playSeconds * 1000.0 / np,
                        np * kFrame / std::max(1e-9, playSeconds),
                        static_cast<unsigned long long>(botAllocs + engineAllocs));
        }
        bot.Finish();
        engine.Quit();
        if (args.poseLod) engine.GetService<br::AnimationWorld>().SetLevelOfDetail(nullptr);
    }
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    return 0;
}
