// render_types.cpp -- registers the renderer's component and asset types with the scene files.
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/objects/reflect_json.h"
#include "platform/render/render.h"

namespace br {

void RegisterRenderTypes() {
    RegisterComponent<Camera>("Camera");
    RegisterComponent<MeshRenderer>("MeshRenderer");
    RegisterComponent<SkinnedMeshRenderer>("SkinnedMeshRenderer");
    RegisterComponent<Light>("Light");
    RegisterComponent<RenderSettings>("RenderSettings");
    RegisterAsset<Material>("Material");
}

}  // namespace br
