// mesh_combine_commands.cpp -- authoring commands of MeshCombinerSetup. The combined meshes,
// atlases and materials go into the folder beside the scene file (level05.combined/ next to
// level05.json), where play finds them by their content-relative names.
#include <stdexcept>

#include "world/authoring/authoring_commands.h"
#include "world/authoring/mesh_combiner_setup.h"

namespace authoring {
namespace {

// Runs the MeshCombinerSetup operations as authoring commands and reports their results in
// ctx.messages. The two combining commands cast the component, derive the output folder from the
// scene file, call the component and turn a false return into a std::runtime_error with its error
// text. Their message counts are read afterwards from the combiner the component refers to.
// Switching meshes back on writes no output and so asks for no folder.
MeshCombinerSetup& Setup(br::Component& component) {
    auto* setup = dynamic_cast<MeshCombinerSetup*>(&component);
    if (!setup)
        throw std::runtime_error("the component on object \"" + component.gameObject().name() +
                                 "\" is not a MeshCombinerSetup");
    return *setup;
}

br::CombineOutput Output(CommandContext& ctx) {
    br::CombineOutput out;
    std::string error;
    // Throwing here ends the command before any combining starts.
    if (!br::CombineOutput::BesideScene(ctx.engine, ctx.sceneFile, out, error))
        throw std::runtime_error(error);
    return out;
}

void CreatTextureCombine(br::Component& component, CommandContext& ctx) {
    MeshCombinerSetup& setup = Setup(component);
    const br::CombineOutput out = Output(ctx);
    std::string error;
    if (!setup.CreatTextureCombine(out, error)) throw std::runtime_error(error);
    // There is a combiner to read at this point: with textureCombiner unset, CreatTextureCombine
    // returns false and the line above has thrown.
    const br::TextureCombiner& t = *setup.textureCombiner;
    ctx.messages.push_back(std::to_string(t.objectsToCombine.size()) + " objects, " +
                           std::to_string(t.entries.size()) + " materials, " +
                           std::to_string(t.atlases.size()) + " atlas pages in " + out.folder.string());
}

void CreatMeshCombine(br::Component& component, CommandContext& ctx) {
    MeshCombinerSetup& setup = Setup(component);
    const br::CombineOutput out = Output(ctx);
    std::string error;
    if (!setup.CreatMeshCombine(out, error)) throw std::runtime_error(error);
    const br::MeshCombiner& m = *setup.meshCombiner;
    // If this reference is empty, the message gives 0 meshes and an empty name instead of
    // dereferencing null.
    const br::GameObject* root = m.combinedObject.Get();
    ctx.messages.push_back(std::to_string(m.objectsInCombined.size()) + " objects combined into " +
                           std::to_string(root ? root->transform().childCount() : 0) + " meshes under \"" +
                           (root ? root->name() : std::string()) + "\" in " + out.folder.string());
}

void TurnOnMeshes(br::Component& component, CommandContext& ctx) {
    MeshCombinerSetup& setup = Setup(component);
    // Only enables renderers; the combined object and its written output are not touched.
    setup.TurnOnMeshes();
    ctx.messages.push_back(std::to_string(setup.listObjectsWithMeshOrSkinnedRenderer.size()) +
                           " objects draw their own meshes again");
}

}  // namespace

// The type string is the same one under which RegisterMeshCombineTypes registers the component.
void RegisterMeshCombineCommands() {
    RegisterCommand("MeshCombinerSetup", "CreatTextureCombine", &CreatTextureCombine);
    RegisterCommand("MeshCombinerSetup", "CreatMeshCombine", &CreatMeshCombine);
    RegisterCommand("MeshCombinerSetup", "TurnOnMeshes", &TurnOnMeshes);
}

}  // namespace authoring
