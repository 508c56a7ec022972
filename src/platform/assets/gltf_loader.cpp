// gltf_loader.cpp -- glTF 2.0 files to engine meshes through tinygltf.
//
// Every triangle primitive reachable from the default scene is merged into one mesh. Nodes
// without a skin are baked in with their placement in the file; a skinned node's own placement is
// ignored, as glTF asks. In a file with a skin, a static node below a joint follows that joint
// rigidly (it is weighted fully to it), so props parented to a bone move with it. Materials,
// textures, cameras and animations in the file are not read: the renderer's material and the
// scene's animators decide those. Every accessor is bounds-checked before it is read, so a broken
// file gives a message naming the mesh, primitive and attribute instead of a crash.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <map>
#include <set>
#include <tiny_gltf.h>

#include "platform/assets/mesh.h"
#include "platform/base/file_read.h"

namespace br {
namespace {

using tinygltf::Model;

// Decoding of pictures is left out: materials come from the engine's own assets.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    // Returning true keeps the load going: tinygltf treats false from the image callback as a
    // failed file, so a mesh with textures would be refused over pictures nobody reads here.
    return true;
}

// Files (the glTF and the buffers it names) are read only when they are regular files: a buffer
// address that resolves to a folder would otherwise be "read" as a file of 2^63 bytes. Paths are
// taken as written, with no expansion of "~" or variables.
bool IsRegularFile(const std::string& path, void*) {
    // The error_code overload makes a failed lookup come back as false instead of throwing. The
    // NUL test comes first because the operating system would cut the path at that character and
    // look up a different, shorter name.
    std::error_code ec;
    return path.find('\0') == std::string::npos && std::filesystem::is_regular_file(path, ec);
}

// Stands in for tinygltf's path expansion step and hands the name back unchanged.
std::string PathAsWritten(const std::string& path, void*) { return path; }

// Fills `out` only on success. On failure the reason is appended to `err`, when there is one, and
// LoadGltf puts it in its message. The NUL test is repeated because this callback must not depend
// on IsRegularFile having been asked first.
bool ReadRegularFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void*) {
    std::string bytes;
    std::string why;
    if (path.find('\0') != std::string::npos) why = "a file name with a NUL character";
    else if (ReadTextFile(path, bytes, why)) {
        out->assign(bytes.begin(), bytes.end());
        return true;
    }
    if (err) *err += why + "\n";
    return false;
}

// Fills the write slot of the callback table; reading a file does not need it, and any attempt to
// write through the loader fails with a message.
bool RefuseWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "meshes are never written here\n";
    return false;
}

// Thrown by the accessor and builder code to leave any depth of recursion at once. It does not
// derive from std::exception, so only the handler for Fail in LoadGltf catches it, and that
// handler puts the file's path before the message.
struct Fail {
    std::string message;
};

// Bytes per component. Zero marks a type this loader does not read, such as double; AccessorView
// turns it into an error before the size is used as a stride or divisor.
int ComponentSize(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
        default: return 0;
    }
}

