// render.h -- what the renderer draws and how game code talks to it: mesh renderers (static and
// skinned, each with a mesh and a material swappable at run time), the directional light, the
// scene's light and fog settings, and the render service that draws a frame in a window.
//
// The components work headless as plain data (meshes and materials still load, bones are still
// found); only the RenderService draws, and only the windowed build makes one. No graphics type
// appears here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objects/component.h"
#include "platform/objects/engine.h"
#include "platform/assets/image.h"
#include "platform/render/material.h"
#include "platform/base/math.h"
#include "platform/assets/mesh.h"
#include "platform/objects/reflect.h"

namespace br {

// What mesh and skinned-mesh renderers share: the mesh by name, the material, the blob shadow.
class Renderer : public Component {
public:
    std::string mesh;             // a MeshLibrary name; "" draws nothing
    AssetRef<Material> material;  // none: a plain white material
    bool blobShadow = false;      // a soft dark disc on the ground under the object
    float blobShadowSize = 0.0f;  // its diameter in world units; 0: the mesh's footprint

    template <class F>
    void Reflect(F& f) {
        f("mesh", mesh);
        f("material", material);
        f("blobShadow", blobShadow);
        f("blobShadowSize", blobShadowSize);
    }

    // Swaps the mesh by name; false, with an error line naming the object, when it cannot be
    // loaded: the renderer then keeps the mesh it had.
    bool SetMesh(std::string_view name);
    // Swaps the material by asset name; false (and the old material kept) when it cannot be loaded.
    bool SetMaterial(std::string_view name);
    void SetMaterial(Material* m);

    // The mesh being drawn (null when none or when the name cannot be loaded). Follows changes of
    // the `mesh` field as well as SetMesh.
    const Mesh* sharedMesh() const;
    Material* sharedMaterial() const { return material.asset; }

    // Sphere around the mesh in world space, for culling and the shadow's size.
    Vector3 worldBoundsCenter() const;
    float worldBoundsRadius() const;

    void OnEnable() override;
    void OnDisable() override;

    void OnBuilt() override;
    void Awake() override;

protected:
    Renderer() = default;

private:
    friend class RenderRegistry;
    mutable const Mesh* resolved_ = nullptr;
    mutable std::string resolvedName_;
    mutable bool resolveFailed_ = false;
    int registryIndex_ = -1;
};

class MeshRenderer final : public Renderer {
public:
    template <class F>
    void Reflect(F& f) {
        Renderer::Reflect(f);
    }
};

// A mesh whose vertices follow bones: one bone object per joint of the mesh's skin, found by the
// joint's name among the descendants of `rootBone` (when unset: of the renderer's object, then of
// its parent, the usual "character / mesh + armature" layout). Joints without a bone stay in
// their bind pose; they are reported once per mesh.
class SkinnedMeshRenderer final : public Renderer {
public:
    Ref<GameObject> rootBone;

    template <class F>
    void Reflect(F& f) {
        Renderer::Reflect(f);
        f("rootBone", rootBone);
    }

    // One entry per joint of the mesh, empty where no bone was found; bound on first use and
    // again after the mesh or the root bone changes.
    const std::vector<Ref<GameObject>>& bones() const;
    int missingBoneCount() const;
    // Finds the bones again (after bones were added or renamed).
    void RebindBones() const;
    // Skin matrices of this frame, mesh space to mesh space: inverse(renderer world) * bone world *
    // inverse bind. Joints without a bone get the identity.
    void ComputeSkinMatrices(std::vector<Matrix4>& out) const;

private:
    mutable std::vector<Ref<GameObject>> bones_;
    mutable const Mesh* boundFor_ = nullptr;
    mutable GameObject* boundRoot_ = nullptr;
};

// The sun: parallel light along the object's forward.
class Light final : public Component {
public:
    Color color{1.0f, 0.97f, 0.92f, 1.0f};
    // With the default ambient light a face turned to the sun comes out at about its own colour.
    float intensity = 0.6f;

    template <class F>
    void Reflect(F& f) {
        f("color", color);
        f("intensity", intensity);
    }

    Vector3 direction() const { return transform().forward(); }

    void OnEnable() override;
    void OnDisable() override;
};

// The scene's ambient light, fog and blob-shadow ground; the first enabled one counts, defaults
// without one.
class RenderSettings final : public Component {
public:
    Color ambientColor{0.46f, 0.48f, 0.55f, 1.0f};
    bool fog = false;
    Color fogColor{0.75f, 0.87f, 0.97f, 1.0f};
    float fogStartDistance = 40.0f;
    float fogEndDistance = 120.0f;
    float shadowGroundHeight = 0.0f;  // world y the blob shadows lie on
    float shadowStrength = 0.45f;     // darkness at a shadow's centre, 0..1

    template <class F>
    void Reflect(F& f) {
        f("ambientColor", ambientColor);
        f("fog", fog);
        f("fogColor", fogColor);
        f("fogStartDistance", fogStartDistance);
        f("fogEndDistance", fogEndDistance);
        f("shadowGroundHeight", shadowGroundHeight);
        f("shadowStrength", shadowStrength);
    }

    void OnEnable() override;
    void OnDisable() override;
};

// Counts of the last drawn frame.
struct RenderStats {
    int drawCalls = 0;
    int triangles = 0;
    int meshRenderers = 0;     // static renderers drawn (after culling)
    int skinnedRenderers = 0;  // skinned renderers drawn
    int culled = 0;            // renderers outside the view
    int batches = 0;           // instanced draws of static meshes
    int blobShadows = 0;
    int uiItems = 0;
};

// Draws the engine's frame into the current window's OpenGL context at frame step 8, after the
// UI layout: the main camera's view of every enabled renderer on an active object, the blob
// shadows, then the UI's draw list. Make it (Engine::GetService) while the window's context is
// current; it renders nothing but a log line if the graphics setup fails.
class CameraPoseLod;

class RenderService final : public EngineService, public EngineSystem {
public:
    explicit RenderService(Engine& engine);
    ~RenderService() override;

    void Render() override;

    // Compiles the shaders and makes the GPU objects now (the first Render does it otherwise);
    // false with the reason in setupError(). Tried once.
    bool SetUp();

    // The counts of the last frame drawn.
    const RenderStats& lastFrame() const;
    // How often animators are posed by how the main camera sees them (tuning: settings).
    CameraPoseLod& poseLevelOfDetail();
    // The graphics setup worked (shaders compiled); false with the reason in setupError().
    bool ready() const;
    const std::string& setupError() const;

    // The frame drawn last, read back from the window before it is shown; false with the reason.
    bool ReadPixels(RgbaImage& out, std::string& error);
    bool SaveScreenshot(const std::filesystem::path& file, std::string& error);

    struct Impl;

private:
    Engine& engine_;
    std::unique_ptr<Impl> impl_;
};

// Registers Camera, MeshRenderer, SkinnedMeshRenderer, Light, RenderSettings and Material with
// the scene files.
void RegisterRenderTypes();

}  // namespace br
