// camera.h -- the camera component: a perspective view of the world, and the conversions between
// world points and screen pixels that game code uses (on-screen markers, taps into the world).
//
// Screen points are window pixels with the origin at the bottom-left, y up, the same as the
// pointer reports; the size is engine.screen(), so the conversions work headless too. A camera
// looks along its transform's forward (+Z) with its up (+Y) up; its right (+X) is the screen's
// right. The main camera is the first enabled camera on an object tagged "MainCamera", else the
// first enabled camera (in the order they were enabled, which is scene order for loaded scenes).
#pragma once

#include <array>

#include "platform/objects/component.h"
#include "platform/base/math.h"

namespace br {

class Engine;

struct Ray {
    Vector3 origin{0.0f};
    Vector3 direction{0.0f, 0.0f, 1.0f};  // unit length
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera final : public Component {
public:
    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    Color backgroundColor{0.53f, 0.80f, 0.96f, 1.0f};

    template <class F>
    void Reflect(F& f) {
        f("fieldOfView", fieldOfView);
        f("nearClipPlane", nearClipPlane);
        f("farClipPlane", farClipPlane);
        f("backgroundColor", backgroundColor);
    }

    // The main camera of the engine of this run, or of `engine`; null when none is enabled.
    static Camera* main();
    static Camera* Main(Engine& engine);

    // Width over height of the screen (1 when the screen has no height).
    float aspect() const;
    int pixelWidth() const;
    int pixelHeight() const;

    // x, y: screen pixels; z: distance in front of the camera along its forward, in world units
    // (negative for points behind it, whose x and y are then mirrored and not on screen).
    Vector3 WorldToScreenPoint(const Vector3& world) const;
    // The same with x, y as fractions of the screen (0..1).
    Vector3 WorldToViewportPoint(const Vector3& world) const;
    // The world point at screen pixel (x, y) and z world units in front of the camera.
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;
    // From the near plane through a screen pixel, into the world.
    Ray ScreenPointToRay(const Vector2& screen) const;
    Ray ScreenPointToRay(const Vector3& screen) const { return ScreenPointToRay(Vector2(screen)); }

    // World to the camera's own axes (x right, y up, z forward); the transform's scale is ignored.
    Matrix4 worldToCameraMatrix() const;
    // The drawing projection: camera axes to clip space with OpenGL's conventions (depth -1..1).
    Matrix4 projectionMatrix() const;

    // The planes (a, b, c, d) of the view volume, normals pointing inwards; worked out again only
    // when the camera's place, turn, lens or the screen's shape changed since the last call.
    const std::array<Vector4, 6>& viewPlanes() const;
    // Whether a world sphere can show in this camera's view: the test the drawing culls renderers
    // with (false only when the sphere lies wholly outside one side of the view volume).
    bool MaySee(const Vector3& centre, float radius) const;
    // Whether this frame's drawing can show a world sphere: never headless (nothing is drawn) or
    // without a main camera; else whether the main camera may see it. For work whose result only
    // the drawing reads, which can wait while nothing could show it.
    static bool InMainView(Engine& engine, const Vector3& centre, float radius);

    void OnEnable() override;
    void OnDisable() override;

private:
    // viewPlanes() and what they were worked out from.
    struct ViewCache {
        bool valid = false;
        Vector3 position{0.0f};
        Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
        float fieldOfView = 0.0f, aspect = 0.0f, nearClip = 0.0f, farClip = 0.0f;
        std::array<Vector4, 6> planes{};
    };
    mutable ViewCache view_;
};

}  // namespace br