// One accessor, checked: where element i's components start, and how to read a component.
class AccessorView {
public:
    // Does all range checking once, so that Float and Uint can read without checks of their own.
    // Each index is tested for being negative before it is cast to an unsigned type, and each step
    // relies on the one before it: accessor, then buffer view, then buffer, then byte range.
    AccessorView(const Model& model, int index, const std::string& what) : what_(what) {
        if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size())
            throw Fail{what + ": accessor " + std::to_string(index) + " does not exist"};
        const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(index)];
        if (a.sparse.isSparse) throw Fail{what + ": sparse accessors are not supported"};
        count_ = a.count;
        componentType_ = a.componentType;
        normalized_ = a.normalized;
        components_ = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
        const int size = ComponentSize(a.componentType);
        if (size == 0 || components_ <= 0)
            throw Fail{what + ": accessor " + std::to_string(index) + " has an unknown component or element type"};
        elementSize_ = static_cast<std::size_t>(size) * static_cast<std::size_t>(components_);
        // Leaves `base_` null, which Float and Uint answer with zero. The count and component
        // fields are set above this point, so Expect and the count comparisons still work on such
        // an accessor.
        if (a.bufferView < 0) return;  // all zeros, as glTF defines
        if (static_cast<std::size_t>(a.bufferView) >= model.bufferViews.size())
            throw Fail{what + ": buffer view " + std::to_string(a.bufferView) + " does not exist"};
        const tinygltf::BufferView& v = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
        if (v.buffer < 0 || static_cast<std::size_t>(v.buffer) >= model.buffers.size())
            throw Fail{what + ": buffer " + std::to_string(v.buffer) + " does not exist"};
        const std::vector<unsigned char>& data = model.buffers[static_cast<std::size_t>(v.buffer)].data;
        // A stride of zero means tightly packed elements. Three floats then lie 12 bytes apart,
        // while in an interleaved view with a stride of 32 the same elements start at 0, 32, 64
        // and so on.
        stride_ = v.byteStride ? v.byteStride : elementSize_;
        if (stride_ < elementSize_) throw Fail{what + ": the buffer view's stride is smaller than an element"};
        // The second test catches a sum that wrapped round: it would come out smaller than the
        // offset it started from and could pass the comparison with the buffer size.
        const std::size_t viewEnd = v.byteOffset + v.byteLength;
        if (viewEnd > data.size() || viewEnd < v.byteOffset)
            throw Fail{what + ": buffer view " + std::to_string(a.bufferView) + " runs past the end of its buffer"};
        const std::size_t start = v.byteOffset + a.byteOffset;
        if (count_ > 0) {
            // The last element needs only its own bytes, not a whole stride. Ten elements of 12
            // bytes with a stride of 32, starting at byte 100, end at 100 + 32 * 9 + 12 = 400.
            // With a count of zero, `count_ - 1` would wrap, hence the test around this block.
            const std::size_t last = start + stride_ * (count_ - 1) + elementSize_;
            // The division repeats the range test without multiplying, so a count large enough to
            // wrap `last` round to a small number is still refused. The stride is at least one
            // element here, so it cannot be zero.
            if (start < v.byteOffset || last > viewEnd || (count_ - 1) > (SIZE_MAX - start) / stride_)
                throw Fail{what + ": " + std::to_string(count_) + " elements do not fit in buffer view " +
                           std::to_string(a.bufferView)};
        }
        base_ = data.data() + start;
    }

    std::size_t count() const { return count_; }
    int components() const { return components_; }
    int componentType() const { return componentType_; }
    const std::string& what() const { return what_; }

    // Component c of element i as a float: floats as they are, integers normalised when the
    // accessor says so (or when `forceNormalized`), else as whole numbers.
    float Float(std::size_t i, int c, bool forceNormalized = false) const {
        // An accessor without a buffer view has no bytes to read; its elements are all zero.
        if (!base_) return 0.0f;
        // elementSize_ / components_ is the size of one component. With a stride of 32 and three
        // floats, component 1 of element 2 is at 2 * 32 + 1 * 4 = 68 bytes from the base. Neither
        // `i` nor `c` is checked here: callers stay below count() and the component count they
        // passed to Expect.
        const unsigned char* p = base_ + i * stride_ + static_cast<std::size_t>(c) * (elementSize_ / components_);
        const bool norm = normalized_ || forceNormalized;
        switch (componentType_) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: return Read<float>(p);
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
                const float v = Read<std::uint8_t>(p);
                return norm ? v / 255.0f : v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                const float v = Read<std::uint16_t>(p);
                return norm ? v / 65535.0f : v;
            }
            case TINYGLTF_COMPONENT_TYPE_BYTE: {
                const float v = Read<std::int8_t>(p);
                // Signed bytes run from -128 to 127, so -128 / 127 would be about -1.008; the
                // clamp brings it back to -1. The 16-bit case below does the same for -32768.
                return norm ? std::max(v / 127.0f, -1.0f) : v;
            }
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                const float v = Read<std::int16_t>(p);
                return norm ? std::max(v / 32767.0f, -1.0f) : v;
            }
            // 32-bit integers are converted as whole numbers whatever the normalised flag says.
            // The Expect calls made before Float in this loader do not let them through.
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return static_cast<float>(Read<std::uint32_t>(p));
            default: return static_cast<float>(Read<std::int32_t>(p));
        }
    }

    // Reads indices and joint numbers exactly, without passing through float, which cannot hold
    // every 32-bit integer. Signed and float components are refused rather than converted.
    std::uint32_t Uint(std::size_t i, int c) const {
        if (!base_) return 0;
        const unsigned char* p = base_ + i * stride_ + static_cast<std::size_t>(c) * (elementSize_ / components_);
        switch (componentType_) {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return Read<std::uint8_t>(p);
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return Read<std::uint16_t>(p);
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return Read<std::uint32_t>(p);
            default: throw Fail{what_ + ": expected unsigned integers"};
        }
    }

    // Call this before reading elements: it ties the component count and type to what the reading
    // loop assumes, so a two-component POSITION fails here instead of having a third component
    // read from the bytes that follow.
    void Expect(std::initializer_list<int> componentCounts, std::initializer_list<int> types) const {
        if (std::find(componentCounts.begin(), componentCounts.end(), components_) == componentCounts.end())
            throw Fail{what_ + ": has " + std::to_string(components_) + " components per element"};
        if (std::find(types.begin(), types.end(), componentType_) == types.end())
            throw Fail{what_ + ": has an unsupported component type " + std::to_string(componentType_)};
    }

