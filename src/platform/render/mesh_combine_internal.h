// mesh_combine_internal.h -- inside the render facility only: what the texture combiner, the
// mesh combiner and their file writing share (which renderers are combined, naming rules, the
// output files).
#pragma once

#ifndef BRAINRUN_BUILDING_RENDER
#error \
    "mesh_combine_internal.h is internal to the render facility; include platform/render/mesh_combine.h instead"
#endif

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/json.h"
#include "platform/objects/game_object.h"

namespace br {

class Material;
class Mesh;
class MeshLibrary;
class MeshRenderer;

namespace combine {

// "object \"Name\"", for messages.
std::string Who(const GameObject& go);

// The same rules as asset names, so every folder of a content-relative name can be loaded.
bool ValidPart(const std::string& part);
// A combiner's outputName: a plain file name; false with a message naming `who`.
bool ValidOutputName(const std::string& name, const char* who, std::string& error);

// The material of a renderer that names none.
const Material& DefaultMaterial();
// True when every texture coordinate lies in 0..1 (give or take rounding): the mesh does not tile.
bool UvsInsideUnit(const Mesh& mesh);

// The live objects of a list, each once, in order.
std::vector<GameObject*> LiveObjects(const std::vector<Ref<GameObject>>& list);

// One object a combiner takes: its mesh renderer and that renderer's mesh.
struct CombineSource {
    GameObject* object = nullptr;
    MeshRenderer* renderer = nullptr;
    const Mesh* mesh = nullptr;
};

// The objects of `objects` that a combiner takes, in order, with their meshes. An object with no
// mesh renderer, no mesh, or a renderer that cannot be combined (skinned, transparent) is passed
// over, with a warning naming `who` where the designer should know; so is one for which `skip`
// (when given) says true, after the renderer test and before its mesh is read. False with the
// reason in `error` when a taken renderer's mesh cannot be loaded.
bool CollectSources(const std::vector<GameObject*>& objects, const std::string& who, MeshLibrary& meshes,
                    const std::function<bool(GameObject&, MeshRenderer&)>& skip,
                    std::vector<CombineSource>& out, std::string& error);

// ---- files ------------------------------------------------------------------------------------

// Makes the output folder (and its parents); false with a message naming `who` and the folder.
bool MakeFolder(const std::filesystem::path& folder, const std::string& who, std::string& error);
bool WriteBytes(const std::filesystem::path& file, const std::string& bytes, std::string& error);
// Removes the files of an earlier run that this run does not write again: names matching
// <prefix><number><extension> with a number of `keep` or more. Other files are never touched.
void RemoveStale(const std::filesystem::path& folder, const std::string& prefix, const std::string& extension,
                 std::size_t keep);
// A material asset file's JSON.
Json MaterialJson(const Material& m);
// A .glb with one node and one primitive; reading it back gives exactly this mesh.
std::string EncodeGlb(const Mesh& mesh, const std::string& name);

}  // namespace combine
}  // namespace br
