// The bot's look-ahead: the chasing ways played on from the plain ways' kept states score exactly
// as playing each of them whole does, in the bot's order, on a street with everything a way can
// meet (people armed and not, one aiming at the runner, a moving car, bombs, a bullet in flight,
// a jump, the cloud and the finish within reach); a way asked only to beat a score gives its
// exact score whenever it does; a walk map's clearance is the distance to the nearest cell that
// is not free, and ways that skip the map where it lets them score as ways that look at it on
// every step; and a bullet's meeting with a way is what the closest approach on every piece of
// the way says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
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

// Ways asked to beat a score: at or below it any score no higher will do, above it only the exact
// score. The same look-ahead plays them in a row, so what one way leaves behind for the next (the
// shot that hit it is tried first on the next) is played through too.
TEST(AutoplayLookaheadTest, WaysAskedToBeatAScoreAreExactWhenTheyDo) {
    constexpr float kPi = std::numbers::pi_v<float>;
    const std::vector<app::JumpSpot> jumps;
    for (float finishX : {14.0f, 100.0f}) {
        SCOPED_TRACE(finishX);
        const AutoplayWorld w = Street(finishX);
        Lookahead asked, exact;
        asked.Begin(w, nullptr, jumps, 0.0f);
        exact.Begin(w, nullptr, jumps, 0.0f);
        int below = 0, above = 0;
        for (int deg = -150; deg <= 180; deg += 15) {
            const float first = static_cast<float>(deg) * kPi / 180.0f;
            for (int chase : {-1, 1, 6}) {
                const float score = exact.Play(false, first, 0.0f, chase);
                // Needs around the score, and some a hit or two above and below it.
                for (float need : {score - 8001.0f, score - 4001.0f, score - 1.0f, score, score + 1.0f, score + 4001.0f}) {
                    const float got = asked.Play(false, first, 0.0f, chase, need);
                    if (score > need) {
                        EXPECT_EQ(got, score) << deg << " " << chase << " " << need;
                        ++above;
                    } else {
                        EXPECT_LE(got, need) << deg << " " << chase;
                        ++below;
                    }
                }
            }
        }
        EXPECT_GT(above, 0);
        EXPECT_GT(below, 0);
    }
}

// A walk map over the street of Street(): ground everywhere but a pit beyond z = 3 and a hole
// at x 14..15, z -2..0.5; a cell is free where it and its four neighbours are ground, as the bot
// makes its map. Its clearance is not measured yet.
app::WalkMap StreetMap() {
    app::WalkMap map;
    map.x0 = 0.0f;
    map.z0 = -8.0f;
    map.cell = 0.5f;
    map.nx = 100;
    map.nz = 32;
    auto ground = [&](int i, int j) {
        if (i < 0 || j < 0 || i >= map.nx || j >= map.nz) return false;
        const float x = map.x0 + (static_cast<float>(i) + 0.5f) * map.cell, z = map.z0 + (static_cast<float>(j) + 0.5f) * map.cell;
        return !(z > 3.0f || (x > 14.0f && x < 15.0f && z > -2.0f && z < 0.5f));
    };
    map.cells.resize(static_cast<std::size_t>(map.nx * map.nz));
    for (int j = 0; j < map.nz; ++j) {
        for (int i = 0; i < map.nx; ++i) {
            const bool free = ground(i, j) && ground(i - 1, j) && ground(i + 1, j) && ground(i, j - 1) && ground(i, j + 1);
            map.cells[static_cast<std::size_t>(j * map.nx + i)] =
                static_cast<std::uint8_t>((ground(i, j) ? app::WalkMap::kGround : 0) | (free ? app::WalkMap::kFree : 0));
        }
    }
    return map;
}

