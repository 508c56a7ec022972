// random_not_repeat.cpp -- the clock-seeded generator and the shuffled decks.
#include "core/random_not_repeat.h"

#include <atomic>
#include <chrono>
#include <vector>

namespace {
std::uint32_t TimeSeed() {
    // Two generators made in the same clock tick must not deal the same deck, so a counter is
    // mixed into the time.
    static std::atomic<std::uint32_t> counter{0};
    const auto ticks = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    // The tick count goes in as two 32-bit halves because a seed sequence keeps only 32 bits of
    // each element; the counter adds 0 for the first generator, 1 for the second.
    std::seed_seq seq{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32), counter++};
    std::uint32_t seed = 0;
    seq.generate(&seed, &seed + 1);
    return seed;
}

// Reading or popping an empty stack is undefined, so the fallback is returned first; the top is
// copied before the pop destroys it.
template <class T>
T PopOr(std::stack<T>& s, T fallback) {
    if (s.empty()) return fallback;
    const T v = s.top();
    s.pop();
    return v;
}
}  // namespace

PseudoRandom::PseudoRandom() : engine_(TimeSeed()) {}
PseudoRandom::PseudoRandom(std::uint32_t seed) : engine_(seed) {}

int PseudoRandom::Next() { return std::uniform_int_distribution<int>(0, 2147483646)(engine_); }

int PseudoRandom::Next(int maxExclusive) { return Next(0, maxExclusive); }

int PseudoRandom::Next(int minInclusive, int maxExclusive) {
    // The distribution needs its low bound not above its high one. This return ensures that and
    // keeps the subtraction below from overflowing; Next(3, 5) then draws 3 or 4.
    if (minInclusive >= maxExclusive) return minInclusive;
    return std::uniform_int_distribution<int>(minInclusive, maxExclusive - 1)(engine_);
}

double PseudoRandom::NextDouble() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

RandomNotRepeat::RandomNotRepeat(int minValue, int maxValue) : _min(minValue), _max(maxValue) { genList(); }

RandomNotRepeat::RandomNotRepeat(float minValue, float maxValue) : minF(minValue), maxF(maxValue) { genFloatList(); }

// Draws come from a local generator, so dealing leaves engine_, which serves the ranged draws,
// untouched. Bounds 2 and 5 give the candidates 2, 3 and 4, each moved to the stack once.
void RandomNotRepeat::genList() {
    PseudoRandom fresh;
    std::vector<int> candidates;
    for (int v = _min; v < _max; ++v) candidates.push_back(v);
    list = {};
    while (!candidates.empty()) {
        const int i = fresh.Next(0, static_cast<int>(candidates.size()));
        list.push(candidates[static_cast<std::size_t>(i)]);
        candidates.erase(candidates.begin() + i);
    }
}

void RandomNotRepeat::genFloatList() {
    PseudoRandom fresh;
    std::vector<float> candidates;
    // Steps of 1.0; a value so large that adding 1 no longer changes it ends the range.
    for (float v = minF; v < maxF; v += 1.0f) {
        candidates.push_back(v);
        // At 16777216.0f adding 1 gives the same float, so without this exit the loop would never
        // end.
        if (v + 1.0f == v) break;
    }
    listF = {};
    while (!candidates.empty()) {
        const int i = fresh.Next(0, static_cast<int>(candidates.size()));
        listF.push(candidates[static_cast<std::size_t>(i)]);
        candidates.erase(candidates.begin() + i);
    }
}

// The refill waits for the draw after the last value, so one deck's last value can also be the
// next one's first.
int RandomNotRepeat::Next() {
    if (list.empty()) genList();
    return PopOr(list, _min);
}

double RandomNotRepeat::NextDouble() {
    if (listF.empty()) genFloatList();
    return static_cast<double>(PopOr(listF, minF));
}