private:
    template <class T>
    static T Read(const unsigned char* p) {
        T v;
        std::memcpy(&v, p, sizeof v);  // glTF data need not be aligned for T
        return v;
    }

    std::string what_;
    // Points into the model's buffer data, so the view must not outlive the model. Null means that
    // every element reads as zero.
    const unsigned char* base_ = nullptr;
    std::size_t count_ = 0, stride_ = 0, elementSize_ = 0;
    int components_ = 0, componentType_ = 0;
    bool normalized_ = false;
};

// Gives the node's placement relative to its parent. A full matrix wins over separate translation,
// rotation and scale; parts that are absent count as identity.
Matrix4 NodeMatrix(const tinygltf::Node& n) {
    if (n.matrix.size() == 16) {
        Matrix4 m;
        // glTF stores matrices column by column, as glm does, so entry c * 4 + r is column c, row
        // r; the translation sits in entries 12 to 14.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) m[c][r] = static_cast<float>(n.matrix[static_cast<std::size_t>(c * 4 + r)]);
        return m;
    }
    // Each step multiplies on the right, giving T * R * S: a point is scaled first, then rotated,
    // then moved. Another order would shear or misplace children of scaled nodes.
    Matrix4 m(1.0f);
    if (n.translation.size() == 3)
        m = glm::translate(m, Vector3(static_cast<float>(n.translation[0]), static_cast<float>(n.translation[1]),
                                      static_cast<float>(n.translation[2])));
    // glTF writes a quaternion as x, y, z, w, while the constructor takes w first, hence index 3
    // before 0, 1 and 2. It is normalised so that rounding in the file does not add a scale.
    if (n.rotation.size() == 4)
        m *= glm::mat4_cast(glm::normalize(Quaternion(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                                      static_cast<float>(n.rotation[1]),
                                                      static_cast<float>(n.rotation[2]))));
    if (n.scale.size() == 3)
        m = glm::scale(m, Vector3(static_cast<float>(n.scale[0]), static_cast<float>(n.scale[1]),
                                  static_cast<float>(n.scale[2])));
    return m;
}

// Walks the node tree and appends every primitive to one mesh. The per-vertex arrays grow in step
// with the positions, primitive by primitive, and the axis change is made once over the finished
// arrays. An instance serves a single Run, and both the model and the mesh must outlive it.
class Builder {
public:
    Builder(const Model& model, Mesh& mesh) : model_(model), mesh_(mesh) {}

