// windowed.cpp -- the windowed game loop: a window, real frame times, drawing at frame step 8,
// the target frame rate held by a pacer (vsync off), and --screenshot written from the last frame.
// On the web the browser drives the same frames from its animation frames (no pacer, no waiting).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#include <emscripten/heap.h>
#endif

#include "app/autoplay.h"
#include "app/launcher.h"
#include "app/web.h"
#include "platform/audio/audio_mixer.h"
#include "platform/objects/engine.h"
#include "platform/render/render.h"
#include "platform/render/window.h"

namespace app {
namespace {

// One windowed run, frame by frame, so that either a loop of its own (desktop) or the browser
// (web) can drive it.
class WindowedRun {
public:
    explicit WindowedRun(const LaunchOptions& options) : options_(options) {}

    // Opens the window and readies the engine, drawing and sound; false when the game cannot
    // start, with the exit code in exitCode().
    bool Start();
    // Runs one frame and shows it; false, without a frame, once the run has reached its end.
    bool Frame();
    // Ends the run: the last screenshot, the report; returns the exit code.
    int Finish();

    int exitCode() const { return exitCode_; }
    br::Engine& engine() { return *engine_; }
    std::int64_t frames() const { return frames_; }
    double msPerFrame() const {
        return frames_ > 0 ? std::chrono::duration<double, std::milli>(spent_).count() / static_cast<double>(frames_)
                           : 0.0;
    }

private:
    using Clock = std::chrono::steady_clock;
    void Capture();

    const LaunchOptions options_;
    int exitCode_ = 0;
    // The engine goes before the window: its renderer frees GPU objects in the window's context.
    std::unique_ptr<br::Window> window_;
    std::unique_ptr<br::Engine> engine_;
    br::RenderService* renderer_ = nullptr;
    std::unique_ptr<AutoplayBot> bot_;
    std::int64_t frames_ = 0;
    Clock::duration spent_{};
    // What a frame costs, for the report: the CPU time of each frame (simulation, drawing
    // commands and the UI; the GPU's own time and the pacer's wait are not in it) and the
    // draw calls of each frame.
    std::vector<float> frameMs_;
    std::int64_t drawCallsSum_ = 0;
    int drawCallsMax_ = 0;
    int trianglesMax_ = 0;
    Clock::time_point previous_{};
    bool captured_ = false;
    bool screenshotOk_ = true;
};

bool WindowedRun::Start() {
    std::string error;
    window_ = br::Window::Open(br::WindowOptions{}, error);
    if (!window_) {
        std::cerr << "brainrun: " << error << "\n";
        exitCode_ = 2;
        return false;
    }
    br::log::Info("Window: " + window_->description());

    engine_ = std::make_unique<br::Engine>(MakeEngineOptions(options_, false));
    if (!PrepareEngine(*engine_, options_)) {
        exitCode_ = 2;
        return false;
    }
    // With --autoplay the bot drives the engine's scripted pointer, so the mouse stays out.
    window_->Attach(*engine_, !options_.autoplay);
    renderer_ = &engine_->GetService<br::RenderService>();
    // Set up before the first frame, so a broken graphics stack stops the game here.
    if (!renderer_->SetUp()) {
        std::cerr << "brainrun: drawing is not possible: " << renderer_->setupError() << "\n";
        exitCode_ = 2;
        return false;
    }
    // Sound on the device; without one (no driver, no card) the game plays on in silence.
    {
        std::string why;
        if (auto output = br::OpenMixerAudioOutput(engine_->resources().contentDir(), why))
            engine_->GetService<br::SoundManager>().SetOutput(std::move(output));
        else
            br::log::Warning("No sound: " + why);
    }
    engine_->scenes().LoadScene(0);
    if (options_.autoplay) bot_ = std::make_unique<AutoplayBot>(*engine_);
    previous_ = Clock::now();
    return true;
}

void WindowedRun::Capture() {
    captured_ = true;
    if (options_.screenshotFile.empty()) return;
    std::string why;
    if (!renderer_->SaveScreenshot(options_.screenshotFile, why)) {
        std::cerr << "brainrun: cannot write the screenshot " << options_.screenshotFile.string() << ": " << why
                  << "\n";
        screenshotOk_ = false;
    }
}

bool WindowedRun::Frame() {
    br::Engine& engine = *engine_;
    if (ShouldStop(engine, options_, frames_)) return false;
    window_->PumpEvents();
    if (window_->closeRequested()) return false;
    const Clock::time_point now = Clock::now();
    // The first frame has no previous one; it counts as one frame at the target rate.
    const int rate = engine.time().targetFrameRate > 0 ? engine.time().targetFrameRate : 60;
    const float dt =
        frames_ == 0 ? 1.0f / static_cast<float>(rate) : std::chrono::duration<float>(now - previous_).count();
    previous_ = now;
    if (bot_) bot_->BeforeFrame();
    engine.Frame(dt);
    const Clock::duration took = Clock::now() - now;
    spent_ += took;
    ++frames_;
    frameMs_.push_back(std::chrono::duration<float, std::milli>(took).count());
    const br::RenderStats& drawn = renderer_->lastFrame();
    drawCallsSum_ += drawn.drawCalls;
    drawCallsMax_ = std::max(drawCallsMax_, drawn.drawCalls);
    trianglesMax_ = std::max(trianglesMax_, drawn.triangles);
    // The back buffer is only defined until it is shown, so the last frame is read first.
    if (ShouldStop(engine, options_, frames_)) Capture();
    window_->Present();
    return true;
}

int WindowedRun::Finish() {
    br::Engine& engine = *engine_;
    if (!captured_ && !options_.screenshotFile.empty()) {
        // Stopped by the window closing (or before any frame): draw the state as it is once more.
        renderer_->Render();
        Capture();
    }
    if (bot_) bot_->Finish();
    engine.Quit();
    const double ms = msPerFrame();
    if (frames_ > 0) {
        std::vector<float> sorted = frameMs_;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](double q) {
            return static_cast<double>(sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))]);
        };
