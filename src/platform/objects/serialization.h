// serialization.h -- object trees to and from JSON (scene files, templates, copies).
// Engine-internal: game code copies through Engine::Instantiate and loads through scenes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/objects/reflect_json.h"

namespace br {

class Engine;
class Scene;

namespace serial {

// Builds the objects of a JSON array into `scene` (under `parent` when given) without any
// lifecycle call; the roots built are appended to `roots`. Throws LoadError; on failure the
// objects already built are destroyed again before the error leaves.
void BuildObjects(Engine& engine, const Json& objects, Scene& scene, Transform* parent, ReadContext& ctx,
                  std::vector<GameObject*>& roots, bool asTemplates);

// Writes object trees as a JSON array. In File mode every reference must point inside the
// written trees or at a template root; others are written as null.
Json WriteObjects(const std::vector<const GameObject*>& roots, WriteContext& ctx, Resources* resources);

// Builds a whole scene file {"name": ..., "objects": [...]} into a new scene, no lifecycle calls.
struct BuiltScene {
    std::unique_ptr<Scene> scene;
    std::vector<GameObject*> roots;
};
BuiltScene BuildScene(Engine& engine, const Json& doc, const std::string& fileName, int buildIndex);

// Gives every object of `copy` the source template of its counterpart in `original`, a tree of
// the same shape that it was copied from.
void CopySourceTemplates(const GameObject& original, GameObject& copy);

// Copies an object tree into `scene` (under `parent` when given) without any lifecycle call, as
// writing it in Copy mode and building the text would: the same objects, components and fields,
// references inside the tree pointed at the copy. Components of unregistered types are left out
// (logged). Returns the copy's root.
GameObject* CloneObjects(Engine& engine, const GameObject& original, Scene& scene, Transform* parent,
                         bool asTemplate);

// Writes a scene as a scene file.
Json WriteScene(const Scene& scene, Resources* resources);

// Writes one asset's fields.
Json WriteAsset(Asset& asset, WriteContext& ctx);

}  // namespace serial
}  // namespace br
