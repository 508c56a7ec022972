// platform_types.h -- registration of the engine's own component and asset types (bodies,
// colliders, agents, animators, particle systems, ...) with the scene files.
#pragma once

namespace br {

// Called once by the first Engine; safe to call again.
void RegisterPlatformTypes();

// One per facility, each defined beside its facility.
void RegisterPhysicsTypes();
void RegisterNavigationTypes();
void RegisterAnimationTypes();
void RegisterUiTypes();
void RegisterRenderTypes();
void RegisterMeshCombineToolTypes();

}  // namespace br
