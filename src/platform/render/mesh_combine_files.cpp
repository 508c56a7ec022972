// mesh_combine_files.cpp -- what the combiners write: the output folder beside the scene, the
// combined material files and the binary glTF meshes, and the naming rules they follow.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>

#include "platform/assets/mesh.h"
#include "platform/objects/engine.h"
#include "platform/objects/resources.h"
#include "platform/render/material.h"
#include "platform/render/mesh_combine.h"
#include "platform/render/mesh_combine_internal.h"

namespace br {
namespace combine {

// Judges one folder or file name, not a path: a slash is outside the accepted characters, so a
// name with one fails. Single dots pass, so "Forest.combined" is accepted, while "a..b" and an
// empty name are refused. The 128 limit counts bytes.
bool ValidPart(const std::string& part) {
    if (part.empty() || part.size() > 128 || part == "." || part == ".." ||
        part.find("..") != std::string::npos)
        return false;
    return std::all_of(part.begin(), part.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == ' ' ||
               ch == '.' || ch == '(' || ch == ')';
    });
}

bool ValidOutputName(const std::string& name, const char* who, std::string& error) {
    // Stricter than ValidPart by the dot alone: "rocks (2)" passes and "rocks.v2" does not. error
    // is written only on refusal.
    if (!ValidPart(name) || name.find('.') != std::string::npos) {
        error = std::string(who) + ": outputName \"" + name +
                "\" is not a plain file name (letters, digits, spaces, '_', '-', '(', ')')";
        return false;
    }
    return true;
}

namespace {

Json Array(std::initializer_list<float> values) {
    Json a = Json::array();
    for (float v : values) a.push_back(v);
    return a;
}

constexpr int kFloat = 5126, kUnsignedInt = 5125, kArrayBuffer = 34962, kElementArrayBuffer = 34963;

void AppendBytes(std::string& bin, const void* data, std::size_t size) {
    bin.append(static_cast<const char*>(data), size);
}

void AppendU32(std::string& out, std::uint32_t v) {
    // Shifting the bytes out puts the lowest first on whatever machine runs this, as a .glb needs:
    // 0x46546C67 becomes 67 6C 54 46, which reads "glTF".
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.append(reinterpret_cast<const char*>(b), 4);
}

}  // namespace

Json MaterialJson(const Material& m) {
    Json fields;
    fields["color"] = Array({m.color.r, m.color.g, m.color.b, m.color.a});
    fields["texture"] = m.texture;
    fields["flatShading"] = m.flatShading;
    fields["unlit"] = m.unlit;
    // The enum is stored by number, so reordering its values would change what already written
    // material files mean.
    fields["blend"] = static_cast<int>(m.blend);
    fields["doubleSided"] = m.doubleSided;
    fields["fog"] = m.fog;
    fields["rim"] = m.rim;
    fields["emission"] = Array({m.emission.r, m.emission.g, m.emission.b, m.emission.a});
    Json doc;
    doc["type"] = "Material";
    doc["fields"] = std::move(fields);
    return doc;
}

bool MakeFolder(const std::filesystem::path& folder, const std::string& who, std::string& error) {
    std::error_code ec;
    // A folder that already exists is no error, but the call then returns false, so ec decides and
    // not the return value.
    std::filesystem::create_directories(folder, ec);
    if (!ec) return true;
    error = who + ": the folder " + folder.string() + " cannot be made: " + ec.message();
    return false;
}

bool WriteBytes(const std::filesystem::path& file, const std::string& bytes, std::string& error) {
    // Binary mode keeps newline bytes from being translated on Windows, which would shift the
    // offsets inside a .glb.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        error = file.string() + ": cannot be written";
        return false;
    }
    return true;
}

