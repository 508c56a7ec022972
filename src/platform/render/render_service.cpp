// render_service.cpp -- one frame of drawing: the main camera's view of the renderers (static
// meshes instanced per mesh and material, skinned meshes skinned on the GPU), blob shadows,
// particles, then the UI. Runs at frame step 8, after the UI layout.
//
// Order within a frame: opaque static batches, opaque skinned meshes, blob shadows, transparent
// and additive things from the farthest to the nearest, particles, the UI. Draw calls are counted
// as they are issued (RenderStats), since the game's budget is counted in them.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/render/camera.h"
#include "platform/base/log.h"
#include "platform/render/render.h"
#include "platform/render/render_gl.h"
#include "platform/render/render_internal.h"
#include "platform/render/render_service_impl.h"
#include "platform/animation/particles.h"
#include "platform/render/render_shaders.h"

namespace br {
namespace {

using gl::HasContext;

Vector3 Rgb(const Color& c) { return {c.r, c.g, c.b}; }

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------

RenderService::RenderService(Engine& engine) : engine_(engine), impl_(std::make_unique<Impl>(engine)) {}

// Takes the level-of-detail hook out of the animation world, which would otherwise keep a pointer
// into the Impl that is about to be freed. A hook that has since replaced ours is left alone.
RenderService::~RenderService() {
    // Services go newest first: an animation world older than this one is still there.
    if (impl_->poseLodInstalled) {
        if (auto* world = engine_.FindService<AnimationWorld>(); world && world->levelOfDetail() == &impl_->poseLod)
            world->SetLevelOfDetail(nullptr);
    }
}

CameraPoseLod& RenderService::poseLevelOfDetail() { return impl_->poseLod; }

const RenderStats& RenderService::lastFrame() const { return impl_->stats; }
bool RenderService::ready() const { return impl_->ready; }
const std::string& RenderService::setupError() const { return impl_->setupError; }

RenderService::Impl::Impl(Engine& e) : poseLod(e), engine(e) {}

// Frees the plain GL names held here; the programs and stream buffers are members that free their
// own.
RenderService::Impl::~Impl() {
    if (!HasContext()) return;
    GLuint arrays[] = {quadArrayShadow, quadArrayParticle, uiArray};
    for (GLuint a : arrays)
        if (a) glDeleteVertexArrays(1, &a);
    if (quadBuffer) glDeleteBuffers(1, &quadBuffer);
    if (paletteTexture) glDeleteTextures(1, &paletteTexture);
}

// The graphics set-up in the order OpenGL needs: the five programs, then their uniform locations,
// the bone block, and the vertex arrays and buffers each program draws from. A flat list of GL
// calls; a failed program stops it with its message.
bool RenderService::Impl::Setup() {
    // Set before the first check, so a failed set-up is not tried and logged again in every frame.
    // This covers a missing context too: it must be current before SetUp() or the first Render().
    setupTried = true;
    if (!HasContext()) {
        setupError = "no OpenGL context is current; the render service needs the window's";
        log::Error("Renderer: " + setupError);
        return false;
    }
    std::string error;
    using namespace shaders;
    // The chain stops at the first program that fails, so error holds that program's message. The
    // two mesh programs share their sources; the SKINNED define makes the second variant.
    const bool ok =
        staticProgram.Build("mesh", ShaderSource(kMeshVertex), ShaderSource(kMeshFragment), error) &&
        skinnedProgram.Build("skinned mesh", ShaderSource(kMeshVertex, "#define SKINNED 1"),
                             ShaderSource(kMeshFragment, "#define SKINNED 1"), error) &&
        shadowProgram.Build("blob shadow", ShaderSource(kShadowVertex), ShaderSource(kShadowFragment), error) &&
        particleProgram.Build("particle", ShaderSource(kParticleVertex), ShaderSource(kParticleFragment), error) &&
        uiProgram.Build("UI", ShaderSource(kUiVertex), ShaderSource(kUiFragment), error);
    if (!ok) {
        setupError = error;
        log::Error("Renderer: " + error);
        return false;
    }
    // Both mesh programs fill the same struct, which lets ApplyMaterial serve either. A uniform
    // that is not active in a program gets location -1, which glUniform calls ignore.
    for (gl::Program* p : {&staticProgram, &skinnedProgram}) {
        MeshUniforms& u = p == &staticProgram ? staticUniforms : skinnedUniforms;
        u.viewProj = p->Uniform("uViewProj");
        u.model = p->Uniform("uModel");
        u.color = p->Uniform("uColor");
        u.texture = p->Uniform("uTexture");
        u.lightDir = p->Uniform("uLightDir");
        u.lightColor = p->Uniform("uLightColor");
        u.ambient = p->Uniform("uAmbient");
        u.cameraPos = p->Uniform("uCameraPos");
        u.fogColor = p->Uniform("uFogColor");
        u.fogRange = p->Uniform("uFogRange");
        u.flags = p->Uniform("uFlags");
        u.rim = p->Uniform("uRim");
        u.emission = p->Uniform("uEmission");
    }
    shadowUniforms = {shadowProgram.Uniform("uViewProj"), shadowProgram.Uniform("uCameraPos"),
                      shadowProgram.Uniform("uFogRange"), shadowProgram.Uniform("uFog")};
    particleUniforms = {particleProgram.Uniform("uViewProj"), particleProgram.Uniform("uCameraRight"),
                        particleProgram.Uniform("uCameraUp")};
    uiScreen = uiProgram.Uniform("uScreen");
    uiTexture = uiProgram.Uniform("uTexture");
    skinPalettes = skinnedProgram.Uniform("uPalettes");
    skinPaletteBase = skinnedProgram.Uniform("uPaletteBase");
    skinPaletteStride = skinnedProgram.Uniform("uPaletteStride");
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    maxPaletteRows = std::max(maxSize, 1);
    glGenTextures(1, &paletteTexture);
    glBindTexture(GL_TEXTURE_2D, paletteTexture);
    // Read with texelFetch only: float textures need no filtering (GL ES 3.0 cannot filter them).
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    // One quad, -1..1, shared by the shadow and particle arrays with their own instance streams.
    const float corners[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
    glGenBuffers(1, &quadBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    // Slot 0 is the quad's corner and advances per vertex; the instance fields start at slot 1 and
    // advance once per quad. Each layout pair is a float count and a byte offset: {4, 0}, {1, 16}
    // gives slot 1 four floats and slot 2 the one at byte 16.
    auto makeQuadArray = [&](gl::StreamBuffer& instances, const std::initializer_list<std::pair<GLint, std::size_t>> layout,
                             GLsizei stride) {
        GLuint vao = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        // The pointers below capture this buffer, so it has to be bound after the corner pointer
        // is set and before the instance ones. Later uploads keep the same buffer name, so the
        // array need not be rebuilt.
        glBindBuffer(GL_ARRAY_BUFFER, instances.id());
        GLuint slot = 1;
        for (const auto& [size, offset] : layout) {
            glEnableVertexAttribArray(slot);
            glVertexAttribPointer(slot, size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
            glVertexAttribDivisor(slot, 1);
            ++slot;
        }
        glBindVertexArray(0);
        return vao;
    };
    // The offsets must follow the instance structs. A shadow is centre and radius, then alpha; a
    // particle is position and size, then colour.
    quadArrayShadow = makeQuadArray(shadowInstances, {{4, 0}, {1, 16}}, sizeof(ShadowInstance));
    quadArrayParticle = makeQuadArray(particleInstances, {{4, 0}, {4, 16}}, sizeof(ParticleInstance));
    SetupUi();

    // GL holds an error until it is read, so one check here covers the calls above. ready stays
    // false if it finds one, and Render() then draws nothing.
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
        setupError = "OpenGL reported error " + std::to_string(e) + " while setting up";
        log::Error("Renderer: " + setupError);
        return false;
    }
    ready = true;
    return true;
}

// ---- the frame --------------------------------------------------------------------------------

bool RenderService::SetUp() {
    if (!impl_->setupTried) impl_->Setup();
    return impl_->ready;
}

// Tries to install the level-of-detail hook in each frame until it finds an animation world that
// has none; a hook set by other code is respected.
void RenderService::Render() {
    Impl& r = *impl_;
    if (!r.poseLodInstalled) {
        // Found, not made: making the animation world here would reorder the engine's systems.
        if (auto* world = engine_.FindService<AnimationWorld>(); world && !world->levelOfDetail()) {
            world->SetLevelOfDetail(&r.poseLod);
            r.poseLodInstalled = true;
        }
    }
    if (!r.setupTried) r.Setup();
    if (!r.ready || !HasContext()) return;
    // Comes after the checks, so lastFrame() keeps its previous counts when a frame is skipped for
    // want of a working renderer or context.
    r.stats = {};
    r.Frame();
}

// DrawWorld has to come before the particles over the UI, because that second pass reuses the
// viewProj it computed.
void RenderService::Impl::Frame() {
    const Screen screen = engine.screen();
    if (screen.width <= 0 || screen.height <= 0) return;
    glViewport(0, 0, screen.width, screen.height);
    // glClear obeys the scissor box and the write masks, so they are reset first. The particles
    // drawn over the UI, for one, leave depth writes off at the end of a frame.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    Camera* camera = Camera::Main(engine);
    const Color clear = camera ? camera->backgroundColor : Color{0.0f, 0.0f, 0.0f, 1.0f};
    glClearColor(clear.r, clear.g, clear.b, 1.0f);
#if defined(BRAINRUN_GLES)
    glClearDepthf(1.0f);
#else
    glClearDepth(1.0);
#endif
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (camera) {
        DrawWorld(*camera);
    }
    // No camera is normal for a frame (the loading scene, the first frame of a level before its
    // camera is enabled): only the UI is drawn, and it is not worth a log line.
    DrawUi();
    if (camera) {
        // These particles lie on top of the UI whatever their distance. DrawWorld turns the depth
        // test back on when it next runs.
        glDisable(GL_DEPTH_TEST);
        DrawParticles(*camera, true);
    }
    DrawAdPlaceholder();

    // Logged once, since a mistake in a draw path would otherwise repeat the line in each frame.
    if (const GLenum e = glGetError(); e != GL_NO_ERROR && !reportedGlError) {
        reportedGlError = true;
        log::Error("Renderer: OpenGL reported error " + std::to_string(e) + " while drawing a frame");
    }
}

// Starts from the defaults, so a light or settings object that was disabled leaves no trace. Only
// the first enabled one of each kind counts. It has to run before the renderer loop, as AddShadow
// reads the ground height and shadow strength.
void RenderService::Impl::CollectLighting() {
    RenderRegistry& reg = engine.GetService<RenderRegistry>();
    lighting = Lighting{};
    if (!reg.lights.empty()) {
        const Light& l = *reg.lights.front();
        lighting.direction = glm::normalize(l.direction());
        lighting.color = Rgb(l.color) * l.intensity;
    }
    if (!reg.settings.empty()) {
        const RenderSettings& s = *reg.settings.front();
        lighting.ambient = Rgb(s.ambientColor);
        lighting.fog = s.fog;
        lighting.fogColor = Rgb(s.fogColor);
        lighting.fogStart = s.fogStartDistance;
        lighting.fogEnd = s.fogEndDistance;
        lighting.groundHeight = s.shadowGroundHeight;
        lighting.shadowStrength = std::clamp(s.shadowStrength, 0.0f, 1.0f);
    }
}

// One frame of the world: collect the lights, cull and sort the opaque and blended items, upload
// every instance matrix in one go, then draw opaque, shadows, blended and particles in that order
// with the GL state each pass needs. The item lists and upload offsets are shared by all the
// passes, so the frame reads as one sequence.
void RenderService::Impl::DrawWorld(Camera& camera) {
    CollectLighting();
    const Matrix4 view = camera.worldToCameraMatrix();
    viewProj = camera.projectionMatrix() * view;
    cameraPos = camera.transform().position();
    cameraForward = camera.transform().forward();
    const auto planes = FrustumPlanes(viewProj);

    RenderRegistry& reg = engine.GetService<RenderRegistry>();
    opaque.clear();
    skinnedOpaque.clear();
    blended.clear();
    shadows.clear();
    for (Renderer* rend : reg.renderers) {
        const Mesh* mesh = rend->sharedMesh();
        if (!mesh) continue;
        const Matrix4 world = rend->transform().localToWorldMatrix();
        const Vector3 scale = glm::abs(rend->transform().lossyScale());
        const float maxScale = std::max(scale.x, std::max(scale.y, scale.z));
        const auto* skinned = dynamic_cast<SkinnedMeshRenderer*>(rend);
        const bool gpuSkin = skinned && mesh->isSkinned();
        // Animated vertices may leave the bind-pose bounds; give skinned meshes room.
        const float radius = mesh->boundsRadius() * maxScale * (gpuSkin ? 1.5f : 1.0f);
        const Vector3 centre = Vector3(world * Vector4(mesh->boundsCenter(), 1.0f));

        // Done before culling, because an object just outside the view can still have its shadow
        // inside it.
        if (rend->blobShadow) AddShadow(*rend, *mesh, world, scale);
        if (!SphereVisible(planes, centre, radius)) {
            ++stats.culled;
            continue;
        }
        Material* material = rend->sharedMaterial();
        // Depth is measured along the view direction, not as straight-line distance. A negative
        // determinant means that the transform flips the winding of the faces: scale (-1, 1, 1)
        // does, while (-1, -1, 1) flips twice and does not.
        Item item{mesh,
                  material,
                  world,
                  gpuSkin ? skinned : nullptr,
                  glm::dot(centre - cameraPos, cameraForward),
                  glm::determinant(glm::mat3(world)) < 0.0f};
        // Blending is tested before skinning, so a see-through character is sorted by depth among
        // the other blended items. A renderer without a material counts as opaque.
        if (material && material->blend != BlendMode::Opaque) {
            blended.push_back(item);
        } else if (gpuSkin) {
            skinnedOpaque.push_back(item);
        } else {
            opaque.push_back(item);
        }
    }

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    FrontFace(false);

    // Only neighbours are merged into a draw, so items that can share one are brought together.
    // std::less gives pointers to unrelated objects a defined order, which a plain < does not.
    std::sort(opaque.begin(), opaque.end(), [](const Item& a, const Item& b) {
        if (a.material != b.material) return std::less<>()(a.material, b.material);
        if (a.mesh != b.mesh) return a.mesh->id() < b.mesh->id();
        return a.mirrored < b.mirrored;
    });
    // Blended things from the farthest; neighbours with the same mesh and material still batch.
    std::sort(blended.begin(), blended.end(), [](const Item& a, const Item& b) { return a.depth > b.depth; });
    // Characters by mesh and material, so that each kind is one instanced draw however many stand.
    std::sort(skinnedOpaque.begin(), skinnedOpaque.end(), [](const Item& a, const Item& b) {
        if (a.material != b.material) return std::less<>()(a.material, b.material);
        if (a.mesh != b.mesh) return a.mesh->id() < b.mesh->id();
        return a.mirrored < b.mirrored;
    });
    // Palettes are written after sorting and in list order. The items of a run then lie one after
    // another in the texture, and one base and one stride describe them.
    palettes.clear();
    for (Item& item : skinnedOpaque) WritePalette(item);
    for (Item& item : blended) {
        if (item.skinned) WritePalette(item);
    }
    UploadPalettes();
    // Every instance matrix of the frame goes up in one upload; runs draw from their offset.
    instanceMatrices.clear();
    // Opaque first, then blended, so blended item k has its matrix at opaque.size() + k. Skinned
    // blended items take a slot they do not use; leaving them out would shift the ones behind
    // them.
    for (const Item& item : opaque) instanceMatrices.push_back(item.world);
    for (const Item& item : blended) instanceMatrices.push_back(item.world);
    staticInstances.Upload(instanceMatrices.data(), instanceMatrices.size() * sizeof(Matrix4));

    DrawStaticRuns(opaque, 0);
    for (std::size_t i = 0; i < skinnedOpaque.size();) {
        std::size_t j = i + 1;
        while (j < skinnedOpaque.size() && SameSkinnedRun(skinnedOpaque[i], skinnedOpaque[j])) ++j;
        DrawSkinnedRun(skinnedOpaque, i, j);
        i = j;
    }

    DrawShadows();

    glEnable(GL_BLEND);
    // Blended surfaces are still tested against the opaque depth, but do not write their own, so
    // they cannot hide one another.
    glDepthMask(GL_FALSE);
    std::size_t i = 0;
    // Joins only items that are already neighbours in depth order. A sequence A, B, A costs three
    // draws, as merging the two As would put one of them on the wrong side of B.
    while (i < blended.size()) {
        if (blended[i].skinned) {
            std::size_t j = i + 1;
            while (j < blended.size() && blended[j].skinned && SameSkinnedRun(blended[i], blended[j])) ++j;
            DrawSkinnedRun(blended, i, j);
            i = j;
            continue;
        }
        std::size_t j = i + 1;
        while (j < blended.size() && !blended[j].skinned && blended[j].mesh == blended[i].mesh &&
               blended[j].material == blended[i].material && blended[j].mirrored == blended[i].mirrored)
            ++j;
        DrawStaticRun(blended, i, j, opaque.size());
        i = j;
    }
    DrawParticles(camera, false);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

// The program that u belongs to must be current, since glUniform calls write to that one. Uniforms
// are stored per program, so the lighting, fog and camera are sent along with the material. Face
// culling and the blend function are set here too, but switching blending on is left to the
// caller.
void RenderService::Impl::ApplyMaterial(const MeshUniforms& u, const Material* m) {
    static const Material kDefault;
    const Material& mat = m ? *m : kDefault;
    glUniform4f(u.color, mat.color.r, mat.color.g, mat.color.b, mat.color.a);
    glUniform3f(u.lightDir, lighting.direction.x, lighting.direction.y, lighting.direction.z);
    glUniform3f(u.lightColor, lighting.color.x, lighting.color.y, lighting.color.z);
    glUniform3f(u.ambient, lighting.ambient.x, lighting.ambient.y, lighting.ambient.z);
    glUniform3f(u.cameraPos, cameraPos.x, cameraPos.y, cameraPos.z);
    glUniform3f(u.fogColor, lighting.fogColor.x, lighting.fogColor.y, lighting.fogColor.z);
    glUniform2f(u.fogRange, lighting.fogStart, lighting.fogEnd);
    // Flat shading with fog gives 1 | 4 = 5. The fog bit needs both the material's and the scene's
    // setting.
    int flags = 0;
    if (mat.flatShading) flags |= 1;
    if (mat.unlit) flags |= 2;
    if (mat.fog && lighting.fog) flags |= 4;
    glUniform1i(u.flags, flags);
    glUniform1f(u.rim, std::clamp(mat.rim, 0.0f, 1.0f));
    glUniform3f(u.emission, mat.emission.r, mat.emission.g, mat.emission.b);

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, MaterialTexture(mat));
    glUniform1i(u.texture, 0);

    if (mat.doubleSided) glDisable(GL_CULL_FACE);
    else glEnable(GL_CULL_FACE);
    // Transparent adds coverage to the target's alpha, while Additive leaves that alpha as it was.
    // At source alpha 0.25, Additive adds a quarter of the colour to what is already there.
    switch (mat.blend) {
        case BlendMode::Opaque: break;
        case BlendMode::Transparent:
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case BlendMode::Additive: glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE); break;
    }
}

void RenderService::Impl::FrontFace(bool mirrored) {
    // The camera's z turn (see Camera::projectionMatrix) mirrors the picture, so faces wound
    // counter-clockwise about their outward normal arrive clockwise on the screen; an object
    // mirrored by its own scale turns them back.
    glFrontFace(mirrored ? GL_CCW : GL_CW);
}

// Remembers the GL texture per material along with the name it came from, so changing the name
// leads to a new lookup. An unknown name is remembered as white, which keeps a missing texture
// from being looked up again at each draw.
GLuint RenderService::Impl::MaterialTexture(const Material& m) {
    MaterialTextureEntry& e = materialTextures[&m];
    if (e.texture && e.name == m.texture) return e.texture;
    e.name = m.texture;
    e.texture = textures.white();
    if (!m.texture.empty()) {
        if (const Texture* t = engine.GetService<TextureLibrary>().Get(m.texture)) e.texture = textures.Get(*t, false);
    }
    return e.texture;
}

// Splits a sorted list into runs with equal mesh, material and mirroring. firstInstance is where
// the list's first matrix sits in the frame's instance buffer.
void RenderService::Impl::DrawStaticRuns(const std::vector<Item>& items, std::size_t firstInstance) {
    std::size_t i = 0;
    while (i < items.size()) {
        std::size_t j = i + 1;
        while (j < items.size() && items[j].mesh == items[i].mesh && items[j].material == items[i].material &&
               items[j].mirrored == items[i].mirrored)
            ++j;
        DrawStaticRun(items, i, j, firstInstance);
        i = j;
    }
}

// Draws items begin up to, but not including, end in one call. Mesh, material and winding are read
// from the first item alone, so the caller must pass a run in which they are equal.
void RenderService::Impl::DrawStaticRun(const std::vector<Item>& items, std::size_t begin, std::size_t end,
                                        std::size_t firstInstance) {
    // In bytes: with 100 opaque items ahead, blended item 3 starts at (100 + 3) * 64 = 6592.
    const std::size_t offset = (firstInstance + begin) * sizeof(Matrix4);
    const Item& first = items[begin];
    const gl::GpuMesh& g = meshes.Get(*first.mesh, staticInstances.id());
    glUseProgram(staticProgram.id());
    glUniformMatrix4fv(staticUniforms.viewProj, 1, GL_FALSE, &viewProj[0][0]);
    ApplyMaterial(staticUniforms, first.material);
    FrontFace(first.mirrored);
    glBindVertexArray(g.staticArray);
    // The array's matrix slots still point at the offset of the last run that used this mesh, so
    // they are set anew for each draw. OpenGL ES 3.0 has no draw call that takes a first instance,
    // hence the moved pointers.
    glBindBuffer(GL_ARRAY_BUFFER, staticInstances.id());
    for (GLuint c = 0; c < 4; ++c)
        glVertexAttribPointer(gl::kModel0 + c, 4, GL_FLOAT, GL_FALSE, 64, reinterpret_cast<const void*>(offset + c * 16));
    const auto count = static_cast<GLsizei>(end - begin);
    glDrawElementsInstanced(GL_TRIANGLES, g.indexCount, GL_UNSIGNED_INT, nullptr, count);
    ++stats.drawCalls;
    ++stats.batches;
    stats.meshRenderers += count;
    stats.triangles += static_cast<int>(first.mesh->triangleCount()) * count;
    glBindVertexArray(0);
}

namespace {
constexpr int kPaletteWidth = 1024;  // texels a row: 256 matrices
}  // namespace

// Appends the item's world matrix and then one matrix per joint, and stores the start index in the
// item. The index stays -1 if there are no joints or no room, and DrawSkinnedRun passes over such
// items.
void RenderService::Impl::WritePalette(Item& item) {
    item.palette = -1;
    item.skinned->ComputeSkinMatrices(skinMatrices);
    if (skinMatrices.empty()) return;
    const std::size_t capacity = static_cast<std::size_t>(maxPaletteRows) * (kPaletteWidth / 4);
    // The extra 1 is the world matrix ahead of the joints. A matrix fills four RGBA texels, so a
    // row holds 1024 / 4 = 256 of them.
    if (palettes.size() + 1 + skinMatrices.size() > capacity) {
        if (!warnedPaletteFull) {
            warnedPaletteFull = true;
            log::Warning("Renderer: the bone palettes of this frame's characters exceed the GPU's largest "
                         "texture; the farthest in the list are not drawn");
        }
        return;
    }
    item.palette = static_cast<int>(palettes.size());
    palettes.push_back(item.world);
    palettes.insert(palettes.end(), skinMatrices.begin(), skinMatrices.end());
}

void RenderService::Impl::UploadPalettes() {
    if (palettes.empty()) return;
    constexpr std::size_t kPerRow = kPaletteWidth / 4;
    // Rounds up to whole rows, because the upload is a full-width rectangle: 300 matrices need 2
    // rows and are padded with identities to 512.
    const int rows = static_cast<int>((palettes.size() + kPerRow - 1) / kPerRow);
    palettes.resize(static_cast<std::size_t>(rows) * kPerRow, Matrix4(1.0f));  // whole rows
    // The palettes live on texture unit 1, which keeps them clear of the material texture on unit
    // 0. Unit 0 is made active again at the end.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, paletteTexture);
    // With 8 rows allocated and 9 needed, 12 are made. The cap cannot cut off needed rows, since
    // WritePalette stops at the same limit. The null pointer only reserves storage; the data
    // follows below.
    if (rows > paletteRows) {
        // Grows by half again, so a crowd that builds up reallocates a few times, not every frame.
        paletteRows = std::min(maxPaletteRows, std::max(rows, paletteRows + paletteRows / 2));
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kPaletteWidth, paletteRows, 0, GL_RGBA, GL_FLOAT, nullptr);
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kPaletteWidth, rows, GL_RGBA, GL_FLOAT, palettes.data());
    glActiveTexture(GL_TEXTURE0);
}

// Equal meshes also mean equal joint counts, so the palettes of a run have the same length.
bool RenderService::Impl::SameSkinnedRun(const Item& a, const Item& b) {
    return a.mesh == b.mesh && a.material == b.material && a.mirrored == b.mirrored && a.skinned && b.skinned;
}

// Takes a run of equal mesh, material and mirroring, and issues one instanced draw for each
// stretch of items that have a palette.
void RenderService::Impl::DrawSkinnedRun(const std::vector<Item>& items, std::size_t begin, std::size_t end) {
    const Item& first = items[begin];
    const gl::GpuMesh& g = meshes.Get(*first.mesh, staticInstances.id());
    if (!g.skinnedArray) return;
    // Items without a palette (no joints, or no room left) break the run into drawable stretches.
    std::size_t i = begin;
    while (i < end) {
        if (items[i].palette < 0) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < end && items[j].palette >= 0) ++j;
        // Must match what WritePalette appends: with 20 joints the stride is 21, and a stretch
        // that starts at 0 has its next palettes at 21 and 42.
        const int stride = static_cast<int>(first.mesh->jointNames.size()) + 1;
        glUseProgram(skinnedProgram.id());
        glUniformMatrix4fv(skinnedUniforms.viewProj, 1, GL_FALSE, &viewProj[0][0]);
        ApplyMaterial(skinnedUniforms, first.material);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, paletteTexture);
        glActiveTexture(GL_TEXTURE0);
        glUniform1i(skinPalettes, 1);
        glUniform1i(skinPaletteBase, items[i].palette);
        glUniform1i(skinPaletteStride, stride);
        FrontFace(first.mirrored);
        glBindVertexArray(g.skinnedArray);
        const auto count = static_cast<GLsizei>(j - i);
        glDrawElementsInstanced(GL_TRIANGLES, g.indexCount, GL_UNSIGNED_INT, nullptr, count);
        ++stats.drawCalls;
        stats.skinnedRenderers += count;
        stats.triangles += static_cast<int>(first.mesh->triangleCount()) * count;
        glBindVertexArray(0);
        i = j;
    }
}

