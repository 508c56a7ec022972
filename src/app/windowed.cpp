// windowed.cpp -- the windowed game loop: a window, real frame times, drawing at frame step 8,
// the target frame rate held by a pacer (vsync off), and --screenshot written from the last frame.
#include <chrono>
#include <iostream>

#include "app/autoplay.h"
#include "app/launcher.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "platform/window.h"

namespace app {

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
        engine.scenes().LoadScene(0);
        std::unique_ptr<AutoplayBot> bot;
        if (options.autoplay) bot = std::make_unique<AutoplayBot>(engine);

        using Clock = std::chrono::steady_clock;
        br::FramePacer pacer;
        std::int64_t frames = 0;
        Clock::duration spent{};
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
            spent += Clock::now() - now;
            ++frames;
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
        if (!WriteReport(engine, options, frames, msPerFrame)) exitCode = 1;
        if (!screenshotOk) exitCode = 1;
    }
    return exitCode;
}

}  // namespace app
