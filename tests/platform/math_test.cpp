// Small arithmetic of the base facility.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/base/math.h"

namespace test {
namespace {

TEST(MathTest, AddSaturatedHoldsTheThirtyTwoBitRange) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        // `sum` is the expected result. kMax - 2 plus 5 would pass the top by 3, so it stays at
        // kMax, while kMax + kMin is exactly -1 and must not be clamped.
        std::int32_t a, b, sum;
    } cases[] = {
        {5, 7, 12}, {-5, 3, -2}, {kMax, 1, kMax}, {kMax - 2, 5, kMax}, {kMax, kMax, kMax},
        {kMin, -1, kMin}, {kMin + 1, -5, kMin}, {kMax, kMin, -1}, {0, kMin, kMin},
    };
    // The operands are printed because all cases share this one line.
    for (const Case& c : cases) EXPECT_EQ(br::AddSaturated(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

}  // namespace
}  // namespace test
