// render_gl.cpp -- the OpenGL objects behind the render service: program building, GPU meshes and
// textures, the glyph atlas, streamed buffers.
#include "platform/render/render_gl.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace br::gl {
namespace {

// Clamps before scaling, so values outside 0..1 cannot wrap round in the byte: 1.7 becomes 255 and
// 0.5 becomes 128.
std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Compiles one shader stage. The log is filled only on failure, with trailing terminators and
// newlines trimmed so that it can end a one-line message.
bool Compile(GLuint shader, const std::string& source, std::string& log) {
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return true;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    log.assign(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return false;
}

}  // namespace

bool HasContext() { return SDL_GL_GetCurrentContext() != nullptr; }

// ---- Program ----------------------------------------------------------------------------------

Program::~Program() {
    // GL names can be freed only while a context is current; after the window's context has gone,
    // the delete call is skipped.
    if (id_ && HasContext()) glDeleteProgram(id_);
}

// Compiles both stages, then links. Each failure path sets error, and id_ is assigned only once
// both stages have compiled; a failed link puts it back to 0, so the destructor does not delete
// the program twice.
bool Program::Build(const std::string& name, const std::string& vertex, const std::string& fragment,
                    std::string& error) {
    const GLuint vs = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
    std::string log;
    bool ok = true;
    if (!Compile(vs, vertex, log)) {
        error = "the " + name + " vertex shader does not compile: " + log;
        ok = false;
    } else if (!Compile(fs, fragment, log)) {
        error = "the " + name + " fragment shader does not compile: " + log;
        ok = false;
    }
    if (ok) {
        id_ = glCreateProgram();
        glAttachShader(id_, vs);
        glAttachShader(id_, fs);
        glLinkProgram(id_);
        GLint linked = 0;
        glGetProgramiv(id_, GL_LINK_STATUS, &linked);
        if (!linked) {
            GLint length = 0;
            glGetProgramiv(id_, GL_INFO_LOG_LENGTH, &length);
            log.assign(static_cast<std::size_t>(std::max(length, 1)), '\0');
            glGetProgramInfoLog(id_, length, nullptr, log.data());
            error = "the " + name + " shaders do not link: " + log;
            glDeleteProgram(id_);
            id_ = 0;
            ok = false;
        }
    }
    // Reached on success and failure alike. GL keeps a shader that is attached to a program until
    // that program is deleted, so a linked program is not affected.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return ok;
}

// ---- meshes -----------------------------------------------------------------------------------

MeshCache::~MeshCache() { Clear(); }

// The map is emptied even without a context, so no stale GL names stay behind, and a later Get
// uploads the mesh again.
void MeshCache::Clear() {
    if (HasContext()) {
        for (auto& [id, m] : meshes_) {
            glDeleteVertexArrays(1, &m.staticArray);
            if (m.skinnedArray) glDeleteVertexArrays(1, &m.skinnedArray);
            glDeleteBuffers(1, &m.vertexBuffer);
            glDeleteBuffers(1, &m.indexBuffer);
        }
    }
    meshes_.clear();
}

// Meshes are cached by id, so a change to a mesh's data after its first upload does not reach the
// GPU until Clear(). The returned reference survives later insertions, as unordered_map does not
// move its elements, but not Clear().
const GpuMesh& MeshCache::Get(const Mesh& mesh, GLuint instanceBuffer) {
    if (auto it = meshes_.find(mesh.id()); it != meshes_.end()) return it->second;
    std::vector<GpuVertex> vertices(mesh.vertexCount());
    // Skin data counts only if there is one joint entry per vertex; otherwise the mesh gets no
    // skinned array.
    const bool skinned = mesh.isSkinned() && mesh.joints.size() == mesh.vertexCount();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        GpuVertex& v = vertices[i];
        const Vector3& p = mesh.positions[i];
        // Optional streams may be shorter than the positions. The gaps are filled with an upward
        // normal, a zero texture coordinate and the default colour.
        const Vector3 n = i < mesh.normals.size() ? mesh.normals[i] : Vector3(0, 1, 0);
        const Vector2 uv = i < mesh.uvs.size() ? mesh.uvs[i] : Vector2(0.0f);
        const Color c = i < mesh.colors.size() ? mesh.colors[i] : Color{};
        v = GpuVertex{{p.x, p.y, p.z}, {n.x, n.y, n.z}, {uv.x, uv.y}, {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)},
                      {0, 0, 0, 0}, {0, 0, 0, 0}};
        if (skinned) {
            for (int k = 0; k < 4; ++k) {
                v.joints[k] = mesh.joints[i][static_cast<std::size_t>(k)];
                v.weights[k] = mesh.weights[i][k];
            }
        }
    }
    GpuMesh g;
    glGenBuffers(1, &g.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, g.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(GpuVertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &g.indexBuffer);
    g.indexCount = static_cast<GLsizei>(mesh.indices.size());

    // Records one vertex array over the shared vertex and index buffers. The slots after the
    // colour hold either joints and weights or the instance matrix, so a skinned mesh needs two
    // arrays. glVertexAttribPointer captures the buffer bound at that moment, which is why the
    // vertex buffer is bound first and the instance buffer just before its own slots.
    auto makeArray = [&](bool withSkin) {
        GLuint vao = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vertexBuffer);
        const auto stride = static_cast<GLsizei>(sizeof(GpuVertex));
        auto attrib = [&](GLuint slot, GLint size, GLenum type, GLboolean norm, std::size_t offset) {
            glEnableVertexAttribArray(slot);
            glVertexAttribPointer(slot, size, type, norm, stride, reinterpret_cast<const void*>(offset));
        };
        attrib(kPosition, 3, GL_FLOAT, GL_FALSE, offsetof(GpuVertex, position));
        attrib(kNormal, 3, GL_FLOAT, GL_FALSE, offsetof(GpuVertex, normal));
        attrib(kUv, 2, GL_FLOAT, GL_FALSE, offsetof(GpuVertex, uv));
        attrib(kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(GpuVertex, color));
        if (withSkin) {
            attrib(kJoints, 4, GL_UNSIGNED_BYTE, GL_FALSE, offsetof(GpuVertex, joints));
            attrib(kWeights, 4, GL_FLOAT, GL_FALSE, offsetof(GpuVertex, weights));
        } else {
            glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
            // An attribute holds at most four floats, so the 64-byte matrix is passed as four
            // columns 16 bytes apart. Divisor 1 advances them once per instance instead of once
            // per vertex.
            for (GLuint c = 0; c < 4; ++c) {
                glEnableVertexAttribArray(kModel0 + c);
                glVertexAttribPointer(kModel0 + c, 4, GL_FLOAT, GL_FALSE, 64, reinterpret_cast<const void*>(c * 16));
                glVertexAttribDivisor(kModel0 + c, 1);
            }
        }
        // The index buffer binding belongs to the vertex array.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indexBuffer);
        return vao;
    };
    // makeArray leaves its array bound, and with it the index buffer, so the upload that follows
    // lands in g.indexBuffer. Unbinding the array between the two would lose that target. A
    // skinned mesh gets the static array as well, for use by a plain renderer.
    g.staticArray = makeArray(false);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(std::uint32_t)),
                 mesh.indices.data(), GL_STATIC_DRAW);
    if (skinned) g.skinnedArray = makeArray(true);
    glBindVertexArray(0);
    return meshes_.emplace(mesh.id(), g).first->second;
}

