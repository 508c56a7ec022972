// mesh.cpp -- mesh checks, the built-in shapes and the mesh library.
#include "platform/assets/mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "platform/base/log.h"

namespace br {
namespace {

std::atomic<std::uint64_t> g_nextMeshId{1};

// One flat face of a box or a plane, centred on c, as seen from outside: `right` and `up` are the
// picture's half axes. Seen from outside, right x up points into the face (the view is mirrored,
// see camera.h), so the outward normal is up x right; the triangles wind counter-clockwise about it.
void AddQuad(Mesh& m, const Vector3& c, const Vector3& right, const Vector3& up) {
    const auto base = static_cast<std::uint32_t>(m.positions.size());
    const Vector3 n = glm::normalize(glm::cross(up, right));
    const Vector3 corners[4] = {c - right - up, c + right - up, c + right + up, c - right + up};
    const Vector2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};  // v = 0 is the picture's top row
    for (int i = 0; i < 4; ++i) {
        m.positions.push_back(corners[i]);
        m.normals.push_back(n);
        m.uvs.push_back(uv[i]);
    }
    for (std::uint32_t i : {0u, 2u, 1u, 0u, 3u, 2u}) m.indices.push_back(base + i);
}

bool ValidName(std::string_view name) {
    // A leading '/' names a file under the content folder itself (combined meshes beside a scene).
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (name.empty()) return false;
    // No control characters: a NUL would cut the path short at the operating system (naming the
    // meshes folder itself), and the name is written into log lines.
    if (std::any_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; }))
        return false;
    const std::filesystem::path p(name);
    if (p.is_absolute()) return false;
    for (const auto& part : p) {
        if (part == "..") return false;
    }
    return true;
}

// A name for a log line: quoted, with control characters shown as \xNN.
std::string Quoted(std::string_view name) {
    std::string out = "\"";
    for (char ch : name) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7f) {
            static const char* const hex = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

Mesh::Mesh() : id_(g_nextMeshId++) {}

namespace {

// What is wrong with a mesh's vertices and triangles, or "".
std::string GeometryProblem(const Mesh& m) {
    const std::size_t n = m.positions.size();
    if (n == 0 || m.indices.empty()) return "the mesh has no triangles";
    if (m.indices.size() % 3 != 0)
        return "the index count " + std::to_string(m.indices.size()) + " is not a multiple of 3";
    for (std::size_t i = 0; i < m.indices.size(); ++i) {
        if (m.indices[i] >= n)
            return "index " + std::to_string(m.indices[i]) + " (entry " + std::to_string(i) +
                   ") is past the last of " + std::to_string(n) + " vertices";
    }
    auto sizeProblem = [&](std::size_t size, const char* what) -> std::string {
        if (size == 0 || size == n) return {};
        return std::string("the mesh has ") + std::to_string(size) + " " + what + " for " + std::to_string(n) +
               " vertices";
    };
    for (const std::string& problem : {sizeProblem(m.normals.size(), "normals"),
                                       sizeProblem(m.uvs.size(), "texture coordinates"),
                                       sizeProblem(m.colors.size(), "colours")})
        if (!problem.empty()) return problem;
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3& p = m.positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return "vertex " + std::to_string(i) + " has a position that is not a finite number";
    }
    return {};
}

// What is wrong with a mesh's skin (joints, weights, bind matrices), or "".
std::string SkinProblem(const Mesh& m) {
    const std::size_t n = m.positions.size();
    if (m.jointNames.empty()) return "the mesh has joint weights but no skin";
    if (static_cast<int>(m.jointNames.size()) > Mesh::kMaxJoints)
        return "the skin has " + std::to_string(m.jointNames.size()) + " joints; at most " +
               std::to_string(Mesh::kMaxJoints) + " are supported";
    if (m.inverseBindMatrices.size() != m.jointNames.size())
        return "the skin has " + std::to_string(m.jointNames.size()) + " joints but " +
               std::to_string(m.inverseBindMatrices.size()) + " inverse bind matrices";
    if (m.joints.size() != n || m.weights.size() != n)
        return "the skin gives joints for " + std::to_string(m.joints.size()) + " and weights for " +
               std::to_string(m.weights.size()) + " of " + std::to_string(n) + " vertices";
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 4; ++k) {
            const auto joint = m.joints[i][static_cast<std::size_t>(k)];
            if (m.weights[i][k] > 0.0f && joint >= m.jointNames.size())
                return "vertex " + std::to_string(i) + " names joint " + std::to_string(joint) + " of a skin with " +
                       std::to_string(m.jointNames.size());
        }
    }
    return {};
}

}  // namespace

