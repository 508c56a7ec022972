// mesh_combine_atlas.cpp -- the texture combiner: packs the textures of its objects' materials
// into atlas pages and makes one combined material per page and look.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>

#include "platform/assets/image.h"
#include "platform/assets/mesh.h"
#include "platform/assets/texture.h"
#include "platform/base/log.h"
#include "platform/base/rect_pack.h"
#include "platform/objects/engine.h"
#include "platform/objects/resources.h"
#include "platform/render/material.h"
#include "platform/render/mesh_combine.h"
#include "platform/render/mesh_combine_internal.h"
#include "platform/render/render.h"

namespace br {
namespace {

using namespace combine;

int NextPowerOfTwo(int v) {
    int p = 1;
    while (p < v) p *= 2;
    return p;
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

// Everything of a material but its colour.
void CopyLook(const Material& src, Material& m) {
    m.texture = src.texture;
    m.flatShading = src.flatShading;
    m.unlit = src.unlit;
    m.blend = src.blend;
    m.doubleSided = src.doubleSided;
    m.fog = src.fog;
    m.rim = src.rim;
    m.emission = src.emission;
}

// A source material, and whether any of its renderers tiles.
struct Source {
    std::string name;
    const Material* material;
    bool tiles = false;
};

// A texture to pack, and where it went.
struct Picture {
    std::string texture;  // "" for the white patch of untextured materials
    const RgbaImage* image = nullptr;
    bool tiles = false;
    bool packed = false;
    int page = -1;
    PackRect rect;
};

// The picture of a texture in `pictures` (a vector of Picture, const or not), or null.
template <class Pictures>
auto* FindPicture(Pictures& pictures, const std::string& texture) {
    decltype(&pictures.front()) found = nullptr;
    for (auto& p : pictures)
        if (p.texture == texture) return &p;
    return found;
}

// The packed rectangles: one per packed picture (rectOf names it), and the white patch last.
struct Packing {
    std::vector<PackRect> rects;
    std::vector<std::size_t> rectOf;  // picture index per rect
    int patchRect = -1;
    std::vector<int> pageOf;                    // page per rect
    std::vector<std::pair<int, int>> pageSize;  // width, height per page
};

// The source materials in order of first use, and whether any of their renderers tiles.
std::vector<Source> CollectMaterials(const std::vector<CombineSource>& taken) {
    std::vector<Source> sources;
    for (const CombineSource& t : taken) {
        const MeshRenderer& r = *t.renderer;
        const std::string& name = r.material.name;
        auto it =
            std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.name == name; });
        if (it == sources.end()) {
            sources.push_back({name, r.sharedMaterial() ? r.sharedMaterial() : &DefaultMaterial(), false});
            it = sources.end() - 1;
        }
        if (!UvsInsideUnit(*t.mesh)) it->tiles = true;
    }
    return sources;
}

// The textures to pack, in order of first use; false with `error` when one cannot be read.
bool CollectPictures(const std::vector<Source>& sources, TextureLibrary& textures, const std::string& who,
                     std::vector<Picture>& pictures, bool& anyUntextured, std::string& error) {
    anyUntextured = false;
    for (const Source& s : sources) {
        const std::string& texture = s.material->texture;
        if (texture.empty()) {
            anyUntextured = true;
            continue;
        }
        Picture* p = FindPicture(pictures, texture);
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
    return true;
}

// Packs the pictures (a texture tiled anywhere, or larger than a page, stays out) and the white
// patch, page after page; false with `error` when nothing more fits an empty page.
bool PackPages(std::vector<Picture>& pictures, bool anyUntextured, int atlasSize, int pad,
               const std::string& who, Packing& packing, std::string& error) {
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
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
        packing.rects.push_back(rect);
        packing.rectOf.push_back(i);
    }
    // The white patch joins the atlases only when there are atlases for untextured sources to join.
    constexpr int kPatch = 4;
    std::vector<PackRect>& rects = packing.rects;
    if (anyUntextured && !rects.empty()) {
        packing.patchRect = static_cast<int>(rects.size());
        PackRect rect;
        rect.width = rect.height = kPatch + 2 * pad;
        rects.push_back(rect);
    }

    // Pages: each takes what fits of what is left; every rectangle fits an empty page.
    packing.pageOf.assign(rects.size(), -1);
    while (std::any_of(rects.begin(), rects.end(), [](const PackRect& r) { return !r.packed; })) {
        std::vector<bool> before(rects.size());
        for (std::size_t i = 0; i < rects.size(); ++i) before[i] = rects[i].packed;
        if (PackRects(atlasSize, atlasSize, rects) == 0) {
            error = who + ": the textures could not be packed into pages of " + std::to_string(atlasSize);
            return false;
        }
        const int page = static_cast<int>(packing.pageSize.size());
        int w = 1, h = 1;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (before[i] || !rects[i].packed) continue;
            packing.pageOf[i] = page;
            w = std::max(w, rects[i].x + rects[i].width);
            h = std::max(h, rects[i].y + rects[i].height);
        }
        packing.pageSize.emplace_back(NextPowerOfTwo(w), NextPowerOfTwo(h));
    }
    for (std::size_t i = 0; i < packing.rectOf.size(); ++i) {
        Picture& p = pictures[packing.rectOf[i]];
        p.packed = true;
        p.page = packing.pageOf[i];
        p.rect = rects[i];
    }
    return true;
}

