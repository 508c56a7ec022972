// navigation_bake.cpp -- turns NavMeshSurface boxes into a tiled navigation mesh, and the .navmesh
// file form that carries it from the authoring tool to play.
#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/objects/game_object.h"
#include "platform/navigation/navigation.h"
#include "platform/navigation/navigation_internal.h"
#include "platform/objects/scene.h"

namespace br {

namespace {

// Bakes scene boxes into a tiled Detour navigation mesh, packs the tiles into a checksummed byte
// file, and turns such bytes back into a live mesh. On the way out, CollectNavMeshBoxes gathers
// boxes, PrepareBox puts them in world space, BakeNavMesh fixes the bounds, configuration and tile
// grid, BuildTile runs Recast once per tile, and EncodeNavMesh wraps the results. On the way in,
// ReadNavMeshFile checks the container and DecodeNavMesh checks each tile before Detour links it.
// The two directions share no state but must agree on field order and sizes. Failures return false
// or null with a reason in a string.
constexpr unsigned short kWalkFlag = 1;  // every baked polygon carries it; the query filter accepts it
// Detour packs at most DT_VERTS_PER_POLYGON (6) corners per polygon, so a larger value would make
// dtCreateNavMeshData fail.
constexpr int kVertsPerPoly = 6;

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Keeps the first error the builder reports, so a failed bake says why.
class BakeContext final : public rcContext {
public:
    // Logging has to stay on, because rcContext calls doLog only while it is enabled; the timers
    // are not used.
    BakeContext() : rcContext(true) { enableTimer(false); }
    std::string firstError;

protected:
    // Later errors are often consequences of the first, so they are dropped, as are warnings and
    // progress messages. The text is copied because `msg` belongs to the caller.
    void doLog(const rcLogCategory category, const char* msg, const int len) override {
        if (category == RC_LOG_ERROR && firstError.empty()) firstError.assign(msg, static_cast<std::size_t>(len));
    }
};

// Recast objects come from its own allocator and must go back through the matching free function.
// These deleters let BuildTile return early at any step without leaking.
struct HeightfieldDeleter {
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactDeleter {
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct ContourDeleter {
    void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
};
struct PolyMeshDeleter {
    void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
};
struct DetailDeleter {
    void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};

// One box as triangles plus what the area marking needs: its footprint and height range.
struct PreparedBox {
    // World space, in the bit order PrepareBox gives them; kFaces in AppendBoxTriangles relies on
    // that order.
    std::array<Vector3, 8> corners;
    Vector3 min{0.0f}, max{0.0f};
    bool walkable = true;
    // Stays empty for walkable boxes.
    std::vector<float> footprint;  // convex hull of the corners in x/z, as x, y, z triples
};

// Corner i has bit 0 for +x, bit 1 for +y, bit 2 for +z.
PreparedBox PrepareBox(const NavMeshBox& box) {
    PreparedBox p;
    p.walkable = box.walkable;
    const Vector3 half = box.size * 0.5f;
    for (int i = 0; i < 8; ++i) {
        // For example i = 5 (binary 101) gives +x, -y, +z.
        const Vector3 local = box.center + Vector3((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y,
                                                   (i & 4) ? half.z : -half.z);
        // The w of 1 lets the matrix's translation apply.
        p.corners[i] = Vector3(box.localToWorld * Vector4(local, 1.0f));
    }
    // Seeded from a real corner, since starting at zero would stretch a distant box's bounds to
    // the origin.
    p.min = p.max = p.corners[0];
    for (const Vector3& c : p.corners) {
        p.min = glm::min(p.min, c);
        p.max = glm::max(p.max, c);
    }
    if (!box.walkable) {
        // Monotone-chain hull of the projected corners.
        std::array<Vector2, 8> pts;
        for (int i = 0; i < 8; ++i) pts[i] = Vector2(p.corners[i].x, p.corners[i].z);
        // The chain needs points ordered by x and then by z (held in Vector2's y). An upright box
        // projects its eight corners onto four points in equal pairs; the `<= 0` tests below drop
        // those repeats along with points on a straight edge.
        std::sort(pts.begin(), pts.end(), [](const Vector2& a, const Vector2& b) {
            return a.x < b.x || (a.x == b.x && a.y < b.y);
        });
        auto cross = [](const Vector2& o, const Vector2& a, const Vector2& b) {
            return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
        };
        // The lower chain holds at most 8 points and the upper pass pushes 7 more, so 16 entries
        // are enough.
        std::array<Vector2, 16> hull;
        int k = 0;
        for (int i = 0; i < 8; ++i) {
            while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0.0f) --k;
            hull[k++] = pts[i];
        }
        // Starts at 6 because pts[7] already ends the lower chain. `lower` keeps the pops from
        // eating into that finished chain.
        for (int i = 6, lower = k + 1; i >= 0; --i) {
            while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0.0f) --k;
            hull[k++] = pts[i];
        }
        // The upper pass ends by pushing pts[0] again, so the last entry is left out. An upright
        // box yields 4 points, hence 12 floats.
        for (int i = 0; i < k - 1; ++i) {
            p.footprint.push_back(hull[i].x);
            // The height is unused here: BuildTile passes the vertical range to the marking call
            // separately.
            p.footprint.push_back(0.0f);
            p.footprint.push_back(hull[i].y);
        }
    }
    return p;
}

// The 12 triangles of a box, wound so that each face's normal points out of the box (the
// builder reads slopes from the winding).
void AppendBoxTriangles(const PreparedBox& box, std::vector<float>& verts, std::vector<int>& tris) {
    // Corners run around the face, so elements 0 and 2 are diagonal and the face splits into (0,
    // 1, 2) and (0, 2, 3). The direction need not be outward: for an unmirrored box {2, 3, 7, 6}
    // gives a downward normal, which the dot test below turns round.
    static constexpr int kFaces[6][4] = {
        {0, 2, 6, 4}, {1, 5, 7, 3},  // -x, +x
        {0, 4, 5, 1}, {2, 3, 7, 6},  // -y, +y
        {0, 1, 3, 2}, {4, 6, 7, 5},  // -z, +z
    };
    // Indices are offset by the vertices already present, so boxes can be appended one after
    // another to the same arrays.
    const int base = static_cast<int>(verts.size() / 3);
    Vector3 centre(0.0f);
    for (const Vector3& c : box.corners) {
        verts.push_back(c.x);
        verts.push_back(c.y);
        verts.push_back(c.z);
        // An eighth of each corner sums to their average, the box's middle under any rotation or
        // scale.
        centre += c * 0.125f;
    }
    for (const auto& face : kFaces) {
        for (int t = 0; t < 2; ++t) {
            int a = face[0], b = face[1 + t], c = face[2 + t];
            const Vector3& va = box.corners[a];
            const Vector3& vb = box.corners[b];
            const Vector3& vc = box.corners[c];
            // The builder's normal is (b - a) x (c - a); flip when it points inwards (a mirrored
            // transform reverses every face).
            const Vector3 n = glm::cross(vb - va, vc - va);
            // The midpoint of two diagonal corners is the face's centre; the direction from the
            // box's middle to it is outward.
            const Vector3 faceCentre = (box.corners[face[0]] + box.corners[face[2]]) * 0.5f;
            if (glm::dot(n, faceCentre - centre) < 0.0f) std::swap(b, c);
            tris.push_back(base + a);
            tris.push_back(base + b);
            tris.push_back(base + c);
        }
    }
}

// Tiles divide the ground in x and z and share one height range, so y is not compared. Touching
// edges count as overlap.
bool Overlaps(const Vector3& amin, const Vector3& amax, const float* bmin, const float* bmax) {
    return amin.x <= bmax[0] && amax.x >= bmin[0] && amin.z <= bmax[2] && amax.z >= bmin[2];
}

struct TileJob {
    int tx = 0, ty = 0;
    // A copy of the shared configuration whose bmin and bmax are this tile's own, border included.
    rcConfig cfg{};
    // Borrowed, and kept beside cfg because Detour wants agent sizes in world units while cfg
    // holds them in cells.
    const NavMeshBakeSettings* settings = nullptr;
};

// The path-finding library's build pipeline for one tile, its steps in the order the library
// requires (height field, filters, compact field, regions, contours, polygons, detail, packing),
// each failure with its own message. Cut into pieces it would only pass the same handful of
// intermediate results along.
// Builds one tile; an empty result with no error means the tile holds no walkable floor.
bool BuildTile(const TileJob& job, const std::vector<PreparedBox>& boxes, std::vector<std::uint8_t>& out,
               std::string& error) {
    // Cleared first, because success with empty output is how the caller learns that the tile has
    // no floor.
    out.clear();
    const rcConfig& cfg = job.cfg;
    BakeContext ctx;
    std::unique_ptr<rcHeightfield, HeightfieldDeleter> solid(rcAllocHeightfield());
    if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
        error = "out of memory for the height field";
        return false;
    }