// ---- textures ---------------------------------------------------------------------------------

TextureCache::~TextureCache() { Clear(); }

void TextureCache::Clear() {
    if (HasContext()) {
        for (auto& map : textures_)
            for (auto& [id, t] : map) glDeleteTextures(1, &t);
        if (white_) glDeleteTextures(1, &white_);
    }
    for (auto& map : textures_) map.clear();
    white_ = 0;
}

// A single white texel stands in where a material has no texture: multiplying by it leaves a
// colour unchanged. Nearest filtering matters because the default minifying filter expects
// mipmaps, which this texture lacks.
GLuint TextureCache::white() {
    if (white_) return white_;
    const std::uint8_t pixel[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return white_;
}

// Material and UI copies live in separate maps because wrapping and mipmaps belong to the texture
// object. A picture used both ways is uploaded twice.
GLuint TextureCache::Get(const Texture& texture, bool forUi) {
    auto& map = textures_[forUi ? 1 : 0];
    if (auto it = map.find(texture.id()); it != map.end()) return it->second;
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows go up top row first, so texture coordinate v = 0 is the picture's top, as in glTF.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.image.width, texture.image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture.image.pixels.data());
    if (forUi) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    map.emplace(texture.id(), t);
    return t;
}

// ---- glyph atlas ------------------------------------------------------------------------------

GlyphAtlas::~GlyphAtlas() {
    if (texture_ && HasContext()) glDeleteTextures(1, &texture_);
}

GLuint GlyphAtlas::texture() {
    if (texture_) return texture_;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(kSize) * kSize, 0);
    // Single-channel rows are tightly packed. With GL's default alignment of 4, a row 7 bytes wide
    // would be read as 8 and the picture would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kSize, kSize, 0, GL_RED, GL_UNSIGNED_BYTE, zeros.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture_;
}

