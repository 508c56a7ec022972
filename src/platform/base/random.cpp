// random.cpp -- xoroshiro128++ seeded through splitmix64, with range mappings of our own so that a
// seed gives the same numbers on every compiler and standard library.
#include "platform/base/random.h"

#include <algorithm>
#include <utility>

namespace br {
namespace {

std::uint64_t SplitMix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

constexpr std::uint64_t Rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

// Floats carry 24 significant bits: every k in [0, 2^24 - 1] is exact, and dividing by the top one
// reaches both 0 and 1.
constexpr std::uint32_t kFloatSteps = (1u << 24) - 1;

}  // namespace

void Random::Seed(std::uint64_t seed) {
    // splitmix64 is a bijection on consecutive inputs, so the two words are never both zero (the
    // one state xoroshiro cannot leave).
    state_[0] = SplitMix64(seed);
    state_[1] = SplitMix64(seed);
}

std::uint32_t Random::NextU32() {
    const std::uint64_t s0 = state_[0];
    std::uint64_t s1 = state_[1];
    const std::uint64_t result = Rotl(s0 + s1, 17) + s0;
    s1 ^= s0;
    state_[0] = Rotl(s0, 49) ^ s1 ^ (s1 << 21);
    state_[1] = Rotl(s1, 28);
    // The high half has the best statistical quality.
    return static_cast<std::uint32_t>(result >> 32);
}

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // At most 2^32 - 1 for the full int range, so it fits 32 bits; the subtraction is done in 64.
    const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(maxExclusive) -
                                                 static_cast<std::int64_t>(minInclusive));
    // Multiply-shift with rejection of the few low products that would over-represent some
    // results, which makes every value exactly equally likely.
    std::uint64_t product = static_cast<std::uint64_t>(NextU32()) * span;
    auto low = static_cast<std::uint32_t>(product);
    if (low < span) {
        const std::uint32_t threshold = static_cast<std::uint32_t>(-span) % span;
        while (low < threshold) {
            product = static_cast<std::uint64_t>(NextU32()) * span;
            low = static_cast<std::uint32_t>(product);
        }
    }
    return static_cast<int>(static_cast<std::int64_t>(minInclusive) +
                            static_cast<std::int64_t>(product >> 32));
}

float Random::Value() {
    return static_cast<float>(NextU32() >> 8) / static_cast<float>(kFloatSteps);
}

float Random::Range(float minInclusive, float maxInclusive) {
    if (maxInclusive < minInclusive) std::swap(minInclusive, maxInclusive);
    const double t = static_cast<double>(Value());
    // Doubles keep (max - min) finite for any pair of floats; the clamp undoes rounding at the ends.
    const double lo = minInclusive;
    const double hi = maxInclusive;
    const auto result = static_cast<float>(lo + (hi - lo) * t);
    return std::clamp(result, minInclusive, maxInclusive);
}

}  // namespace br