    std::vector<float> verts;
    std::vector<int> tris;
    std::vector<unsigned char> areas;
    bool any = false;
    for (const PreparedBox& box : boxes) {
        if (!Overlaps(box.min, box.max, cfg.bmin, cfg.bmax)) continue;
        verts.clear();
        tris.clear();
        AppendBoxTriangles(box, verts, tris);
        const int nt = static_cast<int>(tris.size() / 3);
        // Triangles start as unwalkable and rcMarkWalkableTriangles raises those that are flat
        // enough. Sides, undersides and every face of an unwalkable box are still rasterised, so
        // they act as solid obstacles.
        areas.assign(static_cast<std::size_t>(nt), RC_NULL_AREA);
        if (box.walkable) {
            rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), static_cast<int>(verts.size() / 3),
                                    tris.data(), nt, areas.data());
            any = true;
        }
        // Where span tops lie within walkableClimb of each other, merging keeps the walkable mark
        // rather than losing it to the neighbour.
        if (!rcRasterizeTriangles(&ctx, verts.data(), static_cast<int>(verts.size() / 3), tris.data(), areas.data(),
                                  nt, *solid, cfg.walkableClimb)) {
            error = "could not rasterise the boxes: " + ctx.firstError;
            return false;
        }
    }
    // No walkable box touches this tile or its border, so the remaining steps would have nothing
    // to work on.
    if (!any) return true;

