// mesh_combine.cpp -- the texture combiner (atlases and combined materials), the mesh combiner
// (baked meshes and the renderers that draw them) and the binary glTF writer they store with.
#include "platform/render/mesh_combine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <tuple>

#include "platform/objects/engine.h"
#include "platform/assets/image.h"
#include "platform/base/log.h"
#include "platform/render/material.h"
#include "platform/assets/mesh.h"
#include "platform/base/rect_pack.h"
#include "platform/objects/reflect_json.h"
#include "platform/render/render.h"
#include "platform/objects/resources.h"
#include "platform/assets/texture.h"

namespace br {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Texture coordinates this far outside 0..1 still count as inside (rounding of authored meshes).
constexpr float kUvSlack = 1e-3f;

std::string Who(const GameObject& go) {
    return "object \"" + go.name() + "\"";
}

// The same rules as asset names, so every folder of a content-relative name can be loaded.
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
    if (!ValidPart(name) || name.find('.') != std::string::npos) {
        error = std::string(who) + ": outputName \"" + name +
                "\" is not a plain file name (letters, digits, spaces, '_', '-', '(', ')')";
        return false;
    }
    return true;
}

const Material& DefaultMaterial() {
    static const Material m;
    return m;
}

// What cannot be baked into vertices: sources share a combined material only when all of this
// agrees (the colour is not here: it moves into the vertex colours).
using Look = std::tuple<bool, bool, int, bool, bool, float, float, float, float, float>;
Look LookOf(const Material& m) {
    return {m.flatShading, m.unlit,      static_cast<int>(m.blend),
            m.doubleSided, m.fog,        m.rim,
            m.emission.r,  m.emission.g, m.emission.b,
            m.emission.a};
}

bool UvsInsideUnit(const Mesh& mesh) {
    for (const Vector2& uv : mesh.uvs) {
        if (uv.x < -kUvSlack || uv.y < -kUvSlack || uv.x > 1.0f + kUvSlack || uv.y > 1.0f + kUvSlack)
            return false;
    }
    return true;
}

int NextPowerOfTwo(int v) {
    int p = 1;
    while (p < v) p *= 2;
    return p;
}

OrderedJson Array(std::initializer_list<float> values) {
    OrderedJson a = OrderedJson::array();
    for (float v : values) a.push_back(v);
    return a;
}

OrderedJson MaterialJson(const Material& m) {
    OrderedJson fields;
    fields["color"] = Array({m.color.r, m.color.g, m.color.b, m.color.a});
    fields["texture"] = m.texture;
    fields["flatShading"] = m.flatShading;
    fields["unlit"] = m.unlit;
    fields["blend"] = static_cast<int>(m.blend);
    fields["doubleSided"] = m.doubleSided;
    fields["fog"] = m.fog;
    fields["rim"] = m.rim;
    fields["emission"] = Array({m.emission.r, m.emission.g, m.emission.b, m.emission.a});
    OrderedJson doc;
    doc["type"] = "Material";
    doc["fields"] = std::move(fields);
    return doc;
}

// Makes the output folder (and its parents); false with a message naming `who` and the folder.
bool MakeFolder(const std::filesystem::path& folder, const std::string& who, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) return true;
    error = who + ": the folder " + folder.string() + " cannot be made: " + ec.message();
    return false;
}

bool WriteBytes(const std::filesystem::path& file, const std::string& bytes, std::string& error) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        error = file.string() + ": cannot be written";
        return false;
    }
    return true;
}

// Removes the files of an earlier run that this run does not write again: names matching
// <prefix><number><extension> with a number of `keep` or more. Other files are never touched.
void RemoveStale(const std::filesystem::path& folder, const std::string& prefix, const std::string& extension,
                 std::size_t keep) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return;
    std::vector<std::filesystem::path> stale;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() + extension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
        if (number.empty() || number.size() > 9 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (static_cast<std::size_t>(std::stoul(number)) >= keep) stale.push_back(entry.path());
    }
    for (const auto& p : stale) std::filesystem::remove(p, ec);
}

