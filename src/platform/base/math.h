// math.h -- the vector and rotation vocabulary shared by the engine and the game (glm underneath).
// World +X is the street's direction, +Y is up; rotations are unit quaternions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

namespace br {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;
using Matrix4 = glm::mat4;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

inline Quaternion IdentityRotation() { return Quaternion(1.0f, 0.0f, 0.0f, 0.0f); }

// `q` scaled to unit length, or `q` itself when it is unit to within float rounding. Normalising
// an already unit quaternion can move it by a float step each time (and back again), so leaving
// those alone keeps a rotation that is read, copied or set exactly what it was.
inline Quaternion UnitRotation(const Quaternion& q) {
    const float n = glm::dot(q, q);
    return (n > 1.0f - 4e-7f && n < 1.0f + 4e-7f) ? q : glm::normalize(q);
}

// Rotation from Euler angles in degrees, applied Z, then X, then Y (yaw last), the usual order of
// scene tools.
Quaternion EulerDegrees(float x, float y, float z);
inline Quaternion EulerDegrees(const Vector3& e) { return EulerDegrees(e.x, e.y, e.z); }
Vector3 ToEulerDegrees(const Quaternion& q);

// Rotation that looks along `forward` with `up` as up; identity for a zero direction.
Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3(0, 1, 0));

// Signed angle in degrees from `from` to `to` about `axis`.
float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis);
// Unsigned angle in degrees between two directions; 0 when either is zero.
float Angle(const Vector3& from, const Vector3& to);

// Moves `current` towards `target` by at most `maxDelta`.
Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDelta);
// Spherical interpolation clamped to t in [0, 1].
Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
// Rotates towards `to` by at most `maxDegrees`.
Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees);

// a + b held to the 32-bit range instead of wrapping (money and scores that add up for ever).
constexpr std::int32_t AddSaturated(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

}  // namespace br
