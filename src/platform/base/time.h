// time.h -- the engine's clocks. Scaled time drives play; the fixed step drives physics.
#pragma once

#include <cstdint>

namespace br {

struct Time {
    // Seconds of the current frame, scaled by timeScale and capped at maximumDeltaTime first.
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    // Scaled seconds since start; during a fixed step, the time of that step.
    double time = 0.0;
    double unscaledTime = 0.0;
    double fixedTime = 0.0;
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;
    // 1 in play, 0 stops scaled time (routines and delayed calls wait, fixed steps stop).
    float timeScale = 1.0f;
    // Frames per second the windowed loop aims at; -1 for as fast as possible.
    int targetFrameRate = -1;
    std::int64_t frameCount = 0;
    bool inFixedStep = false;
};

}  // namespace br