// ---- binary glTF -------------------------------------------------------------------------------

constexpr int kFloat = 5126, kUnsignedInt = 5125, kArrayBuffer = 34962, kElementArrayBuffer = 34963;

void AppendBytes(std::string& bin, const void* data, std::size_t size) {
    bin.append(static_cast<const char*>(data), size);
}

void AppendU32(std::string& out, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.append(reinterpret_cast<const char*>(b), 4);
}

// A .glb with one node and one primitive. The loader turns glTF's axes into the engine's (x
// negated, winding reversed), so the same turn is applied here: reading the file back gives
// exactly this mesh.
std::string EncodeGlb(const Mesh& mesh, const std::string& name) {
    const std::size_t n = mesh.positions.size();
    std::string bin;
    auto align = [&bin] {
        while (bin.size() % 4 != 0) bin.push_back('\0');
    };
    Vector3 lo(0.0f), hi(0.0f);
    const std::size_t posOffset = bin.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3 p(-mesh.positions[i].x, mesh.positions[i].y, mesh.positions[i].z);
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
        const std::uint32_t tri[3] = {mesh.indices[t], mesh.indices[t + 2], mesh.indices[t + 1]};
        AppendBytes(bin, tri, sizeof tri);
    }
    const std::size_t indexEnd = bin.size();
    align();

    OrderedJson doc;
    doc["asset"] = {{"version", "2.0"}, {"generator", "brainrun mesh combiner"}};
    doc["scene"] = 0;
    doc["scenes"] = OrderedJson::array({{{"nodes", OrderedJson::array({0})}}});
    doc["nodes"] = OrderedJson::array({{{"name", name}, {"mesh", 0}}});
    OrderedJson attributes = {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}, {"COLOR_0", 3}};
    doc["meshes"] = OrderedJson::array(
        {{{"name", name},
          {"primitives", OrderedJson::array({{{"attributes", attributes}, {"indices", 4}, {"mode", 4}}})}}});
    auto view = [](std::size_t offset, std::size_t length, int target) {
        return OrderedJson{{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}, {"target", target}};
    };
    doc["bufferViews"] = OrderedJson::array({view(posOffset, normalOffset - posOffset, kArrayBuffer),
                                             view(normalOffset, uvOffset - normalOffset, kArrayBuffer),
                                             view(uvOffset, colorOffset - uvOffset, kArrayBuffer),
                                             view(colorOffset, vertexEnd - colorOffset, kArrayBuffer),
                                             view(indexOffset, indexEnd - indexOffset, kElementArrayBuffer)});
    auto accessor = [n](int bufferView, const char* type) {
        return OrderedJson{
            {"bufferView", bufferView}, {"componentType", kFloat}, {"count", n}, {"type", type}};
    };
    OrderedJson position = accessor(0, "VEC3");
    position["min"] = Array({lo.x, lo.y, lo.z});
    position["max"] = Array({hi.x, hi.y, hi.z});
    OrderedJson accessors = OrderedJson::array();
    accessors.push_back(position);
    accessors.push_back(accessor(1, "VEC3"));
    accessors.push_back(accessor(2, "VEC2"));
    accessors.push_back(accessor(3, "VEC4"));
    accessors.push_back(OrderedJson{{"bufferView", 4},
                                    {"componentType", kUnsignedInt},
                                    {"count", mesh.indices.size()},
                                    {"type", "SCALAR"}});
    doc["accessors"] = std::move(accessors);
    doc["buffers"] = OrderedJson::array({{{"byteLength", bin.size()}}});

    std::string json = doc.dump();
    while (json.size() % 4 != 0) json.push_back(' ');
    std::string out;
    AppendU32(out, 0x46546C67u);  // "glTF"
    AppendU32(out, 2);
    AppendU32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    AppendU32(out, static_cast<std::uint32_t>(json.size()));
    AppendU32(out, 0x4E4F534Au);  // "JSON"
    out += json;
    AppendU32(out, static_cast<std::uint32_t>(bin.size()));
    AppendU32(out, 0x004E4942u);  // "BIN\0"
    out += bin;
    return out;
}