TEST(AutoplayLookaheadTest, WalkMapClearanceIsTheKingsDistanceToTheNearestCellThatIsNotFree) {
    app::WalkMap map = StreetMap();
    const std::vector<std::uint8_t> flags = map.cells;
    map.MeasureClearance();
    auto free = [&](int i, int j) {
        return i >= 0 && j >= 0 && i < map.nx && j < map.nz && (map.cells[static_cast<std::size_t>(j * map.nx + i)] & app::WalkMap::kFree);
    };
    int deep = 0;
    for (int j = 0; j < map.nz; ++j) {
        for (int i = 0; i < map.nx; ++i) {
            const std::uint8_t cell = map.cells[static_cast<std::size_t>(j * map.nx + i)];
            ASSERT_EQ(cell & 3, flags[static_cast<std::size_t>(j * map.nx + i)]) << i << " " << j;  // the flags as they were
            // The nearest cell that is not free (off the grid counts, never more than 16 cells
            // away across this street), by brute force.
            int nearest = app::WalkMap::kClearMost;
            for (int dj = -20; dj <= 20; ++dj) {
                for (int di = -20; di <= 20; ++di) {
                    if (!free(i + di, j + dj)) nearest = std::min(nearest, std::max(std::abs(di), std::abs(dj)));
                }
            }
            ASSERT_EQ(app::WalkMap::Clearance(cell), nearest) << i << " " << j;
            if (nearest >= 4) ++deep;
        }
    }
    EXPECT_GT(deep, 100);  // the street has room in the middle, or the skip it allows is never tried
}

// The look-ahead's steps skip the map while the runner surely stays on free cells: on a street
// with a pit and a hole every way scores as it does when every step looks at the map (the
// clearance left at 0), and the map changes some ways, or the test would prove nothing.
TEST(AutoplayLookaheadTest, WaysOnTheWalkMapScoreAsWhenEveryStepLooksAtIt) {
    constexpr float kPi = std::numbers::pi_v<float>;
    const std::vector<app::JumpSpot> jumps;
    app::WalkMap measured = StreetMap();
    const app::WalkMap unmeasured = measured;
    measured.MeasureClearance();
    for (float finishX : {14.0f, 100.0f}) {
        SCOPED_TRACE(finishX);
        const AutoplayWorld w = Street(finishX);
        Lookahead skipping, looking, open;
        skipping.Begin(w, &measured, jumps, 0.0f);
        looking.Begin(w, &unmeasured, jumps, 0.0f);
        open.Begin(w, nullptr, jumps, 0.0f);
        int changed = 0;
        for (int deg = -150; deg <= 180; deg += 15) {
            const float first = static_cast<float>(deg) * kPi / 180.0f;
            for (int chase : {-1, 0, 2, 3}) {
                for (float switchAt : {0.0f, 0.8f, 2.8f}) {
                    const float a = skipping.Play(false, first, switchAt, chase), b = looking.Play(false, first, switchAt, chase);
                    EXPECT_EQ(a, b) << deg << " " << chase << " " << switchAt;
                    if (b != open.Play(false, first, switchAt, chase)) ++changed;
                }
            }
        }
        EXPECT_GT(changed, 0);
        for (int fan = 0; fan < Lookahead::kFan; ++fan) {
            const float first = static_cast<float>(-60 + 20 * fan) * kPi / 180.0f;
            EXPECT_EQ(skipping.PlayKeeping(first, fan), looking.PlayKeeping(first, fan));
            for (int s = 0; s < static_cast<int>(Lookahead::kSwitchTimes.size()); ++s) {
                EXPECT_EQ(skipping.PlayFrom(fan, s, first, 2), looking.PlayFrom(fan, s, first, 2)) << fan << " " << s;
            }
        }
    }
}

