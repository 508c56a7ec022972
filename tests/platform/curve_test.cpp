// Hermite key curves: known values inside, clamping outside, key order, steps, and the JSON form
// of a curve field in an asset.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/base/curve.h"
#include "platform/objects/reflect_json.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using br::AnimationCurve;
using br::Keyframe;

// A rise and fall over normalised time, as a jump's height profile: steep at both ends, flat at
// the top.
AnimationCurve Jump() { return AnimationCurve({{0, 0, 0, 4}, {0.5f, 1, 0, 0}, {1, 0, -4, 0}}); }

TEST(CurveTest, EvaluatesToKnownValues) {
    // An infinite tangent marks a step: the earlier key's value holds up to the next key, so 0.99
    // still gives 1 and 1.0 gives 3.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        AnimationCurve curve;
        float t;
        float expected;
    } cases[] = {
        {"line, inside", AnimationCurve::Linear(0, 0, 2, 4), 0.5f, 1.0f},
        {"line, second half", AnimationCurve::Linear(0, 0, 2, 4), 1.5f, 3.0f},
        {"ease, quarter", AnimationCurve::EaseInOut(0, 0, 1, 1), 0.25f, 0.15625f},
        // Tangents are slopes per unit of time: over a 2 s interval the out-tangent 2 weighs twice
        // what it would over 1 s (unscaled, this would read 0.75).
        {"tangent scaled by interval", AnimationCurve({{0, 0, 0, 2}, {2, 1, 0, 0}}), 1.0f, 1.0f},
        {"jump, early", Jump(), 0.1f, 0.36f},
        {"jump, rising", Jump(), 0.25f, 0.75f},
        {"jump, top", Jump(), 0.5f, 1.0f},
        {"jump, falling", Jump(), 0.75f, 0.75f},
        {"jump, landed", Jump(), 1.0f, 0.0f},
        {"before the first key", Jump(), -3.0f, 0.0f},
        {"after the last key", AnimationCurve::Linear(0, 1, 1, 5), 7.0f, 5.0f},
        {"keys out of order", AnimationCurve({{1, 0, -4, 0}, {0.5f, 1, 0, 0}, {0, 0, 0, 4}}), 0.1f, 0.36f},
        {"one key", AnimationCurve({{3, 2.5f, 1, 1}}), -10.0f, 2.5f},
        {"no keys", AnimationCurve(), 0.5f, 0.0f},
        {"step", AnimationCurve({{0, 1, 0, inf}, {1, 3, inf, 0}}), 0.99f, 1.0f},
        {"step reached", AnimationCurve({{0, 1, 0, inf}, {1, 3, inf, 0}}), 1.0f, 3.0f},
    };
    for (const Case& c : cases) {
        // Jump at 0.25 is halfway through an interval of 0.5. The out-tangent 4 scales to 4 * 0.5
        // = 2 and adds 0.125 * 2 = 0.25, the end value 1 adds 0.5, and the sum is 0.75.
        EXPECT_NEAR(c.curve.Evaluate(c.t), c.expected, 1e-5f) << c.what;
    }
}

// The smallest asset with a curve field. The one Reflect template serves both directions, as the
// test passes it a Writer and then a Reader.
class AnimCurveHolder : public br::Asset {
public:
    AnimationCurve curve;
    template <class F>
    void Reflect(F& f) {
        f("curve", curve);
    }
};

class CurveAssetTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Registration has to come before a test loads an asset of this type, and it needs the
        // engine fixture set up first.
        br::RegisterAsset<AnimCurveHolder>("AnimCurveHolder");
    }
};

TEST_F(CurveAssetTest, ACurveFieldReadsFromJsonAndWritesBackTheSame) {
    auto* holder = engine->resources().Load<AnimCurveHolder>("AnimJumpCurve");
    ASSERT_NE(holder, nullptr);
    // Fatal, because keys[2] is read below.
    ASSERT_EQ(holder->curve.keys.size(), 3u);
    EXPECT_NEAR(holder->curve.Evaluate(0.25f), 0.75f, 1e-5f);
    EXPECT_FLOAT_EQ(holder->curve.keys[2].inTangent, 0.0f) << "left out: 0";

    br::Json fields = br::Json::object();
    br::WriteContext wctx(br::WriteContext::Mode::File);
    br::reflect::Writer w(fields, wctx);
    holder->Reflect(w);
    // The key at time 1 is written first, so keys keep their stored order and are not sorted by
    // time. Evaluate still gives the right height for such a curve, as checked above.
    EXPECT_EQ(fields["curve"]["keys"][0],
              br::Json::parse(R"({"time": 1, "value": 0, "inTangent": -4, "outTangent": 0})"));
    AnimCurveHolder copy;
    br::ReadContext rctx("copy", nullptr);
    br::reflect::Reader r(fields, rctx);
    copy.Reflect(r);
    // Exact equality, not a tolerance: every number must survive the trip through JSON unchanged.
    // The times fall on the keys and between them.
    for (float t : {0.0f, 0.1f, 0.3f, 0.5f, 0.8f, 1.0f}) EXPECT_EQ(copy.curve.Evaluate(t), holder->curve.Evaluate(t));
}

TEST_F(CurveAssetTest, ABrokenKeyIsRefusedNamingTheField) {
    // One bad key refuses the whole asset: Load gives null, not a curve with the key left out.
    EXPECT_EQ(engine->resources().Load<AnimCurveHolder>("AnimBrokenCurve"), nullptr);
    const auto errors = log.Texts(br::log::Level::Error);
    // Exactly one error is expected, and the check is fatal because errors[0] is read next. That
    // single line must name the asset, the field and the reason.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], ::testing::HasSubstr("AnimBrokenCurve"));
    EXPECT_THAT(errors[0], ::testing::HasSubstr("value"));
    EXPECT_THAT(errors[0], ::testing::HasSubstr("expected a number"));
}

}  // namespace
}  // namespace test
