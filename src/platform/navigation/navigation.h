// navigation.h -- navigation meshes and the agents that walk on them.
//
// A level's walkable ground is marked with NavMeshSurface boxes. The authoring tool bakes them
// into a navigation mesh stored beside the scene file (<scene stem>.navmesh); the navigation world
// loads it with the scene. NavMeshAgent components walk that mesh as one crowd: each frame, before
// Update, the world steers every enabled agent towards its destination and writes the agent's
// position (and heading) to its object's transform.
//
// Game code sees only the types below; the path-finding library stays inside the engine layer.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/objects/component.h"
#include "platform/objects/engine.h"
#include "platform/base/math.h"

namespace br {

class NavigationWorld;

// A box of the level's ground for the bake, in the object's local space (the object's position,
// rotation and scale place it). Walkable boxes give floor where their top faces are flat enough;
// boxes that are not walkable cut holes and obstacles out of the floor they overlap.
class NavMeshSurface : public Component {
public:
    Vector3 size{1.0f, 1.0f, 1.0f};
    Vector3 center{0.0f};
    bool walkable = true;

    template <class F>
    void Reflect(F& f) {
        f("size", size);
        f("center", center);
        f("walkable", walkable);
    }
};

// What the bake assumes about the agents and how finely it samples the ground.
struct NavMeshBakeSettings {
    float cellSize = 0.2f;       // horizontal sample size, world units
    float cellHeight = 0.1f;     // vertical sample size
    float agentRadius = 0.4f;    // floor closer than this to a wall or hole is left out
    float agentHeight = 2.0f;    // clearance needed under ceilings
    float agentMaxClimb = 0.5f;  // steps up to this height are walked over
    float agentMaxSlope = 45.0f; // degrees
    int tileSize = 128;          // cells per tile side; long streets are split into tiles
    float regionMinSize = 8.0f;  // cells; smaller islands are dropped
    float regionMergeSize = 20.0f;
    float edgeMaxLength = 12.0f;  // world units
    float edgeMaxError = 1.3f;    // cells
    float detailSampleDistance = 6.0f;  // cells
    float detailSampleMaxError = 1.0f;  // cells

    template <class F>
    void Reflect(F& f) {
        f("cellSize", cellSize);
        f("cellHeight", cellHeight);
        f("agentRadius", agentRadius);
        f("agentHeight", agentHeight);
        f("agentMaxClimb", agentMaxClimb);
        f("agentMaxSlope", agentMaxSlope);
        f("tileSize", tileSize);
        f("regionMinSize", regionMinSize);
        f("regionMergeSize", regionMergeSize);
        f("edgeMaxLength", edgeMaxLength);
        f("edgeMaxError", edgeMaxError);
        f("detailSampleDistance", detailSampleDistance);
        f("detailSampleMaxError", detailSampleMaxError);
    }
};

// One box of bake input in world space (what a NavMeshSurface contributes).
struct NavMeshBox {
    Matrix4 localToWorld{1.0f};
    Vector3 center{0.0f};
    Vector3 size{1.0f};
    bool walkable = true;
};

// The NavMeshSurface boxes of a scene's active objects.
std::vector<NavMeshBox> CollectNavMeshBoxes(const Scene& scene);

// Bakes boxes into the bytes of a .navmesh file. False (with the reason in `error`) when the
// settings are unusable or nothing walkable was found.
bool BakeNavMesh(std::span<const NavMeshBox> boxes, const NavMeshBakeSettings& settings,
                 std::vector<std::uint8_t>& out, std::string* error = nullptr);

// Where a scene's baked mesh lives: beside the scene file, as <stem>.navmesh. Empty for a scene
// made in code.
std::filesystem::path NavMeshPathFor(const Scene& scene);

// The authoring step: bakes the scene's NavMeshSurface boxes and writes the result to `file`.
bool BakeNavMeshFile(const Scene& scene, const std::filesystem::path& file, const NavMeshBakeSettings& settings = {},
                     std::string* error = nullptr);

// Moves its object over the navigation mesh. Tuning fields are read every frame, so changing
// `speed` or `stoppingDistance` in play takes effect at once. Disabling the component takes the
// agent out of the crowd; enabling it places it again at the object's position.
class NavMeshAgent : public Component {
public:
    NavMeshAgent();
    ~NavMeshAgent() override;

    float speed = 3.5f;            // units per second
    float angularSpeed = 120.0f;   // degrees per second the object turns towards its motion
    float acceleration = 8.0f;     // units per second squared
    float stoppingDistance = 0.0f; // the agent stops once its path to the destination is this short
    float radius = 0.5f;
    float height = 2.0f;
    float baseOffset = 0.0f;       // the object's origin sits this high above the mesh surface
    bool autoBraking = true;       // slow down so as to stop at the stopping distance
    bool updateRotation = true;    // turn the object towards its motion
    int avoidanceQuality = 2;      // 0 none, 1 low, 2 medium, 3 high: steering around other agents
    // Holds the agent in place without forgetting its path; clearing it resumes the walk.
    bool isStopped = false;

