// math.cpp -- rotation helpers in the conventions of the scene files (degrees, Z-X-Y order).
#include "platform/base/math.h"

#include <algorithm>
#include <cmath>

namespace br {

// Converts between Euler angles, quaternions and directions, and moves values towards a target by
// a bounded step. EulerDegrees and ToEulerDegrees rely on the same order (Z turns first, then X,
// then Y), so a change to one must be mirrored in the other. SignedAngle takes its size from
// Angle, and RotateTowards turns its step into a fraction for Slerp.
Quaternion EulerDegrees(float x, float y, float z) {
    const Quaternion qx = glm::angleAxis(glm::radians(x), Vector3(1, 0, 0));
    const Quaternion qy = glm::angleAxis(glm::radians(y), Vector3(0, 1, 0));
    const Quaternion qz = glm::angleAxis(glm::radians(z), Vector3(0, 0, 1));
    return glm::normalize(qy * qx * qz);
}

Vector3 ToEulerDegrees(const Quaternion& qIn) {
    // Inverse of EulerDegrees: R = Ry * Rx * Rz.
    const glm::mat3 m = glm::mat3_cast(glm::normalize(qIn));
    // m[col][row]
    const float sinX = std::clamp(-m[2][1], -1.0f, 1.0f);
    float x = std::asin(sinX);
    float y, z;
    if (std::abs(sinX) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Close to x = 90 or -90 the Y and Z turns share one axis and cannot be told apart. Z is
        // set to 0 and Y takes the whole turn: (90, 30, 10) comes back as (90, 20, 0).
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    }
    auto wrap = [](float deg) {
        deg = std::fmod(deg, 360.0f);
        // fmod keeps the sign, so negative angles move up one turn: -30 becomes 330.
        if (deg < 0) deg += 360.0f;
        return deg;
    };
    return {wrap(glm::degrees(x)), wrap(glm::degrees(y)), wrap(glm::degrees(z))};
}

Quaternion LookRotation(const Vector3& forward, const Vector3& up) {
    const float len = glm::length(forward);
    if (len < 1e-6f) return IdentityRotation();
    const Vector3 f = forward / len;
    Vector3 r = glm::cross(up, f);
    if (glm::length(r) < 1e-6f) {
        // Looking straight along `up`: pick any perpendicular right axis.
        r = glm::cross(std::abs(f.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 0, 1), f);
    }
    r = glm::normalize(r);
    // f and r are perpendicular unit vectors, so u needs no normalizing.
    const Vector3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);  // columns: right, up, forward = local X, Y, Z
    return glm::normalize(glm::quat_cast(m));
}

float Angle(const Vector3& from, const Vector3& to) {
    const float denom = std::sqrt(glm::dot(from, from) * glm::dot(to, to));
    if (denom < 1e-12f) return 0.0f;
    // Rounding can push the ratio just past 1, where acos would give NaN.
    const float c = std::clamp(glm::dot(from, to) / denom, -1.0f, 1.0f);
    return glm::degrees(std::acos(c));
}

float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
    const float a = Angle(from, to);
    const float s = glm::dot(axis, glm::cross(from, to));
    return s < 0.0f ? -a : a;
}

Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDelta) {
    const Vector3 d = target - current;
    const float dist = glm::length(d);
    if (dist <= maxDelta || dist < 1e-9f) return target;
    return current + d / dist * maxDelta;
}

Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
    return glm::normalize(glm::slerp(a, b, std::clamp(t, 0.0f, 1.0f)));
}

Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
    // q and -q are the same rotation, so abs measures the shorter way. For rotations 90 degrees
    // apart and maxDegrees 30, the fraction is 1/3.
    const float d = std::abs(glm::dot(glm::normalize(from), glm::normalize(to)));
    const float angle = glm::degrees(2.0f * std::acos(std::min(d, 1.0f)));
    if (angle < 1e-4f) return to;
    return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

}  // namespace br
