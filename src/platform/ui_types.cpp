// ui_types.cpp -- registers the user-interface facility's component and asset types with the scene files.
#include "platform/platform_types.h"

namespace br {

void RegisterUiTypes() {}

}  // namespace br
