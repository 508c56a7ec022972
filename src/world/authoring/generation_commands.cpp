// generation_commands.cpp -- authoring commands of GenerationLevel, GenerateRoad and CameraFollow.
#include <stdexcept>
#include <string>

#include "platform/objects/engine.h"
#include "platform/navigation/navigation.h"
#include "world/authoring/authoring_commands.h"
#include "world/camera_follow.h"
#include "world/generate_road.h"
#include "world/generation_level.h"
#include "world/street.h"

namespace authoring {
namespace {

// Adapts methods of the level, road and camera components to the authoring command table. A
// command wrapper casts the generic component to the type it needs, runs the operation and reports
// the outcome in ctx.messages. The cast throws std::runtime_error on a component of another type,
// before the operation touches anything. RegisterGenerationCommands ties the wrappers to their
// type and command names.
template <class T>
T& As(br::Component& component) {
    auto* t = dynamic_cast<T*>(&component);
    if (!t) throw std::runtime_error("component on \"" + component.name() + "\" is not a " + component.type().name);
    return *t;
}

// Only 1 takes the singular: 0 gives "0 road pieces", 1 gives "1 road piece".
std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void StreetSummary(GenerationLevel& level, CommandContext& ctx) {
    std::size_t placed = 0;
    // Null entries stay in the list but are not counted, so 5 entries with 2 null report "3 placed
    // locations".
    for (const auto& r : level.repeaters) placed += r ? 1 : 0;
    ctx.messages.push_back("GenerationLevel on \"" + level.name() + "\": " +
                           Count(placed, "placed location", "placed locations"));
    // With 6 placed entries and 4 templates the note appears. With no templates it is left out,
    // although any non-empty placed list would then be longer.
    if (level.repeaters.size() > level.locationTemplates.size() && !level.locationTemplates.empty())
        ctx.messages.push_back("note: the placed list is longer than the template list, which leaves the street as it "
                               "is; set an entry to null to remove its location");
}

void GenerateCityCommand(br::Component& c, CommandContext& ctx) {
    auto& level = As<GenerationLevel>(c);
    level.GenerateCity();
    // Must follow the call, because the summary counts level.repeaters as GenerateCity left it.
    StreetSummary(level, ctx);
}

void CheckChangeCityCommand(br::Component& c, CommandContext& ctx) {
    auto& level = As<GenerationLevel>(c);
    level.CheckChangeCity();
    StreetSummary(level, ctx);
}

void CreateFenceOnCenterCommand(br::Component& c, CommandContext& ctx) {
    auto& level = As<GenerationLevel>(c);
    level.CreateFenceOnCenter();
    const br::GameObject* fence = level.currentFence.Get();
    ctx.messages.push_back("obstacle \"" + fence->name() + "\" placed at x = " +
                           std::to_string(fence->transform().position().x));
}

void FindMeshRendererCommand(br::Component& c, CommandContext& ctx) {
    const int n = As<GenerationLevel>(c).FindMeshRenderer();
    ctx.messages.push_back(Count(static_cast<std::size_t>(n), "mesh renderer", "mesh renderers") + " drawing");
}

void NavigationBakeCommand(br::Component& c, CommandContext& ctx) {
    auto& level = As<GenerationLevel>(c);
    // False is not a failure here; it selects the "baked, unchanged" wording.
    const bool written = level.NavigationBake();
    const br::Scene* scene = level.gameObject().scene();
    ctx.messages.push_back(br::NavMeshPathFor(*scene).string() + (written ? ": baked" : ": baked, unchanged"));
}

void CreateRoadsCommand(br::Component& c, CommandContext& ctx) {
    auto& road = As<GenerateRoad>(c);
    road.CreateRoads();
    // A negative createCount is reported as 0; cast to std::size_t directly, -1 would print as a
    // huge number.
    const int n = road.createCount > 0 ? road.createCount : 0;
    ctx.messages.push_back(Count(static_cast<std::size_t>(n), "road piece", "road pieces") + " added to each strip");
}

void SaveCommand(br::Component& c, CommandContext& ctx) {
    auto& camera = As<CameraFollow>(c);
    // CameraFollow::Save returns silently without a target, so this check keeps the last message
    // from claiming a save that did not happen.
    if (!camera.target) {
        ctx.messages.push_back("CameraFollow on \"" + camera.name() + "\" has no target; nothing saved");
        return;
    }
    camera.Save();
    ctx.messages.push_back("CameraFollow on \"" + camera.name() + "\": offset and rotation saved");
}

}  // namespace

// The type name in a row has to agree with the cast inside its wrapper. A wrapper registered under
// another component's name would compile, but As would throw when the command runs.
void RegisterGenerationCommands() {
    RegisterCommand("GenerationLevel", "GenerateCity", &GenerateCityCommand);
    RegisterCommand("GenerationLevel", "CheckChangeCity", &CheckChangeCityCommand);
    RegisterCommand("GenerationLevel", "CreateFenceOnCenter", &CreateFenceOnCenterCommand);
    RegisterCommand("GenerationLevel", "FindMeshRenderer", &FindMeshRendererCommand);
    RegisterCommand("GenerationLevel", "NavigationBake", &NavigationBakeCommand);
    RegisterCommand("GenerateRoad", "CreateRoads", &CreateRoadsCommand);
    RegisterCommand("CameraFollow", "Save", &SaveCommand);
}

}  // namespace authoring
