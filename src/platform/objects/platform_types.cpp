// platform_types.cpp -- calls each facility's type registration once.
#include "platform/objects/platform_types.h"

namespace br {

void RegisterPlatformTypes() {
    static const bool once = [] {
        RegisterPhysicsTypes();
        RegisterNavigationTypes();
        RegisterAnimationTypes();
        RegisterUiTypes();
        RegisterRenderTypes();
        RegisterMeshCombineToolTypes();
        return true;
    }();
    (void)once;
}

}  // namespace br