void RemoveStale(const std::filesystem::path& folder, const std::string& prefix, const std::string& extension,
                 std::size_t keep) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return;
    std::vector<std::filesystem::path> stale;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The length test comes first: it leaves at least one character between prefix and
        // extension and keeps the subtractions below from wrapping around.
        if (name.size() <= prefix.size() + extension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
        // Nine digits at most keeps stoul within range, since 999999999 fits in 32 bits; longer
        // numbers and names with letters there are left alone.
        if (number.empty() || number.size() > 9 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // With keep 2, numbers 0 and 1 stay and 2 upwards go. Paths are gathered first and deleted
        // after the loop, so the folder does not change while it is being iterated.
        if (static_cast<std::size_t>(std::stoul(number)) >= keep) stale.push_back(entry.path());
    }
    for (const auto& p : stale) std::filesystem::remove(p, ec);
}

// The loader turns glTF's axes into the engine's (x negated, winding reversed), so the same turn is
// applied here. One straight pass over the buffers then the document: the length is the glTF
// layout written out, not logic to cut.
std::string EncodeGlb(const Mesh& mesh, const std::string& name) {
    // normals, uvs and colors must hold at least n entries each, since they are read by the same
    // index as positions.
    const std::size_t n = mesh.positions.size();
    std::string bin;
    auto align = [&bin] {
        while (bin.size() % 4 != 0) bin.push_back('\0');
    };
    Vector3 lo(0.0f), hi(0.0f);
    // Attributes are stored one whole block after another, and each block's offset is the buffer
    // size when it starts. For 3 vertices: positions at 0, normals at 36, uvs at 72, colors at 96,
    // indices at 144.
    const std::size_t posOffset = bin.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3 p(-mesh.positions[i].x, mesh.positions[i].y, mesh.positions[i].z);
        // The first vertex seeds both corners; starting from zero would stretch the box to the
        // origin. Bounds are taken after x is negated: mesh x of 1 to 3 gives -3 to -1.
        lo = i == 0 ? p : glm::min(lo, p);
        hi = i == 0 ? p : glm::max(hi, p);
        AppendBytes(bin, &p, sizeof p);
    }
    const std::size_t normalOffset = bin.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3 v(-mesh.normals[i].x, mesh.normals[i].y, mesh.normals[i].z);
        AppendBytes(bin, &v, sizeof v);
    }
    const std::size_t uvOffset = bin.size();
    for (std::size_t i = 0; i < n; ++i) AppendBytes(bin, &mesh.uvs[i], sizeof(Vector2));
    const std::size_t colorOffset = bin.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float c[4] = {mesh.colors[i].r, mesh.colors[i].g, mesh.colors[i].b, mesh.colors[i].a};
        AppendBytes(bin, c, sizeof c);
    }
    const std::size_t vertexEnd = bin.size();
    align();
    const std::size_t indexOffset = bin.size();
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        // Negating x alone mirrors the mesh and would turn its faces inside out; swapping the last
        // two corners, 0 1 2 to 0 2 1, turns them back.
        const std::uint32_t tri[3] = {mesh.indices[t], mesh.indices[t + 2], mesh.indices[t + 1]};
        AppendBytes(bin, tri, sizeof tri);
    }
    const std::size_t indexEnd = bin.size();
    align();

    Json doc;
    doc["asset"] = {{"version", "2.0"}, {"generator", "brainrun mesh combiner"}};
    doc["scene"] = 0;
    doc["scenes"] = Json::array({{{"nodes", Json::array({0})}}});
    doc["nodes"] = Json::array({{{"name", name}, {"mesh", 0}}});
    // These numbers are positions in the accessors array below, and accessor i reads buffer view
    // i, so the order of views, accessors and attributes has to change together.
    Json attributes = {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}, {"COLOR_0", 3}};
    doc["meshes"] = Json::array(
        {{{"name", name},
          {"primitives", Json::array({{{"attributes", attributes}, {"indices", 4}, {"mode", 4}}})}}});
    auto view = [](std::size_t offset, std::size_t length, int target) {
        return Json{{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}, {"target", target}};
    };
    doc["bufferViews"] = Json::array({view(posOffset, normalOffset - posOffset, kArrayBuffer),
                                      view(normalOffset, uvOffset - normalOffset, kArrayBuffer),
                                      view(uvOffset, colorOffset - uvOffset, kArrayBuffer),
                                      view(colorOffset, vertexEnd - colorOffset, kArrayBuffer),
                                      view(indexOffset, indexEnd - indexOffset, kElementArrayBuffer)});
    auto accessor = [n](int bufferView, const char* type) {
        return Json{{"bufferView", bufferView}, {"componentType", kFloat}, {"count", n}, {"type", type}};
    };
    Json position = accessor(0, "VEC3");
    position["min"] = Array({lo.x, lo.y, lo.z});
    position["max"] = Array({hi.x, hi.y, hi.z});
    Json accessors = Json::array();
    accessors.push_back(position);
    accessors.push_back(accessor(1, "VEC3"));
    accessors.push_back(accessor(2, "VEC2"));
    accessors.push_back(accessor(3, "VEC4"));
    accessors.push_back(Json{{"bufferView", 4},
                             {"componentType", kUnsignedInt},
                             {"count", mesh.indices.size()},
                             {"type", "SCALAR"}});
    doc["accessors"] = std::move(accessors);
    doc["buffers"] = Json::array({{{"byteLength", bin.size()}}});

    // The JSON is padded with spaces, which parsers ignore, so that the binary chunk after it
    // starts on a 4-byte boundary.
    std::string json = doc.dump();
    while (json.size() % 4 != 0) json.push_back(' ');
    std::string out;
    AppendU32(out, 0x46546C67u);  // "glTF"
    AppendU32(out, 2);
    // Whole file length: 12 header bytes, then 8 bytes of length and type before each chunk. JSON
    // of 700 and binary of 156 bytes make 884.
    AppendU32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    AppendU32(out, static_cast<std::uint32_t>(json.size()));
    AppendU32(out, 0x4E4F534Au);  // "JSON"
    out += json;
    AppendU32(out, static_cast<std::uint32_t>(bin.size()));
    AppendU32(out, 0x004E4942u);  // "BIN\0"
    out += bin;
    return out;
}

}  // namespace combine

