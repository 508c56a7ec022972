// render_gl.h -- inside the engine layer only: the OpenGL objects behind the render service
// (programs, meshes and textures on the GPU, the glyph atlas, streamed buffers). Game code never
// includes this; render.h is its view of drawing.
#pragma once

#ifndef BRAINRUN_BUILDING_RENDER
#error "render_gl.h is internal to the render facility; include platform/render/render.h instead"
#endif

#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>  // WebGL 2 through Emscripten's OpenGL ES 3.0
#else
#include <epoxy/gl.h>
#endif

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/font.h"
#include "platform/assets/image.h"
#include "platform/assets/mesh.h"
#include "platform/assets/texture.h"

namespace br::gl {

// A linked program and the uniform locations it was asked for.
class Program {
public:
    Program() = default;
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Compiles and links; false with the compiler's log in `error`.
    bool Build(const std::string& name, const std::string& vertex, const std::string& fragment, std::string& error);
    GLuint id() const { return id_; }
    GLint Uniform(const char* name) const { return glGetUniformLocation(id_, name); }

private:
    GLuint id_ = 0;
};

// The vertex layout on the GPU, interleaved.
struct GpuVertex {
    float position[3];
    float normal[3];
    float uv[2];
    std::uint8_t color[4];
    std::uint8_t joints[4];
    float weights[4];
};

// Attribute slots shared by the mesh shaders and the vertex arrays.
enum Attribute : GLuint {
    kPosition = 0,
    kNormal = 1,
    kUv = 2,
    kColor = 3,
    kJoints = 4,
    kWeights = 5,
    kModel0 = 6,  // 6..9: the instance's model matrix, one column each
};

struct GpuMesh {
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLuint staticArray = 0;   // with the instance matrix slots
    GLuint skinnedArray = 0;  // with joints and weights (skinned meshes only)
    GLsizei indexCount = 0;
};

class MeshCache {
public:
    ~MeshCache();
    // The GPU copy of a mesh, uploaded on first use. `instanceBuffer` feeds the matrix slots.
    const GpuMesh& Get(const Mesh& mesh, GLuint instanceBuffer);
    void Clear();

private:
    std::unordered_map<std::uint64_t, GpuMesh> meshes_;
};

class TextureCache {
public:
    ~TextureCache();
    // Material textures repeat and have mipmaps; UI pictures are clamped at their edges.
    GLuint Get(const Texture& texture, bool forUi);
    GLuint white();
    void Clear();

private:
    std::unordered_map<std::uint64_t, GLuint> textures_[2];
    GLuint white_ = 0;
};

// Glyph coverage bitmaps of every face and size in use, packed in rows into one single-channel
// texture. When it fills up it starts over (the caller draws what it has queued first).
class GlyphAtlas {
public:
    static constexpr int kSize = 1024;

    struct Entry {
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // v0: the bitmap's top row
        bool empty = true;
    };

    ~GlyphAtlas();
    GLuint texture();
    // The glyph's place in the atlas, rasterised on first use; false when the atlas is full
    // (call Reset() and ask again).
    bool Find(const FontFace& face, float pixelSize, char32_t codepoint, Entry& out);
    void Reset();
    int resets() const { return resets_; }

private:
    struct Key {
        const FontFace* face;
        int size;  // tenths of a pixel
        char32_t codepoint;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<const void*>()(k.face) ^ (static_cast<std::size_t>(k.size) * 0x9E3779B97F4A7C15ull) ^
                   (static_cast<std::size_t>(k.codepoint) << 20);
        }
    };
    std::unordered_map<Key, Entry, KeyHash> entries_;
    FontFace::Bitmap bitmap_;
    GLuint texture_ = 0;
    int shelfX_ = 1, shelfY_ = 1, shelfHeight_ = 0;
    int resets_ = 0;
};

// A vertex buffer refilled every frame; grows, never shrinks.
class StreamBuffer {
public:
    ~StreamBuffer();
    GLuint id();
    // Replaces the contents (orphaning the old storage so the GPU never waits on it).
    void Upload(const void* data, std::size_t bytes);

private:
    GLuint id_ = 0;
    std::size_t capacity_ = 0;
};

// True when an OpenGL context is current on this thread (the GPU objects can be made or freed).
bool HasContext();

}  // namespace br::gl
