// authoring_commands.h -- the commands the authoring tool (brainrun-author) runs on a component of
// a loaded scene: "GenerationLevel.GenerateCity", "MeshCombinerSetup.CreatMeshCombine", ...
// Commands never run in play. A command edits the scene through its component and may write files
// beside the scene (a baked navigation mesh, combined meshes and atlases); it reports failure by
// throwing std::runtime_error with a message naming what was wrong, and the tool then leaves the
// scene file untouched.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace br {
class Component;
class Engine;
class Scene;
}  // namespace br

namespace authoring {

struct CommandContext {
    br::Engine& engine;
    br::Scene& scene;
    std::filesystem::path sceneFile;    // the scene file being edited
    std::vector<std::string> messages;  // lines the tool prints when the command succeeds
};

using CommandFn = void (*)(br::Component& component, CommandContext& ctx);

// Registers `command` for components of the registered type `componentType`; a second
// registration of the same pair replaces the first.
void RegisterCommand(std::string_view componentType, std::string_view command, CommandFn fn);
// Null when no such command is registered.
CommandFn FindCommand(std::string_view componentType, std::string_view command);
// Every registered command as "Type.Command", sorted.
std::vector<std::string> CommandNames();

// Registers every authoring command of the game (idempotent).
void RegisterAuthoringCommands();
// The two groups RegisterAuthoringCommands calls.
void RegisterGenerationCommands();   // GenerationLevel, GenerateRoad, CameraFollow
void RegisterMeshCombineCommands();  // MeshCombinerSetup

}  // namespace authoring