// The plain count: every piece of the way, from t0 to the next step point, from step point to
// step point, and the last one carried on straight, met when the closest approach on it is
// within reach.
bool MeetsOnSomePiece(const app::Path& path, br::Vector2 b0, br::Vector2 v, float t0, float t1, float reach) {
    for (float ta = t0; ta < t1;) {
        const float next = std::min(t1, (std::floor(ta / path.dt + 1e-4f) + 1.0f) * path.dt);
        const float tb = std::max(next, ta + 1e-4f);
        const br::Vector2 a = path.Where(ta) - (b0 + v * ta), b = path.Where(tb) - (b0 + v * tb);
        const br::Vector2 ab = b - a;
        const float len2 = glm::dot(ab, ab);
        const float u = len2 > 1e-9f ? std::clamp(-glm::dot(a, ab) / len2, 0.0f, 1.0f) : 0.0f;
        if (glm::length(a + ab * u) < reach) return true;
        ta = tb;
    }
    return false;
}

TEST(AutoplayLookaheadTest, BulletMeetsAWayAsItsClosestApproachOnEveryPieceSays) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int met = 0, missed = 0;
    for (int round = 0; round < 4000; ++round) {
        app::Path path;
        path.dt = 0.1f;
        path.last = 1 + static_cast<int>(rng() % 28);
        path.at.assign(29, br::Vector2(0.0f));
        // A way of runs and stops and turns, some steps far longer than the rest (a jump).
        float longest = 0.0f;
        for (int i = 1; i <= path.last; ++i) {
            const float run = (rng() % 7 == 0) ? 1.5f : 0.35f * (unit(rng) + 1.0f);
            path.at[static_cast<std::size_t>(i)] = path.at[static_cast<std::size_t>(i - 1)] + br::Vector2(unit(rng), unit(rng)) * run;
            longest = std::max(longest, glm::length(path.at[static_cast<std::size_t>(i)] - path.at[static_cast<std::size_t>(i - 1)]));
        }
        path.speed = (round % 3 == 0) ? -1.0f : longest / path.dt;
        const float t1 = static_cast<float>(path.last) * path.dt + (round % 2 ? 0.6f : 0.0f);
        // The box the runner keeps to up to t1 (in every other round only the whole plane).
        if (round % 4 != 3) {
            path.lo = path.hi = path.at[0];
            for (int i = 1; i <= path.last; ++i) {
                path.lo = glm::min(path.lo, path.at[static_cast<std::size_t>(i)]);
                path.hi = glm::max(path.hi, path.at[static_cast<std::size_t>(i)]);
            }
            path.lo = glm::min(path.lo, path.Where(t1 + 0.01f));
            path.hi = glm::max(path.hi, path.Where(t1 + 0.01f));
        }
        // Bullets from around the way, fast along any line or along an axis, from a time at or
        // between step points.
        const br::Vector2 from = path.at[static_cast<std::size_t>(rng() % static_cast<unsigned>(path.last + 1))] +
                                 br::Vector2(unit(rng), unit(rng)) * 8.0f;
        // Half of them aimed at a place of the way, as a gun aims.
        const br::Vector2 aim = path.at[static_cast<std::size_t>(rng() % static_cast<unsigned>(path.last + 1))];
        br::Vector2 v = glm::normalize((round % 2 ? aim - from : br::Vector2(unit(rng), unit(rng))) + br::Vector2(1e-3f)) * 20.0f;
        if (round % 5 == 0) v = br::Vector2(round % 2 ? 20.0f : 0.0f, round % 2 ? 0.0f : -20.0f);
        const float t0 = (round % 2) ? 0.1f * static_cast<float>(rng() % 10) : 1.5f * (unit(rng) + 1.0f) * 0.5f;
        const br::Vector2 b0 = from - v * t0;
        const float reach = 0.83f;
        const bool want = MeetsOnSomePiece(path, b0, v, t0, t1, reach);
        EXPECT_EQ(path.Meets(b0, v, t0, t1, reach), want) << "round " << round;
        (want ? met : missed) += 1;
    }
    // Both answers come up often, or the comparison would prove little.
    EXPECT_GT(met, 400);
    EXPECT_GT(missed, 400);
}

}  // namespace
}  // namespace test
