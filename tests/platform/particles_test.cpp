// Particle systems: emission by rate, bursts and Emit, the particle cap, lifetime, gravity, size
// and colour over life, stopping and clearing, and replaying the same seed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "platform/animation/particles.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using br::ParticleSystem;
using br::Vector3;

// Run as a windowed engine: headless, nothing draws particles and they do not move (below).
class ParticlesTest : public EngineTest {
protected:
    // The flag is set in the constructor because gtest runs that before SetUp.
    ParticlesTest() { headless = false; }
    // The object is switched off while the component is added and its fields are set, so that
    // playOnAwake already holds the test's value when the object is switched on. With a rate and a
    // speed of zero, a test sets what it wants emitted or moved after this returns.
    ParticleSystem* Make(bool playOnAwake = false) {
        br::GameObject* go = engine->CreateObject("Effect");
        go->SetActive(false);
        auto* p = go->AddComponent<ParticleSystem>();
        p->playOnAwake = playOnAwake;
        p->emissionRate = 0.0f;
        p->startSpeed = 0.0f;
        p->startLifetime = 1.0f;
        go->SetActive(true);
        return p;
    }
};

TEST_F(ParticlesTest, EmitAddsParticlesPlayingOrNotUpToTheCap) {
    ParticleSystem* p = Make();
    p->maxParticles = 5;
    EXPECT_FALSE(p->isPlaying());
    p->Emit(3);
    EXPECT_EQ(p->particleCount(), 3);
    // Three are alive and four more are asked for: the cap of 5 lets two in and drops the rest.
    p->Emit(4);
    EXPECT_EQ(p->particleCount(), 5);
    Step(30);
    EXPECT_EQ(p->particleCount(), 5) << "alive for their 1 s lifetime";
    // With the 30 frames before, that makes 61 frames of 1/60 s, one more than the lifetime needs,
    // which leaves room for rounding.
    Step(31);
    EXPECT_EQ(p->particleCount(), 0);
}

TEST_F(ParticlesTest, EmissionRateAndBurstsOverACycle) {
    ParticleSystem* p = Make();
    p->emissionRate = 30.0f;
    p->startLifetime = 10.0f;
    p->duration = 1.0f;
    p->loop = false;
    p->bursts = {{0.0f, 7}, {0.5f, 5}};
    p->Play();
    // One frame at 30 per second owes 30 / 60 = 0.5 of a particle, so only the burst at time 0
    // shows.
    Step();
    EXPECT_EQ(p->particleCount(), 7) << "the start burst, and half a particle of rate owed";
    StepSeconds(2.0);
    EXPECT_EQ(p->particleCount(), 7 + 5 + 30);
    EXPECT_FALSE(p->isEmitting());
    EXPECT_TRUE(p->isPlaying()) << "still playing while its particles live";
    // The last particles are born by 1 s and live 10 s, so they are gone by 11 s. The single frame
    // above puts the clock just past that.
    StepSeconds(9.0);
    EXPECT_EQ(p->particleCount(), 0);
    EXPECT_FALSE(p->isPlaying());
}

TEST_F(ParticlesTest, ALoopingCycleRepeatsItsBurstsAndLongFramesLoseNone) {
    ParticleSystem* p = Make();
    // No particle may die during the test, since the final count stands for everything ever
    // emitted. The loop flag is left at its default, which has to be on for the cycles to repeat.
    p->startLifetime = 100.0f;
    p->duration = 0.25f;
    p->bursts = {{0.0f, 1}, {0.1f, 2}};
    p->Play();
    Step(3, 0.25f);  // three whole cycles, one per frame
    // It starts at 0.75 s and ends at 1.05 s: the fourth cycle gives its 1 + 2, and the fifth,
    // 0.05 s old, gives only its start burst. With the 9 from before that makes 13.
    Step(1, 0.3f);   // one frame across a cycle end
    EXPECT_EQ(p->particleCount(), 3 * 3 + 3 + 1);
}

