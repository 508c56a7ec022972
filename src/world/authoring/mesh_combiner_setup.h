// mesh_combiner_setup.h -- the level designer's front end to the mesh-combining toolkit: gathers
// the objects with mesh or skinned-mesh renderers under its roots and hands them to the toolkit's
// texture combiner and mesh combiner (br::TextureCombiner, br::MeshCombiner in
// platform/mesh_combine.h). Its operations run only as authoring commands; in play the component
// is plain data that the level scene carries.
#pragma once

#include <string>
#include <vector>

#include "platform/objects/engine.h"
#include "platform/render/mesh_combine.h"

class MeshCombinerSetup : public br::Component {
public:
    br::Ref<br::MeshCombiner> meshCombiner;
    br::Ref<br::TextureCombiner> textureCombiner;
    std::vector<br::Ref<br::GameObject>>
        listObjectsWithMeshOrSkinnedRenderer;  // filled by the search when empty
    std::vector<br::Ref<br::GameObject>> listIgnorableObjects;
    bool isUseOneParent = false;
    br::Ref<br::GameObject> transformParentObjects;                // the single root
    std::vector<br::Ref<br::GameObject>> transformParentsObjects;  // the roots, in order

    template <class F>
    void Reflect(F& f) {
        f("meshCombiner", meshCombiner);
        f("textureCombiner", textureCombiner);
        f("listObjectsWithMeshOrSkinnedRenderer", listObjectsWithMeshOrSkinnedRenderer);
        f("listIgnorableObjects", listIgnorableObjects);
        f("isUseOneParent", isUseOneParent);
        f("transformParentObjects", transformParentObjects);
        f("transformParentsObjects", transformParentsObjects);
    }

    // Authoring commands. The two combining ones write into `out` (the folder beside the scene)
    // and return false with the reason when the toolkit refuses; the scene is then unchanged.
    bool CreatTextureCombine(const br::CombineOutput& out, std::string& error);
    bool CreatMeshCombine(const br::CombineOutput& out, std::string& error);
    // Switches the gathered objects' mesh and skinned-mesh renderers back on.
    void TurnOnMeshes();

    // The search: fills the list when it is empty, from the one root or each root in order, and
    // logs "нет объектов с мешем" when it finds nothing.
    void FillListObjectsWithSkinnedMesh();
    // Takes the root itself (active or not) when it has a renderer and is not ignored, then its children.
    void SearchObjectsWithMeshs(br::GameObject& root);
    // Depth-first over the children of `node`: inactive children are skipped with all under them;
    // ignored active children are not taken but their children are searched.
    void FindMeshOrSkinnedRender(br::GameObject& node);
    bool IsContainsMeshs(const br::GameObject& object) const;
    bool IsObjectIgnore(const br::GameObject& object) const;

private:
    std::vector<br::GameObject*> Gathered() const;
};

// Makes MeshCombinerSetup known to scene files (level scenes carry it in play too).
void RegisterMeshCombineTypes();
