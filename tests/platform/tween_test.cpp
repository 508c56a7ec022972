// Scale and opacity tweens on scaled time: ease curves, completion, the time scale, killing,
// targets that go away, and tweens that meet on one target (as show and hide effects do).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/tween.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using br::Ease;
using br::Vector3;

// Twelve of these frames make 0.2 seconds, the duration most tweens here use, so six steps land on
// the halfway point.
constexpr float kFrame = 1.0f / 60.0f;

// Gives each test a fresh canvas with one panel below it that carries an image. The pointers are
// plain, so a test that destroys the panel must not touch panel or image afterwards.
class TweenTest : public EngineTest {
protected:
    // The base set-up has to come first, because the lines after it already use engine.
    void SetUp() override {
        EngineTest::SetUp();
        br::GameObject* canvas = engine->CreateObject("Canvas");
        canvas->AddComponent<br::Canvas>();
        panel = engine->CreateObject("Panel", &canvas->transform());
        panel->AddComponent<br::RectTransform>();
        image = panel->AddComponent<br::Image>();
    }
    // One axis is enough, since the tests scale by uniform vectors such as Vector3(4).
    float ScaleX() const { return panel->transform().localScale().x; }

    br::GameObject* panel = nullptr;
    br::Image* image = nullptr;
};

TEST_F(TweenTest, EaseCurves) {
    struct Case {
        Ease ease;
        float t, value;
    };
    // The expected OutExpo values follow 1 - 2^(-10t): t = 0.1 gives 1 - 2^-1 = 0.5 and t = 0.5
    // gives 1 - 2^-5 = 31/32. Times outside 0 to 1 are clamped, so Linear at 2 stays at 1 and
    // OutExpo at -1 stays at 0. The 0.999 case pins the curve just short of the end, where it must
    // not snap to 1 yet.
    const Case cases[] = {
        {Ease::Linear, 0.0f, 0.0f},  {Ease::Linear, 0.25f, 0.25f},
        {Ease::Linear, 1.0f, 1.0f},  {Ease::Linear, 2.0f, 1.0f},
        {Ease::OutExpo, 0.0f, 0.0f}, {Ease::OutExpo, 0.1f, 0.5f},
        {Ease::OutExpo, 0.5f, 1.0f - 1.0f / 32.0f},
        {Ease::OutExpo, 0.999f, 1.0f - std::exp2(-9.99f)},
        {Ease::OutExpo, -1.0f, 0.0f},
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(br::EvaluateEase(k.ease, k.t), k.value, 1e-6f) << int(k.ease) << " at " << k.t;
    }
    EXPECT_EQ(br::EvaluateEase(Ease::OutExpo, 1.0f), 1.0f) << "exactly 1 at the end, not 1 - 2^-10";
}

TEST_F(TweenTest, AScaleTweenRunsItsDurationOfScaledTimeThenCompletes) {
    int completions = 0;
    br::Tween tween = br::TweenScale(*panel, Vector3(0), Vector3(1), 0.2f, Ease::Linear);
    tween.OnComplete([&] { ++completions; });
    EXPECT_EQ(ScaleX(), 0.0f) << "the start value shows at once";
    // Six frames are 0.1 of 0.2 seconds, so the linear scale is at 0.5.
    Step(6, kFrame);
    EXPECT_NEAR(ScaleX(), 0.5f, 1e-4f);
    // Eleven frames in total, about 0.183 seconds: close to the end but not there.
    Step(5, kFrame);
    EXPECT_LT(ScaleX(), 1.0f);
    EXPECT_EQ(completions, 0);
    // The twelfth frame must finish the tween even though the duration is reached by adding up
    // rounded float steps.
    Step(1, kFrame);
    EXPECT_EQ(panel->transform().localScale(), Vector3(1)) << "the end value exactly";
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(tween.IsActive());
    Step(10, kFrame);
    EXPECT_EQ(completions, 1) << "once";

    // Ease-out expo: most of the way in the first fifth.
    br::TweenScale(*panel, Vector3(0), Vector3(2), 0.2f, Ease::OutExpo);
    // 0.04 of 0.2 seconds is t = 0.2, so the ease gives 1 - 2^-2 = 0.75 and the scale is 1.5.
    Step(2, 0.02f);
    EXPECT_NEAR(ScaleX(), 2.0f * (1.0f - std::exp2(-2.0f)), 1e-4f);
}