TEST_F(ParticlesTest, ParticlesMoveFallAndChangeOverTheirLife) {
    ParticleSystem* p = Make();
    p->transform().SetPosition({0, 10, 0});
    p->startSpeed = 2.0f;
    // A zero angle and radius take the spread out of direction and starting point, so one
    // particle's path can be compared with exact figures.
    p->shapeAngle = 0.0f;
    p->shapeRadius = 0.0f;
    p->gravity = 1.0f;
    p->startLifetime = 2.0f;
    p->startSize = 2.0f;
    p->sizeOverLife = br::AnimationCurve::Linear(0, 1, 1, 0);
    p->startColor = {1, 0.5f, 0, 1};
    p->colorOverLifeStart = {1, 1, 1, 1};
    p->colorOverLifeEnd = {1, 1, 1, 0};
    p->Emit(1);
    // This is half the 2 s lifetime: the size is 2 * 0.5 = 1, and alpha is halfway from 1 to 0.
    // The wider margin on y allows for gravity being added frame by frame, which at 1/60 s can
    // differ from the closed formula by about 0.08.
    StepSeconds(1.0);
    const auto view = p->particles();
    ASSERT_EQ(view.positions.size(), 1u);
    // Straight along +Z (the object's forward) at 2 per second, falling under gravity.
    EXPECT_NEAR(view.positions[0].z, 2.0f, 0.05f);
    EXPECT_NEAR(view.positions[0].y, 10.0f - 0.5f * 9.81f, 0.2f);
    EXPECT_NEAR(view.positions[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(view.sizes[0], 1.0f, 0.02f);
    EXPECT_NEAR(view.colors[0].a, 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(view.colors[0].g, 0.5f);
}

class HeadlessParticlesTest : public ParticlesTest {
protected:
    // The base constructor has already set the flag to false; this one runs after it and wins.
    HeadlessParticlesTest() { headless = true; }
};

TEST_F(HeadlessParticlesTest, AgeAndDieAsDrawnOnesDoButKeepWhatTheyWereBornWith) {
    ParticleSystem* p = Make();
    p->transform().SetPosition({0, 10, 0});
    p->startSpeed = 2.0f;
    p->gravity = 1.0f;
    p->startLifetime = 1.5f;
    p->startSize = 2.0f;
    p->sizeOverLife = br::AnimationCurve::Linear(0, 1, 1, 0);
    p->colorOverLifeEnd = {1, 1, 1, 0};
    p->Emit(3);
    // The positions are copied out before stepping, so the comparison is with the values at birth
    // whatever the system does to its arrays later.
    const std::vector<Vector3> born(p->particles().positions.begin(), p->particles().positions.end());
    // At two thirds of the lifetime a drawn particle would have shrunk to about 0.67 and faded to
    // about 0.33; here both must still be at their birth values.
    StepSeconds(1.0);
    const auto view = p->particles();
    ASSERT_EQ(view.positions.size(), 3u);
    EXPECT_TRUE(std::equal(born.begin(), born.end(), view.positions.begin()));
    EXPECT_FLOAT_EQ(view.sizes[0], 2.0f);
    EXPECT_FLOAT_EQ(view.colors[0].a, 1.0f);
    StepSeconds(0.55);
    EXPECT_EQ(p->particleCount(), 0);
    EXPECT_FALSE(p->isPlaying());
}

TEST_F(ParticlesTest, ShapesKeepDirectionsInsideTheirBounds) {
    ParticleSystem* cone = Make();
    cone->transform().SetRotation(br::EulerDegrees(0, 90, 0));  // forward is +X
    cone->startSpeed = 1.0f;
    cone->shapeAngle = 30.0f;
    cone->shapeRadius = 0.5f;
    cone->startLifetime = 10.0f;
    cone->Emit(200);
    Step(1, 1.0f / 60.0f);
    for (const Vector3& at : cone->particles().positions) {
        const Vector3 moved = at;
        const float radial = std::sqrt(moved.y * moved.y + moved.z * moved.z);
        EXPECT_GT(moved.x, 0.0f);
        // A particle starts at most 0.5 off the axis and drifts outwards by at most speed * sin(30
        // degrees) * time = 1 * 0.5 / 60 in the one frame.
        EXPECT_LE(radial, 0.5f + (1.0f / 60.0f) * 0.5f + 1e-4f);
    }
    ParticleSystem* ball = Make();
    ball->shape = br::ParticleShape::Sphere;
    ball->shapeRadius = 2.0f;
    ball->startLifetime = 10.0f;
    ball->Emit(200);
    float maxDist = 0.0f;
    // No frame has run since Emit, so these are the birth positions, measured from the world
    // origin, where the object stands.
    for (const Vector3& at : ball->particles().positions) maxDist = std::max(maxDist, glm::length(at));
    EXPECT_LE(maxDist, 2.0f + 1e-4f);
    EXPECT_GT(maxDist, 1.5f) << "spread through the ball, not bunched at its centre";
}

TEST_F(ParticlesTest, StopEndsEmissionAndStopWithClearRemovesParticles) {
    ParticleSystem* p = Make(true);
    p->emissionRate = 60.0f;
    p->startLifetime = 5.0f;
    p->Play();
    Step(30);
    ASSERT_GT(p->particleCount(), 20);
    p->Stop();
    const int n = p->particleCount();
    // After this the oldest particle is about 1 s old out of 5, so none dies and the count could
    // only change through further emission.
    Step(30);
    EXPECT_EQ(p->particleCount(), n);
    // A stopped system counts as not playing even with particles alive, unlike a cycle that ran
    // out by itself, which plays until the last one dies.
    EXPECT_FALSE(p->isPlaying());
    p->Play();
    Step(10);
    p->Stop(true);
    EXPECT_EQ(p->particleCount(), 0);
    // Switched off with its object and on again, a play-on-awake effect starts afresh.
    p->Play();
    Step(10);
    p->gameObject().SetActive(false);
    EXPECT_EQ(p->particleCount(), 0);
    p->gameObject().SetActive(true);
    EXPECT_TRUE(p->isPlaying());
}

TEST_F(ParticlesTest, APaletteAndASpeedSpreadVaryParticlesInTurnAndDrawNoRandomNumber) {
    auto emitFive = [&](bool palette) {
        // A fresh engine for each call starts the random source from the same state, which makes
        // the two runs comparable.
        MakeEngine(FixtureContent());
        ParticleSystem* p = Make();
        p->colorOverLifeStart = br::Color{1, 1, 1, 0.5f};
        if (palette) {
            p->startColors = {br::Color{1, 0, 0, 1}, br::Color{0, 1, 0, 1}};
            p->startSpeedSpread = 0.5f;
        }
        p->startSpeed = 10.0f;
        p->shapeRadius = 0.0f;
        p->Emit(5);
        std::vector<br::Color> colors(p->particles().colors.begin(), p->particles().colors.end());
        Step(1, 0.1f);
        std::vector<float> speeds;
        // With a zero shape radius every particle starts at the object's position, so the distance
        // covered in the 0.1 s frame gives its speed.
        for (const Vector3& at : p->particles().positions) speeds.push_back(glm::length(at - p->transform().position()) / 0.1f);
        // The next random number serves as a probe: had one run drawn more numbers than the other,
        // the two values would differ.
        return std::tuple(colors, speeds, engine->random().Value());
    };
    const auto [plain, plainSpeeds, nextPlain] = emitFive(false);
    const auto [colored, spreadSpeeds, nextColored] = emitFive(true);
    ASSERT_EQ(colored.size(), 5u);
    for (std::size_t i = 0; i < colored.size(); ++i) {
        // The palette is taken in turn, red for even and green for odd indices, and its alpha of 1
        // is multiplied by the 0.5 of the colour over life.
        const br::Color want = i % 2 == 0 ? br::Color{1, 0, 0, 0.5f} : br::Color{0, 1, 0, 0.5f};
        EXPECT_EQ(colored[i].r, want.r) << i;
        EXPECT_EQ(colored[i].g, want.g) << i;
        EXPECT_EQ(colored[i].a, want.a) << i << ": times the colour over life";
    }
    EXPECT_EQ(nextPlain, nextColored) << "the palette and the spread leave the random source where it was";
    const auto [lo, hi] = std::minmax_element(spreadSpeeds.begin(), spreadSpeeds.end());
    // A spread of 0.5 on a speed of 10 reaches down to half of it, so speeds lie between 5 and 10,
    // with 0.1 of slack.
    EXPECT_GE(*lo, 4.9f);
    EXPECT_LE(*hi, 10.1f);
    EXPECT_GT(*hi - *lo, 2.5f) << "speeds spread over the range";
    for (float s : plainSpeeds) EXPECT_NEAR(s, 10.0f, 0.1f) << "no spread: every particle at the start speed";
}

TEST_F(ParticlesTest, TheSameSeedReplaysTheSameParticles) {
    auto run = [&] {
        MakeEngine(FixtureContent());
        ParticleSystem* p = Make();
        p->shape = br::ParticleShape::Sphere;
        p->startSpeed = 3.0f;
        p->emissionRate = 40.0f;
        p->Play();
        Step(45);
        const auto v = p->particles();
        return std::vector<Vector3>(v.positions.begin(), v.positions.end());
    };
    const auto first = run();
    const auto second = run();
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

TEST_F(ParticlesTest, SystemsStepInTheOrderTheyWereSwitchedOnWhateverOrderTheyWake) {
    // Each new particle draws from the engine's random source, so the order of the steps shows in
    // where particles start: waking the systems in the reverse order must change nothing, also
    // after one leaves the middle of the list and comes back at its end.
    auto run = [&](bool reverse) {
        MakeEngine(FixtureContent());
        // Make switches each object on, so the list order is a, b, c in both runs.
        ParticleSystem* a = Make();
        ParticleSystem* b = Make();
        ParticleSystem* c = Make();
        for (ParticleSystem* p : {a, b, c}) {
            p->shape = br::ParticleShape::Sphere;
            p->startSpeed = 2.0f;
            p->emissionRate = 60.0f;
            p->startLifetime = 10.0f;
        }
        auto play = [&](std::vector<ParticleSystem*> order) {
            // The order of the Play calls within a group is the only thing that differs between
            // the two runs.
            if (reverse) std::reverse(order.begin(), order.end());
            for (ParticleSystem* p : order) p->Play();
        };
        play({a, b, c});
        Step(3);
        a->Stop(true);
        c->Stop(true);
        Step(2);
        // Switching b off takes it from between a and c; switched on again below it goes last, so
        // the order becomes a, c, b.
        b->gameObject().SetActive(false);
        Step(1);
        play({a, c});
        b->gameObject().SetActive(true);
        play({b});
        // These two calls keep the same order in both runs, because each draws from the shared
        // random source.
        c->Emit(2);
        a->Emit(2);
        Step(3);
        std::vector<Vector3> all;
        for (ParticleSystem* p : {a, b, c}) {
            EXPECT_GT(p->particleCount(), 0);
            all.insert(all.end(), p->particles().positions.begin(), p->particles().positions.end());
        }
        return all;
    };
    EXPECT_EQ(run(false), run(true));
}

}  // namespace
}  // namespace test
