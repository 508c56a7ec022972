// windowed_fixture.h -- a real window over a test engine: the engine draws into it, and Frame()
// runs one frame and reads it back. Without a display (CI runs these under Xvfb) the test is
// skipped with the reason. Set BRAINRUN_TEST_SCREENSHOTS to a folder to keep the pictures.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/assets/image.h"
#include "platform/render/camera.h"
#include "platform/render/render.h"
#include "platform/render/window.h"

namespace test {

// Base is the engine fixture whose SetUp makes `engine` (an EngineTest or one derived from it).
template <class Base>
class Windowed : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        std::string error;
        window = br::Window::Open(br::WindowOptions{}, error);
        if (!window) GTEST_SKIP() << "no window can be opened here: " << error;
        window->Attach(*this->engine);
        renderer = &this->engine->template GetService<br::RenderService>();
        ASSERT_TRUE(renderer->SetUp()) << renderer->setupError();
    }
    void TearDown() override {
        this->engine.reset();  // its GPU objects go while the window's context still exists
        window.reset();
    }

    // Runs a frame, reads it back before it is shown, and keeps a copy when asked to.
    br::RgbaImage Frame(const std::string& name) {
        window->PumpEvents();
        this->Step();
        br::RgbaImage shot;
        std::string error;
        EXPECT_TRUE(renderer->ReadPixels(shot, error)) << error;
        window->Present();
        if (const char* dir = std::getenv("BRAINRUN_TEST_SCREENSHOTS")) {
            shot.WritePng(std::filesystem::path(dir) / (name + ".png"), error);
        }
        return shot;
    }

    // The red, green and blue of the pixel where the main camera sees a world point.
    static std::array<int, 3> PixelAtWorld(const br::RgbaImage& shot, const br::Vector3& world) {
        const br::Vector3 s = br::Camera::main()->WorldToScreenPoint(world);
        const auto p = shot.At(static_cast<int>(s.x), shot.height - 1 - static_cast<int>(s.y));
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<br::Window> window;
    br::RenderService* renderer = nullptr;
};

}  // namespace test
