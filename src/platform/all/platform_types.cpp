// platform_types.cpp -- calls each facility's type registration once.
#include "platform/all/platform_types.h"

#include "platform/animation/animation.h"
#include "platform/audio/audio.h"
#include "platform/navigation/navigation.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_combine.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace br {

// Gathers the registrations of physics, navigation, animation, interface, rendering, mesh
// combining and audio behind one call, in that order.
void RegisterPlatformTypes() {
    // A function-local static is initialized once, so later calls skip the lambda and concurrent
    // ones wait for it.
    static const bool once = [] {
        RegisterPhysicsTypes();
        RegisterNavigationTypes();
        RegisterAnimationTypes();
        RegisterUiTypes();
        RegisterRenderTypes();
        RegisterMeshCombineToolTypes();
        RegisterAudioTypes();
        return true;
    }();
    (void)once;
}

}  // namespace br
