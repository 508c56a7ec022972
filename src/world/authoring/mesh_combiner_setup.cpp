// mesh_combiner_setup.cpp -- the search for objects to combine and the three authoring commands.
#include "world/authoring/mesh_combiner_setup.h"

#include <algorithm>

#include "platform/base/log.h"
#include "platform/objects/reflect_json.h"
#include "platform/render/render.h"

// Collects objects with mesh or skinned-mesh renderers under the configured roots and passes them
// to the texture and mesh combiners. Both combining operations share one stored list, which the
// search fills only when it is empty, so the second operation reuses what the first one found.
// Gathered turns the stored references into pointers and drops those that do not resolve, so its
// result can be shorter than the list.
std::vector<br::GameObject*> MeshCombinerSetup::Gathered() const {
    std::vector<br::GameObject*> out;
    for (const auto& ref : listObjectsWithMeshOrSkinnedRenderer) {
        if (br::GameObject* go = ref.Get()) out.push_back(go);
    }
    return out;
}

bool MeshCombinerSetup::IsContainsMeshs(const br::GameObject& object) const {
    return object.GetComponent<br::MeshRenderer>() != nullptr ||
           object.GetComponent<br::SkinnedMeshRenderer>() != nullptr;
}

// Compares object identity, so ignoring a parent does not ignore its children.
bool MeshCombinerSetup::IsObjectIgnore(const br::GameObject& object) const {
    return std::any_of(listIgnorableObjects.begin(), listIgnorableObjects.end(),
                       [&](const br::Ref<br::GameObject>& r) { return r.Get() == &object; });
}

void MeshCombinerSetup::FillListObjectsWithSkinnedMesh() {
    // A list filled by hand or by an earlier run is kept as it is. It has to be emptied before
    // objects newly added under the roots are picked up.
    if (!listObjectsWithMeshOrSkinnedRenderer.empty()) return;
    if (isUseOneParent) {
        if (br::GameObject* root = transformParentObjects.Get()) SearchObjectsWithMeshs(*root);
    } else {
        for (const auto& ref : transformParentsObjects) {
            if (br::GameObject* root = ref.Get()) SearchObjectsWithMeshs(*root);
        }
    }
    if (listObjectsWithMeshOrSkinnedRenderer.empty()) br::log::Error("нет объектов с мешем");
}

void MeshCombinerSetup::SearchObjectsWithMeshs(br::GameObject& root) {
    if (IsContainsMeshs(root) && !IsObjectIgnore(root))
        listObjectsWithMeshOrSkinnedRenderer.emplace_back(&root);
    FindMeshOrSkinnedRender(root);
}

void MeshCombinerSetup::FindMeshOrSkinnedRender(br::GameObject& node) {
    for (br::Transform* t : node.transform().children()) {
        br::GameObject& child = t->gameObject();
        // Tests the child's own flag, so active children of an inactive root are still found.
        if (!child.activeSelf()) continue;
        // A parent is listed before its descendants: siblings A and C, with B under A, come out as
        // A, B, C.
        if (IsContainsMeshs(child) && !IsObjectIgnore(child))
            listObjectsWithMeshOrSkinnedRenderer.emplace_back(&child);
        FindMeshOrSkinnedRender(child);
    }
}

bool MeshCombinerSetup::CreatTextureCombine(const br::CombineOutput& out, std::string& error) {
    br::TextureCombiner* combiner = textureCombiner.Get();
    if (!combiner) {
        error = "MeshCombinerSetup on object \"" + gameObject().name() + "\": no texture combiner is set";
        return false;
    }
    // Finding nothing is only logged; the combiner is then still called, with an empty list, and
    // its return value decides the result.
    FillListObjectsWithSkinnedMesh();
    // Without clearing, objects from an earlier run would be listed again.
    combiner->objectsToCombine.clear();
    for (br::GameObject* go : Gathered()) combiner->objectsToCombine.emplace_back(go);
    return combiner->CreateAtlases(out, error);
}

bool MeshCombinerSetup::CreatMeshCombine(const br::CombineOutput& out, std::string& error) {
    br::MeshCombiner* combiner = meshCombiner.Get();
    if (!combiner) {
        error = "MeshCombinerSetup on object \"" + gameObject().name() + "\": no mesh combiner is set";
        return false;
    }
    FillListObjectsWithSkinnedMesh();
    // The same objects leave and join, so a second run replaces them instead of adding them twice.
    const std::vector<br::GameObject*> objects = Gathered();
    if (!combiner->AddDeleteGameObjects(objects, objects, true, error)) return false;
    // Reached only when the change of objects was accepted; error carries the text from whichever
    // call refused.
    return combiner->Apply(out, error);
}

// Uses the stored list without searching, so an empty list switches nothing on. The two renderer
// kinds are checked independently, since one object may carry both.
void MeshCombinerSetup::TurnOnMeshes() {
    for (br::GameObject* go : Gathered()) {
        if (auto* r = go->GetComponent<br::MeshRenderer>()) r->SetEnabled(true);
        if (auto* r = go->GetComponent<br::SkinnedMeshRenderer>()) r->SetEnabled(true);
    }
}

void RegisterMeshCombineTypes() {
    // The static initialiser runs on the first call only, so repeated calls register the type
    // once.
    static const bool once = [] {
        br::RegisterComponent<MeshCombinerSetup>("MeshCombinerSetup");
        return true;
    }();
    (void)once;
}