// The mesh renderer of an object that the combiners take, or null with `why` (empty when the
// object is simply not combinable and that is fine to pass over quietly).
MeshRenderer* CombinableRenderer(GameObject& go, std::string& why) {
    why.clear();
    MeshRenderer* r = go.GetComponent<MeshRenderer>();
    if (!r) {
        if (go.GetComponent<SkinnedMeshRenderer>())
            why = Who(go) +
                  " has only a skinned renderer, which moves with its bones; it is not combined and keeps "
                  "drawing";
        return nullptr;
    }
    if (r->mesh.empty()) return nullptr;
    const Material& m = r->sharedMaterial() ? *r->sharedMaterial() : DefaultMaterial();
    if (m.blend != BlendMode::Opaque) {
        why = Who(go) +
              " has a transparent or additive material, drawn farthest first on its own; it is not "
              "combined and keeps drawing";
        return nullptr;
    }
    return r;
}

// The live objects of a list, each once, in order.
std::vector<GameObject*> LiveObjects(const std::vector<Ref<GameObject>>& list) {
    std::vector<GameObject*> out;
    for (const auto& ref : list) {
        GameObject* go = ref.Get();
        if (go && std::find(out.begin(), out.end(), go) == out.end()) out.push_back(go);
    }
    return out;
}

