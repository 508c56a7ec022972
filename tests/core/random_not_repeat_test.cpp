// Non-repeating random numbers: decks dealt once each, reshuffled when empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/random_not_repeat.h"

namespace core_test {
namespace {

// The upper bound is exclusive, so the range 0 to 5 is a deck of 0 to 4. Each round sorts five
// draws, which makes the check independent of the shuffle.
TEST(RandomNotRepeatTest, FiveDrawsFromZeroToFiveDealEachValueOnce) {
    RandomNotRepeat r(0, 5);
    for (int round = 0; round < 20; ++round) {
        std::vector<int> deck;
        for (int i = 0; i < 5; ++i) deck.push_back(r.Next());
        std::sort(deck.begin(), deck.end());
        EXPECT_EQ(deck, (std::vector<int>{0, 1, 2, 3, 4})) << "round " << round;
        // The emptied deck stays empty until another draw is made; the refill is not done in
        // advance.
        EXPECT_EQ(r.RemainingInts(), 0u);
    }
}

TEST(RandomNotRepeatTest, TheSixthDrawStartsANewShuffle) {
    RandomNotRepeat r(0, 5);
    for (int i = 0; i < 5; ++i) r.Next();
    const int sixth = r.Next();
    EXPECT_GE(sixth, 0);
    EXPECT_LT(sixth, 5);
    // The sixth draw refills the deck with five values and takes one, leaving 4.
    EXPECT_EQ(r.RemainingInts(), 4u);
}

TEST(RandomNotRepeatTest, DecksComeInDifferentOrders) {
    // 40 decks of 6 values all in the same order would mean no shuffling (odds 720^-39).
    RandomNotRepeat r(10, 16);
    // The set keeps distinct orders, so a second entry is enough to prove that the order changed.
    std::set<std::vector<int>> orders;
    for (int d = 0; d < 40; ++d) {
        std::vector<int> deck;
        for (int i = 0; i < 6; ++i) deck.push_back(r.Next());
        orders.insert(deck);
    }
    EXPECT_GT(orders.size(), 1u);
}

TEST(RandomNotRepeatTest, TheFloatDeckStepsByOneFromItsFirstValue) {
    RandomNotRepeat r(0.5f, 3.0f);
    std::vector<double> deck;
    for (int i = 0; i < 3; ++i) deck.push_back(r.NextDouble());
    std::sort(deck.begin(), deck.end());
    // The next step, 3.5, would pass the bound of 3.0. These halves are exact in binary, so
    // comparing with == is sound.
    EXPECT_EQ(deck, (std::vector<double>{0.5, 1.5, 2.5}));
    EXPECT_EQ(r.RemainingFloats(), 0u);
    const double next = r.NextDouble();
    EXPECT_TRUE(next == 0.5 || next == 1.5 || next == 2.5);
}

TEST(RandomNotRepeatTest, AnEmptyRangeGivesItsLowerBound) {
    RandomNotRepeat ints(3, 3);
    EXPECT_EQ(ints.Next(), 3);
    EXPECT_EQ(ints.Next(), 3);
    // A reversed range counts as empty too and gives its lower bound, 2.0.
    RandomNotRepeat floats(2.0f, 1.0f);
    EXPECT_EQ(floats.NextDouble(), 2.0);
}

TEST(RandomNotRepeatTest, TheOtherDrawsBehaveAsTheBaseGenerator) {
    RandomNotRepeat r(0, 2);
    for (int i = 0; i < 100; ++i) {
        const int v = r.Next(5, 9);
        EXPECT_GE(v, 5);
        EXPECT_LT(v, 9);
        EXPECT_GE(r.Next(3), 0);
        // This is a new draw, not the value checked on the line before.
        EXPECT_LT(r.Next(3), 3);
    }
    EXPECT_EQ(r.RemainingInts(), 2u);  // ranged draws leave the deck alone
    PseudoRandom base(42);
    const double d = base.NextDouble();
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1.0);
    EXPECT_GE(base.Next(), 0);
}

}  // namespace
}  // namespace core_test