// Queues a flat disc on the ground plane below the renderer. The height is taken from the pivot,
// but the disc lies under the centre of the bounds, which may be off to one side.
void RenderService::Impl::AddShadow(const Renderer& rend, const Mesh& mesh, const Matrix4& world, const Vector3& scale) {
    const Vector3 pivot = rend.transform().position();
    const float height = pivot.y - lighting.groundHeight;
    // Well below the ground (fallen through, or in a pit) there is nothing to shade.
    if (height < -0.5f) return;
    // A size of zero or less asks for an automatic one: half the larger horizontal extent plus a
    // tenth. A mesh 0.8 by 0.5 gives 0.5 * 0.8 * 1.1 = 0.44.
    float radius = rend.blobShadowSize * 0.5f;
    if (radius <= 0.0f) {
        const Vector3 extent = (mesh.boundsMax - mesh.boundsMin) * scale;
        radius = 0.5f * std::max(extent.x, extent.z) * 1.1f;
    }
    if (radius <= 0.0f) return;
    // Higher up, the shadow spreads and fades (a jump lifts the zombie off its shadow).
    const float lift = std::max(height, 0.0f);
    // At a lift of 2 the shadow has half its strength and 1.3 times its radius; from 4 upwards it
    // is gone and takes no instance.
    const float alpha = lighting.shadowStrength * std::clamp(1.0f - lift / 4.0f, 0.0f, 1.0f);
    if (alpha <= 0.0f) return;
    const Vector3 centre = Vector3(world * Vector4(mesh.boundsCenter(), 1.0f));
    // Raised by 0.02 so that the disc does not share a plane with a floor at ground height.
    shadows.push_back(ShadowInstance{{centre.x, lighting.groundHeight + 0.02f, centre.z, radius * (1.0f + 0.15f * lift)},
                                     alpha});
}

