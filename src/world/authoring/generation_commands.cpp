// generation_commands.cpp -- authoring commands of GenerationLevel, GenerateRoad and CameraFollow.
#include "world/authoring/authoring_commands.h"

namespace authoring {

void RegisterGenerationCommands() {}

}  // namespace authoring