bool Mesh::Finish(std::string& error) {
    const std::size_t n = positions.size();
    std::string problem = GeometryProblem(*this);
    if (problem.empty() && (isSkinned() || !joints.empty() || !weights.empty())) problem = SkinProblem(*this);
    if (!problem.empty()) {
        error = std::move(problem);
        return false;
    }

    if (normals.empty()) {
        // Smooth normals, each face weighted by its area (the cross product's length).
        normals.assign(n, Vector3(0.0f));
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
            const Vector3 fn = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
            normals[a] += fn;
            normals[b] += fn;
            normals[c] += fn;
        }
        for (Vector3& v : normals) {
            const float len = glm::length(v);
            v = len > 1e-12f ? v / len : Vector3(0, 1, 0);
        }
    }
    if (uvs.empty()) uvs.assign(n, Vector2(0.0f));
    if (colors.empty()) colors.assign(n, Color{});

    boundsMin = boundsMax = positions[0];
    for (const Vector3& p : positions) {
        boundsMin = glm::min(boundsMin, p);
        boundsMax = glm::max(boundsMax, p);
    }
    return true;
}

std::unique_ptr<Mesh> Mesh::MakeBox(const Vector3& size) {
    auto m = std::make_unique<Mesh>();
    const Vector3 h = size * 0.5f;
    const Vector3 x(h.x, 0, 0), y(0, h.y, 0), z(0, 0, h.z);
    // Each side seen from outside, upright; the top seen from above with +Z up, the bottom from below.
    AddQuad(*m, x, Vector3(0, 0, h.z), y);    // +X
    AddQuad(*m, -x, Vector3(0, 0, -h.z), y);  // -X
    AddQuad(*m, z, Vector3(-h.x, 0, 0), y);   // +Z
    AddQuad(*m, -z, Vector3(h.x, 0, 0), y);   // -Z
    AddQuad(*m, y, x, z);                     // +Y
    AddQuad(*m, -y, -x, z);                   // -Y
    std::string error;
    m->Finish(error);
    return m;
}

std::unique_ptr<Mesh> Mesh::MakePlane(const Vector2& size) {
    auto m = std::make_unique<Mesh>();
    // Seen from above: the picture's right along +X, its top towards +Z.
    AddQuad(*m, Vector3(0.0f), Vector3(size.x * 0.5f, 0, 0), Vector3(0, 0, size.y * 0.5f));
    std::string error;
    m->Finish(error);
    return m;
}

std::unique_ptr<Mesh> Mesh::MakeSphere(float radius, int segments, int rings) {
    segments = std::max(segments, 3);
    rings = std::max(rings, 2);
    auto m = std::make_unique<Mesh>();
    const float pi = std::numbers::pi_v<float>;
    for (int r = 0; r <= rings; ++r) {
        const float v = static_cast<float>(r) / static_cast<float>(rings);
        const float polar = v * pi;  // 0 at the top
        for (int s = 0; s <= segments; ++s) {
            const float u = static_cast<float>(s) / static_cast<float>(segments);
            const float azimuth = u * 2.0f * pi;
            const Vector3 n(std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth));
            m->positions.push_back(n * radius);
            m->normals.push_back(n);
            m->uvs.emplace_back(u, v);
        }
    }
    const auto row = static_cast<std::uint32_t>(segments + 1);
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(rings); ++r) {
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
            const std::uint32_t a = r * row + s, b = a + row, c = b + 1, d = a + 1;
            // d follows a in azimuth and b lies below it, so a, d, c and a, c, b run
            // counter-clockwise about the outward normal. The poles' degenerate halves are left out.
            if (r != 0) m->indices.insert(m->indices.end(), {a, d, c});
            if (r + 1 != static_cast<std::uint32_t>(rings)) m->indices.insert(m->indices.end(), {a, c, b});
        }
    }
    std::string error;
    m->Finish(error);
    return m;
}

std::unique_ptr<Mesh> Mesh::MakeCylinder(float radius, float height, int segments) {
    segments = std::max(segments, 3);
    auto m = std::make_unique<Mesh>();
    const float pi = std::numbers::pi_v<float>;
    const float h = height * 0.5f;
    for (int s = 0; s <= segments; ++s) {
        const float u = static_cast<float>(s) / static_cast<float>(segments);
        const float a = u * 2.0f * pi;
        const Vector3 n(std::cos(a), 0.0f, std::sin(a));
        m->positions.push_back(n * radius + Vector3(0, h, 0));
        m->positions.push_back(n * radius - Vector3(0, h, 0));
        m->normals.insert(m->normals.end(), {n, n});
        m->uvs.insert(m->uvs.end(), {Vector2(u, 0.0f), Vector2(u, 1.0f)});
    }
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
        const std::uint32_t top = 2 * s, bottom = top + 1, nextTop = top + 2, nextBottom = top + 3;
        m->indices.insert(m->indices.end(), {top, nextTop, nextBottom, top, nextBottom, bottom});
    }
    // Caps: a centre vertex and a ring of their own, so their normals stay flat.
    for (int side = 0; side < 2; ++side) {
        const float y = side == 0 ? h : -h;
        const Vector3 n(0.0f, side == 0 ? 1.0f : -1.0f, 0.0f);
        const auto centre = static_cast<std::uint32_t>(m->positions.size());
        m->positions.emplace_back(0.0f, y, 0.0f);
        m->normals.push_back(n);
        m->uvs.emplace_back(0.5f, 0.5f);
        for (int s = 0; s <= segments; ++s) {
            const float a = static_cast<float>(s) / static_cast<float>(segments) * 2.0f * pi;
            m->positions.emplace_back(std::cos(a) * radius, y, std::sin(a) * radius);
            m->normals.push_back(n);
            m->uvs.emplace_back(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a));
        }
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
            const std::uint32_t a = centre + 1 + s, b = a + 1;
            if (side == 0) {
                m->indices.insert(m->indices.end(), {centre, b, a});
            } else {
                m->indices.insert(m->indices.end(), {centre, a, b});
            }
        }
    }
    std::string error;
    m->Finish(error);
    return m;
}