// Runs after the opaque passes with the depth test still on, so objects in front cover the
// shadows. It puts back the depth, blend and culling state it changes, as DrawWorld carries on
// from there.
void RenderService::Impl::DrawShadows() {
    if (shadows.empty()) return;
    shadowInstances.Upload(shadows.data(), shadows.size() * sizeof(ShadowInstance));
    glUseProgram(shadowProgram.id());
    glUniformMatrix4fv(shadowUniforms.viewProj, 1, GL_FALSE, &viewProj[0][0]);
    glUniform3f(shadowUniforms.cameraPos, cameraPos.x, cameraPos.y, cameraPos.z);
    glUniform2f(shadowUniforms.fogRange, lighting.fogStart, lighting.fogEnd);
    glUniform1i(shadowUniforms.fog, lighting.fog ? 1 : 0);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Negative values pull the discs towards the camera in the depth test, which helps against
    // flicker where they nearly touch the ground.
    glPolygonOffset(-1.0f, -4.0f);
    glBindVertexArray(quadArrayShadow);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(shadows.size()));
    ++stats.drawCalls;
    stats.blobShadows = static_cast<int>(shadows.size());
    glBindVertexArray(0);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
}

// Gathers the particles of the systems on the asked-for side of the UI into one buffer and one
// draw. They are drawn in list order, without sorting by depth. Blending stays on and depth writes
// stay off afterwards, and both callers allow for that.
void RenderService::Impl::DrawParticles(Camera& camera, bool overUi) {
    particles.clear();
    const ParticleWorld* world = engine.FindService<ParticleWorld>();
    if (!world) return;
    for (const ParticleSystem* ps : world->systems()) {
        if (!ps || ps->drawOverUi != overUi) continue;
        const ParticleView v = ps->particles();
        // The three arrays may differ in length; the shortest sets the count, so no index runs
        // past an end.
        const std::size_t n = std::min({v.positions.size(), v.sizes.size(), v.colors.size()});
        for (std::size_t k = 0; k < n; ++k) {
            const Vector3& p = v.positions[k];
            const Color& c = v.colors[k];
            particles.push_back(ParticleInstance{{p.x, p.y, p.z, v.sizes[k]}, {c.r, c.g, c.b, c.a}});
        }
    }
    if (particles.empty()) return;
    particleInstances.Upload(particles.data(), particles.size() * sizeof(ParticleInstance));
    glUseProgram(particleProgram.id());
    glUniformMatrix4fv(particleUniforms.viewProj, 1, GL_FALSE, &viewProj[0][0]);
    const Vector3 right = camera.transform().right();
    const Vector3 up = camera.transform().up();
    glUniform3f(particleUniforms.cameraRight, right.x, right.y, right.z);
    glUniform3f(particleUniforms.cameraUp, up.x, up.y, up.z);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(quadArrayParticle);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(particles.size()));
    ++stats.drawCalls;
    glBindVertexArray(0);
    glEnable(GL_CULL_FACE);
}

