// render_internal.h -- inside the engine layer only: the lists of enabled renderers, lights and
// settings the render service draws from. Components join on enable and leave on disable, so a
// frame never walks the whole scene to find them.
#pragma once

#ifndef BRAINRUN_BUILDING_RENDER
#error "render_internal.h is internal to the render facility; include platform/render/render.h instead"
#endif

#include <vector>

#include "platform/render/render.h"

namespace br {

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
