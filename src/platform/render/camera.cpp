// camera.cpp -- camera maths and the list of enabled cameras the main camera is chosen from.
#include "platform/render/camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/objects/engine.h"
#include "platform/render/render_internal.h"

namespace br {
namespace {

// Enabled cameras in the order they were enabled; kept so Camera::main() costs a short scan
// instead of a walk over every object.
class CameraList final : public EngineService {
public:
    explicit CameraList(Engine&) {}
    std::vector<Camera*> cameras;
};

// Half the view's height at depth 1, and width over height; at 90 degrees tanHalfY is 1.
struct Lens {
    float tanHalfY;
    float aspect;
};

// The clamp must match the one in projectionMatrix, or points and rays would disagree with the
// drawn picture.
Lens LensOf(const Camera& c) {
    const float fov = std::clamp(c.fieldOfView, 0.01f, 179.0f);
    return {std::tan(glm::radians(fov) * 0.5f), c.aspect()};
}

}  // namespace

void Camera::OnEnable() { engine().GetService<CameraList>().cameras.push_back(this); }

void Camera::OnDisable() {
    if (CameraList* list = engine().FindService<CameraList>()) std::erase(list->cameras, this);
}

Camera* Camera::main() {
    Engine* e = Engine::Current();
    return e ? Main(*e) : nullptr;
}

// The first enabled camera tagged "MainCamera" wins, otherwise the one enabled longest; null when
// none is enabled.
Camera* Camera::Main(Engine& engine) {
    CameraList* list = engine.FindService<CameraList>();
    if (!list || list->cameras.empty()) return nullptr;
    for (Camera* c : list->cameras) {
        if (c->gameObject().tag == "MainCamera") return c;
    }
    return list->cameras.front();
}

int Camera::pixelWidth() const { return engine().screen().width; }
int Camera::pixelHeight() const { return engine().screen().height; }

float Camera::aspect() const {
    const Screen& s = engine().screen();
    // A screen without area counts as square, which avoids a division by zero.
    return s.height > 0 && s.width > 0 ? static_cast<float>(s.width) / static_cast<float>(s.height) : 1.0f;
}

// Built from position and rotation only, so a scaled camera object does not distort the view.
Matrix4 Camera::worldToCameraMatrix() const {
    const Matrix4 cameraToWorld =
        glm::translate(Matrix4(1.0f), transform().position()) * glm::mat4_cast(transform().rotation());
    return glm::inverse(cameraToWorld);
}

Matrix4 Camera::projectionMatrix() const {
    const float fov = std::clamp(fieldOfView, 0.01f, 179.0f);
    const float nearPlane = std::max(nearClipPlane, 1e-4f);
    // Keeps far beyond near, since equal planes would divide by zero: near 0.3 with far 0.1 uses
    // 0.3003.
    const float farPlane = std::max(farClipPlane, nearPlane * 1.001f);
    // OpenGL's projection looks down -Z; the camera looks down +Z, so z is turned over first.
    // That turn is a mirror, which is why front faces are clockwise in the renderer.
    return glm::perspective(glm::radians(fov), aspect(), nearPlane, farPlane) *
           glm::scale(Matrix4(1.0f), Vector3(1.0f, 1.0f, -1.0f));
}

// Rebuilt only when a value it depends on differs from the cached one, so a new input to either
// matrix must join this comparison too. The returned reference shows the new planes after a later
// rebuild.
const std::array<Vector4, 6>& Camera::viewPlanes() const {
    const Vector3 position = transform().position();
    const Quaternion rotation = transform().rotation();
    const float ratio = aspect();
    ViewCache& v = view_;
    if (!v.valid || v.position != position || v.rotation != rotation || v.fieldOfView != fieldOfView ||
        v.aspect != ratio || v.nearClip != nearClipPlane || v.farClip != farClipPlane) {
        v = {true, position, rotation, fieldOfView, ratio, nearClipPlane, farClipPlane,
             FrustumPlanes(projectionMatrix() * worldToCameraMatrix())};
    }
    return v.planes;
}

bool Camera::MaySee(const Vector3& centre, float radius) const {
    return SphereVisible(viewPlanes(), centre, radius);
}

bool Camera::InMainView(Engine& engine, const Vector3& centre, float radius) {
    // Without a picture nothing counts as in view.
    if (engine.isHeadless()) return false;
    const Camera* camera = Main(engine);
    return camera && camera->MaySee(centre, radius);
}

// x and y run from 0 to 1 across the view, and z is the depth in front of the camera. With a 90
// degree view and aspect 1, a point at (1, 0, 2) in camera space gives (0.75, 0.5, 2). Behind the
// camera z is negative and x and y come out mirrored, so callers must check z first.
Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
    const Vector3 local = glm::inverse(transform().rotation()) * (world - transform().position());
    const Lens lens = LensOf(*this);
    const float depth = local.z;
    // A point exactly in the camera's plane has no projection; keep it finite and far off-screen.
    const float d = std::abs(depth) < 1e-6f ? (depth < 0.0f ? -1e-6f : 1e-6f) : depth;
    const float ndcX = local.x / (d * lens.tanHalfY * lens.aspect);
    const float ndcY = local.y / (d * lens.tanHalfY);
    return {ndcX * 0.5f + 0.5f, ndcY * 0.5f + 0.5f, depth};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    const Vector3 v = WorldToViewportPoint(world);
    return {v.x * static_cast<float>(pixelWidth()), v.y * static_cast<float>(pixelHeight()), v.z};
}

// Undoes WorldToScreenPoint. `screen.z` is depth along the view axis, not distance to the point,
// and a depth of 0 gives the camera's own position.
Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    const Lens lens = LensOf(*this);
    const float w = static_cast<float>(std::max(1, pixelWidth()));
    const float h = static_cast<float>(std::max(1, pixelHeight()));
    const float ndcX = screen.x / w * 2.0f - 1.0f;
    const float ndcY = screen.y / h * 2.0f - 1.0f;
    const Vector3 local(ndcX * lens.tanHalfY * lens.aspect * screen.z, ndcY * lens.tanHalfY * screen.z, screen.z);
    return transform().position() + transform().rotation() * local;
}

Ray Camera::ScreenPointToRay(const Vector2& screen) const {
    const Lens lens = LensOf(*this);
    const float w = static_cast<float>(std::max(1, pixelWidth()));
    const float h = static_cast<float>(std::max(1, pixelHeight()));
    const float ndcX = screen.x / w * 2.0f - 1.0f;
    const float ndcY = screen.y / h * 2.0f - 1.0f;
    // At depth 1 the vector is left unnormalized on purpose: multiplied by the near distance it
    // lands exactly on the near plane, also towards the corners.
    const Vector3 local(ndcX * lens.tanHalfY * lens.aspect, ndcY * lens.tanHalfY, 1.0f);
    const Quaternion r = transform().rotation();
    Ray ray;
    ray.direction = glm::normalize(r * local);
    ray.origin = transform().position() + r * (local * std::max(nearClipPlane, 0.0f));
    return ray;
}

}  // namespace br