// ---- library ----------------------------------------------------------------------------------

MeshLibrary::MeshLibrary(Engine& engine) : engine_(engine) {}
MeshLibrary::~MeshLibrary() = default;

std::filesystem::path MeshLibrary::FileFor(std::string_view name) const {
    std::filesystem::path base = engine_.resources().contentDir() / "meshes";
    if (!name.empty() && name.front() == '/') {
        base = engine_.resources().contentDir();
        name.remove_prefix(1);
    }
    // Only a regular file counts: a folder of that name is not a mesh.
    const std::filesystem::path glb = base / (std::string(name) + ".glb");
    std::error_code ec;
    if (std::filesystem::is_regular_file(glb, ec)) return glb;
    return base / (std::string(name) + ".gltf");
}

const Mesh* MeshLibrary::Get(std::string_view name) {
    std::string error;
    const Mesh* m = GetOrError(name, error);
    if (!m && !reported_.contains(name)) {
        reported_.emplace(std::string(name), true);
        log::Error(error);
    }
    return m;
}

const Mesh* MeshLibrary::GetOrError(std::string_view name, std::string& error) {
    if (auto it = meshes_.find(name); it != meshes_.end()) return it->second.get();
    if (auto it = failures_.find(name); it != failures_.end()) {
        error = it->second;
        return nullptr;
    }
    std::unique_ptr<Mesh> mesh;
    if (!ValidName(name)) {
        error = "Mesh " + Quoted(name) + ": not a mesh name (a path under content/meshes without extension, or under the content "
                "folder after a leading '/')";
    } else {
        const std::filesystem::path file = FileFor(name);
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) {
            std::string why;
            mesh = Mesh::LoadGltf(file, why);
            if (!mesh) error = "Mesh \"" + std::string(name) + "\": " + why;
        } else if (name == "Cube") {
            mesh = Mesh::MakeBox(Vector3(1.0f));
        } else if (name == "Plane") {
            mesh = Mesh::MakePlane(Vector2(10.0f));
        } else if (name == "Quad") {
            mesh = Mesh::MakePlane(Vector2(1.0f));
        } else if (name == "Sphere") {
            mesh = Mesh::MakeSphere(0.5f, 16, 10);
        } else if (name == "Cylinder") {
            mesh = Mesh::MakeCylinder(0.5f, 2.0f, 16);
        } else {
            std::filesystem::path glb = FileFor(name);
            glb.replace_extension(".glb");
            error = "Mesh \"" + std::string(name) + "\" not found: no file " + glb.string() + " or .gltf";
        }
    }
    if (!mesh) {
        failures_.emplace(std::string(name), error);
        return nullptr;
    }
    mesh->name = std::string(name);
    const Mesh* raw = mesh.get();
    meshes_.emplace(std::string(name), std::move(mesh));
    return raw;
}

bool MeshLibrary::Add(std::string name, std::unique_ptr<Mesh> mesh) {
    if (!mesh || meshes_.contains(name)) return false;
    // Checked like a file: nothing with an index out of range or a bad skin reaches the GPU.
    std::string error;
    if (!mesh->Finish(error)) {
        log::Error("Mesh \"" + name + "\" made in code: " + error);
        return false;
    }
    mesh->name = name;
    failures_.erase(name);
    meshes_.emplace(std::move(name), std::move(mesh));
    return true;
}

bool MeshLibrary::Replace(std::string name, std::unique_ptr<Mesh> mesh) {
    if (!mesh) return false;
    std::string error;
    if (!mesh->Finish(error)) {
        log::Error("Mesh \"" + name + "\" made in code: " + error);
        return false;
    }
    mesh->name = name;
    failures_.erase(name);
    reported_.erase(name);
    if (auto it = meshes_.find(name); it != meshes_.end()) {
        retired_.push_back(std::move(it->second));
        it->second = std::move(mesh);
    } else {
        meshes_.emplace(std::move(name), std::move(mesh));
    }
    return true;
}

}  // namespace br
