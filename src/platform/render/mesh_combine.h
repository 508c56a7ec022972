// mesh_combine.h -- the mesh-combining toolkit: bakes many static mesh renderers into one mesh per
// combined material, with their textures packed into atlases, so a street of many parts draws in a
// few calls. Authoring-time only: the results are files stored beside the scene and renderers in
// the scene that name them; play loads them like any other mesh and material.
//
//   TextureCombiner  packs the textures of its objects' materials into atlas pages and writes one
//                    combined material per page and look (the flags that cannot be baked into
//                    vertices); it remembers where each source material went.
//   MeshCombiner     keeps the list of objects in its combined mesh (AddDeleteGameObjects) and
//                    builds the combined meshes from it (Apply): world placement baked in, texture
//                    coordinates moved into the atlas, material colours multiplied into the vertex
//                    colours, drawing of the sources switched off.
//
// Output, in a folder beside the scene (content/scenes/level05.combined/ for
// content/scenes/level05.json), named from each combiner's outputName:
//   <name>_atlas<p>.png   atlas pages (TextureCombiner)
//   <name>_mat<k>.json    combined materials (TextureCombiner)
//   <name>_<k>.glb        combined meshes (MeshCombiner)
// Renderers and materials refer to them with content-relative names ("/scenes/level05.combined/
// Combined_0"; see docs/rendering.md). Equal input gives byte-equal files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objects/component.h"
#include "platform/base/math.h"
#include "platform/objects/reflect.h"

namespace br {

class Engine;
class Mesh;
class MeshRenderer;

// Where the combiners write: a folder on disk and the same folder as a content-relative name.
struct CombineOutput {
    std::filesystem::path folder;  // e.g. <content>/scenes/level05.combined
    std::string contentName;       // e.g. "/scenes/level05.combined"

    // The folder beside a scene file: <scene folder>/<scene stem>.combined. False with the reason
    // when the scene file is not under the engine's content folder (play could not find the files).
    static bool BesideScene(Engine& engine, const std::filesystem::path& sceneFile, CombineOutput& out,
                            std::string& error);
    // The content-relative name of a file in the folder.
    std::string NameOf(std::string_view stem) const { return contentName + "/" + std::string(stem); }
};

// Where one source material went: the combined material that replaces it and the rectangle of the
// atlas its texture coordinates move into (uv' = offset + uv * scale). Untextured materials point
// at a white patch of the atlas (scale 0); textures kept out of the atlas keep offset 0, scale 1.
struct AtlasEntry {
    std::string sourceMaterial;    // the material's asset name; "" for renderers without one
    std::string combinedMaterial;  // content-relative name of the combined material
    Vector2 uvOffset{0.0f};
    Vector2 uvScale{1.0f};

    template <class F>
    void Reflect(F& f) {
        f("sourceMaterial", sourceMaterial);
        f("combinedMaterial", combinedMaterial);
        f("uvOffset", uvOffset);
        f("uvScale", uvScale);
    }
};

class TextureCombiner final : public Component {
public:
    // Settings.
    int atlasSize = 2048;  // largest side of an atlas page in pixels; a page is trimmed to a power of two
    int padding = 4;       // pixels around each texture, filled with its edge so filtering never bleeds
    std::string outputName = "Combined";
    // The objects whose mesh renderers' materials are combined, in order.
    std::vector<Ref<GameObject>> objectsToCombine;
    // Result of the last CreateAtlases, stored with the scene so the mesh combiner can use it later.
    std::vector<AtlasEntry> entries;
    std::vector<std::string> atlases;  // content-relative texture names of the pages

    template <class F>
    void Reflect(F& f) {
        f("atlasSize", atlasSize);
        f("padding", padding);
        f("outputName", outputName);
        f("objectsToCombine", objectsToCombine);
        f("entries", entries);
        f("atlases", atlases);
    }

    // Packs the textures of the objects' materials into atlas pages and writes the pages and the
    // combined materials into `out`. Materials that differ only by colour share a combined
    // material (the mesh combiner moves the colour into the vertices). A texture whose renderers
    // use texture coordinates outside 0..1 (a tiling texture), or one larger than a page, is kept
    // out of the atlases: its sources get a combined material with that texture itself. False with
    // the reason, and nothing written or changed, when a mesh or texture cannot be read, the
    // settings are out of range, or the files cannot be written. Renderers that draw a combined
    // result are left out; with nothing to combine the previous result and files stay as they are.
    bool CreateAtlases(const CombineOutput& out, std::string& error);

    // The entry of a source material, or null.
    const AtlasEntry* Find(std::string_view sourceMaterial) const;
};

class MeshCombiner final : public Component {
public:
    // Settings.
    std::string outputName = "Combined";
    // The object holding the combined renderers, one child "<outputName>_<k>" per combined mesh;
    // made at the top of the scene on the first Apply when not set.
    Ref<GameObject> combinedObject;
    // The atlases to use; without one (or for materials it does not know) each source material is
    // combined as it is.
    Ref<TextureCombiner> textureCombiner;
    // Splits the combined meshes into cells of this length along X (by the sources' centres) so
    // the renderer can still cull a long street piece by piece; 0: one mesh per material.
    float cellSize = 0.0f;
    // The objects in the combined mesh, in the order they were added.
    std::vector<Ref<GameObject>> objectsInCombined;

    template <class F>
    void Reflect(F& f) {
        f("outputName", outputName);
        f("combinedObject", combinedObject);
        f("textureCombiner", textureCombiner);
        f("cellSize", cellSize);
        f("objectsInCombined", objectsInCombined);
    }

    // Takes `remove` out of the combined mesh's list and appends `add` (each object once; one
    // in both lists ends up listed once, at the end). With `disableRendererInSource` the added
    // objects' mesh renderers are switched off; a removed object that is not added again gets
    // its renderer switched back on, since nothing else draws it any more. Objects with only a
    // skinned renderer are left out (they move with their bones) with a warning, and so are
    // transparent ones, renderers without a mesh and the combined object's own renderers. False with the
    // reason and nothing changed when an added object's mesh cannot be loaded. Apply builds the result.
    bool AddDeleteGameObjects(const std::vector<GameObject*>& add, const std::vector<GameObject*>& remove,
                              bool disableRendererInSource, std::string& error);

    // Builds the combined meshes of the listed objects into `out` and points the combined
    // object's renderers at them. Meshes have one set of texture coordinates; no second set is
    // made. Indices are 32-bit, so a combined mesh may hold any number of vertices. With an empty
    // list the combined renderers and mesh files are removed. False with the reason, and the scene
    // unchanged, when a mesh cannot be read or a file cannot be written.
    bool Apply(const CombineOutput& out, std::string& error);
};

// Registers TextureCombiner and MeshCombiner with the scene files.
void RegisterMeshCombineToolTypes();

}  // namespace br