// Entries handed out earlier become invalid, as new glyphs will overwrite their texels. The
// growing count lets a holder of old entries notice that. Packing starts at 1 to keep a margin at
// the edge.
void GlyphAtlas::Reset() {
    entries_.clear();
    shelfX_ = shelfY_ = 1;
    shelfHeight_ = 0;
    ++resets_;
}

// Returns true with an empty entry for a glyph that has no pixels, such as a space, and remembers
// that too, so it is not rasterised again. False means only that the rows are full.
bool GlyphAtlas::Find(const FontFace& face, float pixelSize, char32_t codepoint, Entry& out) {
    // Sizes go in steps of about 6% (whole pixels below 16): a text scaled by a tween reuses a few
    // rasterised sizes instead of making new ones every frame; the quad stretches the rest.
    const float step = std::max(1.0f, std::round(pixelSize / 16.0f));
    // In tenths of a pixel and at least one pixel. A request for 50 has step 3: 50 / 3 rounds to
    // 17, times 3 is 51, so the key holds 510.
    const int size = std::max(10, static_cast<int>(std::lround(std::round(pixelSize / step) * step * 10.0f)));
    const Key key{&face, size, codepoint};
    if (auto it = entries_.find(key); it != entries_.end()) {
        out = it->second;
        return true;
    }
    Entry e;
    if (face.Rasterize(codepoint, static_cast<float>(size) / 10.0f, bitmap_) && bitmap_.width > 0 && bitmap_.height > 0) {
        const int w = bitmap_.width, h = bitmap_.height;
        // Room for the glyph and a margin on both sides. A glyph that passes fits an atlas that
        // has just been reset, so resetting and asking again cannot loop for ever.
        if (w + 2 > kSize || h + 2 > kSize) {
            entries_.emplace(key, e);  // larger than the atlas: drawn as nothing
            out = e;
            return true;
        }
        // The row is full: the next one starts below the tallest glyph of this one, plus a texel
        // of spacing.
        if (shelfX_ + w + 1 > kSize) {
            shelfX_ = 1;
            shelfY_ += shelfHeight_ + 1;
            shelfHeight_ = 0;
        }
        if (shelfY_ + h + 1 > kSize) return false;
        glBindTexture(GL_TEXTURE_2D, texture());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, shelfX_, shelfY_, w, h, GL_RED, GL_UNSIGNED_BYTE, bitmap_.pixels.data());
        const float k = 1.0f / static_cast<float>(kSize);
        // Texel edges become 0..1 coordinates: a glyph 10 wide at x = 1 spans 1/1024 to 11/1024,
        // and the next one starts at x = 12.
        e = Entry{static_cast<float>(shelfX_) * k, static_cast<float>(shelfY_) * k, static_cast<float>(shelfX_ + w) * k,
                  static_cast<float>(shelfY_ + h) * k, false};
        shelfX_ += w + 1;
        shelfHeight_ = std::max(shelfHeight_, h);
    }
    entries_.emplace(key, e);
    out = e;
    return true;
}

// ---- stream buffers ---------------------------------------------------------------------------

StreamBuffer::~StreamBuffer() {
    if (id_ && HasContext()) glDeleteBuffers(1, &id_);
}

GLuint StreamBuffer::id() {
    if (!id_) glGenBuffers(1, &id_);
    return id_;
}

// Leaves this buffer bound to GL_ARRAY_BUFFER. The name stays the same when the storage grows, so
// vertex arrays that refer to it remain valid.
void StreamBuffer::Upload(const void* data, std::size_t bytes) {
    glBindBuffer(GL_ARRAY_BUFFER, id());
    // Doubling keeps reallocation rare: from 100 bytes, a request for 150 gives 200, while one for
    // 500 gives 500.
    if (bytes > capacity_) capacity_ = std::max(bytes, capacity_ * 2);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_), nullptr, GL_STREAM_DRAW);
    if (bytes) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
}

}  // namespace br::gl
