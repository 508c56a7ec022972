// physics_types.cpp -- registers the physics facility's component and asset types with the scene files.
#include "platform/platform_types.h"

namespace br {

void RegisterPhysicsTypes() {}

}  // namespace br
