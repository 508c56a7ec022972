// autoplay_walk.cpp -- the walk map: where the runner can stand, read once per level scene by
// casting down onto the ground, and the jumps over obstacles.
#include "app/autoplay_walk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "actors/player_controller.h"
#include "app/autoplay_world.h"
#include "platform/physics/physics.h"
#include "world/finish_zone.h"
#include "world/traffic.h"

namespace app {

// Fills jumps_ and walk_ in three passes: one downward ray per cell into raw, then the flags drawn
// from raw, then the clearances. The obstacles are gathered first because the ray pass must
// recognise their colliders.
void AutoplayBot::BuildWalkMap(const PlayerController& player) {
    walkBuilt_ = true;
    canJump_ = player.GetComponent<JumpObject>() != nullptr;
    const br::Vector3 p = player.transform().position();
    // Without a finish zone the map reaches 300 ahead of the runner; with one it ends 30 past the
    // finish.
    float endX = p.x + 300.0f;
    if (FinishZone* finish = engine_.FindObjectOfType<FinishZone>()) endX = finish->transform().position().x + 30.0f;
    std::vector<const br::Collider*> fences;
    jumps_.clear();
    const br::Collider* body = player.GetComponent<br::Collider>();
    const float width = body ? body->bounds().size().x : 2.0f * kRunnerRadius;
    for (JumpOverObject* jump : engine_.FindObjectsOfType<JumpOverObject>()) {
        if (!jump->collider) continue;
        // Listed before the checks below, so an obstacle with no usable trigger still counts as a
        // fence in the ray pass.
        fences.push_back(jump->collider.Get());
        const br::Collider* trigger = jump->GetComponent<br::Collider>();
        if (!canJump_ || !trigger || !Active(&jump->gameObject())) continue;
        const br::Bounds t = trigger->bounds();
        JumpSpot spot;
        spot.c = XZ(t.center);
        spot.e = br::Vector2(t.extents.x, t.extents.z);
        spot.triggerX = jump->transform().position().x;
        // With a far side at x=12, a width of 0.8 and a jump distance of 2, the runner lands at
        // 13.6.
        spot.landX = jump->collider->bounds().max().x + width * jump->jumpDistance;
        // The floor keeps the jump's length above zero.
        spot.time = std::max(0.05f, jump->jumpTime);
        spot.forward = jump->moveForwardCurve;
        if (trace_) {
            std::fprintf(stderr, "jump trigger (%.1f,%.1f) e=(%.1f,%.1f) lands at x=%.1f in %.2f s\n", spot.c.x, spot.c.y, spot.e.x,
                         spot.e.y, spot.landX, spot.time);
        }
        jumps_.push_back(std::move(spot));
    }
    walk_.cell = 0.5f;
    walk_.x0 = p.x - 30.0f;
    walk_.z0 = -14.0f;
    // From p.x = 0 with no finish, x0 is -30 and endX 300, so 330 / 0.5 + 1 gives 661 columns; the
    // 56 rows span z from -14 to 14.
    walk_.nx = static_cast<int>((endX - walk_.x0) / walk_.cell) + 1;
    walk_.nz = static_cast<int>(28.0f / walk_.cell);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(walk_.nx) * static_cast<std::size_t>(walk_.nz), 0);
    // Characters stand on 9 and 10; they are not ground.
    const unsigned mask = br::Physics::kDefaultRaycastLayers & ~(1u << 9) & ~(1u << 10);
    for (int j = 0; j < walk_.nz; ++j) {
        for (int i = 0; i < walk_.nx; ++i) {
            // The ray goes through the cell's middle, hence the half: column 0 is sampled at x0 +
            // 0.25.
            const float x = walk_.x0 + (static_cast<float>(i) + 0.5f) * walk_.cell;
            const float z = walk_.z0 + (static_cast<float>(j) + 0.5f) * walk_.cell;
            br::RaycastHit hit;
            bool ok = false;
            // The ray runs from y=4 down to y=-4; a miss leaves the cell as no ground.
            if (br::Physics::Raycast(br::Vector3(x, 4.0f, z), br::Vector3(0, -1, 0), 8.0f, mask, hit)) {
                const bool ground = hit.point.y < p.y + 0.35f;
                // A car counts as standing room wherever it is when the map is read, as the map is
                // not redrawn when the car moves on.
                const bool car = hit.collider && hit.collider->gameObject().GetComponentInParent<Car>() != nullptr;
                const bool fence = std::find(fences.begin(), fences.end(), hit.collider) != fences.end();
                ok = ground || car || (fence && canJump_);
            }
            raw[static_cast<std::size_t>(j) * static_cast<std::size_t>(walk_.nx) + static_cast<std::size_t>(i)] =
                ok ? 1 : 0;
        }
    }
    // Keep the runner's body off the edges: a cell is free when its neighbours are ground too.
    walk_.cells.assign(raw.size(), 0);
    // Off the grid counts as no ground, so a border cell never becomes free.
    auto at = [&](int i, int j) {
        if (i < 0 || j < 0 || i >= walk_.nx || j >= walk_.nz) return false;
        return raw[static_cast<std::size_t>(j) * static_cast<std::size_t>(walk_.nx) + static_cast<std::size_t>(i)] != 0;
    };
    for (int j = 0; j < walk_.nz; ++j) {
        for (int i = 0; i < walk_.nx; ++i) {
            // Diagonals are not asked. A strip of ground three cells wide keeps only its middle
            // line free, and one or two cells wide keeps none, though all stay kGround.
            const bool keep = at(i, j) && at(i - 1, j) && at(i + 1, j) && at(i, j - 1) && at(i, j + 1);
            const std::size_t c = static_cast<std::size_t>(j) * static_cast<std::size_t>(walk_.nx) + static_cast<std::size_t>(i);
            walk_.cells[c] = static_cast<std::uint8_t>((raw[c] ? WalkMap::kGround : 0) | (keep ? WalkMap::kFree : 0));
        }
    }
    // Needs every kFree flag in place, since distances spread across the whole grid.
    walk_.MeasureClearance();
}

