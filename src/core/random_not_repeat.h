// random_not_repeat.h -- non-repeating random numbers: every value of a range is dealt
// once, in random order, before any value comes again (a shuffled deck, reshuffled when empty).
//
// The base is PseudoRandom, the plain generator with the draws the game's design names (Next,
// NextDouble, ranges); RandomNotRepeat replaces its parameterless Next() and NextDouble() and keeps
// the others. Both seed from the clock, so they are not reproducible: the game's own operations
// draw from the engine's seeded br::Random instead, and nothing in the game uses this class.
#pragma once

#include <cstdint>
#include <random>
#include <stack>

// A pseudo-random generator seeded from the clock (or a given seed).
class PseudoRandom {
public:
    PseudoRandom();  // the default, time-based seed
    explicit PseudoRandom(std::uint32_t seed);
    virtual ~PseudoRandom() = default;

    // A non-negative integer below 2^31 - 1.
    virtual int Next();
    // An integer in [0, maxExclusive); 0 when maxExclusive <= 0.
    int Next(int maxExclusive);
    // An integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
    int Next(int minInclusive, int maxExclusive);
    // A number in [0, 1).
    virtual double NextDouble();

protected:
    std::mt19937 engine_;
};

class RandomNotRepeat : public PseudoRandom {
public:
    // The integers minValue, ..., maxValue - 1.
    RandomNotRepeat(int minValue, int maxValue);
    // The numbers minValue, minValue + 1, ... below maxValue.
    RandomNotRepeat(float minValue, float maxValue);

    // The next integer of the deck; a new shuffle when the deck is empty. With an empty range
    // (minValue >= maxValue) the deck stays empty and Next() returns minValue.
    int Next() override;
    // The next number of the floating-point deck, widened; minValue for an empty range.
    double NextDouble() override;
    using PseudoRandom::Next;

    // Deal a new shuffled deck.
    void genList();
    void genFloatList();

    // Values still to deal (for tests and tools).
    std::size_t RemainingInts() const { return list.size(); }
    std::size_t RemainingFloats() const { return listF.size(); }

private:
    int _min = 0;
    int _max = 0;
    float minF = 0.0f;
    float maxF = 0.0f;
    std::stack<int> list;
    std::stack<float> listF;
};