// ---- screenshots ------------------------------------------------------------------------------

bool RenderService::ReadPixels(RgbaImage& out, std::string& error) {
    if (!impl_->ready) {
        error = impl_->setupError.empty() ? "nothing has been drawn yet" : "the renderer is not working: " + impl_->setupError;
        return false;
    }
    if (!HasContext()) {
        error = "no OpenGL context is current";
        return false;
    }
    const Screen s = engine_.screen();
    if (s.width <= 0 || s.height <= 0) {
        error = "the window has no size";
        return false;
    }
    out.width = s.width;
    out.height = s.height;
    out.pixels.assign(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) * 4, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The frame is read from the back buffer, so the call belongs after Render() and before the
    // window swaps its buffers, which leaves the back buffer's contents undefined.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, out.pixels.data());
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
        error = "reading the frame back failed (OpenGL error " + std::to_string(e) + ")";
        return false;
    }
    out.Flip();  // GL's rows start at the bottom
    // The window is opaque whatever the blending left in the alpha channel.
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    return true;
}

// The image is written only after a successful read, so a failed one leaves an existing file as it
// was.
bool RenderService::SaveScreenshot(const std::filesystem::path& file, std::string& error) {
    RgbaImage image;
    if (!ReadPixels(image, error)) return false;
    return image.WritePng(file, error);
}

}  // namespace br
