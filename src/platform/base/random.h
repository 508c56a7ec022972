// random.h -- the engine's one seedable random source.
// Deterministic across platforms and standard libraries (its own generator and range mapping),
// so a seed replays the same game on every machine.
#pragma once

#include <cstdint>

namespace br {

class Random {
public:
    explicit Random(std::uint64_t seed = 0x5eedULL) { Seed(seed); }

    void Seed(std::uint64_t seed);

    // Uniform integer in [minInclusive, maxExclusive); returns minInclusive when the range is empty.
    int Range(int minInclusive, int maxExclusive);
    // Uniform float in [minInclusive, maxInclusive]; the bounds may come in either order.
    float Range(float minInclusive, float maxInclusive);
    // Uniform float in [0, 1].
    float Value();
    // Raw 32 random bits.
    std::uint32_t NextU32();

private:
    std::uint64_t state_[2]{};
};

}  // namespace br