    void Run() {
        std::vector<int> roots;
        // A file that has scenes but names no default uses its first one.
        const int sceneIndex = model_.defaultScene >= 0 ? model_.defaultScene : (model_.scenes.empty() ? -1 : 0);
        if (sceneIndex >= 0) {
            if (static_cast<std::size_t>(sceneIndex) >= model_.scenes.size())
                throw Fail{"the default scene " + std::to_string(sceneIndex) + " does not exist"};
            roots = model_.scenes[static_cast<std::size_t>(sceneIndex)].nodes;
        } else {
            // No scene: every node that is nobody's child.
            std::vector<bool> isChild(model_.nodes.size(), false);
            for (const auto& n : model_.nodes)
                for (int c : n.children)
                    if (c >= 0 && static_cast<std::size_t>(c) < isChild.size()) isChild[static_cast<std::size_t>(c)] = true;
            for (std::size_t i = 0; i < model_.nodes.size(); ++i)
                if (!isChild[i]) roots.push_back(static_cast<int>(i));
        }
        // Must come before Visit, which needs the chosen skin and the joint table. Its walk also
        // checks every reachable node index and refuses loops, which is why Visit can index nodes
        // and recurse without testing either.
        FindSkin(roots);
        for (int r : roots) Visit(r, Matrix4(1.0f), -1);
        if (mesh_.indices.empty()) throw Fail{"the file has no triangles in its scene"};
        // Comes last, when all positions, normals, triangles and bind matrices are in place;
        // running it twice would undo it.
        ToEngineAxes();
    }

private:
    void CheckNode(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= model_.nodes.size())
            throw Fail{"node " + std::to_string(index) + " does not exist"};
    }

    // The one skin the mesh may carry: that of the first skinned node in the scene.
    void FindSkin(const std::vector<int>& roots) {
        std::set<int> seen;
        std::function<void(int)> walk = [&](int i) {
            CheckNode(i);
            // Refuses a node with two parents as well as a true loop. Without this the recursion
            // might never end, and a shared node's mesh would be added more than once.
            if (!seen.insert(i).second) throw Fail{"node " + std::to_string(i) + " is reached twice (a loop in the node tree)"};
            const tinygltf::Node& n = model_.nodes[static_cast<std::size_t>(i)];
            // The first skinned node in depth-first order decides. A node with a skin but no mesh
            // is passed over, since it has nothing to deform.
            if (n.mesh >= 0 && n.skin >= 0 && skin_ < 0) skin_ = n.skin;
            for (int c : n.children) walk(c);
        };
        for (int r : roots) walk(r);
        // Without a skin, the joint names, bind matrices, joints and weights all stay empty, and
        // each part is simply baked in place.
        if (skin_ < 0) return;
        if (static_cast<std::size_t>(skin_) >= model_.skins.size())
            throw Fail{"skin " + std::to_string(skin_) + " does not exist"};
        const tinygltf::Skin& s = model_.skins[static_cast<std::size_t>(skin_)];
        if (s.joints.empty()) throw Fail{"skin " + std::to_string(skin_) + " has no joints"};
        // ReadSkin stores joint numbers in eight bits, so the limit must not rise above 256
        // without widening that type.
        if (static_cast<int>(s.joints.size()) > Mesh::kMaxJoints)
            throw Fail{"skin " + std::to_string(skin_) + " has " + std::to_string(s.joints.size()) + " joints; at most " +
                       std::to_string(Mesh::kMaxJoints) + " are supported"};
        // Identity is what glTF prescribes for a skin that gives no inverse bind matrices.
        std::vector<Matrix4> ibm(s.joints.size(), Matrix4(1.0f));
        if (s.inverseBindMatrices >= 0) {
            AccessorView v(model_, s.inverseBindMatrices, "skin " + std::to_string(skin_) + " inverse bind matrices");
            v.Expect({16}, {TINYGLTF_COMPONENT_TYPE_FLOAT});
            // More matrices than joints are accepted and the surplus is ignored; fewer would leave
            // a joint without one.
            if (v.count() < s.joints.size())
                throw Fail{v.what() + ": " + std::to_string(v.count()) + " matrices for " + std::to_string(s.joints.size()) +
                           " joints"};
            for (std::size_t j = 0; j < s.joints.size(); ++j)
                for (int c = 0; c < 4; ++c)
                    for (int r = 0; r < 4; ++r) ibm[j][c][r] = v.Float(j, c * 4 + r);
        }
        for (std::size_t j = 0; j < s.joints.size(); ++j) {
            const int node = s.joints[j];
            CheckNode(node);
            std::string name = model_.nodes[static_cast<std::size_t>(node)].name;
            // Joint names must be present and distinct, so that a name identifies one joint. A
            // skin that lists the same node twice is refused by the comparison below too, because
            // its name then repeats.
            if (name.empty()) throw Fail{"joint " + std::to_string(j) + " (node " + std::to_string(node) + ") has no name"};
            for (const std::string& other : mesh_.jointNames)
                if (other == name) throw Fail{"two joints are named \"" + name + "\""};
            // Maps a node index to its position in the skin's joint list, which is the number that
            // vertices refer to. Node 7 listed third in the skin becomes joint 2.
            jointOfNode_[node] = static_cast<int>(j);
            mesh_.jointNames.push_back(std::move(name));
        }
        mesh_.inverseBindMatrices = std::move(ibm);
    }

    void Visit(int index, const Matrix4& parent, int jointAbove) {
        const tinygltf::Node& n = model_.nodes[static_cast<std::size_t>(index)];
        const Matrix4 world = parent * NodeMatrix(n);
        // Done before the mesh is added, so a mesh on the joint's own node follows that joint, not
        // one further up. The value is passed by copy: children inherit it, siblings do not.
        if (auto it = jointOfNode_.find(index); it != jointOfNode_.end()) jointAbove = it->second;
        if (n.mesh >= 0) {
            if (static_cast<std::size_t>(n.mesh) >= model_.meshes.size())
                throw Fail{"node \"" + n.name + "\" names mesh " + std::to_string(n.mesh) + ", which does not exist"};
            // skin_ holds the first skin found, so any other skin index on a mesh node is a second
            // one. Vertices can refer to only one joint list in the merged mesh.
            if (n.skin >= 0 && n.skin != skin_)
                throw Fail{"node \"" + n.name + "\" uses a second skin; a mesh file may carry one skin"};
            const bool skinned = n.skin >= 0;
            // A skinned mesh gets the identity because its joints alone place it. A static one is
            // baked with its world matrix and passes on the joint above it, or -1 when there is
            // none.
            AddMesh(model_.meshes[static_cast<std::size_t>(n.mesh)], skinned ? Matrix4(1.0f) : world, skinned,
                    skinned ? -1 : jointAbove);
        }
        for (int c : n.children) Visit(c, world, jointAbove);
    }

    void AddMesh(const tinygltf::Mesh& m, const Matrix4& placement, bool skinned, int rigidJoint) {
        // Normals need the inverse transpose to stay perpendicular to the surface under uneven
        // scale. For a scale of (2, 1, 1) it multiplies x by 0.5 rather than 2; ReadNormals
        // restores unit length afterwards.
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(placement)));
        // A negative determinant means the placement mirrors: a scale of (-1, 1, 1) gives -1,
        // while (-1, -1, 1) gives 1 and is only a half turn.
        const bool mirrored = glm::determinant(glm::mat3(placement)) < 0.0f;
        for (std::size_t p = 0; p < m.primitives.size(); ++p) {
            const tinygltf::Primitive& prim = m.primitives[p];
            const std::string where = "mesh \"" + m.name + "\" primitive " + std::to_string(p);
            // A negative mode means none was set, and glTF's default is a triangle list.
            const int mode = prim.mode < 0 ? TINYGLTF_MODE_TRIANGLES : prim.mode;
            if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN)
                throw Fail{where + ": draws mode " + std::to_string(mode) + "; only triangles are supported"};
            // Gives the accessor index of an attribute, or -1 when the primitive lacks it; the
            // Read functions take -1 as a request for their default values.
            auto attr = [&](const char* name) {
                auto it = prim.attributes.find(name);
                return it == prim.attributes.end() ? -1 : it->second;
            };
            const int posIndex = attr("POSITION");
            if (posIndex < 0) throw Fail{where + ": has no POSITION attribute"};
            AccessorView pos(model_, posIndex, where + " POSITION");
            pos.Expect({3}, {TINYGLTF_COMPONENT_TYPE_FLOAT});
            const std::size_t n = pos.count();
            // The number of vertices already in the mesh, taken before this primitive adds its
            // own. It turns the primitive's local indices into mesh-wide ones: with 100 vertices
            // present, local 0, 1, 2 become 100, 101, 102.
            const auto base = static_cast<std::uint32_t>(mesh_.positions.size());
            if (mesh_.positions.size() + n > std::numeric_limits<std::uint32_t>::max())
                throw Fail{where + ": too many vertices"};

            for (std::size_t i = 0; i < n; ++i) {
                const Vector4 v = placement * Vector4(pos.Float(i, 0), pos.Float(i, 1), pos.Float(i, 2), 1.0f);
                mesh_.positions.emplace_back(v);
            }
            // The positions must already be appended: for a missing attribute these functions pad
            // their array up to the position count, and otherwise they add exactly n entries.
            // Either way each array again matches the positions before the next primitive starts.
            ReadNormals(attr("NORMAL"), where, n, normalMatrix);
            ReadUvs(attr("TEXCOORD_0"), where, n);
            ReadColors(attr("COLOR_0"), where, n);
            // Once the file has a skin, static primitives need joints and weights too, or the
            // arrays would fall out of step with the positions. Their attributes are passed as -1,
            // which selects the rigid joint instead.
            if (skin_ >= 0) ReadSkin(skinned ? attr("JOINTS_0") : -1, skinned ? attr("WEIGHTS_0") : -1, where, n, rigidJoint);

            std::vector<std::uint32_t> order;
            if (prim.indices >= 0) {
                AccessorView idx(model_, prim.indices, where + " indices");
                idx.Expect({1}, {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                 TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT});
                order.resize(idx.count());
                for (std::size_t i = 0; i < idx.count(); ++i) {
                    order[i] = idx.Uint(i, 0);
                    // Compared with this primitive's own count, before `base` is added; otherwise
                    // a bad index could quietly pick a vertex of another primitive.
                    if (order[i] >= n)
                        throw Fail{where + " indices: index " + std::to_string(order[i]) + " is past the last of " +
                                   std::to_string(n) + " vertices"};
                }
            } else {
                order.resize(n);
                // Without an index accessor the vertices are used in stored order, so 0, 1, 2 and
                // onwards let both cases share AppendTriangles.
                for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
            }
            AppendTriangles(order, mode, base, mirrored, where);
        }
    }

    // Rewrites lists, strips and fans as plain triangle triples, the one form the mesh's index
    // array holds. `order` has indices local to the primitive.
    void AppendTriangles(const std::vector<std::uint32_t>& order, int mode, std::uint32_t base, bool mirrored,
                         const std::string& where) {
        auto tri = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            // A mirroring placement turns the winding over; undo it so faces keep facing out.
            if (mirrored) std::swap(b, c);
            mesh_.indices.insert(mesh_.indices.end(), {base + a, base + b, base + c});
        };
        if (mode == TINYGLTF_MODE_TRIANGLES) {
            if (order.size() % 3 != 0)
                throw Fail{where + ": " + std::to_string(order.size()) + " indices do not make whole triangles"};
            // Written as i + 2 < size, because size - 2 would wrap round for an empty list; the
            // strip and fan loops avoid subtraction in the same way.
            for (std::size_t i = 0; i + 2 < order.size(); i += 3) tri(order[i], order[i + 1], order[i + 2]);
        } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
            for (std::size_t i = 0; i + 2 < order.size(); ++i) {
                // Each strip triangle shares two vertices with the one before, so the winding
                // alternates; swapping the first two on odd steps keeps it constant. Vertices 0,
                // 1, 2, 3 give (0, 1, 2) and (2, 1, 3).
                if (i % 2 == 0) tri(order[i], order[i + 1], order[i + 2]);
                else tri(order[i + 1], order[i], order[i + 2]);
            }
        } else {
            // All fan triangles share the first vertex: 0, 1, 2, 3 give (0, 1, 2) and (0, 2, 3).
            for (std::size_t i = 1; i + 1 < order.size(); ++i) tri(order[0], order[i], order[i + 1]);
        }
    }

    void ReadNormals(int index, const std::string& where, std::size_t n, const glm::mat3& normalMatrix) {
        if (index < 0) {
            // One primitive without normals is enough to have ToEngineAxes drop them all,
            // including those read from the file. The zeros added here only keep the array in step
            // until then.
            hasAllNormals_ = false;
            mesh_.normals.resize(mesh_.positions.size(), Vector3(0.0f));
            return;
        }
        AccessorView v(model_, index, where + " NORMAL");
        v.Expect({3}, {TINYGLTF_COMPONENT_TYPE_FLOAT});
        if (v.count() != n) throw Fail{v.what() + ": " + std::to_string(v.count()) + " for " + std::to_string(n) + " vertices"};
        for (std::size_t i = 0; i < n; ++i) {
            const Vector3 nv = normalMatrix * Vector3(v.Float(i, 0), v.Float(i, 1), v.Float(i, 2));
            const float len = glm::length(nv);
            // A normal too short to give a direction becomes straight up instead of being divided
            // by nearly zero.
            mesh_.normals.push_back(len > 1e-12f ? nv / len : Vector3(0, 1, 0));
        }
    }

    void ReadUvs(int index, const std::string& where, std::size_t n) {
        if (index < 0) {
            mesh_.uvs.resize(mesh_.positions.size(), Vector2(0.0f));
            return;
        }
        AccessorView v(model_, index, where + " TEXCOORD_0");
        v.Expect({2}, {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                       TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
        if (v.count() != n) throw Fail{v.what() + ": " + std::to_string(v.count()) + " for " + std::to_string(n) + " vertices"};
        // Integer coordinates are read as fractions even when the accessor lacks the normalised
        // flag, so a byte of 255 gives 1.0; floats pass through unchanged and may lie outside 0 to
        // 1.
        for (std::size_t i = 0; i < n; ++i) mesh_.uvs.emplace_back(v.Float(i, 0, true), v.Float(i, 1, true));
    }

    void ReadColors(int index, const std::string& where, std::size_t n) {
        if (index < 0) {
            mesh_.colors.resize(mesh_.positions.size(), Color{});
            return;
        }
        AccessorView v(model_, index, where + " COLOR_0");
        v.Expect({3, 4}, {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                          TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
        if (v.count() != n) throw Fail{v.what() + ": " + std::to_string(v.count()) + " for " + std::to_string(n) + " vertices"};
        for (std::size_t i = 0; i < n; ++i) {
            // Three-component colours are taken as opaque. Integers are forced to fractions here
            // as for the texture coordinates.
            mesh_.colors.push_back(Color{v.Float(i, 0, true), v.Float(i, 1, true), v.Float(i, 2, true),
                                         v.components() == 4 ? v.Float(i, 3, true) : 1.0f});
        }
    }

    // Appends exactly n joint and weight entries, and is called only when the file has a skin.
    // `rigidJoint` matters only when both attributes are absent.
    void ReadSkin(int jointsIndex, int weightsIndex, const std::string& where, std::size_t n, int rigidJoint) {
        if ((jointsIndex >= 0) != (weightsIndex >= 0))
            throw Fail{where + ": has JOINTS_0 without WEIGHTS_0 or the other way round"};
        if (jointsIndex < 0) {
            // A static part: follows the joint above it, or stays in its bind pose.
            for (std::size_t i = 0; i < n; ++i) {
                mesh_.joints.push_back({static_cast<std::uint8_t>(std::max(rigidJoint, 0)), 0, 0, 0});
                mesh_.weights.emplace_back(rigidJoint >= 0 ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
            }
            return;
        }
        AccessorView j(model_, jointsIndex, where + " JOINTS_0");
        j.Expect({4}, {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
        AccessorView w(model_, weightsIndex, where + " WEIGHTS_0");
        w.Expect({4}, {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                       TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT});
        if (j.count() != n || w.count() != n)
            throw Fail{where + ": JOINTS_0 and WEIGHTS_0 do not give one entry per vertex"};
        const std::size_t jointCount = mesh_.jointNames.size();
        for (std::size_t i = 0; i < n; ++i) {
            std::array<std::uint8_t, 4> js{};
            Vector4 ws(0.0f);
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t joint = j.Uint(i, k);
                const float weight = w.Float(i, k, true);
                // A joint number past the skin is an error only when it carries weight. With zero
                // weight it cannot move the vertex, so it is replaced by joint 0 below, keeping
                // every stored number within the joint list.
                if (weight > 0.0f && joint >= jointCount)
                    throw Fail{where + " JOINTS_0: vertex " + std::to_string(i) + " names joint " + std::to_string(joint) +
                               " of a skin with " + std::to_string(jointCount)};
                js[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(joint < jointCount ? joint : 0);
                ws[k] = std::max(weight, 0.0f);
            }
            // Weights are meant to sum to 1; exporters round, so they are scaled back to 1.
            const float sum = ws.x + ws.y + ws.z + ws.w;
            // Weights 0.5, 0.25, 0.25, 0.25 sum to 1.25 and become 0.4, 0.2, 0.2, 0.2. A sum of
            // practically zero is left alone, since dividing by it would give infinities or NaN.
            if (sum > 1e-6f) ws /= sum;
            mesh_.joints.push_back(js);
            mesh_.weights.push_back(ws);
        }
    }

    // glTF's right is -X, the engine's +X: mirror x, which also turns every triangle over.
    void ToEngineAxes() {
        for (Vector3& p : mesh_.positions) p.x = -p.x;
        for (Vector3& v : mesh_.normals) v.x = -v.x;
        // Mirroring reverses the winding, so two corners of each triangle trade places to keep its
        // front side in front. This is separate from the swap in AppendTriangles, which answers
        // mirroring inside the file.
        for (std::size_t t = 0; t + 2 < mesh_.indices.size(); t += 3) std::swap(mesh_.indices[t + 1], mesh_.indices[t + 2]);
        const Matrix4 s = glm::scale(Matrix4(1.0f), Vector3(-1.0f, 1.0f, 1.0f));
        // The mirror is its own inverse, so s * m * s is the same transform expressed in engine
        // axes: applied to a mirrored vertex s * p it gives s * (m * p), the mirrored result.
        for (Matrix4& m : mesh_.inverseBindMatrices) m = s * m * s;
        if (!hasAllNormals_) mesh_.normals.clear();  // Finish() computes them from the faces
    }

    const Model& model_;
    Mesh& mesh_;
    // The skin index shared by all skinned nodes, or -1 for a file without one; set by FindSkin
    // and only read afterwards.
    int skin_ = -1;
    std::map<int, int> jointOfNode_;
    bool hasAllNormals_ = true;
};

// Strips line ends and spaces from the end only, so the closing bracket in LoadGltf's message
// follows the text directly. Line breaks inside the text stay.
std::string FirstLine(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

// Returns the finished mesh, or null with `error` set to the path and a reason. Parsing, building
// and Finish each have their own way out, and the mesh is owned here until the end, so a failure
// part way frees it and the caller never sees a half-built one.
std::unique_ptr<Mesh> Mesh::LoadGltf(const std::filesystem::path& file, std::string& error) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(&SkipImage, nullptr);
    // Set before loading, so that both the glTF itself and any buffer files it names go through
    // the regular-file checks.
    loader.SetFsCallbacks(tinygltf::FsCallbacks{&IsRegularFile, &PathAsWritten, &ReadRegularFile, &RefuseWrite, nullptr});
    tinygltf::Model model;
    std::string err, warn;
    const std::string path = file.string();
    std::string ext = file.extension().string();
    // Lower-cased so that ".GLB" also selects the binary reader; any other extension is read as
    // JSON text. The unsigned char parameter matters because tolower is undefined for negative
    // values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool ok = false;
    // Exceptions raised while parsing become an ordinary failure with their text in `err`, so they
    // are reported in the same way as an error returned by the loader.
    try {
        ok = ext == ".glb" ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                           : loader.LoadASCIIFromFile(&model, &err, &warn, path);
    } catch (const std::exception& e) {
        ok = false;
        err = e.what();
    }
    if (!ok) {
        error = path + ": not a readable glTF file" + (err.empty() ? std::string() : " (" + FirstLine(err) + ")");
        return nullptr;
    }
    auto mesh = std::make_unique<Mesh>();
    try {
        Builder(model, *mesh).Run();
    } catch (const Fail& f) {
        error = path + ": " + f.message;
        return nullptr;
    }
    std::string why;
    // Runs after the builder because it works on the complete mesh, including the normals that
    // ToEngineAxes may have cleared for it.
    if (!mesh->Finish(why)) {
        error = path + ": " + why;
        return nullptr;
    }
    return mesh;
}

}  // namespace br
