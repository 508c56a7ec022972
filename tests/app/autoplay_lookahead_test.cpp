// The bot's look-ahead: the chasing ways played on from the plain ways' kept states score exactly
// as playing each of them whole does, in the bot's order, on a street with everything a way can
// meet (people armed and not, one aiming at the runner, a moving car, bombs, a bullet in flight,
// a jump, the cloud and the finish within reach).
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "app/autoplay_lookahead.h"

namespace test {
namespace {

using app::AutoplayWorld;
using app::Lookahead;

AutoplayWorld Street(float finishX) {
    AutoplayWorld w;
    w.p = {10.0f, 0.0f};
    w.heading = 0.0f;
    w.speed = 3.0f;
    w.turn = 6.0f;
    w.drift = {0.3f, -0.2f};
    auto person = [&](br::Vector2 c, bool armed, bool aims, float nextShot) {
        app::PersonView v;
        v.c = c;
        v.zone = 10.0f;
        v.reach = 12.0f;
        v.period = 0.8f;
        v.armed = armed;
        v.aimsAtRunner = aims;
        v.busy = false;
        v.nextShot = nextShot;
        w.people.push_back(v);
    };
    person({12.5f, 0.8f}, false, false, -1.0f);
    person({19.0f, -4.0f}, true, true, 0.35f);  // far enough that its shots are live on arrival
    person({16.0f, 3.0f}, true, false, -1.0f);
    person({13.0f, 2.0f}, false, false, -1.0f);
    person({40.0f, 0.0f}, true, false, -1.0f);  // out of every way's reach
    // Quick fire across the finish line from the side.
    w.people.back().period = 0.8f;
    person({13.0f, -9.0f}, true, true, 0.45f);
    w.people.back().period = 0.25f;
    // Straight ahead, aiming down the street: its shots meet a runner coming on.
    person({21.0f, 0.5f}, true, true, 0.1f);
    w.people.back().reach = 14.0f;
    w.people.back().period = 0.3f;
    w.cars.push_back({{17.0f, -10.0f}, {0.0f, 5.0f}, {1.0f, 2.0f}, {0.0f, 1.0f}});
    w.bombs.push_back({{13.5f, -2.6f}, {0.5f, 0.5f}, true, 0.0f});
    w.bombs.push_back({{11.5f, -3.5f}, {0.5f, 0.5f}, false, 1.5f});
    w.bullets.push_back({{20.0f, 4.5f}, {-20.0f, 0.0f}, 0.1f, 1.5f});  // across the left of the street
    w.cloud = true;
    w.cloudFront = 4.0f;
    w.cloudSpeed = 2.0f;
    w.finish = true;
    w.finishX = finishX;
    w.finishZMin = -3.0f;
    w.finishZMax = 1.0f;
    return w;
}

TEST(AutoplayLookaheadTest, ChasingWaysFromKeptStatesScoreAsWholeWays) {
    constexpr float kPi = std::numbers::pi_v<float>;
    std::vector<app::JumpSpot> jumps(1);
    jumps[0].c = {12.0f, 3.0f};
    jumps[0].e = {0.5f, 1.0f};
    jumps[0].triggerX = 12.2f;
    jumps[0].landX = 15.0f;
    jumps[0].time = 0.5f;
    // The finish near enough that some ways end there before a switch: such a way leaves its last
    // place unwritten, and the chasing way must read what the way before it left there.
    for (float finishX : {13.0f, 14.0f, 15.0f, 16.5f, 100.0f}) {
        SCOPED_TRACE(finishX);
        const AutoplayWorld w = Street(finishX);
        Lookahead kept, whole;
        kept.Begin(w, nullptr, jumps, 0.0f);
        whole.Begin(w, nullptr, jumps, 0.0f);
        for (int fan = 0; fan < Lookahead::kFan; ++fan) {
            const float first = static_cast<float>(-60 + 20 * fan) * kPi / 180.0f;
            EXPECT_EQ(kept.PlayKeeping(first, fan), whole.Play(false, first, 2.8f, -1)) << "fan " << fan;
        }
        int differing = 0, shot = 0;
        for (int chase = 0; chase < 4; ++chase) {
            for (int fan = 0; fan < Lookahead::kFan; ++fan) {
                const float first = static_cast<float>(-60 + 20 * fan) * kPi / 180.0f;
                // The plain way on both first, so both look-aheads' paths hold the same places.
                const float plain = whole.Play(false, first, 2.8f, -1);
                EXPECT_EQ(kept.Play(false, first, 2.8f, -1), plain);
                for (int s = 0; s < static_cast<int>(Lookahead::kSwitchTimes.size()); ++s) {
                    // A way back first, on both: a way that ends at the finish reads the place
                    // it left there in its last step.
                    EXPECT_EQ(kept.Play(false, kPi, 2.8f, -1), whole.Play(false, kPi, 2.8f, -1));
                    const float a = kept.PlayFrom(fan, s, first, chase);
                    const float b = whole.Play(false, first, Lookahead::kSwitchTimes[static_cast<std::size_t>(s)], chase);
                    EXPECT_EQ(a, b) << "chase " << chase << " fan " << fan << " switch " << s;
                    EXPECT_EQ(kept.Told(), whole.Told());
                    if (b != plain) ++differing;
                    if (whole.Told().find("shots=0") == std::string::npos) ++shot;
                }
            }
        }
        // The street is one where chasing changes the outcome and shots hit some of the chasing
        // ways, or the test would prove nothing.
        EXPECT_GT(differing, 0);
        EXPECT_GT(shot, 0);
    }
}

}  // namespace
}  // namespace test