TEST_F(TweenTest, TimeScaleHoldsTweens) {
    bool done = false;
    br::TweenAlpha(*image, 0.0f, 1.0f, 0.2f).OnComplete([&] { done = true; });
    engine->time().timeScale = 0.0f;
    Step(60, kFrame);
    EXPECT_EQ(image->color.a, 0.0f) << "a second at time scale 0 moves nothing";
    engine->time().timeScale = 0.5f;
    // Twelve frames at half speed advance the tween by 0.1 seconds, half its length; the paused
    // second before added nothing.
    Step(12, kFrame);
    EXPECT_NEAR(image->color.a, 0.5f, 1e-4f) << "half speed";
    EXPECT_FALSE(done);
    Step(12, kFrame);
    EXPECT_TRUE(done);
    EXPECT_EQ(image->color.a, 1.0f);
}

TEST_F(TweenTest, OpacityOfAGraphicAGroupOrAWholeRectangle) {
    // The rectangle form fades the subtree through a canvas group it adds when there is none.
    br::GameObject* label = engine->CreateObject("Label", &panel->transform());
    label->AddComponent<br::Image>();
    ASSERT_EQ(panel->GetComponent<br::CanvasGroup>(), nullptr);
    br::TweenAlpha(*panel, 1.0f, 0.0f, 0.1f);
    // Looked up before any step, so the group has to be added by the tween call itself.
    auto* group = panel->GetComponent<br::CanvasGroup>();
    ASSERT_NE(group, nullptr);
    Step(3, kFrame);
    EXPECT_NEAR(group->alpha, 0.5f, 1e-4f);
    EXPECT_EQ(image->color.a, 1.0f) << "the graphics' own colours are left alone";
    // The panel's image comes first in the list and the label's second, parent before child.
    const auto& items = engine->GetService<br::UiService>().drawList().items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NEAR(items[1].color.a, 0.5f, 1e-4f) << "the child is drawn faded too";
    Step(3, kFrame);
    EXPECT_EQ(group->alpha, 0.0f);

    // "To" forms start from the current value.
    image->color.a = 0.8f;
    br::TweenService& tweens = engine->GetService<br::TweenService>();
    tweens.AlphaTo(*image, 0.0f, 0.2f);
    // The group's alpha is still 0 from the fade above, so this one runs from 0 to 1.
    br::TweenAlphaTo(*panel, 1.0f, 0.2f);
    EXPECT_EQ(panel->GetComponents<br::CanvasGroup>().size(), 1u) << "the group is reused";
    panel->transform().SetLocalScale(Vector3(3));
    br::TweenScaleTo(*panel, Vector3(1), 0.2f);
    // Halfway through all three: 0.8 to 0 gives 0.4, 0 to 1 gives 0.5, and 3 to 1 gives 2.
    Step(6, kFrame);
    EXPECT_NEAR(image->color.a, 0.4f, 1e-4f);
    EXPECT_NEAR(group->alpha, 0.5f, 1e-4f);
    EXPECT_NEAR(ScaleX(), 2.0f, 1e-4f);
}

TEST_F(TweenTest, KillingAndZeroLengthTweens) {
    int completions = 0;
    br::Tween tween = br::TweenScale(*panel, Vector3(0), Vector3(1), 0.2f);
    tween.OnComplete([&] { ++completions; });
    Step(3, kFrame);
    // Without an argument, Kill neither jumps to the end value nor runs the action.
    tween.Kill();
    const float at = ScaleX();
    Step(20, kFrame);
    EXPECT_EQ(ScaleX(), at) << "stopped where it was";
    EXPECT_EQ(completions, 0);
    tween.Kill(true);
    EXPECT_EQ(completions, 0) << "a dead handle does nothing";

    br::Tween other = br::TweenScale(*panel, Vector3(0), Vector3(4), 0.2f);
    other.OnComplete([&] { ++completions; });
    // No step has run yet, so both the end value and the action must come from this call.
    other.Kill(true);
    EXPECT_EQ(ScaleX(), 4.0f);
    EXPECT_EQ(completions, 1) << "killed with completion: the end value and the action";

    // A tween of no length sets its end at once; its action runs at the next tween step, once
    // the caller has attached it.
    br::TweenAlpha(*image, 0.0f, 0.0f, 0.0f).OnComplete([&] { ++completions; });
    EXPECT_EQ(image->color.a, 0.0f);
    EXPECT_EQ(completions, 1);
    Step(1, kFrame);
    EXPECT_EQ(completions, 2);

    br::Tween none;
    none.OnComplete([&] { ++completions; });
    none.Kill(true);
    EXPECT_FALSE(none.IsActive());
    EXPECT_EQ(completions, 2) << "a default handle is inert";
    EXPECT_EQ(engine->GetService<br::TweenService>().activeCount(), 0);
}

