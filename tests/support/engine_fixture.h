// engine_fixture.h -- a test engine: temporary data folder, the fixture content folder, a log
// capture, and helpers to step frames and drive the scripted pointer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/objects/engine.h"
#include "support/temp_dir.h"

namespace test {

inline std::filesystem::path FixtureContent() { return std::filesystem::path(BRAINRUN_TEST_FIXTURES) / "content"; }

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { MakeEngine(FixtureContent()); }
    void TearDown() override { engine.reset(); }

    void MakeEngine(const std::filesystem::path& content) {
        engine.reset();
        br::EngineOptions o;
        o.contentDir = content;
        o.dataDir = dataDir.path();
        o.seed = 7;
        o.headless = headless;
        engine = std::make_unique<br::Engine>(o);
    }

    void Step(int frames = 1, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < frames; ++i) engine->Frame(dt);
    }
    // Steps whole frames until at least `seconds` of real time have passed.
    void StepSeconds(double seconds, float dt = 1.0f / 60.0f) {
        const double end = engine->time().unscaledTime + seconds - 1e-9;
        while (engine->time().unscaledTime < end) engine->Frame(dt);
    }
    br::ScriptedPointer& pointer() { return *engine->input().scripted(); }

    // Set before SetUp for an engine run as a windowed one (no window is opened).
    bool headless = true;
    TempDir dataDir;
    br::log::Capture log;
    std::unique_ptr<br::Engine> engine;
};

}  // namespace test
