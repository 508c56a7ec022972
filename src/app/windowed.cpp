// windowed.cpp -- the windowed game loop: a window, real frame times, drawing at frame step 8,
// the target frame rate held by a pacer (vsync off), and --screenshot written from the last frame.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include "app/autoplay.h"
#include "app/launcher.h"
#include "platform/audio/audio_mixer.h"
#include "platform/objects/engine.h"
#include "platform/render/render.h"
#include "platform/render/window.h"

namespace app {

// One sequence read top to bottom: open the window, set up the engine, drawing and sound, run the
// paced frame loop with its measurements, then report. The engine's lifetime nests inside the
// window's (the renderer frees GPU objects in the window's context), which keeping it in one
// block makes plain.
int RunWindowed(const LaunchOptions& options) {
    std::string error;
    std::unique_ptr<br::Window> window = br::Window::Open(br::WindowOptions{}, error);
    if (!window) {
        std::cerr << "brainrun: " << error << "\n";
        return 2;
    }
    br::log::Info("Window: " + window->description());

    int exitCode = 0;
    {
        // The engine goes before the window: its renderer frees GPU objects in the window's context.
        br::Engine engine(MakeEngineOptions(options, false));
        if (!PrepareEngine(engine, options)) return 2;
        // With --autoplay the bot drives the engine's scripted pointer, so the mouse stays out.
        window->Attach(engine, !options.autoplay);
        br::RenderService& renderer = engine.GetService<br::RenderService>();
        // Set up before the first frame, so a broken graphics stack stops the game here.
        if (!renderer.SetUp()) {
            std::cerr << "brainrun: drawing is not possible: " << renderer.setupError() << "\n";
            return 2;
        }
        // Sound on the device; without one (no driver, no card) the game plays on in silence.
        {
            std::string why;
            if (auto output = br::OpenMixerAudioOutput(engine.resources().contentDir(), why))
                engine.GetService<br::SoundManager>().SetOutput(std::move(output));
            else
                br::log::Warning("No sound: " + why);
        }
        engine.scenes().LoadScene(0);
        std::unique_ptr<AutoplayBot> bot;
        if (options.autoplay) bot = std::make_unique<AutoplayBot>(engine);

        using Clock = std::chrono::steady_clock;
        br::FramePacer pacer;
        std::int64_t frames = 0;
        Clock::duration spent{};
        // What a frame costs, for the report: the CPU time of each frame (simulation, drawing
        // commands and the UI; the GPU's own time and the pacer's wait are not in it) and the
        // draw calls of each frame.
        std::vector<float> frameMs;
        std::int64_t drawCallsSum = 0;
        int drawCallsMax = 0;
        int trianglesMax = 0;
        Clock::time_point previous = Clock::now();
        bool captured = false;
        bool screenshotOk = true;
        auto capture = [&] {
            captured = true;
            if (options.screenshotFile.empty()) return;
            std::string why;
            if (!renderer.SaveScreenshot(options.screenshotFile, why)) {
                std::cerr << "brainrun: cannot write the screenshot " << options.screenshotFile.string() << ": " << why
                          << "\n";
                screenshotOk = false;
            }
        };

        while (!ShouldStop(engine, options, frames)) {
            window->PumpEvents();
            if (window->closeRequested()) break;
            const Clock::time_point now = Clock::now();
            // The first frame has no previous one; it counts as one frame at the target rate.
            const int rate = engine.time().targetFrameRate > 0 ? engine.time().targetFrameRate : 60;
            const float dt = frames == 0 ? 1.0f / static_cast<float>(rate)
                                         : std::chrono::duration<float>(now - previous).count();
            previous = now;
            if (bot) bot->BeforeFrame();
            engine.Frame(dt);
            const Clock::duration took = Clock::now() - now;
            spent += took;
            ++frames;
            frameMs.push_back(std::chrono::duration<float, std::milli>(took).count());
            const br::RenderStats& drawn = renderer.lastFrame();
            drawCallsSum += drawn.drawCalls;
            drawCallsMax = std::max(drawCallsMax, drawn.drawCalls);
            trianglesMax = std::max(trianglesMax, drawn.triangles);
            // The back buffer is only defined until it is shown, so the last frame is read first.
            if (ShouldStop(engine, options, frames)) capture();
            window->Present();
            pacer.Wait(engine.time().targetFrameRate);
        }
        if (!captured && !options.screenshotFile.empty()) {
            // Stopped by the window closing (or before any frame): draw the state as it is once more.
            renderer.Render();
            capture();
        }
        if (bot) bot->Finish();
        engine.Quit();
        const double msPerFrame =
            frames > 0 ? std::chrono::duration<double, std::milli>(spent).count() / static_cast<double>(frames) : 0.0;
        if (frames > 0) {
            std::vector<float> sorted = frameMs;
            std::sort(sorted.begin(), sorted.end());
            const auto at = [&](double q) {
                return static_cast<double>(sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))]);
            };
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            engine.report().SetObject(
                "render", {{"draw_calls_mean", static_cast<double>(drawCallsSum) / static_cast<double>(frames)},
                           {"draw_calls_max", std::int64_t{drawCallsMax}},
                           {"triangles_max", std::int64_t{trianglesMax}},
                           {"frame_cpu_ms_mean", msPerFrame},
                           {"frame_cpu_ms_p50", at(0.5)},
                           {"frame_cpu_ms_p95", at(0.95)},
                           {"peak_memory_mb", static_cast<double>(usage.ru_maxrss) / 1024.0}});
        }
        if (!WriteReport(engine, options, frames, msPerFrame)) exitCode = 1;
        if (!screenshotOk) exitCode = 1;
    }
    return exitCode;
}

}  // namespace app
