// Tests for the seedable random source: replayable sequences, exact range bounds (including the
// extremes of int and float) and a rough check that draws spread evenly.
#include "platform/base/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace br {
namespace {

constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

std::vector<std::uint32_t> Draw(Random& random, int count) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back(random.NextU32());
    return out;
}

TEST(RandomTest, SeedReplaysTheSameSequence) {
    Random a(42);
    Random b(42);
    Random c(43);
    const std::vector<std::uint32_t> first = Draw(a, 64);
    EXPECT_EQ(first, Draw(b, 64));
    EXPECT_NE(first, Draw(c, 64));
    a.Seed(42);
    EXPECT_EQ(first, Draw(a, 64));
    // A zero seed must not leave the generator stuck at zero.
    Random zero(0);
    const std::vector<std::uint32_t> zeros = Draw(zero, 8);
    EXPECT_NE(zeros, std::vector<std::uint32_t>(8, 0u));
}

// Replays depend on these exact numbers on every platform; a change here breaks saved replays.
TEST(RandomTest, SequenceIsPinned) {
    Random random;  // default seed
    EXPECT_EQ(Draw(random, 4),
              (std::vector<std::uint32_t>{3981982973u, 1268479440u, 3007405779u, 1174225358u}));
    random.Seed(7);
    std::vector<int> ints;
    for (int i = 0; i < 4; ++i) ints.push_back(random.Range(-100, 100));
    EXPECT_EQ(ints, (std::vector<int>{25, -77, -23, 45}));
    std::vector<float> floats;
    for (int i = 0; i < 3; ++i) floats.push_back(random.Range(-1.0f, 1.0f));
    EXPECT_EQ(floats, (std::vector<float>{-0.672312379f, 0.965010643f, 0.92511189f}));
}

TEST(RandomTest, IntRangeStaysWithinBoundsAndNeverReturnsTheUpperBound) {
    struct Case {
        int min;
        int max;
    };
    const Case cases[] = {{0, 1},
                          {0, 2},
                          {-5, 5},
                          {kIntMin, kIntMin + 1},
                          {kIntMax - 1, kIntMax},
                          {kIntMin, kIntMax},
                          {-3, 0},
                          {0, kIntMax},
                          {kIntMin, 0}};
    Random random(1);
    for (const Case& c : cases) {
        bool sawMin = false;
        bool sawTop = false;  // max - 1
        for (int i = 0; i < 20000; ++i) {
            const int v = random.Range(c.min, c.max);
            ASSERT_GE(v, c.min) << c.min << ".." << c.max;
            ASSERT_LT(v, c.max) << c.min << ".." << c.max;
            sawMin |= v == c.min;
            sawTop |= v == c.max - 1;
        }
        if (static_cast<long long>(c.max) - c.min <= 10) {
            EXPECT_TRUE(sawMin && sawTop) << c.min << ".." << c.max;
        }
    }
}

TEST(RandomTest, EmptyIntRangeReturnsTheMinimum) {
    Random random(2);
    EXPECT_EQ(random.Range(3, 3), 3);
    EXPECT_EQ(random.Range(5, -5), 5);
    EXPECT_EQ(random.Range(kIntMax, kIntMin), kIntMax);
    EXPECT_EQ(random.Range(kIntMin, kIntMin), kIntMin);
}

TEST(RandomTest, FloatRangeIsInclusiveAndAcceptsSwappedBounds) {
    struct Case {
        float a;
        float b;
    };
    const float big = std::numeric_limits<float>::max();
    const Case cases[] = {{2.0f, 5.0f}, {5.0f, 2.0f}, {-1.0f, 1.0f}, {-big, big}, {0.1f, 0.1f + 1e-7f}};
    Random random(3);
    for (const Case& c : cases) {
        const float lo = std::fmin(c.a, c.b);
        const float hi = std::fmax(c.a, c.b);
        for (int i = 0; i < 20000; ++i) {
            const float v = random.Range(c.a, c.b);
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_GE(v, lo) << c.a << ".." << c.b;
            ASSERT_LE(v, hi) << c.a << ".." << c.b;
        }
    }
    EXPECT_EQ(random.Range(1.5f, 1.5f), 1.5f);
    for (int i = 0; i < 20000; ++i) {
        const float v = random.Value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

// Bucket counts from many draws must each land near the even share. The tolerance is many standard
// deviations wide, so only a real skew (modulo bias on a large span, a half range lost to overflow)
// fails it.
TEST(RandomTest, DrawsSpreadEvenlyOverBuckets) {
    constexpr int kBuckets = 10;
    constexpr int kDraws = 200000;
    constexpr double kShare = static_cast<double>(kDraws) / kBuckets;
    Random random(4);

    auto expectEven = [&](const std::array<int, kBuckets>& counts, const char* what) {
        for (int b = 0; b < kBuckets; ++b) {
            EXPECT_NEAR(counts[b], kShare, kShare * 0.05) << what << " bucket " << b;
        }
    };

    std::array<int, kBuckets> small{};
    for (int i = 0; i < kDraws; ++i) ++small[random.Range(0, kBuckets)];
    expectEven(small, "Range(0, 10)");

    // A span of 3 * 2^30: a plain modulo would make the lower third twice as likely as the rest.
    std::array<int, kBuckets> large{};
    const long long span = 3LL << 30;
    for (int i = 0; i < kDraws; ++i) {
        const long long v =
            static_cast<long long>(random.Range(kIntMin, static_cast<int>(kIntMin + span))) - kIntMin;
        ++large[static_cast<int>(v * kBuckets / span)];
    }
    expectEven(large, "Range over 3 * 2^30");

    std::array<int, kBuckets> full{};
    for (int i = 0; i < kDraws; ++i) {
        const long long v = static_cast<long long>(random.Range(kIntMin, kIntMax)) - kIntMin;
        ++full[static_cast<int>(v * kBuckets / (1LL << 32))];
    }
    expectEven(full, "Range over the whole int range");

    std::array<int, kBuckets> floats{};
    for (int i = 0; i < kDraws; ++i) {
        const float v = random.Range(-3.0f, 7.0f);
        ++floats[std::min(kBuckets - 1, static_cast<int>(v + 3.0f))];
    }
    expectEven(floats, "Range(-3, 7)");
}

}  // namespace
}  // namespace br
