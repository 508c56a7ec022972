// render_service_impl.h -- inside the engine layer only: the render service's state (GPU objects,
// per-frame scratch lists kept between frames so steady drawing allocates nothing).
#pragma once

#ifndef BRAINRUN_BUILDING_RENDER
#error "render_service_impl.h is internal to the render facility; include platform/render/render.h instead"
#endif

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/camera.h"
#include "platform/render/pose_lod.h"
#include "platform/render/render.h"
#include "platform/render/render_gl.h"

namespace br {

class ParticleSystem;

struct RenderService::Impl {
    explicit Impl(Engine& e);
    ~Impl();

    // Installed in the animation world once there is one (its first animator makes it).
    CameraPoseLod poseLod;
    bool poseLodInstalled = false;

    struct MeshUniforms {
        GLint viewProj = -1, model = -1, color = -1, texture = -1, lightDir = -1, lightColor = -1, ambient = -1,
              cameraPos = -1, fogColor = -1, fogRange = -1, flags = -1, rim = -1, emission = -1;
    };
    struct Item {
        const Mesh* mesh;
        Material* material;
        Matrix4 world;
        const SkinnedMeshRenderer* skinned;  // set when skinned on the GPU
        float depth;                         // along the camera's forward
        bool mirrored;                       // a negative scale turns the winding over
        int palette = -1;                    // skinned: its first matrix in the palette texture
    };
    struct ShadowInstance {
        float shadow[4];  // centre x, ground y, centre z, radius
        float alpha;
    };
    struct ParticleInstance {
        float particle[4];  // position, size
        float color[4];
    };
    struct Lighting {
        Vector3 direction = glm::normalize(Vector3(0.4f, -1.0f, -0.5f));
        Vector3 color = Vector3(1.0f, 0.97f, 0.92f) * 0.6f;  // as a Light with its defaults
        Vector3 ambient{0.46f, 0.48f, 0.55f};
        bool fog = false;
        Vector3 fogColor{0.75f, 0.87f, 0.97f};
        float fogStart = 40.0f, fogEnd = 120.0f;
        float groundHeight = 0.0f;
        float shadowStrength = 0.45f;
    };
    // One UI vertex: screen pixels, texture coordinates, colour, position across the element
    // (for fills), the fill (method, origin, amount, clockwise) and the mode (0 picture, 1 glyph).
    struct UiVertex {
        float position[2];
        float uv[2];
        std::uint8_t color[4];
        float local[2];
        float fill[4];
        float mode;
    };
    struct UiBatch {
        GLuint texture;
        std::size_t first;
        std::size_t count;
    };

    // The GPU texture of a material (white without one), remembered per material so a frame does
    // not look names up again.
    GLuint MaterialTexture(const Material& m);

    bool Setup();
    void SetupUi();
    void Frame();
    void CollectLighting();
    void DrawWorld(Camera& camera);
    void ApplyMaterial(const MeshUniforms& u, const Material* m);
    void DrawStaticRuns(const std::vector<Item>& items, std::size_t firstInstance);
    void DrawStaticRun(const std::vector<Item>& items, std::size_t begin, std::size_t end, std::size_t firstInstance);
    // Skinned items: their placements and bone palettes into the palette texture (in the order
    // they are drawn, so that a run of one mesh and material reads one stretch of it), then a run
    // drawn with one instanced call.
    void WritePalette(Item& item);
    void UploadPalettes();
    void DrawSkinnedRun(const std::vector<Item>& items, std::size_t begin, std::size_t end);
    static bool SameSkinnedRun(const Item& a, const Item& b);
    static void FrontFace(bool mirrored);
    void AddShadow(const Renderer& rend, const Mesh& mesh, const Matrix4& world, const Vector3& scale);
    void DrawShadows();
    // The world's particles, or (overUi) those drawn over the UI, without depth.
    void DrawParticles(Camera& camera, bool overUi);
    void DrawUi();
    void DrawAdPlaceholder();
    // UI building blocks (render_ui.cpp).
    void UiQuad(GLuint texture, const std::array<Vector2, 4>& corners, const std::array<Vector2, 4>& uvs,
                const std::array<Vector2, 4>& local, const Color& color, const float fill[4], float mode);
    void UiFlush();

    Engine& engine;
    bool setupTried = false;
    bool ready = false;
    std::string setupError;
    bool reportedGlError = false;
    RenderStats stats;

    gl::Program staticProgram, skinnedProgram, shadowProgram, particleProgram, uiProgram;
    MeshUniforms staticUniforms, skinnedUniforms;
    struct {
        GLint viewProj = -1, cameraPos = -1, fogRange = -1, fog = -1;
    } shadowUniforms;
    struct {
        GLint viewProj = -1, cameraRight = -1, cameraUp = -1;
    } particleUniforms;
    GLint uiScreen = -1, uiTexture = -1;
    struct MaterialTextureEntry {
        std::string name;  // the material's texture name when it was looked up
        GLuint texture = 0;
    };
    std::unordered_map<const Material*, MaterialTextureEntry> materialTextures;
    GLint skinPalettes = -1, skinPaletteBase = -1, skinPaletteStride = -1;
    GLuint paletteTexture = 0;
    int paletteRows = 0;     // rows of the palette texture as allocated
    int maxPaletteRows = 0;  // the GPU's largest texture side
    bool warnedPaletteFull = false;
    GLuint quadBuffer = 0;
    GLuint quadArrayShadow = 0, quadArrayParticle = 0, uiArray = 0;
    gl::StreamBuffer staticInstances, shadowInstances, particleInstances, uiVertices;
    gl::MeshCache meshes;
    gl::TextureCache textures;
    gl::GlyphAtlas glyphs;

    // Per frame, kept for their capacity.
    Lighting lighting;
    Matrix4 viewProj{1.0f};
    Vector3 cameraPos{0.0f};
    Vector3 cameraForward{0.0f, 0.0f, 1.0f};
    std::vector<Item> opaque, skinnedOpaque, blended;
    std::vector<Matrix4> instanceMatrices;
    std::vector<Matrix4> skinMatrices;
    std::vector<Matrix4> palettes;  // every skinned item's placement and joints, in draw order
    std::vector<ShadowInstance> shadows;
    std::vector<ParticleInstance> particles;
    std::vector<UiVertex> uiData;
    std::vector<UiBatch> uiBatches;
};

}  // namespace br