void WalkMap::MeasureClearance() {
    // Distances in cells as a king moves, to the nearest cell that is not free (off the grid
    // counts), in two sweeps: from the first corner, then back from the last.
    std::vector<int> d(cells.size());
    auto at = [&](int i, int j) -> int& { return d[static_cast<std::size_t>(j) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(i)]; };
    // Zero beyond the grid makes the outside act like a cell that is not free.
    auto near = [&](int i, int j) { return (i < 0 || j < 0 || i >= nx || j >= nz) ? 0 : at(i, j); };
    for (int j = 0; j < nz; ++j) {
        for (int i = 0; i < nx; ++i) {
            const std::size_t c = static_cast<std::size_t>(j) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(i);
            if (!(cells[c] & kFree)) {
                at(i, j) = 0;
                continue;
            }
            // Looks only at the four neighbours this sweep has already settled, so the loop order
            // matters.
            at(i, j) = 1 + std::min({near(i - 1, j), near(i - 1, j - 1), near(i, j - 1), near(i + 1, j - 1)});
        }
    }
    for (int j = nz - 1; j >= 0; --j) {
        for (int i = nx - 1; i >= 0; --i) {
            if (at(i, j) == 0) continue;
            // Adds the other four neighbours. In a 3 by 3 free block the centre ends at 2 and the
            // cells around it at 1.
            at(i, j) = std::min(at(i, j), 1 + std::min({near(i + 1, j), near(i + 1, j + 1), near(i, j + 1), near(i - 1, j + 1)}));
        }
    }
    for (std::size_t c = 0; c < cells.size(); ++c) {
        // The cap of 63 shifted by two is 252, which fits the byte beside both flags. A free cell
        // with clearance 2 is stored as 3 + 8 = 11. Masking first drops any earlier clearance.
        cells[c] = static_cast<std::uint8_t>((cells[c] & (kGround | kFree)) | (std::min(d[c], kClearMost) << kClearShift));
    }
}

}  // namespace app
