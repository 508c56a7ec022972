// mesh.h -- triangle meshes for the renderers: vertex data in engine space, optional skin, and the
// library that loads them by name from content/meshes/<name>.glb or <name>.gltf (glTF 2.0).
//
// Axes. glTF is right-handed with an asset's front at +Z and its right at -X; in the engine an
// object's right is +X (Transform::right), so loading negates x of every position, normal and
// inverse bind matrix and reverses the triangles' winding. A mesh made in code uses engine axes
// directly: triangles wind counter-clockwise around their outward normal (n = (b - a) x (c - a)).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objects/engine.h"
#include "platform/base/math.h"

namespace br {

class Mesh {
public:
    // A skinned mesh can move at most this many joints (the GPU's bone block holds them all).
    static constexpr int kMaxJoints = 128;

    Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    std::string name;
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;  // may be left empty: Finish() computes smooth normals
    std::vector<Vector2> uvs;      // empty: all zero
    std::vector<Color> colors;     // empty: all white
    std::vector<std::uint32_t> indices;  // three per triangle
    // Skin: per vertex, four joint indexes and their weights (weights summing to 0 leave the vertex
    // in its bind pose); per joint, its name and its inverse bind matrix.
    std::vector<std::array<std::uint8_t, 4>> joints;
    std::vector<Vector4> weights;
    std::vector<std::string> jointNames;
    std::vector<Matrix4> inverseBindMatrices;

    bool isSkinned() const { return !jointNames.empty(); }
    std::size_t vertexCount() const { return positions.size(); }
    std::size_t triangleCount() const { return indices.size() / 3; }
    // Local bounds, set by Finish().
    Vector3 boundsMin{0.0f};
    Vector3 boundsMax{0.0f};
    Vector3 boundsCenter() const { return (boundsMin + boundsMax) * 0.5f; }
    float boundsRadius() const { return glm::length(boundsMax - boundsMin) * 0.5f; }

    // Unique for the run, never reused (keys of GPU caches).
    std::uint64_t id() const { return id_; }

    // Checks the data and fills in what may be left out (normals, UVs, colours, bounds); false
    // with the reason when the arrays disagree or an index is out of range.
    bool Finish(std::string& error);

    // Reads a glTF 2.0 file (.gltf with its buffers, or .glb): every triangle primitive of the
    // default scene's nodes, static nodes with their placement baked in, one skin at most.
    static std::unique_ptr<Mesh> LoadGltf(const std::filesystem::path& file, std::string& error);

    // Shapes made in code, centred on the origin, with UVs over each face.
    static std::unique_ptr<Mesh> MakeBox(const Vector3& size);
    static std::unique_ptr<Mesh> MakePlane(const Vector2& size);  // in XZ, facing +Y
    static std::unique_ptr<Mesh> MakeSphere(float radius, int segments, int rings);
    static std::unique_ptr<Mesh> MakeCylinder(float radius, float height, int segments);  // along Y

private:
    std::uint64_t id_;
};

// The meshes of an engine, loaded once by name and kept for the run. Names are paths under
// content/meshes without the extension ("street/Block01"); a file wins over a built-in shape of
// the same name. A name with a leading '/' is a path under the content folder itself
// ("/scenes/level05.combined/Combined_0": the combined meshes stored beside a scene). Built-in shapes: "Cube" (1 unit), "Plane" (10 x 10 units), "Quad" (1 x 1, facing
// +Y), "Sphere" (diameter 1), "Cylinder" (diameter 1, height 2).
class MeshLibrary final : public EngineService {
public:
    explicit MeshLibrary(Engine& engine);
    ~MeshLibrary() override;

    // The mesh, or null with one error line per name in the log.
    const Mesh* Get(std::string_view name);
    // The mesh, or null with the reason in `error`; a failure is remembered and repeated.
    const Mesh* GetOrError(std::string_view name, std::string& error);
    // A mesh made in code, checked with Finish(); false when the name is taken already (meshes
    // are never replaced, so renderers holding one never see it change under them) or, with an
    // error line, when the mesh is inconsistent.
    bool Add(std::string name, std::unique_ptr<Mesh> mesh);
    // A mesh rebuilt by a tool under a name that may be loaded already (the mesh combiner writing
    // its file again). Renderers that resolved the old mesh keep drawing it until their mesh name
    // is set again; the old mesh stays alive for the run, so nothing they hold dangles. False,
    // with an error line, when the mesh is inconsistent.
    bool Replace(std::string name, std::unique_ptr<Mesh> mesh);

    // Where a name is looked for: content/meshes/<name>.glb, then .gltf.
    std::filesystem::path FileFor(std::string_view name) const;

private:
    Engine& engine_;
    std::map<std::string, std::unique_ptr<Mesh>, std::less<>> meshes_;
    std::map<std::string, std::string, std::less<>> failures_;
    std::map<std::string, bool, std::less<>> reported_;
    std::vector<std::unique_ptr<Mesh>> retired_;
};

}  // namespace br