// ---- output folder -----------------------------------------------------------------------------

bool CombineOutput::BesideScene(Engine& engine, const std::filesystem::path& sceneFile, CombineOutput& out,
                                std::string& error) {
    std::error_code ec;
    // Both paths are resolved before they are compared, since lexically_relative looks only at the
    // text and would not see through a link or a relative path.
    const std::filesystem::path content =
        std::filesystem::weakly_canonical(engine.resources().contentDir(), ec);
    const std::filesystem::path scene = std::filesystem::weakly_canonical(sceneFile, ec);
    if (sceneFile.empty() || scene.stem().empty()) {
        error = "no scene file to store the combined meshes beside";
        return false;
    }
    const std::filesystem::path rel = scene.lexically_relative(content);
    // Empty means the two share no root, such as different drives; a leading ".." means the scene
    // lies outside.
    if (rel.empty() || *rel.begin() == "..") {
        error = "the scene file " + sceneFile.string() + " is not under the content folder " +
                content.string() + ", so play could not find combined meshes stored beside it";
        return false;
    }
    // With content /game/content and scene /game/content/levels/Forest.scene, rel is
    // levels/Forest.scene, folderRel is levels/Forest.combined and contentName becomes
    // /levels/Forest.combined.
    const std::filesystem::path folderRel = rel.parent_path() / (scene.stem().string() + ".combined");
    for (const auto& part : folderRel) {
        if (!combine::ValidPart(part.string())) {
            error = "the folder name \"" + part.string() + "\" of " + folderRel.generic_string() +
                    " cannot be used in content names (letters, digits, spaces, '_', '-', '.', '(', ')')";
            return false;
        }
    }
    // out is filled only after the last check, so a refusal leaves the caller's value as it was.
    out.folder = scene.parent_path() / (scene.stem().string() + ".combined");
    out.contentName = "/" + folderRel.generic_string();
    return true;
}

}  // namespace br
