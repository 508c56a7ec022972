// render_internal.h -- inside the engine layer only: the lists of enabled renderers, lights and
// settings the render service draws from. Components join on enable and leave on disable, so a
// frame never walks the whole scene to find them.
#pragma once

#ifndef BRAINRUN_BUILDING_RENDER
#error "render_internal.h is internal to the render facility; include platform/render/render.h instead"
#endif

#include <array>
#include <vector>

#include "platform/render/render.h"

namespace br {

// Planes (a, b, c, d) of the view volume of a view-projection matrix, normals pointing inwards.
inline std::array<Vector4, 6> FrustumPlanes(const Matrix4& m) {
    const Vector4 r0(m[0][0], m[1][0], m[2][0], m[3][0]);
    const Vector4 r1(m[0][1], m[1][1], m[2][1], m[3][1]);
    const Vector4 r2(m[0][2], m[1][2], m[2][2], m[3][2]);
    const Vector4 r3(m[0][3], m[1][3], m[2][3], m[3][3]);
    std::array<Vector4, 6> p = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (Vector4& v : p) v /= glm::length(Vector3(v));
    return p;
}

inline bool SphereVisible(const std::array<Vector4, 6>& planes, const Vector3& c, float r) {
    for (const Vector4& p : planes)
        if (glm::dot(Vector3(p), c) + p.w < -r) return false;
    return true;
}

class RenderRegistry final : public EngineService {
public:
    explicit RenderRegistry(Engine&) {}

    // Static and skinned renderers, in no particular order (drawing sorts them).
    std::vector<Renderer*> renderers;
    // In the order they were enabled: the first one is in charge.
    std::vector<Light*> lights;
    std::vector<RenderSettings*> settings;

    void Add(Renderer& r) {
        if (r.registryIndex_ >= 0) return;
        r.registryIndex_ = static_cast<int>(renderers.size());
        renderers.push_back(&r);
    }
    void Remove(Renderer& r) {
        if (r.registryIndex_ < 0) return;
        const auto i = static_cast<std::size_t>(r.registryIndex_);
        renderers[i] = renderers.back();
        renderers[i]->registryIndex_ = static_cast<int>(i);
        renderers.pop_back();
        r.registryIndex_ = -1;
    }
};

}  // namespace br
