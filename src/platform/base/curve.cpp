// curve.cpp -- evaluation of Hermite key curves.
#include "platform/base/curve.h"

#include <cmath>

namespace br {

float AnimationCurve::Evaluate(float t) const {
    if (keys.empty()) return 0.0f;
    // One pass finds the keys on either side of t, so key order in a file does not matter and
    // nothing is sorted or allocated here (curves have a handful of keys).
    const Keyframe* first = &keys[0];
    const Keyframe* last = &keys[0];
    const Keyframe* before = nullptr;  // latest key at or before t
    const Keyframe* after = nullptr;   // earliest key after t
    for (const Keyframe& k : keys) {
        if (k.time < first->time) first = &k;
        if (k.time >= last->time) last = &k;
        if (k.time <= t && (!before || k.time >= before->time)) before = &k;
        if (k.time > t && (!after || k.time < after->time)) after = &k;
    }
    if (!before) return first->value;
    if (!after) return last->value;
    const float dt = after->time - before->time;
    if (!std::isfinite(before->outTangent) || !std::isfinite(after->inTangent)) return before->value;
    const float u = (t - before->time) / dt;
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    const float h10 = u3 - 2.0f * u2 + u;
    const float h01 = -2.0f * u3 + 3.0f * u2;
    const float h11 = u3 - u2;
    return h00 * before->value + h10 * dt * before->outTangent + h01 * after->value + h11 * dt * after->inTangent;
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    const float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
    return AnimationCurve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    return AnimationCurve({{t0, v0, 0.0f, 0.0f}, {t1, v1, 0.0f, 0.0f}});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float value) {
    return AnimationCurve({{t0, value, 0.0f, 0.0f}, {t1, value, 0.0f, 0.0f}});
}

}  // namespace br