#if defined(__EMSCRIPTEN__)
        // The WebAssembly memory only grows, so its size is the run's peak.
        const double peakMb = static_cast<double>(emscripten_get_heap_size()) / (1024.0 * 1024.0);
#else
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
#endif
        engine.report().SetObject(
            "render", {{"draw_calls_mean", static_cast<double>(drawCallsSum_) / static_cast<double>(frames_)},
                       {"draw_calls_max", std::int64_t{drawCallsMax_}},
                       {"triangles_max", std::int64_t{trianglesMax_}},
                       {"frame_cpu_ms_mean", ms},
                       {"frame_cpu_ms_p50", at(0.5)},
                       {"frame_cpu_ms_p95", at(0.95)},
                       {"peak_memory_mb", peakMb}});
    }
    if (!WriteReport(engine, options_, frames_, ms)) exitCode_ = 1;
    if (!screenshotOk_) exitCode_ = 1;
    return exitCode_;
}

}  // namespace

#if defined(__EMSCRIPTEN__)

// The browser calls the frame at each animation frame; main returns at once and the page lives on.
int RunWindowed(const LaunchOptions& options) {
    static std::unique_ptr<WindowedRun> run;
    run = std::make_unique<WindowedRun>(options);
    if (!run->Start()) {
        const int code = run->exitCode();
        web::RunEnded("", code);
        return code;
    }
    web::SetReportSource([] { return ReportJson(run->engine(), run->frames(), run->msPerFrame()); });
    emscripten_set_main_loop_arg(
        [](void*) {
            if (run->Frame()) {
                // For the page's timings: the first frame drawn, and the first screen that takes
                // input (the level is playable from then on).
                static bool playable = false;
                if (run->frames() == 1) EM_ASM({ Module["brainrunTimes"]["firstFrame"] = performance.now(); });
                if (!playable && !run->engine().report().Names("screens").empty()) {
                    playable = true;
                    EM_ASM({ Module["brainrunTimes"]["playable"] = performance.now(); });
                }
                return;
            }
            emscripten_cancel_main_loop();
            const int code = run->Finish();
            const std::string report = ReportJson(run->engine(), run->frames(), run->msPerFrame());
            web::SetReportSource({});
            web::RunEnded(report, code);
        },
        nullptr, 0, 0);
    return 0;
}

#else

// Open the window, set up the engine, drawing and sound, run the paced frame loop, then report.
// The engine's lifetime nests inside the window's (WindowedRun's members say so in their order).
int RunWindowed(const LaunchOptions& options) {
    int exitCode = 0;
    {
        WindowedRun run(options);
        if (!run.Start()) return run.exitCode();
        br::FramePacer pacer;
        while (run.Frame()) pacer.Wait(run.engine().time().targetFrameRate);
        exitCode = run.Finish();
    }
    return exitCode;
}

#endif

}  // namespace app
