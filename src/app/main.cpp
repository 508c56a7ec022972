// main.cpp -- entry point of the desktop build and of the web build. On the web the options come
// from the page's address, the content from the package the page preloads (/content), the
// settings from the browser's storage (/persistent), and the browser drives the frames.
#include <iostream>

#include "app/launcher.h"

#if defined(__EMSCRIPTEN__)

#include <emscripten.h>

#include <chrono>
#include <memory>

#include "actors/player_controller.h"
#include "app/autoplay.h"
#include "app/web.h"
#include "core/game_controller.h"
#include "game/register.h"
#include "platform/objects/engine.h"

namespace app::web {
namespace {

std::function<std::string()> g_reportSource;
std::string g_finalReport;

}  // namespace

void SetReportSource(std::function<std::string()> source) { g_reportSource = std::move(source); }

void RunEnded(const std::string& reportJson, int exitCode) {
    g_finalReport = reportJson;
    EM_ASM(
        {
            if (Module["onBrainrunEnd"]) Module["onBrainrunEnd"](UTF8ToString($0), $1);
        },
        reportJson.c_str(), exitCode);
}

}  // namespace app::web

// The page reads the report of the run under way, or of the run that ended, as JSON text
// (empty before the game has started).
extern "C" EMSCRIPTEN_KEEPALIVE const char* brainrun_report() {
    static std::string text;
    text = app::web::g_reportSource ? app::web::g_reportSource() : app::web::g_finalReport;
    return text.c_str();
}

// What the page can see of the level under way, as JSON text: the game state ("Pause", "Play",
// "Finish") and where the runner is ([x, y, z] in world units, +X down the street), or {} outside
// a level. A debugging overlay, or a test that plays by touch, reads it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* brainrun_state() {
    static std::string text;
    text = "{}";
    GameController* gc = GameController::Instance;
    if (!gc) return text.c_str();
    const char* state = gc->GetCurrentGameState() == GameStateEnum::Play     ? "Play"
                        : gc->GetCurrentGameState() == GameStateEnum::Finish ? "Finish"
                                                                              : "Pause";
    text = std::string("{\"state\":\"") + state + "\"";
    if (PlayerController* player = gc->Player.Get()) {
        const br::Vector3 p = player->transform().position();
        text += ",\"runner\":[" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + "]";
        text += std::string(",\"dead\":") + (player->isDeath ? "true" : "false");
    }
    text += "}";
    return text.c_str();
}

namespace {

// The headless run in a browser: fixed 1/60 s frames as on the desktop, as many as fit in a few
// milliseconds per animation frame, so the page stays responsive while the run goes as fast as it
// can. Only the frames themselves are timed.
struct HeadlessRun {
    app::LaunchOptions options;
    std::unique_ptr<br::Engine> engine;
    std::unique_ptr<app::AutoplayBot> bot;
    std::int64_t frames = 0;
    std::chrono::steady_clock::duration spent{};

    double msPerFrame() const {
        return frames > 0 ? std::chrono::duration<double, std::milli>(spent).count() / static_cast<double>(frames)
                          : 0.0;
    }
};

int RunHeadlessInBrowser(const app::LaunchOptions& options) {
    static std::unique_ptr<HeadlessRun> run;
    run = std::make_unique<HeadlessRun>();
    run->options = options;
    run->engine = std::make_unique<br::Engine>(app::MakeEngineOptions(options, true));
    if (!app::PrepareEngine(*run->engine, options)) {
        app::web::RunEnded("", 2);
        return 2;
    }
    run->engine->scenes().LoadScene(0);
    if (options.autoplay) run->bot = std::make_unique<app::AutoplayBot>(*run->engine);
    app::web::SetReportSource([] { return app::ReportJson(*run->engine, run->frames, run->msPerFrame()); });
    emscripten_set_main_loop_arg(
        [](void*) {
            using Clock = std::chrono::steady_clock;
            constexpr float kFrame = 1.0f / 60.0f;
            const auto budgetEnd = Clock::now() + std::chrono::milliseconds(12);
            while (Clock::now() < budgetEnd) {
                if (app::ShouldStop(*run->engine, run->options, run->frames)) {
                    emscripten_cancel_main_loop();
                    if (run->bot) run->bot->Finish();
                    run->engine->Quit();
                    const std::string report = app::ReportJson(*run->engine, run->frames, run->msPerFrame());
                    app::web::SetReportSource({});
                    app::web::RunEnded(report, 0);
                    return;
                }
                const auto t0 = Clock::now();
                if (run->bot) run->bot->BeforeFrame();
                run->engine->Frame(kFrame);
                run->spent += Clock::now() - t0;
                ++run->frames;
            }
        },
        nullptr, 0, 0);
    return 0;
}

}  // namespace

int main() {
    std::vector<std::string> args;
    std::string error;
    const char* query = emscripten_run_script_string("location.search");
    app::LaunchOptions options;
    if (!app::ArgsFromPageAddress(query ? query : "", args, error) || !app::ParseOptions(args, options, error)) {
        std::cerr << "brainrun: " << error << "\n";
        app::web::RunEnded("", 2);
        return 2;
    }
    // Where the page puts the content package and mounts the browser's storage (web/pre.js).
    options.contentDir = "/content";
    options.dataDir = "/persistent";
    game::RegisterGameTypes();
    br::log::SetConsoleEnabled(true);
    return options.headless ? RunHeadlessInBrowser(options) : app::RunWindowed(options);
}

#else

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    app::LaunchOptions options;
    std::string error;
    if (!app::ParseOptions(args, options, error)) {
        std::cerr << "brainrun: " << error << "\n";
        app::PrintUsage(std::cerr);
        return 2;
    }
    if (options.help) {
        app::PrintUsage(std::cout);
        return 0;
    }
    return app::Run(options);
}

#endif
