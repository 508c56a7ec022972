// animation_types.cpp -- registers the animation facility's component and asset types with the scene files.
#include "platform/platform_types.h"

namespace br {

void RegisterAnimationTypes() {}

}  // namespace br
