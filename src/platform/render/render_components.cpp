// render_components.cpp -- the renderer components: mesh and material swaps, bounds, bone lookup
// and skin matrices. Headless code uses all of this too; nothing here draws.
#include <unordered_map>

#include "platform/base/log.h"
#include "platform/render/render.h"
#include "platform/render/render_internal.h"

namespace br {
namespace {

std::string Who(const Component& c, const char* type) {
    return "Object \"" + c.gameObject().name() + "\": " + type + ": ";
}

const char* TypeName(const Renderer& r) {
    return dynamic_cast<const SkinnedMeshRenderer*>(&r) ? "SkinnedMeshRenderer" : "MeshRenderer";
}

}  // namespace

// ---- Renderer ---------------------------------------------------------------------------------

void Renderer::OnBuilt() {
    // Resolved with the scene, active or not: a bad mesh name is reported when the scene loads,
    // and an object first shown in the middle of play builds no mesh then.
    if (!mesh.empty()) sharedMesh();
}

void Renderer::Awake() {
    // A renderer added by code (no build step) resolves its mesh here.
    if (!mesh.empty()) sharedMesh();
}

void Renderer::OnEnable() { engine().GetService<RenderRegistry>().Add(*this); }

// The registry may already be gone, in which case there is no list to leave. Remove ignores a
// renderer that is not registered.
void Renderer::OnDisable() {
    if (RenderRegistry* r = engine().FindService<RenderRegistry>()) r->Remove(*this);
}

// Resolves the mesh name lazily and remembers the answer, failures included. The library is asked
// again only when the name differs from the last one tried, so a bad name logs one error instead
// of one per frame, and a direct assignment to the mesh field is picked up here.
const Mesh* Renderer::sharedMesh() const {
    if (mesh == resolvedName_) return resolved_;
    resolvedName_ = mesh;
    resolved_ = nullptr;
    resolveFailed_ = false;
    if (mesh.empty()) return nullptr;
    std::string error;
    resolved_ = engine().GetService<MeshLibrary>().GetOrError(mesh, error);
    if (!resolved_) {
        resolveFailed_ = true;
        log::Error(Who(*this, TypeName(*this)) + error);
    }
    return resolved_;
}

// Looks the name up before changing a field, so a failure leaves the old mesh in place. An empty
// name means no mesh and counts as success.
bool Renderer::SetMesh(std::string_view name) {
    if (name.empty()) {
        mesh.clear();
        sharedMesh();
        return true;
    }
    std::string error;
    const Mesh* m = engine().GetService<MeshLibrary>().GetOrError(name, error);
    if (!m) {
        log::Error(Who(*this, TypeName(*this)) + error);
        return false;
    }
    mesh = std::string(name);
    // Fills the cache that sharedMesh() reads, which spares it a second lookup.
    resolvedName_ = mesh;
    resolved_ = m;
    resolveFailed_ = false;
    return true;
}

bool Renderer::SetMaterial(std::string_view name) {
    if (name.empty()) {
        material = {};
        return true;
    }
    std::string error;
    Asset* a = engine().resources().LoadAssetOrError(name, &TypeOf<Material>(), error);
    if (!a) {
        log::Error(Who(*this, TypeName(*this)) + error);
        return false;
    }
    material.name = std::string(name);
    material.asset = static_cast<Material*>(a);
    return true;
}

void Renderer::SetMaterial(Material* m) {
    material.asset = m;
    material.name = m ? m->name() : std::string();
}

Vector3 Renderer::worldBoundsCenter() const {
    const Mesh* m = sharedMesh();
    return transform().TransformPoint(m ? m->boundsCenter() : Vector3(0.0f));
}

// Uses the largest axis so the sphere still encloses the mesh under uneven scale: radius 0.5 with
// scale (1, -3, 2) gives 1.5.
float Renderer::worldBoundsRadius() const {
    const Mesh* m = sharedMesh();
    if (!m) return 0.0f;
    const Vector3 s = glm::abs(transform().lossyScale());
    return m->boundsRadius() * std::max(s.x, std::max(s.y, s.z));
}

// ---- SkinnedMeshRenderer ----------------------------------------------------------------------

const std::vector<Ref<GameObject>>& SkinnedMeshRenderer::bones() const {
    const Mesh* m = sharedMesh();
    // A change of mesh or root bone starts a new search; renaming or moving objects in the
    // hierarchy does not.
    if (m != boundFor_ || rootBone.Get() != boundRoot_) RebindBones();
    return bones_;
}

int SkinnedMeshRenderer::missingBoneCount() const {
    int missing = 0;
    for (const auto& b : bones())
        if (!b) ++missing;
    return missing;
}

// Gives bones_ one slot per joint, in the mesh's joint order, so index j means the same joint
// here, in jointNames and in inverseBindMatrices. A joint without a matching object keeps an empty
// slot.
void SkinnedMeshRenderer::RebindBones() const {
    const Mesh* m = sharedMesh();
    boundFor_ = m;
    boundRoot_ = rootBone.Get();
    bones_.clear();
    if (!m || !m->isSkinned()) return;
    bones_.resize(m->jointNames.size());

    // One walk over the search roots, nearest first; the first object of a name wins.
    std::unordered_map<std::string_view, GameObject*> byName;
    std::vector<const Transform*> queue;
    // Breadth-first, with the vector as its own queue; the loop goes by index because push_back
    // may move the storage. emplace keeps an entry that is already there, which is what makes the
    // nearest object win.
    auto walk = [&](const GameObject& root) {
        queue.assign(1, &root.transform());
        for (std::size_t i = 0; i < queue.size(); ++i) {
            GameObject& go = queue[i]->gameObject();
            byName.emplace(go.name(), &go);
            for (const Transform* c : queue[i]->children()) queue.push_back(c);
        }
    };
    if (GameObject* root = rootBone.Get()) {
        walk(*root);
    } else {
        // The object's own subtree goes first and takes precedence; the walk from the parent then
        // adds siblings, where a skeleton may sit beside its mesh.
        walk(gameObject());
        if (Transform* parent = transform().parent()) walk(parent->gameObject());
    }
    std::string missing;
    int missingCount = 0;
    for (std::size_t j = 0; j < m->jointNames.size(); ++j) {
        auto it = byName.find(m->jointNames[j]);
        if (it != byName.end()) {
            bones_[j].Set(it->second);
        } else {
            // Seven missing joints give five names and "and 2 more".
            if (missingCount < 5) missing += (missing.empty() ? "\"" : ", \"") + m->jointNames[j] + "\"";
            ++missingCount;
        }
    }
    if (missingCount > 0) {
        if (missingCount > 5) missing += " and " + std::to_string(missingCount - 5) + " more";
        log::Warning(Who(*this, "SkinnedMeshRenderer") + "no bone named " + missing + " for mesh \"" + m->name +
                     "\"; those joints stay in their bind pose");
    }
}

// Reading each product from the right: the inverse bind matrix takes a vertex from mesh space to
// joint space, the bone's current matrix to the world, and toMesh back to this object's space. The
// caller still has to apply the object's world matrix. A joint without a bone gets the identity.
void SkinnedMeshRenderer::ComputeSkinMatrices(std::vector<Matrix4>& out) const {
    const Mesh* m = sharedMesh();
    const auto& b = bones();
    out.resize(b.size());
    if (!m) return;
    const Matrix4 toMesh = transform().worldToLocalMatrix();
    for (std::size_t j = 0; j < b.size(); ++j) {
        const GameObject* bone = b[j].Get();
        out[j] = bone ? toMesh * bone->transform().localToWorldMatrix() * m->inverseBindMatrices[j] : Matrix4(1.0f);
    }
}

// ---- Light and RenderSettings -----------------------------------------------------------------

void Light::OnEnable() { engine().GetService<RenderRegistry>().lights.push_back(this); }
// std::erase keeps the order of the others, so the next light enabled takes over at the front. A
// light that is enabled again joins at the back.
void Light::OnDisable() {
    if (RenderRegistry* r = engine().FindService<RenderRegistry>()) std::erase(r->lights, this);
}

void RenderSettings::OnEnable() { engine().GetService<RenderRegistry>().settings.push_back(this); }
void RenderSettings::OnDisable() {
    if (RenderRegistry* r = engine().FindService<RenderRegistry>()) std::erase(r->settings, this);
}

}  // namespace br
