// navigation_types.cpp -- registers the navigation facility's component and asset types with the scene files.
#include "platform/platform_types.h"

namespace br {

void RegisterNavigationTypes() {}

}  // namespace br