// Removes the renderers "<outputName>_<k>" with k >= keep from under the combined object. They are
// switched off and emptied at once as well, so a scene written before the end of the frame holds
// nothing they would draw.
void RemoveCombinedRenderers(Engine& engine, GameObject& root, const std::string& outputName,
                             std::size_t keep) {
    const std::string prefix = outputName + "_";
    std::vector<GameObject*> children;
    for (Transform* c : root.transform().children()) children.push_back(&c->gameObject());
    for (GameObject* c : children) {
        const std::string& name = c->name();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string number = name.substr(prefix.size());
        if (number.size() > 9 ||
            !std::all_of(number.begin(), number.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            continue;
        auto* r = c->GetComponent<MeshRenderer>();
        if (!r || std::stoul(number) < keep) continue;
        r->mesh.clear();
        c->SetActive(false);
        engine.Destroy(c);
    }
}

}  // namespace

// ---- output folder -----------------------------------------------------------------------------

bool CombineOutput::BesideScene(Engine& engine, const std::filesystem::path& sceneFile, CombineOutput& out,
                                std::string& error) {
    std::error_code ec;
    const std::filesystem::path content =
        std::filesystem::weakly_canonical(engine.resources().contentDir(), ec);
    const std::filesystem::path scene = std::filesystem::weakly_canonical(sceneFile, ec);
    if (sceneFile.empty() || scene.stem().empty()) {
        error = "no scene file to store the combined meshes beside";
        return false;
    }
    const std::filesystem::path rel = scene.lexically_relative(content);
    if (rel.empty() || *rel.begin() == "..") {
        error = "the scene file " + sceneFile.string() + " is not under the content folder " +
                content.string() + ", so play could not find combined meshes stored beside it";
        return false;
    }
    const std::filesystem::path folderRel = rel.parent_path() / (scene.stem().string() + ".combined");
    for (const auto& part : folderRel) {
        if (!ValidPart(part.string())) {
            error = "the folder name \"" + part.string() + "\" of " + folderRel.generic_string() +
                    " cannot be used in content names (letters, digits, spaces, '_', '-', '.', '(', ')')";
            return false;
        }
    }
    out.folder = scene.parent_path() / (scene.stem().string() + ".combined");
    out.contentName = "/" + folderRel.generic_string();
    return true;
}

// ---- TextureCombiner ---------------------------------------------------------------------------

const AtlasEntry* TextureCombiner::Find(std::string_view sourceMaterial) const {
    for (const AtlasEntry& e : entries)
        if (e.sourceMaterial == sourceMaterial) return &e;
    return nullptr;
}

bool TextureCombiner::CreateAtlases(const CombineOutput& out, std::string& error) {
    const std::string who = "TextureCombiner on " + Who(gameObject());
    if (!ValidOutputName(outputName, who.c_str(), error)) return false;
    if (atlasSize < 16 || atlasSize > 16384 || padding < 0 || padding > 64) {
        error = who + ": atlasSize must be 16..16384 and padding 0..64 (they are " +
                std::to_string(atlasSize) + " and " + std::to_string(padding) + ")";
        return false;
    }
    MeshLibrary& meshes = engine().GetService<MeshLibrary>();
    TextureLibrary& textures = engine().GetService<TextureLibrary>();

    // The source materials in order of first use, and whether any of their renderers tiles.
    struct Source {
        std::string name;
        const Material* material;
        bool tiles = false;
    };
    std::vector<Source> sources;
    const std::string ownOutput = out.contentName + "/";
    for (GameObject* go : LiveObjects(objectsToCombine)) {
        std::string why;
        MeshRenderer* r = CombinableRenderer(*go, why);
        if (!r) {
            if (!why.empty()) log::Warning(who + ": " + why);
            continue;
        }
        // A renderer of a combined result (its material is one of the combined ones beside this
        // scene) is never packed again.
        if (r->material.name.compare(0, ownOutput.size(), ownOutput) == 0) {
            log::Warning(who + ": " + Who(*go) + " draws a combined result; it is left out");
            continue;
        }
        std::string meshError;
        const Mesh* mesh = meshes.GetOrError(r->mesh, meshError);
        if (!mesh) {
            error = who + ": " + Who(*go) + ": " + meshError;
            return false;
        }
        const std::string& name = r->material.name;
        auto it =
            std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.name == name; });
        if (it == sources.end()) {
            sources.push_back({name, r->sharedMaterial() ? r->sharedMaterial() : &DefaultMaterial(), false});
            it = sources.end() - 1;
        }
        if (!UvsInsideUnit(*mesh)) it->tiles = true;
    }

    // The textures to pack, in order of first use; a texture tiled anywhere stays out.
    struct Picture {
        std::string texture;  // "" for the white patch of untextured materials
        const RgbaImage* image = nullptr;
        bool tiles = false;
        bool packed = false;
        int page = -1;
        PackRect rect;
    };
    std::vector<Picture> pictures;
    auto pictureOf = [&](const std::string& texture) -> Picture* {
        for (Picture& p : pictures)
            if (p.texture == texture) return &p;
        return nullptr;
    };
    bool anyUntextured = false;
    for (const Source& s : sources) {
        const std::string& texture = s.material->texture;
        if (texture.empty()) {
            anyUntextured = true;
            continue;
        }
        Picture* p = pictureOf(texture);
        if (!p) {
            std::string why;
            const Texture* t = textures.GetFileOrError(TextureLibrary::FileForName(texture), why);
            if (!t) {
                error = who + ": material \"" + s.name + "\": " + why;
                return false;
            }
            Picture fresh;
            fresh.texture = texture;
            fresh.image = &t->image;
            pictures.push_back(fresh);
            p = &pictures.back();
        }
        if (s.tiles) p->tiles = true;
    }
    const int pad = padding;
    std::vector<PackRect> rects;
    std::vector<std::size_t> rectOf;  // picture index per rect
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        Picture& p = pictures[i];
        const int w = p.image->width + 2 * pad, h = p.image->height + 2 * pad;
        if (p.tiles) {
            log::Info(
                who + ": texture \"" + p.texture +
                "\" is used with texture coordinates outside 0..1 (it tiles); it keeps its own material");
            continue;
        }
        if (w > atlasSize || h > atlasSize) {
            log::Warning(who + ": texture \"" + p.texture + "\" (" + std::to_string(p.image->width) + " x " +
                         std::to_string(p.image->height) + ") does not fit an atlas page of " +
                         std::to_string(atlasSize) + "; it keeps its own material");
            continue;
        }
        PackRect rect;
        rect.width = w;
        rect.height = h;
        rects.push_back(rect);
        rectOf.push_back(i);
    }
    // The white patch joins the atlases only when there are atlases for untextured sources to join.
    constexpr int kPatch = 4;
    int patchRect = -1;
    if (anyUntextured && !rects.empty()) {
        patchRect = static_cast<int>(rects.size());
        PackRect rect;
        rect.width = rect.height = kPatch + 2 * pad;
        rects.push_back(rect);
    }

    // Pages: each takes what fits of what is left; every rectangle fits an empty page.
    std::vector<int> pageOf(rects.size(), -1);
    std::vector<std::pair<int, int>> pageSize;
    while (std::any_of(rects.begin(), rects.end(), [](const PackRect& r) { return !r.packed; })) {
        std::vector<bool> before(rects.size());
        for (std::size_t i = 0; i < rects.size(); ++i) before[i] = rects[i].packed;
        if (PackRects(atlasSize, atlasSize, rects) == 0) {
            error = who + ": the textures could not be packed into pages of " + std::to_string(atlasSize);
            return false;
        }
        const int page = static_cast<int>(pageSize.size());
        int w = 1, h = 1;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (before[i] || !rects[i].packed) continue;
            pageOf[i] = page;
            w = std::max(w, rects[i].x + rects[i].width);
            h = std::max(h, rects[i].y + rects[i].height);
        }
        pageSize.emplace_back(NextPowerOfTwo(w), NextPowerOfTwo(h));
    }
    for (std::size_t i = 0; i < rectOf.size(); ++i) {
        Picture& p = pictures[rectOf[i]];
        p.packed = true;
        p.page = pageOf[i];
        p.rect = rects[i];
    }

    // Atlas pages: each texture at its place, its edge pixels repeated into its padding.
    std::vector<RgbaImage> pages(pageSize.size());
    for (std::size_t k = 0; k < pages.size(); ++k) {
        pages[k].width = pageSize[k].first;
        pages[k].height = pageSize[k].second;
        pages[k].pixels.assign(
            static_cast<std::size_t>(pages[k].width) * static_cast<std::size_t>(pages[k].height) * 4, 0);
    }
    auto put = [](RgbaImage& page, int x, int y, const std::array<std::uint8_t, 4>& c) {
        std::memcpy(&page.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(page.width) +
                                  static_cast<std::size_t>(x)) *
                                 4],
                    c.data(), 4);
    };
    for (const Picture& p : pictures) {
        if (!p.packed) continue;
        RgbaImage& page = pages[static_cast<std::size_t>(p.page)];
        const RgbaImage& src = *p.image;
        for (int y = -pad; y < src.height + pad; ++y)
            for (int x = -pad; x < src.width + pad; ++x)
                put(page, p.rect.x + pad + x, p.rect.y + pad + y,
                    src.At(std::clamp(x, 0, src.width - 1), std::clamp(y, 0, src.height - 1)));
    }
    if (patchRect >= 0) {
        const PackRect& r = rects[static_cast<std::size_t>(patchRect)];
        RgbaImage& page = pages[static_cast<std::size_t>(pageOf[static_cast<std::size_t>(patchRect)])];
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) put(page, r.x + x, r.y + y, {255, 255, 255, 255});
    }

    // Combined materials: one per page (or kept texture, or none) and look.
    std::vector<std::string> atlasNames;
    for (std::size_t k = 0; k < pages.size(); ++k)
        atlasNames.push_back(out.NameOf(outputName + "_atlas" + std::to_string(k)));
    std::vector<std::unique_ptr<Material>> combined;
    std::map<std::pair<std::string, Look>, std::size_t> combinedOf;
    std::vector<AtlasEntry> newEntries;
    for (const Source& s : sources) {
        AtlasEntry e;
        e.sourceMaterial = s.name;
        std::string texture = s.material->texture;
        if (texture.empty()) {
            if (patchRect >= 0) {
                const PackRect& r = rects[static_cast<std::size_t>(patchRect)];
                const auto& size =
                    pageSize[static_cast<std::size_t>(pageOf[static_cast<std::size_t>(patchRect)])];
                texture = atlasNames[static_cast<std::size_t>(pageOf[static_cast<std::size_t>(patchRect)])];
                e.uvOffset = Vector2((static_cast<float>(r.x) + static_cast<float>(r.width) * 0.5f) /
                                         static_cast<float>(size.first),
                                     (static_cast<float>(r.y) + static_cast<float>(r.height) * 0.5f) /
                                         static_cast<float>(size.second));
                e.uvScale = Vector2(0.0f);
            }
        } else if (const Picture* p = pictureOf(texture); p && p->packed) {
            const auto& size = pageSize[static_cast<std::size_t>(p->page)];
            const float w = static_cast<float>(size.first), h = static_cast<float>(size.second);
            texture = atlasNames[static_cast<std::size_t>(p->page)];
            e.uvOffset =
                Vector2(static_cast<float>(p->rect.x + pad) / w, static_cast<float>(p->rect.y + pad) / h);
            e.uvScale =
                Vector2(static_cast<float>(p->image->width) / w, static_cast<float>(p->image->height) / h);
        }
        const auto key = std::make_pair(texture, LookOf(*s.material));
        auto it = combinedOf.find(key);
        if (it == combinedOf.end()) {
            auto m = std::make_unique<Material>();
            const Material& src = *s.material;
            m->texture = texture;
            m->flatShading = src.flatShading;
            m->unlit = src.unlit;
            m->blend = src.blend;
            m->doubleSided = src.doubleSided;
            m->fog = src.fog;
            m->rim = src.rim;
            m->emission = src.emission;
            it = combinedOf.emplace(key, combined.size()).first;
            combined.push_back(std::move(m));
        }
        e.combinedMaterial = out.NameOf(outputName + "_mat" + std::to_string(it->second));
        newEntries.push_back(std::move(e));
    }

    // Nothing to combine: the previous result and its files stay as they are.
    if (sources.empty()) return true;

    // Files, then the in-memory state (so a failed write changes nothing in the scene).
    if (!MakeFolder(out.folder, who, error)) return false;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        if (!pages[k].WritePng(out.folder / (outputName + "_atlas" + std::to_string(k) + ".png"), error)) {
            error = who + ": " + error;
            return false;
        }
    }
    for (std::size_t k = 0; k < combined.size(); ++k) {
        if (!WriteBytes(out.folder / (outputName + "_mat" + std::to_string(k) + ".json"),
                        MaterialJson(*combined[k]).dump(2) + "\n", error)) {
            error = who + ": " + error;
            return false;
        }
    }
    RemoveStale(out.folder, outputName + "_atlas", ".png", pages.size());
    RemoveStale(out.folder, outputName + "_mat", ".json", combined.size());

    // A combined material loaded earlier in this run takes the new values in place, so renderers
    // holding it see them.
    for (std::size_t k = 0; k < combined.size(); ++k) {
        std::string ignored;
        Asset* a = engine().resources().LoadAssetOrError(out.NameOf(outputName + "_mat" + std::to_string(k)),
                                                         &TypeOf<Material>(), ignored);
        if (auto* m = dynamic_cast<Material*>(a)) {
            const Material& src = *combined[k];
            m->color = src.color;
            m->texture = src.texture;
            m->flatShading = src.flatShading;
            m->unlit = src.unlit;
            m->blend = src.blend;
            m->doubleSided = src.doubleSided;
            m->fog = src.fog;
            m->rim = src.rim;
            m->emission = src.emission;
        }
    }
    entries = std::move(newEntries);
    atlases = std::move(atlasNames);
    return true;
}

