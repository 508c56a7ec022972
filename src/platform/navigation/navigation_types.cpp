// navigation_types.cpp -- registers the navigation facility's component and asset types with the scene files.
#include "platform/navigation/navigation.h"
#include "platform/objects/reflect_json.h"

namespace br {

void RegisterNavigationTypes() {
    RegisterComponent<NavMeshSurface>("NavMeshSurface");
    RegisterComponent<NavMeshAgent>("NavMeshAgent");
}

}  // namespace br
