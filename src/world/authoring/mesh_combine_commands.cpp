// mesh_combine_commands.cpp -- authoring commands of MeshCombinerSetup.
#include "world/authoring/authoring_commands.h"

namespace authoring {

void RegisterMeshCombineCommands() {}

}  // namespace authoring