    // This filter adds floor, making low obstacles on walkable ground walkable, while the next two
    // take floor away at ledges and under low ceilings. Run later, it could bring back spans they
    // had removed.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    std::unique_ptr<rcCompactHeightfield, CompactDeleter> chf(rcAllocCompactHeightfield());
    if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf)) {
        error = "could not build the compact height field: " + ctx.firstError;
        return false;
    }
    // The compact field holds all that the later steps need, so the larger one is freed before
    // they allocate.
    solid.reset();

    // Boxes that are not walkable remove the floor they cover before the erosion, so agents keep
    // their radius away from holes as from walls.
    for (const PreparedBox& box : boxes) {
        // Under 9 floats means fewer than three hull points, as when a box is scaled to nothing
        // along a horizontal axis; such an outline covers no ground.
        if (box.walkable || box.footprint.size() < 9 || !Overlaps(box.min, box.max, cfg.bmin, cfg.bmax)) continue;
        // The range is widened by one cell at both ends because floor heights are rounded to
        // cells. With cellHeight 0.1, a box from y 0 to 1 clears floor between -0.1 and 1.1.
        rcMarkConvexPolyArea(&ctx, box.footprint.data(), static_cast<int>(box.footprint.size() / 3),
                             box.min.y - cfg.ch, box.max.y + cfg.ch, RC_NULL_AREA, *chf);
    }
    // After this the mesh edge marks how far an agent's centre may go, so its body stays clear of
    // the walls.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) {
        error = "could not erode the walkable area: " + ctx.firstError;
        return false;
    }
    // Regions grow from the distance field, so it has to be built first. Cells within borderSize
    // of the edge are set apart and give no polygons, which makes the floor stop at the tile's
    // true edge.
    if (!rcBuildDistanceField(&ctx, *chf) ||
        !rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) {
        error = "could not build regions: " + ctx.firstError;
        return false;
    }
    std::unique_ptr<rcContourSet, ContourDeleter> cset(rcAllocContourSet());
    if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) {
        error = "could not build contours: " + ctx.firstError;
        return false;
    }
    // Erosion or the minimum region size can remove all floor; that is an empty tile, not an
    // error.
    if (cset->nconts == 0) return true;
    std::unique_ptr<rcPolyMesh, PolyMeshDeleter> pmesh(rcAllocPolyMesh());
    if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) {
        error = "could not build polygons: " + ctx.firstError;
        return false;
    }
    std::unique_ptr<rcPolyMeshDetail, DetailDeleter> dmesh(rcAllocPolyMeshDetail());
    // Heights are sampled from the compact field here, so `chf` must live until this call is done.
    if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh)) {
        error = "could not build the detail mesh: " + ctx.firstError;
        return false;
    }
    if (pmesh->npolys == 0) return true;
    // Detour refuses this many vertices itself, but without saying why; checking first lets the
    // message name a remedy.
    if (pmesh->nverts >= 0xffff) {
        error = "tile " + std::to_string(job.tx) + "," + std::to_string(job.ty) +
                " has too many vertices; use a smaller tileSize";
        return false;
    }
    // The mesh builder leaves flags at zero, and a polygon without flags would be passed over by
    // every query.
    for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

    // The structure only points into pmesh and dmesh, so both must outlive dtCreateNavMeshData,
    // which copies what it needs into one block.
    dtNavMeshCreateParams params{};
    params.verts = pmesh->verts;
    params.vertCount = pmesh->nverts;
    params.polys = pmesh->polys;
    params.polyAreas = pmesh->areas;
    params.polyFlags = pmesh->flags;
    params.polyCount = pmesh->npolys;
    params.nvp = pmesh->nvp;
    params.detailMeshes = dmesh->meshes;
    params.detailVerts = dmesh->verts;
    params.detailVertsCount = dmesh->nverts;
    params.detailTris = dmesh->tris;
    params.detailTriCount = dmesh->ntris;
    // World units from here, not the cell counts in cfg.
    params.walkableHeight = job.settings->agentHeight;
    params.walkableRadius = job.settings->agentRadius;
    params.walkableClimb = job.settings->agentMaxClimb;
    params.tileX = job.tx;
    params.tileY = job.ty;
    params.tileLayer = 0;
    // The polygon mesh's bounds already leave out the border, so neighbouring tiles meet edge to
    // edge.
    rcVcopy(params.bmin, pmesh->bmin);
    rcVcopy(params.bmax, pmesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    // The tree lets position queries skip most of a tile's polygons.
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) {
        error = "could not pack tile " + std::to_string(job.tx) + "," + std::to_string(job.ty);
        return false;
    }
    // The block comes from Detour's allocator, so it is copied out and given back through dtFree.
    out.assign(data, data + size);
    dtFree(data);
    return true;
}

// Returns an empty string when the settings can be used. The conditions are written as !(x > 0) so
// that NaN fails them too, and BakeNavMesh relies on this when it divides by the cell sizes.
std::string SettingsProblem(const NavMeshBakeSettings& s) {
    if (!(s.cellSize > 0.0f)) return "cellSize must be above 0";
    if (!(s.cellHeight > 0.0f)) return "cellHeight must be above 0";
    if (!(s.agentHeight > 0.0f)) return "agentHeight must be above 0";
    if (!(s.agentRadius >= 0.0f)) return "agentRadius must not be negative";
    if (!(s.agentMaxClimb >= 0.0f)) return "agentMaxClimb must not be negative";
    if (!(s.agentMaxSlope >= 0.0f && s.agentMaxSlope < 90.0f)) return "agentMaxSlope must lie in [0, 90)";
    if (s.tileSize < 16 || s.tileSize > 1024) return "tileSize must lie in [16, 1024] cells";
    // Span heights are stored in a limited number of bits. The defaults give 2.0 / 0.1 = 20 cells.
    if (s.agentHeight / s.cellHeight > RC_SPAN_MAX_HEIGHT) return "agentHeight is too tall for cellHeight";
    return {};
}

