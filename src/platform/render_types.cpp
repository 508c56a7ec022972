// render_types.cpp -- registers the renderer's component and asset types with the scene files.
#include "platform/camera.h"
#include "platform/material.h"
#include "platform/reflect_json.h"
#include "platform/render.h"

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