    // Asks for a path to the point of the mesh nearest `target`. False when the agent is not on
    // a mesh or no mesh point lies near `target`; the agent then keeps its previous path.
    bool SetDestination(const Vector3& target);
    // Forgets the path; the agent stands.
    void ResetPath();
    // Puts the agent at the mesh point nearest `position` at once (and the object with it),
    // forgetting its path. False when no mesh point lies near.
    bool Warp(const Vector3& position);

    // The mesh point the agent is heading for (its last accepted destination).
    Vector3 destination() const;
    // Length of the path left to the destination; the straight distance while the path is still
    // being searched; 0 without a destination.
    float remainingDistance() const;
    // World velocity the agent moved with in the last frame.
    Vector3 velocity() const;
    bool hasPath() const;
    bool pathPending() const;
    // Placed in the crowd on a loaded mesh.
    bool isOnNavMesh() const;

    template <class F>
    void Reflect(F& f) {
        f("speed", speed);
        f("angularSpeed", angularSpeed);
        f("acceleration", acceleration);
        f("stoppingDistance", stoppingDistance);
        f("radius", radius);
        f("height", height);
        f("baseOffset", baseOffset);
        f("autoBraking", autoBraking);
        f("updateRotation", updateRotation);
        f("avoidanceQuality", avoidanceQuality);
        f("isStopped", isStopped);
    }

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class NavigationWorld;
    NavigationWorld* world_ = nullptr;
    int slot_ = -1;  // index of this agent's record in the world
};

// The engine's navigation: the loaded mesh, the crowd of agents, bake-and-load helpers.
// engine.GetService<NavigationWorld>() makes it; it loads the active scene's mesh when made.
class NavigationWorld final : public EngineService, public EngineSystem {
public:
    explicit NavigationWorld(Engine& engine);
    ~NavigationWorld() override;

    // Replaces the loaded mesh with the contents of a .navmesh file. On failure the error names
    // the file, the old mesh is dropped and agents stand where they are.
    bool LoadNavMesh(const std::filesystem::path& file, std::string* error = nullptr);
    // The same from bytes in memory; `sourceName` names them in messages.
    bool LoadNavMeshData(std::span<const std::uint8_t> data, const std::string& sourceName,
                         std::string* error = nullptr);
    // Bakes a scene's boxes in memory and loads the result (tests, tools, generated levels).
    bool BakeAndLoad(const Scene& scene, const NavMeshBakeSettings& settings = {}, std::string* error = nullptr);
    void UnloadNavMesh();
    bool hasNavMesh() const;

    // The mesh point nearest `position` within `maxDistance` (horizontally and vertically).
    bool SamplePosition(const Vector3& position, float maxDistance, Vector3& hit) const;

    // Agents placed in the crowd now.
    int activeAgentCount() const;
    // Placed agents resting now: standing with nothing to do and out of every other agent's
    // reach, they are left out of the crowd's per-frame work (the result is the same; see
    // docs/navigation-and-animation.md). On by default; turning it off wakes them all, for
    // measurements and for checking that resting changes nothing.
    int restingAgentCount() const;
    void SetRestingEnabled(bool on);
    // Frame steps whose crowd update was left out because every agent rested through it and the
    // one before and nothing else was under way (it would have changed nothing).
    std::int64_t crowdUpdatesLeftOut() const;

    // EngineSystem
    void FrameUpdate(float dt) override;
    void BeforeSceneUnload(Scene& scene) override;
    void AfterSceneLoad(Scene& scene) override;

    struct Impl;

private:
    friend class NavMeshAgent;
    Engine& engine_;
    std::unique_ptr<Impl> impl_;
};

// What a .navmesh file holds, as plain data: the tiled mesh's parameters and each tile's bytes in
// the path-finding library's own layout. For tools and measurements that build a mesh of their own
// from a baked file; the navigation world loads files itself (NavigationWorld::LoadNavMeshData).
struct NavMeshFileContents {
    std::array<float, 3> origin{};
    float tileWidth = 0.0f;
    float tileHeight = 0.0f;
    std::uint32_t maxTiles = 0;
    std::uint32_t maxPolys = 0;
    std::vector<std::vector<std::uint8_t>> tiles;
};

// Reads the file form (its mark, format version, checksum and parameters); false with the reason
// in `error` when the bytes are not a whole, undamaged navigation mesh file of this version.
bool ReadNavMeshFile(std::span<const std::uint8_t> bytes, NavMeshFileContents& out, std::string& error);

// Registers NavMeshSurface and NavMeshAgent with the scene files.
void RegisterNavigationTypes();

}  // namespace br
