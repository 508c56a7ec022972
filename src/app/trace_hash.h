// trace_hash.h -- a fingerprint of a whole run: where every character and car stood after each
// frame, and what the run report says. Two runs with the same seed, level and frame count give the
// same value on every build of the same sources, so a change that alters the simulation shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/hash.h"

namespace br {
class Engine;
}  // namespace br

namespace app {

class PlacementTrace {
public:
    // Adds the frame's placements: each active character's and car's world position and rotation,
    // in the engine's object order, as the floats' bit patterns.
    void AfterFrame(const br::Engine& engine);
    // The hash of every frame so far followed by `report` (a report without the timing figure).
    std::uint64_t Finish(std::string_view report) const;

private:
    br::Fnv1a64 hash_;
};

// "0123456789abcdef": the sixteen hexadecimal digits of a hash.
std::string HashText(std::uint64_t hash);

}  // namespace app