// ---- MeshCombiner ------------------------------------------------------------------------------

bool MeshCombiner::AddDeleteGameObjects(const std::vector<GameObject*>& add,
                                        const std::vector<GameObject*>& remove, bool disableRendererInSource,
                                        std::string& error) {
    const std::string who = "MeshCombiner on " + Who(gameObject());
    MeshLibrary& meshes = engine().GetService<MeshLibrary>();
    std::vector<GameObject*> toAdd;
    const GameObject* output = combinedObject.Get();
    for (GameObject* go : add) {
        if (!go || std::find(toAdd.begin(), toAdd.end(), go) != toAdd.end()) continue;
        // The combined object's own renderers are the result; combining them again would double it.
        if (output && go->transform().IsChildOf(output->transform())) {
            log::Warning(who + ": " + Who(*go) + " is part of the combined object; it is left out");
            continue;
        }
        std::string why;
        MeshRenderer* r = CombinableRenderer(*go, why);
        if (!r) {
            if (!why.empty()) log::Warning(who + ": " + why);
            continue;
        }
        std::string meshError;
        if (!meshes.GetOrError(r->mesh, meshError)) {
            error = who + ": " + Who(*go) + ": " + meshError;
            return false;
        }
        toAdd.push_back(go);
    }
    std::vector<GameObject*> kept;
    for (GameObject* go : LiveObjects(objectsInCombined)) {
        const bool removed = std::find(remove.begin(), remove.end(), go) != remove.end();
        const bool readded = std::find(toAdd.begin(), toAdd.end(), go) != toAdd.end();
        if (removed && !readded) {
            if (auto* r = go->GetComponent<MeshRenderer>()) r->SetEnabled(true);
        }
        if (!removed && !readded) kept.push_back(go);
    }
    objectsInCombined.clear();
    for (GameObject* go : kept) objectsInCombined.emplace_back(go);
    for (GameObject* go : toAdd) {
        objectsInCombined.emplace_back(go);
        if (disableRendererInSource) go->GetComponent<MeshRenderer>()->SetEnabled(false);
    }
    return true;
}