TEST_F(TweenTest, ATweenOnADestroyedTargetEndsQuietly) {
    int completions = 0;
    br::TweenScale(*panel, Vector3(0), Vector3(1), 0.2f).OnComplete([&] { ++completions; });
    br::TweenAlpha(*image, 0.0f, 1.0f, 0.2f).OnComplete([&] { ++completions; });
    br::TweenAlpha(*panel, 0.0f, 1.0f, 0.2f).OnComplete([&] { ++completions; });
    Step(2, kFrame);
    engine->Destroy(panel);
    // Half a second outlasts all three tweens, so any that survived the panel would have completed
    // by now.
    Step(30, kFrame);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(engine->GetService<br::TweenService>().activeCount(), 0);
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty());
}

TEST_F(TweenTest, TweensOnOneTargetRunSideBySide) {
    // Hide then show again within the hide's time: the later tween writes last, and the hide's
    // completion still runs at its own end.
    std::vector<std::string> events;
    br::TweenScale(*panel, Vector3(1), Vector3(0), 0.2f, Ease::OutExpo).OnComplete([&] {
        events.push_back("hidden");
        panel->SetActive(false);
    });
    Step(6, kFrame);
    br::TweenScale(*panel, Vector3(0), Vector3(1), 0.2f, Ease::OutExpo).OnComplete([&] { events.push_back("shown"); });
    // In this seventh frame the hide alone would give about 2^-5.8 = 0.02, while the show at t =
    // 1/12 gives about 0.44, so the check tells which write came last.
    Step(1, kFrame);
    EXPECT_NEAR(ScaleX(), 1.0f - std::exp2(-10.0f * kFrame / 0.2f), 1e-4f) << "the show tween wins the write";
    // This brings the hide to its twelfth frame and its end, with the show only halfway.
    Step(5, kFrame);
    EXPECT_THAT(events, ::testing::ElementsAre("hidden"));
    EXPECT_FALSE(panel->activeSelf());
    Step(6, kFrame);
    EXPECT_THAT(events, ::testing::ElementsAre("hidden", "shown")) << "tweens go on on inactive objects";
    EXPECT_EQ(ScaleX(), 1.0f);

    // A completion can start the next tween, and KillAll clears an object's tweens.
    panel->SetActive(true);
    // The action starts the second tween while the service is stepping the first, so starting a
    // tween from a completion has to work. The inner action writes to events, which must outlive
    // both tweens.
    br::TweenScale(*panel, Vector3(1), Vector3(2), 0.1f).OnComplete([&] {
        br::TweenScale(*panel, Vector3(2), Vector3(3), 0.1f).OnComplete([&] { events.push_back("chained"); });
    });
    // Six frames for each tween leave none to spare: the second must get its first step no later
    // than the frame after it was started.
    Step(12, kFrame);
    EXPECT_EQ(events.back(), "chained");
    EXPECT_EQ(ScaleX(), 3.0f);
    br::TweenAlpha(*image, 1.0f, 0.0f, 1.0f);
    br::TweenScale(*panel, Vector3(3), Vector3(0), 1.0f);
    // Given the object, it also ends the tween on the image component. No step has run since the
    // two started, so both values stay at their starts, 3 and 1.
    engine->GetService<br::TweenService>().KillAll(*panel);
    Step(1, kFrame);
    EXPECT_EQ(ScaleX(), 3.0f);
    EXPECT_EQ(image->color.a, 1.0f);
    EXPECT_EQ(engine->GetService<br::TweenService>().activeCount(), 0);
}

}  // namespace
}  // namespace test
