// autoplay_walk.h -- the ground the bot's look-ahead walks on: a grid of where the runner can
// stand, made once per level scene, and the obstacles the runner jumps.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/base/curve.h"
#include "platform/base/math.h"

namespace app {

inline constexpr float kRunnerRadius = 0.4f;

// A grid of where the runner can stand, made once per level scene from the ground. The
// look-ahead asks it thousands of times a frame, so its questions are answered inline from one
// byte per cell.
struct WalkMap {
    static constexpr std::uint8_t kGround = 1;  // ground at the runner's height, edges included
    static constexpr std::uint8_t kFree = 2;    // ground the runner can cross (off the edges)
    // The rest of a cell's byte: how many cells (counted as a king moves, at most 63) lie between
    // it and the nearest cell that is not free or off the grid. Every cell nearer than that is
    // free.
    static constexpr int kClearShift = 2;
    static constexpr int kClearMost = 63;
    static int Clearance(std::uint8_t flags) { return flags >> kClearShift; }
    float x0 = 0.0f, z0 = 0.0f, cell = 0.5f;
    int nx = 0, nz = 0;
    std::vector<std::uint8_t> cells;  // kGround | kFree and the clearance per cell, row by row along X

    // The cell's flags under (x, z); none off the grid.
    std::uint8_t At(float x, float z) const {
        // Off the grid before its first cell; from there on the cell number is the value truncated.
        const float fx = (x - x0) / cell, fz = (z - z0) / cell;
        if (!(fx >= 0.0f && fz >= 0.0f)) return 0;
        const int i = static_cast<int>(std::min(fx, 1e9f));
        const int j = static_cast<int>(std::min(fz, 1e9f));
        if (i >= nx || j >= nz) return 0;
        return cells[static_cast<std::size_t>(j) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(i)];
    }
    bool Free(float x, float z) const { return (At(x, z) & kFree) != 0; }
    bool Ground(float x, float z) const { return (At(x, z) & kGround) != 0; }

    // Whether a step of the look-ahead from `from` to `to` moves the runner.
    bool CanStep(br::Vector2 from, br::Vector2 to) const {
        const std::uint8_t there = At(to.x, to.y);
        if (there & kFree) return true;
        return CanStepOff(from, to, there);
    }
    // The same for a step to a place whose cell (`there`, as At tells it) is not free.
    bool CanStepOff(br::Vector2 from, br::Vector2 to, std::uint8_t there) const {
        // A runner pushed off the free cells (to an edge, by a car or a jump) walks on ground
        // until it is back on them; one off the ground altogether is not held either.
        const std::uint8_t here = At(from.x, from.y);
        if (here & kFree) return false;
        if (!(here & kGround)) return true;
        // Its body reaches a radius ahead of its centre: at an edge, that is where it stops.
        const br::Vector2 d = to - from;
        const float len = glm::length(d);
        const br::Vector2 lead = len > 1e-5f ? to + d * (kRunnerRadius / len) : to;
        return (there & kGround) && Ground(lead.x, lead.y);
    }

    // Works out every cell's clearance from its flags (after the flags are set).
    void MeasureClearance();
};

// An obstacle the runner jumps: entering its trigger from behind carries the runner straight
// on in +X, past the obstacle's far side, for the jump's time, with no steering.
struct JumpSpot {
    br::Vector2 c{0.0f}, e{0.0f};  // the trigger's box, seen from above
    float triggerX = 0.0f;         // the trigger object's X: only a runner before it jumps
    float landX = 0.0f;            // the obstacle's far side plus the runner's width times the jump distance
    float time = 1.0f;
    br::AnimationCurve forward;    // share of the way made over the jump's time
};

}  // namespace app