bool MeshCombiner::Apply(const CombineOutput& out, std::string& error) {
    const std::string who = "MeshCombiner on " + Who(gameObject());
    if (!ValidOutputName(outputName, who.c_str(), error)) return false;
    if (!std::isfinite(cellSize) || cellSize < 0.0f) {
        error = who + ": cellSize must be 0 or more";
        return false;
    }
    MeshLibrary& meshes = engine().GetService<MeshLibrary>();
    const TextureCombiner* atlas = textureCombiner.Get();
    GameObject* root = combinedObject.Get();
    const Matrix4 toRoot = root ? root->transform().worldToLocalMatrix() : Matrix4(1.0f);

    struct Group {
        std::string material;
        std::unique_ptr<Mesh> mesh;
    };
    std::vector<Group> groups;
    std::map<std::pair<std::int64_t, std::string>, std::size_t> groupOf;
    for (GameObject* go : LiveObjects(objectsInCombined)) {
        std::string why;
        MeshRenderer* r = CombinableRenderer(*go, why);
        if (!r) {
            if (!why.empty()) log::Warning(who + ": " + why);
            continue;
        }
        if (root && go->transform().IsChildOf(root->transform())) continue;  // the result itself
        std::string meshError;
        const Mesh* src = meshes.GetOrError(r->mesh, meshError);
        if (!src) {
            error = who + ": " + Who(*go) + ": " + meshError;
            return false;
        }
        const Material& material = r->sharedMaterial() ? *r->sharedMaterial() : DefaultMaterial();
        const AtlasEntry* entry = atlas ? atlas->Find(r->material.name) : nullptr;
        // A source the atlases were not made for may tile its texture; squeezed into an atlas
        // rectangle it would show the neighbours, so it keeps its own material.
        if (entry && entry->uvScale != Vector2(1.0f) && entry->uvScale != Vector2(0.0f) &&
            !UvsInsideUnit(*src)) {
            log::Warning(who + ": " + Who(*go) + " tiles the texture of material \"" + r->material.name +
                         "\", which is in an atlas; it is combined with its own material (run the texture "
                         "combiner over it to give that texture a material of its own)");
            entry = nullptr;
        }
        // Without an atlas entry the source keeps its own material, colour included.
        const std::string combinedMaterial = entry ? entry->combinedMaterial : r->material.name;
        const Color tint = entry ? material.color : Color{};
        const Vector2 uvOffset = entry ? entry->uvOffset : Vector2(0.0f);
        const Vector2 uvScale = entry ? entry->uvScale : Vector2(1.0f);

        const Matrix4 toCombined = toRoot * go->transform().localToWorldMatrix();
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(toCombined)));
        const bool mirrored = glm::determinant(glm::mat3(toCombined)) < 0.0f;
        std::int64_t cell = 0;
        if (cellSize > 0.0f)
            cell = static_cast<std::int64_t>(std::floor(r->worldBoundsCenter().x / cellSize));

        const auto key = std::make_pair(cell, combinedMaterial);
        auto it = groupOf.find(key);
        if (it == groupOf.end()) {
            it = groupOf.emplace(key, groups.size()).first;
            groups.push_back({combinedMaterial, std::make_unique<Mesh>()});
        }
        Mesh& m = *groups[it->second].mesh;
        const auto base = static_cast<std::uint32_t>(m.positions.size());
        for (std::size_t i = 0; i < src->positions.size(); ++i) {
            m.positions.push_back(Vector3(toCombined * Vector4(src->positions[i], 1.0f)));
            const Vector3 n = normalMatrix * src->normals[i];
            const float len = glm::length(n);
            m.normals.push_back(len > 1e-12f ? n / len : Vector3(0, 1, 0));
            m.uvs.push_back(uvOffset + src->uvs[i] * uvScale);
            const Color& c = src->colors[i];
            m.colors.push_back({c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a});
        }
        for (std::size_t t = 0; t + 2 < src->indices.size(); t += 3) {
            // A mirroring placement turns the winding over; swapping two corners turns it back.
            const std::uint32_t a = src->indices[t], b = src->indices[t + 1], c = src->indices[t + 2];
            m.indices.insert(m.indices.end(),
                             {base + a, base + (mirrored ? c : b), base + (mirrored ? b : c)});
        }
    }
    if (groups.empty()) {
        // Nothing is left in the combined mesh: its renderers and files go, so parts that draw
        // themselves again are not drawn twice.
        RemoveStale(out.folder, outputName + "_", ".glb", 0);
        if (root) RemoveCombinedRenderers(engine(), *root, outputName, 0);
        return true;
    }

    // Files first; the scene changes only once they are all written.
    if (!MakeFolder(out.folder, who, error)) return false;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const std::string stem = outputName + "_" + std::to_string(k);
        std::string why;
        if (!groups[k].mesh->Finish(why)) {
            error = who + ": combined mesh " + stem + ": " + why;
            return false;
        }
        if (!WriteBytes(out.folder / (stem + ".glb"), EncodeGlb(*groups[k].mesh, stem), error)) {
            error = who + ": " + error;
            return false;
        }
    }
    RemoveStale(out.folder, outputName + "_", ".glb", groups.size());

    if (!root) {
        root = engine().CreateObject(outputName);
        combinedObject.Set(root);
    }
    std::vector<GameObject*> children;
    for (Transform* c : root->transform().children()) children.push_back(&c->gameObject());
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const std::string stem = outputName + "_" + std::to_string(k);
        const std::string meshName = out.NameOf(stem);
        meshes.Replace(meshName, std::move(groups[k].mesh));
        GameObject* child = nullptr;
        for (GameObject* c : children)
            if (c->name() == stem && c->GetComponent<MeshRenderer>() && !c->IsDestroying()) child = c;
        if (!child) {
            child = engine().CreateObject(stem, &root->transform());
            child->AddComponent<MeshRenderer>();
        }
        auto* renderer = child->GetComponent<MeshRenderer>();
        renderer->SetEnabled(true);
        renderer->SetMesh(meshName);
        if (!renderer->SetMaterial(groups[k].material)) {
            error = who + ": combined material \"" + groups[k].material + "\" cannot be loaded";
            return false;
        }
    }
    RemoveCombinedRenderers(engine(), *root, outputName, groups.size());
    return true;
}

void RegisterMeshCombineToolTypes() {
    RegisterComponent<TextureCombiner>("TextureCombiner");
    RegisterComponent<MeshCombiner>("MeshCombiner");
}

}  // namespace br
