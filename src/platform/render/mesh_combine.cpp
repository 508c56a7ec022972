// mesh_combine.cpp -- the mesh combiner (baked meshes and the renderers that draw them) and what
// both combiners share: which renderers they take. The texture combiner is in
// mesh_combine_atlas.cpp, the files both write in mesh_combine_files.cpp.
#include "platform/render/mesh_combine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/assets/mesh.h"
#include "platform/base/log.h"
#include "platform/objects/engine.h"
#include "platform/objects/reflect_json.h"
#include "platform/render/material.h"
#include "platform/render/mesh_combine_internal.h"
#include "platform/render/render.h"

namespace br {
namespace combine {

// Texture coordinates this far outside 0..1 still count as inside (rounding of authored meshes).
constexpr float kUvSlack = 1e-3f;

std::string Who(const GameObject& go) {
    return "object \"" + go.name() + "\"";
}

const Material& DefaultMaterial() {
    static const Material m;
    return m;
}

bool UvsInsideUnit(const Mesh& mesh) {
    for (const Vector2& uv : mesh.uvs) {
        if (uv.x < -kUvSlack || uv.y < -kUvSlack || uv.x > 1.0f + kUvSlack || uv.y > 1.0f + kUvSlack)
            return false;
    }
    return true;
}

std::vector<GameObject*> LiveObjects(const std::vector<Ref<GameObject>>& list) {
    std::vector<GameObject*> out;
    for (const auto& ref : list) {
        GameObject* go = ref.Get();
        if (go && std::find(out.begin(), out.end(), go) == out.end()) out.push_back(go);
    }
    return out;
}

namespace {

// The mesh renderer of an object that the combiners take, or null with `why` (empty when the
// object is simply not combinable and that is fine to pass over quietly).
MeshRenderer* CombinableRenderer(GameObject& go, std::string& why) {
    why.clear();
    MeshRenderer* r = go.GetComponent<MeshRenderer>();
    if (!r) {
        if (go.GetComponent<SkinnedMeshRenderer>())
            why = Who(go) +
                  " has only a skinned renderer, which moves with its bones; it is not combined and keeps "
                  "drawing";
        return nullptr;
    }
    if (r->mesh.empty()) return nullptr;
    const Material& m = r->sharedMaterial() ? *r->sharedMaterial() : DefaultMaterial();
    if (m.blend != BlendMode::Opaque) {
        why = Who(go) +
              " has a transparent or additive material, drawn farthest first on its own; it is not "
              "combined and keeps drawing";
        return nullptr;
    }
    return r;
}

}  // namespace

bool CollectSources(const std::vector<GameObject*>& objects, const std::string& who, MeshLibrary& meshes,
                    const std::function<bool(GameObject&, MeshRenderer&)>& skip,
                    std::vector<CombineSource>& out, std::string& error) {
    for (GameObject* go : objects) {
        std::string why;
        MeshRenderer* r = CombinableRenderer(*go, why);
        if (!r) {
            if (!why.empty()) log::Warning(who + ": " + why);
            continue;
        }
        if (skip && skip(*go, *r)) continue;
        std::string meshError;
        const Mesh* mesh = meshes.GetOrError(r->mesh, meshError);
        if (!mesh) {
            error = who + ": " + Who(*go) + ": " + meshError;
            return false;
        }
        out.push_back({go, r, mesh});
    }
    return true;
}

}  // namespace combine

namespace {

using namespace combine;

// Removes the renderers "<outputName>_<k>" with k >= keep from under the combined object. They are
// switched off and emptied at once as well, so a scene written before the end of the frame holds
// nothing they would draw.
void RemoveCombinedRenderers(Engine& engine, GameObject& root, const std::string& outputName,
                             std::size_t keep) {
    const std::string prefix = outputName + "_";
    std::vector<GameObject*> children;
    for (Transform* c : root.transform().children()) children.push_back(&c->gameObject());
    for (GameObject* c : children) {
        const std::string& name = c->name();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string number = name.substr(prefix.size());
        if (number.size() > 9 ||
            !std::all_of(number.begin(), number.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            continue;
        auto* r = c->GetComponent<MeshRenderer>();
        if (!r || std::stoul(number) < keep) continue;
        r->mesh.clear();
        c->SetActive(false);
        engine.Destroy(c);
    }
}

// One combined mesh under construction: the material it draws with and its vertices so far.
struct Group {
    std::string material;
    std::unique_ptr<Mesh> mesh;
};

// How a source goes into its group: its material's place in the atlas and its colour, which moves
// into the vertex colours (a source without an atlas entry keeps its own material, colour
// included).
struct Placement {
    std::string material;
    Color tint;
    Vector2 uvOffset{0.0f};
    Vector2 uvScale{1.0f};
};

Placement PlacementOf(const CombineSource& s, const TextureCombiner* atlas, const std::string& who) {
    const MeshRenderer& r = *s.renderer;
    const Material& material = r.sharedMaterial() ? *r.sharedMaterial() : DefaultMaterial();
    const AtlasEntry* entry = atlas ? atlas->Find(r.material.name) : nullptr;
    // A source the atlases were not made for may tile its texture; squeezed into an atlas
    // rectangle it would show the neighbours, so it keeps its own material.
    if (entry && entry->uvScale != Vector2(1.0f) && entry->uvScale != Vector2(0.0f) &&
        !UvsInsideUnit(*s.mesh)) {
        log::Warning(who + ": " + Who(*s.object) + " tiles the texture of material \"" + r.material.name +
                     "\", which is in an atlas; it is combined with its own material (run the texture "
                     "combiner over it to give that texture a material of its own)");
        entry = nullptr;
    }
    if (!entry) return {r.material.name, Color{}, Vector2(0.0f), Vector2(1.0f)};
    return {entry->combinedMaterial, material.color, entry->uvOffset, entry->uvScale};
}

// Appends a source's mesh to `m`, placed by `toCombined`, with its coordinates moved into the atlas
// and its colour multiplied in.
void AppendPlaced(Mesh& m, const Mesh& src, const Matrix4& toCombined, const Placement& place) {
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(toCombined)));
    const bool mirrored = glm::determinant(glm::mat3(toCombined)) < 0.0f;
    const Color& tint = place.tint;
    const auto base = static_cast<std::uint32_t>(m.positions.size());
    for (std::size_t i = 0; i < src.positions.size(); ++i) {
        m.positions.push_back(Vector3(toCombined * Vector4(src.positions[i], 1.0f)));
        const Vector3 n = normalMatrix * src.normals[i];
        const float len = glm::length(n);
        m.normals.push_back(len > 1e-12f ? n / len : Vector3(0, 1, 0));
        m.uvs.push_back(place.uvOffset + src.uvs[i] * place.uvScale);
        const Color& c = src.colors[i];
        m.colors.push_back({c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a});
    }
    for (std::size_t t = 0; t + 2 < src.indices.size(); t += 3) {
        // A mirroring placement turns the winding over; swapping two corners turns it back.
        const std::uint32_t a = src.indices[t], b = src.indices[t + 1], c = src.indices[t + 2];
        m.indices.insert(m.indices.end(), {base + a, base + (mirrored ? c : b), base + (mirrored ? b : c)});
    }
}

// Points the combined object's children "<outputName>_<k>" at the new meshes (made where missing)
// and takes the meshes into the library; false with `error` when a combined material cannot be
// loaded.
bool ShowGroups(Engine& engine, GameObject& root, std::vector<Group>& groups, const CombineOutput& out,
                const std::string& outputName, const std::string& who, std::string& error) {
    MeshLibrary& meshes = engine.GetService<MeshLibrary>();
    std::vector<GameObject*> children;
    for (Transform* c : root.transform().children()) children.push_back(&c->gameObject());
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const std::string stem = outputName + "_" + std::to_string(k);
        const std::string meshName = out.NameOf(stem);
        meshes.Replace(meshName, std::move(groups[k].mesh));
        GameObject* child = nullptr;
        for (GameObject* c : children)
            if (c->name() == stem && c->GetComponent<MeshRenderer>() && !c->IsDestroying()) child = c;
        if (!child) {
            child = engine.CreateObject(stem, &root.transform());
            child->AddComponent<MeshRenderer>();
        }
        auto* renderer = child->GetComponent<MeshRenderer>();
        renderer->SetEnabled(true);
        renderer->SetMesh(meshName);
        if (!renderer->SetMaterial(groups[k].material)) {
            error = who + ": combined material \"" + groups[k].material + "\" cannot be loaded";
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- MeshCombiner ------------------------------------------------------------------------------

bool MeshCombiner::AddDeleteGameObjects(const std::vector<GameObject*>& add,
                                        const std::vector<GameObject*>& remove, bool disableRendererInSource,
                                        std::string& error) {
    const std::string who = "MeshCombiner on " + Who(gameObject());
    std::vector<GameObject*> candidates;
    const GameObject* output = combinedObject.Get();
    for (GameObject* go : add) {
        if (!go || std::find(candidates.begin(), candidates.end(), go) != candidates.end()) continue;
        // The combined object's own renderers are the result; combining them again would double it.
        if (output && go->transform().IsChildOf(output->transform())) {
            log::Warning(who + ": " + Who(*go) + " is part of the combined object; it is left out");
            continue;
        }
        candidates.push_back(go);
    }
    std::vector<CombineSource> taken;
    if (!CollectSources(candidates, who, engine().GetService<MeshLibrary>(), nullptr, taken, error))
        return false;
    std::vector<GameObject*> toAdd;
    for (const CombineSource& s : taken) toAdd.push_back(s.object);

    std::vector<GameObject*> kept;
    for (GameObject* go : LiveObjects(objectsInCombined)) {
        const bool removed = std::find(remove.begin(), remove.end(), go) != remove.end();
        const bool readded = std::find(toAdd.begin(), toAdd.end(), go) != toAdd.end();
        if (removed && !readded) {
            if (auto* r = go->GetComponent<MeshRenderer>()) r->SetEnabled(true);
        }
        if (!removed && !readded) kept.push_back(go);
    }
    objectsInCombined.clear();
    for (GameObject* go : kept) objectsInCombined.emplace_back(go);
    for (GameObject* go : toAdd) {
        objectsInCombined.emplace_back(go);
        if (disableRendererInSource) go->GetComponent<MeshRenderer>()->SetEnabled(false);
    }
    return true;
}

bool MeshCombiner::Apply(const CombineOutput& out, std::string& error) {
    const std::string who = "MeshCombiner on " + Who(gameObject());
    if (!ValidOutputName(outputName, who.c_str(), error)) return false;
    if (!std::isfinite(cellSize) || cellSize < 0.0f) {
        error = who + ": cellSize must be 0 or more";
        return false;
    }
    GameObject* root = combinedObject.Get();
    const Matrix4 toRoot = root ? root->transform().worldToLocalMatrix() : Matrix4(1.0f);
    auto isResult = [root](GameObject& go, MeshRenderer&) {
        return root && go.transform().IsChildOf(root->transform());
    };
    std::vector<CombineSource> taken;
    if (!CollectSources(LiveObjects(objectsInCombined), who, engine().GetService<MeshLibrary>(), isResult,
                        taken, error))
        return false;

    // One group per cell along X and combined material, in order of first use.
    std::vector<Group> groups;
    std::map<std::pair<std::int64_t, std::string>, std::size_t> groupOf;
    for (const CombineSource& s : taken) {
        const Placement place = PlacementOf(s, textureCombiner.Get(), who);
        std::int64_t cell = 0;
        if (cellSize > 0.0f)
            cell = static_cast<std::int64_t>(std::floor(s.renderer->worldBoundsCenter().x / cellSize));
        const auto key = std::make_pair(cell, place.material);
        auto it = groupOf.find(key);
        if (it == groupOf.end()) {
            it = groupOf.emplace(key, groups.size()).first;
            groups.push_back({place.material, std::make_unique<Mesh>()});
        }
        AppendPlaced(*groups[it->second].mesh, *s.mesh, toRoot * s.object->transform().localToWorldMatrix(),
                     place);
    }
    if (groups.empty()) {
        // Nothing is left in the combined mesh: its renderers and files go, so parts that draw
        // themselves again are not drawn twice.
        RemoveStale(out.folder, outputName + "_", ".glb", 0);
        if (root) RemoveCombinedRenderers(engine(), *root, outputName, 0);
        return true;
    }

    // Files first; the scene changes only once they are all written.
    if (!MakeFolder(out.folder, who, error)) return false;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const std::string stem = outputName + "_" + std::to_string(k);
        std::string why;
        if (!groups[k].mesh->Finish(why)) {
            error = who + ": combined mesh " + stem + ": " + why;
            return false;
        }
        if (!WriteBytes(out.folder / (stem + ".glb"), EncodeGlb(*groups[k].mesh, stem), error)) {
            error = who + ": " + error;
            return false;
        }
    }
    RemoveStale(out.folder, outputName + "_", ".glb", groups.size());

    if (!root) {
        root = engine().CreateObject(outputName);
        combinedObject.Set(root);
    }
    if (!ShowGroups(engine(), *root, groups, out, outputName, who, error)) return false;
    RemoveCombinedRenderers(engine(), *root, outputName, groups.size());
    return true;
}

void RegisterMeshCombineToolTypes() {
    RegisterComponent<TextureCombiner>("TextureCombiner");
    RegisterComponent<MeshCombiner>("MeshCombiner");
}

}  // namespace br
