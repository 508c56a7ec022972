// navigation_internal.h -- the .navmesh file form shared by the bake and the navigation world.
// Engine-layer only: it names path-finding library types, so no game header includes it.
#pragma once

#ifndef BRAINRUN_BUILDING_NAVIGATION
#error "navigation_internal.h is internal to the navigation facility; include platform/navigation/navigation.h instead"
#endif

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class dtNavMesh;
struct dtNavMeshParams;

namespace br::navdetail {

// File layout (little-endian, the byte order of every target):
//   "BRNAVMSH" (8 bytes), u32 format version, u32 FNV-1a checksum of everything after this field,
//   mesh parameters (origin xyz, tile width, tile height as f32; max tiles, max polygons as u32),
//   u32 tile count, then per tile: u32 byte size, the tile's bytes.
std::vector<std::uint8_t> EncodeNavMesh(const dtNavMeshParams& params,
                                        const std::vector<std::vector<std::uint8_t>>& tiles);

// A mesh built from file bytes, or null with the reason in `error`. The caller frees it with
// dtFreeNavMesh.
dtNavMesh* DecodeNavMesh(std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace br::navdetail