// The atlas pages: each texture at its place, its edge pixels repeated into its padding.
std::vector<RgbaImage> PaintPages(const std::vector<Picture>& pictures, const Packing& packing, int pad) {
    std::vector<RgbaImage> pages(packing.pageSize.size());
    for (std::size_t k = 0; k < pages.size(); ++k) {
        pages[k].width = packing.pageSize[k].first;
        pages[k].height = packing.pageSize[k].second;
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
    if (packing.patchRect >= 0) {
        const auto patch = static_cast<std::size_t>(packing.patchRect);
        const PackRect& r = packing.rects[patch];
        RgbaImage& page = pages[static_cast<std::size_t>(packing.pageOf[patch])];
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) put(page, r.x + x, r.y + y, {255, 255, 255, 255});
    }
    return pages;
}

// Where a source material's texture went: the texture its combined material draws with, and the
// rectangle its coordinates move into (unchanged for a texture kept out of the atlases).
void PlaceInAtlas(const Source& s, const std::vector<Picture>& pictures, const Packing& packing,
                  const std::vector<std::string>& atlasNames, int pad, std::string& texture, AtlasEntry& e) {
    texture = s.material->texture;
    if (texture.empty()) {
        if (packing.patchRect < 0) return;
        const auto patch = static_cast<std::size_t>(packing.patchRect);
        const PackRect& r = packing.rects[patch];
        const auto page = static_cast<std::size_t>(packing.pageOf[patch]);
        const auto& size = packing.pageSize[page];
        texture = atlasNames[page];
        e.uvOffset = Vector2(
            (static_cast<float>(r.x) + static_cast<float>(r.width) * 0.5f) / static_cast<float>(size.first),
            (static_cast<float>(r.y) + static_cast<float>(r.height) * 0.5f) /
                static_cast<float>(size.second));
        e.uvScale = Vector2(0.0f);
    } else if (const Picture* p = FindPicture(pictures, texture); p && p->packed) {
        const auto& size = packing.pageSize[static_cast<std::size_t>(p->page)];
        const float w = static_cast<float>(size.first), h = static_cast<float>(size.second);
        texture = atlasNames[static_cast<std::size_t>(p->page)];
        e.uvOffset =
            Vector2(static_cast<float>(p->rect.x + pad) / w, static_cast<float>(p->rect.y + pad) / h);
        e.uvScale =
            Vector2(static_cast<float>(p->image->width) / w, static_cast<float>(p->image->height) / h);
    }
}

// A source material's entry. Its combined material is the one in `combined` with the same texture
// and look, made when there is none yet, and named <outputName>_mat<index> in `out`.
AtlasEntry CombinedEntry(const Source& s, const std::vector<Picture>& pictures, const Packing& packing,
                         const std::vector<std::string>& atlasNames, int pad, const CombineOutput& out,
                         const std::string& outputName, std::vector<std::unique_ptr<Material>>& combined) {
    AtlasEntry e;
    e.sourceMaterial = s.name;
    std::string texture;
    PlaceInAtlas(s, pictures, packing, atlasNames, pad, texture, e);
    const Look look = LookOf(*s.material);
    std::size_t index = 0;
    while (index < combined.size() &&
           !(combined[index]->texture == texture && LookOf(*combined[index]) == look))
        ++index;
    if (index == combined.size()) {
        auto m = std::make_unique<Material>();
        CopyLook(*s.material, *m);
        m->texture = texture;
        combined.push_back(std::move(m));
    }
    e.combinedMaterial = out.NameOf(outputName + "_mat" + std::to_string(index));
    return e;
}

}  // namespace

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
    // A renderer of a combined result (its material is one of the combined ones beside this
    // scene) is never packed again.
    const std::string ownOutput = out.contentName + "/";
    auto drawsResult = [&](GameObject& go, MeshRenderer& r) {
        if (r.material.name.compare(0, ownOutput.size(), ownOutput) != 0) return false;
        log::Warning(who + ": " + Who(go) + " draws a combined result; it is left out");
        return true;
    };
    std::vector<CombineSource> taken;
    if (!CollectSources(LiveObjects(objectsToCombine), who, engine().GetService<MeshLibrary>(), drawsResult,
                        taken, error))
        return false;
    const std::vector<Source> sources = CollectMaterials(taken);

    std::vector<Picture> pictures;
    bool anyUntextured = false;
    if (!CollectPictures(sources, engine().GetService<TextureLibrary>(), who, pictures, anyUntextured, error))
        return false;
    Packing packing;
    if (!PackPages(pictures, anyUntextured, atlasSize, padding, who, packing, error)) return false;
    const std::vector<RgbaImage> pages = PaintPages(pictures, packing, padding);

    std::vector<std::string> atlasNames;
    for (std::size_t k = 0; k < pages.size(); ++k)
        atlasNames.push_back(out.NameOf(outputName + "_atlas" + std::to_string(k)));
    std::vector<std::unique_ptr<Material>> combined;
    std::vector<AtlasEntry> newEntries;
    for (const Source& s : sources)
        newEntries.push_back(
            CombinedEntry(s, pictures, packing, atlasNames, padding, out, outputName, combined));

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
            m->color = combined[k]->color;
            CopyLook(*combined[k], *m);
        }
    }
    entries = std::move(newEntries);
    atlases = std::move(atlasNames);
    return true;
}

}  // namespace br
