// autoplay_walk.h -- the ground the bot's look-ahead walks on: a grid of where the runner can
// stand, made once per level scene, and the obstacles the runner jumps.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/curve.h"
#include "platform/base/math.h"

namespace app {

// A grid of where the runner can stand, made once per level scene from the ground.
struct WalkMap {
    float x0 = 0.0f, z0 = 0.0f, cell = 0.5f;
    int nx = 0, nz = 0;
    std::vector<std::uint8_t> free;    // 1: ground the runner can cross
    std::vector<std::uint8_t> ground;  // 1: ground at the runner's height, edges included
    bool Free(float x, float z) const;
    bool Ground(float x, float z) const;
    // Whether a step of the look-ahead from `from` to `to` moves the runner.
    bool CanStep(br::Vector2 from, br::Vector2 to) const;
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
