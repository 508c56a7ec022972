// curve.h -- float-to-float curves made of Hermite keys: jump heights and travel profiles, ease
// shapes and values over a particle's life, set in scene files and configuration assets.
#pragma once

#include <vector>

namespace br {

// One key: the curve passes through (time, value); the tangents are its slopes arriving at and
// leaving the key.
struct Keyframe {
    float time = 0.0f;
    float value = 0.0f;
    float inTangent = 0.0f;
    float outTangent = 0.0f;

    template <class F>
    void Reflect(F& f) {
        f("time", time);
        f("value", value);
        f("inTangent", inTangent);
        f("outTangent", outTangent);
    }
};

// In files: {"keys": [{"time": 0, "value": 0, "inTangent": 0, "outTangent": 2}, ...]}.
class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> k) : keys(std::move(k)) {}

    // Between two keys: the cubic Hermite through both values, with each tangent scaled by the
    // keys' time interval. Before the first key and after the last: that key's value. An infinite
    // tangent on either side of an interval holds the left key's value across it (a step).
    // Keys need not be sorted by time. An empty curve is 0.
    float Evaluate(float t) const;

    // A straight line from (t0, v0) to (t1, v1).
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    // An S shape from (t0, v0) to (t1, v1), flat at both ends.
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);
    static AnimationCurve Constant(float t0, float t1, float value);

    std::vector<Keyframe> keys;

    template <class F>
    void Reflect(F& f) {
        f("keys", keys);
    }
};

}  // namespace br