// ---- file form ----------------------------------------------------------------------------

constexpr char kMagic[8] = {'B', 'R', 'N', 'A', 'V', 'M', 'S', 'H'};
// Has to change whenever the layout written by EncodeNavMesh changes, since the reader accepts
// exactly this value.
constexpr std::uint32_t kFormatVersion = 1;

// 32-bit FNV-1a, where the multiplication is meant to wrap. It detects accidental damage; whether
// the content makes sense is checked separately in DecodeNavMesh.
std::uint32_t Fnv1a(const std::uint8_t* p, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

// Appends the value's raw bytes in the machine's own byte order, so T must be trivially copyable.
// Callers cast to fixed-width types first so that ByteReader::Get reads back the same number of
// bytes.
template <class T>
void Put(std::vector<std::uint8_t>& out, const T& v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

// Reads forward through bytes it does not own. pos_ never passes the end, so the subtractions
// cannot wrap, and a failed read moves nothing and leaves the output as it was.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> b) : bytes_(b) {}
    template <class T>
    bool Get(T& v) {
        if (bytes_.size() - pos_ < sizeof(T)) return false;
        // Copied rather than cast, because a value can start at any byte offset.
        std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    // Hands out a pointer into the source bytes, valid as long as they are.
    bool Take(std::size_t n, const std::uint8_t*& p) {
        if (bytes_.size() - pos_ < n) return false;
        p = bytes_.data() + pos_;
        pos_ += n;
        return true;
    }
    std::size_t left() const { return bytes_.size() - pos_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// The size a tile's own header promises, laid out as the mesh reads it.
std::size_t ExpectedTileSize(const dtMeshHeader& h) {
    // Detour pads every section to a multiple of 4 bytes, so 5 becomes 8. Counts must already be
    // known to be non-negative, or the casts below would turn them into huge sizes.
    auto part = [](std::size_t bytes) { return static_cast<std::size_t>(dtAlign4(static_cast<int>(bytes))); };
    return part(sizeof(dtMeshHeader)) + part(sizeof(float) * 3 * static_cast<std::size_t>(h.vertCount)) +
           part(sizeof(dtPoly) * static_cast<std::size_t>(h.polyCount)) +
           part(sizeof(dtLink) * static_cast<std::size_t>(h.maxLinkCount)) +
           part(sizeof(dtPolyDetail) * static_cast<std::size_t>(h.detailMeshCount)) +
           part(sizeof(float) * 3 * static_cast<std::size_t>(h.detailVertCount)) +
           part(4 * static_cast<std::size_t>(h.detailTriCount)) +
           part(sizeof(dtBVNode) * static_cast<std::size_t>(h.bvNodeCount)) +
           part(sizeof(dtOffMeshConnection) * static_cast<std::size_t>(h.offMeshConCount));
}


// Whether the indices inside a tile stay within the tile: the path-finding library follows them
// without checking (a polygon's corners, its neighbours, its detail triangles, the bounding tree's
// jumps, the off-mesh links), so a tile that passes the checksum but was written wrongly must be
// refused here rather than read out of bounds when it is linked to its neighbours.
bool TileIndicesAreSound(const std::uint8_t* tile, const dtMeshHeader& h) {
    // The same section order and padding as ExpectedTileSize, whose result must have been compared
    // with the tile's size first; the reads below depend on it.
    auto part = [](std::size_t bytes) { return static_cast<std::size_t>(dtAlign4(static_cast<int>(bytes))); };
    std::size_t at = part(sizeof(dtMeshHeader)) + part(sizeof(float) * 3 * static_cast<std::size_t>(h.vertCount));
    // Copies each record out, since the tile bytes need not be aligned for these structures.
    auto read = [&](auto& out, std::size_t offset) { std::memcpy(&out, tile + offset, sizeof out); };
    const std::size_t polysAt = at;
    at += part(sizeof(dtPoly) * static_cast<std::size_t>(h.polyCount));
    at += part(sizeof(dtLink) * static_cast<std::size_t>(h.maxLinkCount));
    const std::size_t detailAt = at;
    at += part(sizeof(dtPolyDetail) * static_cast<std::size_t>(h.detailMeshCount));
    at += part(sizeof(float) * 3 * static_cast<std::size_t>(h.detailVertCount));
    const std::size_t trisAt = at;
    at += part(4 * static_cast<std::size_t>(h.detailTriCount));
    const std::size_t bvAt = at;
    at += part(sizeof(dtBVNode) * static_cast<std::size_t>(h.bvNodeCount));
    const std::size_t offMeshAt = at;

    // Detail meshes belong to ground polygons and not to off-mesh links: 10 polygons with 2 links
    // need 8 detail meshes, or none at all.
    if (h.detailMeshCount != 0 && h.detailMeshCount != h.polyCount - h.offMeshConCount) return false;
    // Comparing with polyCount - offMeshBase avoids a sum that could overflow; the earlier tests
    // keep that difference from going negative.
    if (h.offMeshBase < 0 || h.offMeshBase > h.polyCount || h.offMeshConCount > h.polyCount - h.offMeshBase) return false;
    for (int i = 0; i < h.polyCount; ++i) {
        dtPoly poly;
        read(poly, polysAt + sizeof(dtPoly) * static_cast<std::size_t>(i));
        const bool offMesh = poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION;
        // An off-mesh link has exactly its two end points; a ground polygon has 3 to 6 corners.
        if (offMesh ? poly.vertCount != 2 : (poly.vertCount < 3 || poly.vertCount > DT_VERTS_PER_POLYGON)) return false;
        for (int j = 0; j < poly.vertCount; ++j) {
            if (poly.verts[j] >= h.vertCount) return false;
            const unsigned short nei = poly.neis[j];
            // With this bit set the edge borders another tile and the low byte names the side.
            // Without it the value is a polygon index plus one, and 0 means no neighbour, so with
            // 4 polygons the value 5 is refused.
            if (nei & DT_EXT_LINK) {
                const unsigned short side = nei & 0xff;
                if (side > 7 && side != 0xff) return false;
            } else if (nei != 0 && nei - 1 >= h.polyCount) {
                return false;
            }
        }
        if (offMesh || i >= h.detailMeshCount) continue;
        dtPolyDetail detail;
        read(detail, detailAt + sizeof(dtPolyDetail) * static_cast<std::size_t>(i));
        // The polygon's runs of detail vertices and triangles must both end within the tile's
        // arrays.
        if (static_cast<long>(detail.vertBase) + detail.vertCount > h.detailVertCount ||
            static_cast<long>(detail.triBase) + detail.triCount > h.detailTriCount) {
            return false;
        }
        for (int t = 0; t < detail.triCount; ++t) {
            // A detail triangle takes four bytes: three corner indices and a flag byte.
            const std::uint8_t* tri = tile + trisAt + 4 * (static_cast<std::size_t>(detail.triBase) + t);
            for (int k = 0; k < 3; ++k) {
                // Indices below poly.vertCount name the polygon's corners and the rest its own
                // detail vertices, so 4 corners and 3 detail vertices allow 0 to 6.
                if (tri[k] >= poly.vertCount + detail.vertCount) return false;
            }
        }
    }
    for (int i = 0; i < h.bvNodeCount; ++i) {
        dtBVNode node;
        read(node, bvAt + sizeof(dtBVNode) * static_cast<std::size_t>(i));
        // A leaf holds a polygon index. A negative value is the number of nodes to jump ahead, and
        // landing exactly on bvNodeCount ends the walk: in a tree of 7, the root may hold -7 but
        // not -8.
        if (node.i >= 0 ? node.i >= h.polyCount : static_cast<long>(i) - node.i > h.bvNodeCount) return false;
    }
    for (int i = 0; i < h.offMeshConCount; ++i) {
        dtOffMeshConnection con;
        read(con, offMeshAt + sizeof(dtOffMeshConnection) * static_cast<std::size_t>(i));
        if (con.poly >= h.polyCount) return false;
    }
    return true;
}

}  // namespace

// ---- public bake ----------------------------------------------------------------------------

std::vector<NavMeshBox> CollectNavMeshBoxes(const Scene& scene) {
    std::vector<NavMeshBox> boxes;
    std::vector<const Transform*> stack;
    // Pushed in reverse so that the stack yields roots, and children below, in scene order. The
    // box order is therefore the same for the same scene.
    for (auto it = scene.roots().rbegin(); it != scene.roots().rend(); ++it) stack.push_back(&(*it)->transform());
    while (!stack.empty()) {
        const Transform* t = stack.back();
        stack.pop_back();
        const GameObject& go = t->gameObject();
        // The children have not been pushed yet, so skipping an object here skips everything
        // beneath it. Objects for which IsTemplate() holds are exempt from the active test.
        if (!go.activeInHierarchy() && !go.IsTemplate()) continue;
        for (const auto& c : go.components()) {
            // An object can carry several surfaces, and each enabled one gives its own box.
            const auto* surface = dynamic_cast<const NavMeshSurface*>(c.get());
            if (!surface || !surface->enabled()) continue;
            // NavMeshBox takes center before size, the reverse of NavMeshSurface. Both are
            // Vector3, so a swap would compile unnoticed.
            boxes.push_back({t->localToWorldMatrix(), surface->center, surface->size, surface->walkable});
        }
        for (auto it = t->children().rbegin(); it != t->children().rend(); ++it) stack.push_back(*it);
    }
    return boxes;
}

// Prepares the boxes and their bounds, fills the library's configuration field by field from the
// settings (each value's rounding explained where it is set), then lays the tiles over the bounds
// and builds them in order. Long for the configuration list, which reads best in one place.
bool BakeNavMesh(std::span<const NavMeshBox> input, const NavMeshBakeSettings& s, std::vector<std::uint8_t>& out,
                 std::string* error) {
    // Filled again only at the very end, so a failed bake leaves it empty.
    out.clear();
    if (std::string problem = SettingsProblem(s); !problem.empty()) {
        SetError(error, "navigation bake: " + problem);
        return false;
    }
    std::vector<PreparedBox> boxes;
    boxes.reserve(input.size());
    Vector3 bmin(0.0f), bmax(0.0f);
    bool anyWalkable = false;
    for (const NavMeshBox& b : input) {
        // A height of 0 is allowed and gives a flat sheet. Negative and NaN sizes are skipped
        // along with zero widths.
        if (!(b.size.x > 0.0f && b.size.y >= 0.0f && b.size.z > 0.0f)) continue;  // degenerate: no floor
        boxes.push_back(PrepareBox(b));
        const PreparedBox& p = boxes.back();
        // The first walkable box starts the bounds; otherwise they would always take in the world
        // origin.
        if (!anyWalkable && p.walkable) {
            bmin = p.min;
            bmax = p.max;
        }
        // Boxes that only cut holes do not widen the bounds, so they add no tiles.
        if (p.walkable) {
            bmin = glm::min(bmin, p.min);
            bmax = glm::max(bmax, p.max);
            anyWalkable = true;
        }
    }
    if (!anyWalkable) {
        SetError(error, "navigation bake: no walkable NavMeshSurface box to bake");
        return false;
    }
    // Room above the highest floor for the clearance test.
    bmax.y += s.agentHeight;
    // Heights are rounded up to whole cells from the field's floor. Putting that floor just above
    // a cell boundary makes surfaces at round heights land within a tenth of a cell of their true
    // height instead of a whole cell above it through rounding noise.
    bmin.y = std::floor(bmin.y / s.cellHeight) * s.cellHeight - 0.9f * s.cellHeight;

    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    // Rounding goes against the agent in all three: height and radius up, climb down, so the mesh
    // does not promise more room than was asked for. The defaults give 20, 5 and 2 cells.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / s.cellHeight));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / s.cellHeight));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / s.cellSize));
    cfg.maxEdgeLen = static_cast<int>(s.edgeMaxLength / s.cellSize);
    cfg.maxSimplificationError = s.edgeMaxError;
    // The setting is the side of a square and Recast wants its area: 8 becomes 64 cells and 20
    // becomes 400.
    cfg.minRegionArea = static_cast<int>(s.regionMinSize * s.regionMinSize);
    cfg.mergeRegionArea = static_cast<int>(s.regionMergeSize * s.regionMergeSize);
    cfg.maxVertsPerPoly = kVertsPerPoly;
    cfg.tileSize = s.tileSize;
    // Each tile also sees a strip of its neighbours' ground, wide enough for the erosion plus a
    // margin, so that floor is not eroded at tile seams. With the defaults the border is 2 + 3 = 5
    // cells and the grid 128 + 10 = 138 cells wide.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.tileSize + cfg.borderSize * 2;
    cfg.height = cfg.tileSize + cfg.borderSize * 2;
    // Recast takes 0 to mean no interior height samples. The default is 0.2 * 6 = 1.2 world units.
    cfg.detailSampleDist = s.detailSampleDistance < 0.9f ? 0.0f : s.cellSize * s.detailSampleDistance;
    cfg.detailSampleMaxError = s.cellHeight * s.detailSampleMaxError;

    int gw = 0, gh = 0;
    const float gmin[3] = {bmin.x, bmin.y, bmin.z};
    const float gmax[3] = {bmax.x, bmax.y, bmax.z};
    rcCalcGridSize(gmin, gmax, cfg.cs, &gw, &gh);
    // Rounded up so the last partial tile is kept: 250 cells at 128 per tile give (250 + 127) /
    // 128 = 2.
    const int tw = std::max(1, (gw + s.tileSize - 1) / s.tileSize);
    const int th = std::max(1, (gh + s.tileSize - 1) / s.tileSize);
    // The bits needed to number the tiles: 6 tiles round up to 8, hence 3 bits.
    const unsigned int tileBits = dtIlog2(dtNextPow2(static_cast<unsigned int>(tw * th)));
    if (tileBits > 14) {
        SetError(error, "navigation bake: the level needs " + std::to_string(tw * th) +
                            " tiles, more than a mesh can hold; use a larger tileSize or cellSize");
        return false;
    }
    // Tile and polygon numbers share 22 bits of a 32-bit polygon reference, because Detour
    // requires at least 10 for its salt. With 3 tile bits, 19 are left for polygons.
    const unsigned int polyBits = 22 - tileBits;
    const float tileWorld = static_cast<float>(s.tileSize) * cfg.cs;

    std::vector<std::vector<std::uint8_t>> tiles;
    for (int ty = 0; ty < th; ++ty) {
        for (int tx = 0; tx < tw; ++tx) {
            TileJob job;
            job.tx = tx;
            job.ty = ty;
            job.settings = &s;
            job.cfg = cfg;
            // The border is added on both sides in x and z. With the defaults a tile is 25.6 units
            // wide and its border 1.0, so tile 1 covers bmin.x + 24.6 to bmin.x + 52.2.
            job.cfg.bmin[0] = bmin.x + static_cast<float>(tx) * tileWorld - static_cast<float>(cfg.borderSize) * cfg.cs;
            // Every tile uses the same floor height, so heights are rounded alike on both sides of
            // a seam.
            job.cfg.bmin[1] = bmin.y;
            job.cfg.bmin[2] = bmin.z + static_cast<float>(ty) * tileWorld - static_cast<float>(cfg.borderSize) * cfg.cs;
            job.cfg.bmax[0] = bmin.x + static_cast<float>(tx + 1) * tileWorld + static_cast<float>(cfg.borderSize) * cfg.cs;
            job.cfg.bmax[1] = bmax.y;
            job.cfg.bmax[2] = bmin.z + static_cast<float>(ty + 1) * tileWorld + static_cast<float>(cfg.borderSize) * cfg.cs;
            std::vector<std::uint8_t> data;
            std::string why;
            if (!BuildTile(job, boxes, data, why)) {
                SetError(error, "navigation bake: " + why);
                return false;
            }
            // Leaving a tile out of the list is harmless, as each tile's header carries its own
            // grid position.
            if (data.empty()) continue;
            dtMeshHeader header;
            std::memcpy(&header, data.data(), sizeof header);
            // A polygon index beyond this would not fit in the bits reserved for it in a
            // reference.
            if (static_cast<unsigned int>(header.polyCount) > (1u << polyBits)) {
                SetError(error, "navigation bake: tile " + std::to_string(tx) + "," + std::to_string(ty) +
                                    " has too many polygons; use a smaller tileSize");
                return false;
            }
            tiles.push_back(std::move(data));
        }
    }
    // Walkable boxes existed, but none of their floor survived in any tile.
    if (tiles.empty()) {
        SetError(error, "navigation bake: no floor is left once the agent's radius and height are applied");
        return false;
    }
    dtNavMeshParams params{};
    // The corner without the border; Detour works out which tile holds a point from this origin
    // and the tile size.
    params.orig[0] = bmin.x;
    params.orig[1] = bmin.y;
    params.orig[2] = bmin.z;
    params.tileWidth = tileWorld;
    params.tileHeight = tileWorld;
    params.maxTiles = 1 << tileBits;
    params.maxPolys = 1 << polyBits;
    out = navdetail::EncodeNavMesh(params, tiles);
    return true;
}

std::filesystem::path NavMeshPathFor(const Scene& scene) {
    // An empty path tells the caller that there is no file to look for.
    if (scene.path().empty()) return {};
    std::filesystem::path p = scene.path();
    // Works on a copy and replaces the last extension, so levels/town.scene becomes
    // levels/town.navmesh.
    p.replace_extension(".navmesh");
    return p;
}

bool BakeNavMeshFile(const Scene& scene, const std::filesystem::path& file, const NavMeshBakeSettings& settings,
                     std::string* error) {
    const std::vector<NavMeshBox> boxes = CollectNavMeshBoxes(scene);
    std::vector<std::uint8_t> bytes;
    std::string why;
    // The bake runs before the file is opened, so a failed one leaves an earlier mesh file
    // untouched.
    if (!BakeNavMesh(boxes, settings, bytes, &why)) {
        SetError(error, "scene " + scene.name() + ": " + why);
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Stream errors stick, so this one test after close() covers a failed open, write or final
    // flush.
    if (!out) {
        SetError(error, "navigation bake: could not write " + file.string());
        return false;
    }
    return true;
}

// ---- file form ----------------------------------------------------------------------------

bool ReadNavMeshFile(std::span<const std::uint8_t> bytes, NavMeshFileContents& out, std::string& error) {
    ByteReader r(bytes);
    const std::uint8_t* magic = nullptr;
    std::uint32_t version = 0, checksum = 0;
    // Checked first so that a file of another kind is called that, not an unsupported version or a
    // damaged mesh.
    if (!r.Take(sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
        error = "not a navigation mesh file";
        return false;
    }
    if (!r.Get(version) || version != kFormatVersion) {
        error = "navigation mesh format " + std::to_string(version) + " is not supported (expected " +
                std::to_string(kFormatVersion) + "); bake it again";
        return false;
    }
    if (!r.Get(checksum)) {
        error = "the file is truncated";
        return false;
    }
    // The checksum covers everything after itself, parameters included. The body starts at byte 8
    // + 4 + 4 = 16.
    const std::size_t bodyStart = bytes.size() - r.left();
    if (Fnv1a(bytes.data() + bodyStart, r.left()) != checksum) {
        error = "the file is damaged (checksum mismatch)";
        return false;
    }
    // Filled locally and moved out at the end, so `out` is unchanged when reading fails.
    NavMeshFileContents c;
    std::uint32_t tileCount = 0;
    // The order must match the Put calls in EncodeNavMesh.
    if (!r.Get(c.origin[0]) || !r.Get(c.origin[1]) || !r.Get(c.origin[2]) || !r.Get(c.tileWidth) ||
        !r.Get(c.tileHeight) || !r.Get(c.maxTiles) || !r.Get(c.maxPolys) || !r.Get(tileCount)) {
        error = "the file is truncated";
        return false;
    }
    // The ceilings match what BakeNavMesh can produce: 14 bits of tiles and 22 of polygons.
    // Bounding tileCount also bounds the reserve below, and the negated comparisons refuse NaN.
    if (c.maxTiles == 0 || c.maxTiles > (1u << 14) || c.maxPolys == 0 || c.maxPolys > (1u << 22) ||
        tileCount > c.maxTiles || !(c.tileWidth > 0.0f) || !(c.tileHeight > 0.0f)) {
        error = "the mesh parameters are invalid";
        return false;
    }
    c.tiles.reserve(tileCount);
    for (std::uint32_t i = 0; i < tileCount; ++i) {
        std::uint32_t size = 0;
        const std::uint8_t* src = nullptr;
        // Take compares the size with what is left before anything is copied, so a wild value
        // cannot cause a huge allocation.
        if (!r.Get(size) || !r.Take(size, src)) {
            error = "the file is truncated";
            return false;
        }
        c.tiles.emplace_back(src, src + size);
    }
    // The tiles must use up the body exactly; leftover bytes mean the count and the content
    // disagree.
    if (r.left() != 0) {
        error = "the file has trailing bytes";
        return false;
    }
    out = std::move(c);
    return true;
}

namespace navdetail {

// The body is built first because its checksum goes in front of it. Tiles are stored as a 32-bit
// size followed by their bytes.
std::vector<std::uint8_t> EncodeNavMesh(const dtNavMeshParams& params, const std::vector<std::vector<std::uint8_t>>& tiles) {
    std::vector<std::uint8_t> body;
    for (float f : {params.orig[0], params.orig[1], params.orig[2], params.tileWidth, params.tileHeight}) Put(body, f);
    Put(body, static_cast<std::uint32_t>(params.maxTiles));
    Put(body, static_cast<std::uint32_t>(params.maxPolys));
    Put(body, static_cast<std::uint32_t>(tiles.size()));
    for (const auto& t : tiles) {
        Put(body, static_cast<std::uint32_t>(t.size()));
        body.insert(body.end(), t.begin(), t.end());
    }
    const std::uint32_t checksum = Fnv1a(body.data(), body.size());
    std::vector<std::uint8_t> out(sizeof kMagic + 2 * sizeof(std::uint32_t) + body.size());
    std::uint8_t* p = out.data();
    std::memcpy(p, kMagic, sizeof kMagic);
    std::memcpy(p + sizeof kMagic, &kFormatVersion, sizeof kFormatVersion);
    // Offset 8 + 4 = 12, straight after the mark and version; ReadNavMeshFile expects the body at
    // 16.
    std::memcpy(p + sizeof kMagic + 4, &checksum, sizeof checksum);
    std::memcpy(p + sizeof kMagic + 8, body.data(), body.size());
    return out;
}

// The caller owns the returned mesh and releases it with dtFreeNavMesh. On failure the result is
// null, `error` is set and tiles added so far are freed with the mesh.
dtNavMesh* DecodeNavMesh(std::span<const std::uint8_t> bytes, std::string& error) {
    NavMeshFileContents contents;
    if (!ReadNavMeshFile(bytes, contents, error)) return nullptr;
    dtNavMeshParams params{};
    for (int i = 0; i < 3; ++i) params.orig[i] = contents.origin[i];
    params.tileWidth = contents.tileWidth;
    params.tileHeight = contents.tileHeight;
    params.maxTiles = static_cast<int>(contents.maxTiles);
    params.maxPolys = static_cast<int>(contents.maxPolys);
    dtNavMesh* mesh = dtAllocNavMesh();
    if (!mesh || dtStatusFailed(mesh->init(&params))) {
        // Covers a failed allocation as well as a failed init, since dtFreeNavMesh accepts null.
        dtFreeNavMesh(mesh);
        error = "the mesh parameters are invalid";
        return nullptr;
    }
    for (std::size_t i = 0; i < contents.tiles.size(); ++i) {
        const std::vector<std::uint8_t>& tile = contents.tiles[i];
        dtMeshHeader header{};
        if (tile.size() < sizeof header) {
            dtFreeNavMesh(mesh);
            error = "tile " + std::to_string(i) + " is damaged";
            return nullptr;
        }
        std::memcpy(&header, tile.data(), sizeof header);
        // The order matters: the counts must be non-negative before the expected size is computed,
        // and the size must fit before TileIndicesAreSound reads the sections. The tile number in
        // the message is its place in the file, not its grid position.
        if (header.magic != DT_NAVMESH_MAGIC || header.version != DT_NAVMESH_VERSION || header.polyCount < 0 ||
            header.vertCount < 0 || header.maxLinkCount < 0 || header.detailMeshCount < 0 ||
            header.detailVertCount < 0 || header.detailTriCount < 0 || header.bvNodeCount < 0 ||
            header.offMeshConCount < 0 || ExpectedTileSize(header) > tile.size() ||
            !TileIndicesAreSound(tile.data(), header)) {
            dtFreeNavMesh(mesh);
            error = "tile " + std::to_string(i) + " is damaged";
            return nullptr;
        }
        // The mesh takes over this block through DT_TILE_FREE_DATA and later frees it with dtFree,
        // so it must come from dtAlloc and cannot be the vector's own memory.
        auto* data = static_cast<unsigned char*>(dtAlloc(tile.size(), DT_ALLOC_PERM));
        std::memcpy(data, tile.data(), tile.size());
        if (dtStatusFailed(mesh->addTile(data, static_cast<int>(tile.size()), DT_TILE_FREE_DATA, 0, nullptr))) {
            // A refused tile has not passed to the mesh, so it is freed separately here.
            dtFree(data);
            dtFreeNavMesh(mesh);
            error = "tile " + std::to_string(i) + " does not fit the mesh";
            return nullptr;
        }
    }
    return mesh;
}

}  // namespace navdetail

}  // namespace br
