// platform_types.h -- registration of every engine facility's component and asset types (bodies,
// colliders, agents, animators, particle systems, user interface, renderers, audio clips) with the
// scene files.
//
// The object kernel registers nothing by itself: the host (the game, the authoring tool, the test
// and benchmark programs) calls this once before it loads a scene, so that the kernel builds and
// runs without the facilities linked.
#pragma once

namespace br {

// Calls each facility's registration once; safe to call again.
void RegisterPlatformTypes();

}  // namespace br
