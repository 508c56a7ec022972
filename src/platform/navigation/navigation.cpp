// navigation.cpp -- the navigation world: the loaded mesh, one crowd for every agent, and the
// per-frame step that steers agents and writes their positions to their transforms.
#include "platform/navigation/navigation.h"
#include "platform/base/file_read.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/log.h"
#include "platform/navigation/navigation_internal.h"

namespace br {

namespace {

constexpr int kInitialCrowdCapacity = 128;
constexpr float kCrowdMaxAgentRadius = 1.0f;
constexpr int kQueryNodes = 2048;
// How far from a requested point the mesh is searched for the nearest walkable spot.
constexpr float kSearchExtents[3] = {2.0f, 4.0f, 2.0f};
// Target moves up to this far are applied by stretching the current path instead of searching a
// new one; a following agent re-targeted every frame then costs almost nothing.
constexpr float kAdjustLimit = 2.0f;
// After this much stretching the path is searched afresh, so it cannot drift far from the best one.
constexpr float kReplanAfterAdjusting = 8.0f;
// Moves of the object by other code (physics, routines) up to this far slide the agent over the
// mesh; longer ones place it anew.
constexpr float kSlideLimit = 2.0f;
// Braking aims this much inside the stopping distance, so that the straight distance the game
// measures between objects agrees that the agent has arrived.
constexpr float kArriveSlack = 0.02f;
constexpr float kArriveEpsilon = 0.05f;
// The crowd's collision pass: 4 rounds, each moving an agent by at most 0.35 of the overlap with a
// neighbour (half the overlap, times the pass's 0.7 resolve factor), or by a hundredth of its
// desired velocity when two agents sit on one point.
constexpr float kCollisionRounds = 4.0f;
constexpr float kCollisionShare = 0.35f;
// Float noise allowance on the distances that decide which agents may rest.
constexpr float kRestSlack = 0.05f;
// The crowd's path queue has this many slots; a finished search keeps its slot for this many more
// updates (until its result has been read or given up), so after that many updates with no search
// waiting or under way every slot is free.
constexpr int kSearchSlots = 8;
constexpr int kSearchKeptFor = 3;

Vector3 ToVec(const float* p) { return Vector3(p[0], p[1], p[2]); }

bool IsPending(unsigned char state) {
    return state == DT_CROWDAGENT_TARGET_REQUESTING || state == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
           state == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

std::string Describe(const Vector3& p) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", static_cast<double>(p.x), static_cast<double>(p.y),
                  static_cast<double>(p.z));
    return buf;
}

}  // namespace

struct NavigationWorld::Impl {
    // An agent's tuning fields as one frame read them.
    struct Tuning {
        float speed = 0, angularSpeed = 0, acceleration = 0, stoppingDistance = 0, radius = 0, height = 0,
              baseOffset = 0;
        bool autoBraking = false, updateRotation = false, isStopped = false;
        int avoidanceQuality = 0;
        static Tuning Of(const NavMeshAgent& a) {
            return {a.speed, a.angularSpeed, a.acceleration, a.stoppingDistance, a.radius, a.height, a.baseOffset,
                    a.autoBraking, a.updateRotation, a.isStopped, a.avoidanceQuality};
        }
        // Bit for bit: a change between +0 and -0 or to another NaN counts as a change.
        bool Same(const NavMeshAgent& a) const {
            const auto bits = [](float x) {
                std::uint32_t b;
                std::memcpy(&b, &x, sizeof b);
                return b;
            };
            return bits(speed) == bits(a.speed) && bits(angularSpeed) == bits(a.angularSpeed) &&
                   bits(acceleration) == bits(a.acceleration) && bits(stoppingDistance) == bits(a.stoppingDistance) &&
                   bits(radius) == bits(a.radius) && bits(height) == bits(a.height) &&
                   bits(baseOffset) == bits(a.baseOffset) && autoBraking == a.autoBraking &&
                   updateRotation == a.updateRotation && isStopped == a.isStopped &&
                   avoidanceQuality == a.avoidanceQuality;
        }
    };

    struct Record {
        NavMeshAgent* agent = nullptr;  // null: free slot
        int crowdIndex = -1;            // -1: not placed in the crowd
        bool hasDestination = false;
        Vector3 destination{0.0f};      // accepted destination on the mesh
        Vector3 requested{0.0f};        // the point the game asked for
        Vector3 lastWritten{0.0f};      // transform position after our last write
        Vector3 lastTried{0.0f};        // where placing last failed, so a move tries again
        float adjusted = 0.0f;          // stretching since the last full path search
        bool warnedOffMesh = false;
        // Resting (see "resting agents" below).
        bool resting = false;           // left out of the crowd's update this frame
        bool quiet = false;             // the last update left it exactly as it was
        bool still = false;             // parked, and the last update left it standing as it was
        bool wasIdle = false;           // idle before this frame's update
        bool wasParked = false;         // parked before this frame's update
        bool hasBefore = false;
        float before[3] = {0, 0, 0};    // crowd position before the last update it took part in
        dtPolyRef beforePoly = 0;
        // A parked agent's path state before the update, to tell whether the update changed it:
        // its corridor's polygons (in `pathBefore`, from pathAt), position and target, its corners.
        int pathAt = 0;
        int pathCount = 0;
        float corridorBefore[6] = {0, 0, 0, 0, 0, 0};
        int cornersBefore = 0;
        float cornerVertsBefore[DT_CROWDAGENT_MAX_CORNERS * 3] = {};
        unsigned char cornerFlagsBefore[DT_CROWDAGENT_MAX_CORNERS] = {};
        dtPolyRef cornerPolysBefore[DT_CROWDAGENT_MAX_CORNERS] = {};
        // What the last full look at the agent read: its tuning fields, and the transform's change
        // stamp after the position was written (0: none yet). A resting agent whose fields and
        // transform are as they were gets the same crowd parameters and position again.
        Tuning tuning;
        std::uint64_t writtenStamp = 0;
        float writtenOffset = 0.0f;  // the baseOffset that position was written with
    };

    explicit Impl(Engine& e) : engine(e) { filter.setIncludeFlags(0xffff); }
    ~Impl() {
        for (Record& r : records) {
            if (r.agent) {
                r.agent->world_ = nullptr;
                r.agent->slot_ = -1;
            }
        }
        DropMesh();
    }

    Engine& engine;
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtCrowd* crowd = nullptr;
    // The crowd's agents, one array for its lifetime: read directly in the per-agent loops.
    dtCrowdAgent* agents = nullptr;
    dtCrowdAgent* AgentAt(int crowdIndex) const { return agents + crowdIndex; }
    int capacity = 0;
    dtQueryFilter filter;
    const Scene* meshScene = nullptr;
    std::string meshSource;
    std::filesystem::path missingFile;  // the scene's mesh file that was not there
    bool missingReported = false;
    bool noMeshWarned = false;
    std::vector<Record> records;
    std::vector<int> freeSlots;
    std::vector<int> slotOfCrowdIndex;
    int placed = 0;
    bool restingEnabled = true;

    // The per-frame grid that decides which resting agents wake (reused, so a frame allocates
    // nothing once it has grown). It holds only the agents not marked awake yet in this pass: an
    // agent marked leaves its bucket's list, so the walks pass over no agent twice.
    // Per hash bucket: its first slot (-1: empty).
    std::vector<int> gridHead;
    // Per slot, packed for the wake pass's walks over the grid: the next slot in its bucket, where
    // the agent stands, and the resting pass that marked it (stale for slots off the grid).
    struct GridSlot {
        int next = -1;
        std::int64_t awake = -1;
        Vector3 pos{0.0f};
    };
    std::vector<GridSlot> grid;
    std::vector<Vector3> wakePoints;  // where something may have changed: the pass's seeds
    std::vector<Vector3> vanished;    // where agents left the crowd since the last pass
    std::vector<dtPolyRef> pathBefore;  // parked agents' corridors before the update, end to end
    std::int64_t restPass = 0;
    bool wakeEverything = false;
    float gridCell = 1.0f;

    // A crowd at rest (see "a crowd at rest" below): whether its update can be left out.
    bool crowdChanged = true;     // an agent joined or left the crowd since its last update
    bool lastAllResting = false;  // every agent rested through the last update
    int searchesIdle = 0;         // updates in a row that began with no path search waiting or under way
    std::vector<dtPathQueueRef> searches;  // path searches that may still be waiting or under way
    std::int64_t updatesLeftOut = 0;

    // Many agents following one target ask for the same point in one frame: one search serves all.
    std::int64_t cacheFrame = -1;
    Vector3 cacheIn{0.0f};
    Vector3 cacheOut{0.0f};
    dtPolyRef cacheRef = 0;

    float cornerBuf[32 * 3];
    unsigned char cornerFlags[32];
    dtPolyRef cornerPolys[32];

    // ---- mesh ----------------------------------------------------------------------------

    void DropMesh() {
        for (Record& r : records) {
            r.crowdIndex = -1;
            r.resting = false;
            r.quiet = false;
            r.still = false;
        }
        placed = 0;
        vanished.clear();
        ForgetCrowd();
        dtFreeCrowd(crowd);
        crowd = nullptr;
        agents = nullptr;
        dtFreeNavMeshQuery(query);
        query = nullptr;
        dtFreeNavMesh(mesh);
        mesh = nullptr;
        meshScene = nullptr;
        meshSource.clear();
        cacheFrame = -1;
        capacity = 0;
    }

    // A mesh that could not be loaded: agents keep no mesh, the reason goes to the caller's
    // `error` or, without one, to the log, and it counts as told, so no agent warns again.
    bool Refuse(const std::string& text, std::string* error) {
        DropMesh();
        if (error) {
            *error = text;
        } else {
            log::Error(text);
        }
        missingReported = true;
        noMeshWarned = true;
        return false;
    }

    bool Adopt(dtNavMesh* m, std::string source, std::string& error) {
        DropMesh();
        mesh = m;
        query = dtAllocNavMeshQuery();
        if (!query || dtStatusFailed(query->init(mesh, kQueryNodes)) || !MakeCrowd(kInitialCrowdCapacity)) {
            DropMesh();
            error = "out of memory for the navigation queries";
            return false;
        }
        meshSource = std::move(source);
        meshScene = &engine.scenes().activeScene();
        missingFile.clear();
        missingReported = false;
        noMeshWarned = false;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].agent) {
                records[i].warnedOffMesh = false;
                Place(static_cast<int>(i));
            }
        }
        return true;
    }

    bool MakeCrowd(int cap) {
        crowd = dtAllocCrowd();
        if (!crowd || !crowd->init(cap, kCrowdMaxAgentRadius, mesh)) {
            dtFreeCrowd(crowd);
            crowd = nullptr;
            return false;
        }
        // Avoidance qualities 1..3 map to parameter sets 0..2: more samples, better steering.
        dtObstacleAvoidanceParams p = *crowd->getObstacleAvoidanceParams(0);
        p.velBias = 0.5f;
        const unsigned char sets[3][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}};
        for (int i = 0; i < 3; ++i) {
            p.adaptiveDivs = sets[i][0];
            p.adaptiveRings = sets[i][1];
            p.adaptiveDepth = sets[i][2];
            crowd->setObstacleAvoidanceParams(i, &p);
        }
        crowd->getEditableFilter(0)->setIncludeFlags(0xffff);
        agents = crowd->getEditableAgent(0);
        capacity = cap;
        ForgetCrowd();
        searches.reserve(4 * kSearchSlots);
        slotOfCrowdIndex.assign(static_cast<std::size_t>(cap), -1);
        return true;
    }

    // The crowd has a fixed size; when it is full it is rebuilt twice as large with every agent
    // carried over (rare: the size settles after the first large wave).
    bool GrowCrowd() {
        struct Saved {
            int slot;
            float pos[3];
            float vel[3];
        };
        std::vector<Saved> saved;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Record& r = records[i];
            if (r.crowdIndex < 0) continue;
            const dtCrowdAgent* ag = AgentAt(r.crowdIndex);
            Saved s{static_cast<int>(i), {}, {}};
            dtVcopy(s.pos, ag->npos);
            dtVcopy(s.vel, ag->vel);
            saved.push_back(s);
        }
        const int newCap = capacity * 2;
        ForgetCrowd();
        dtFreeCrowd(crowd);
        crowd = nullptr;
        agents = nullptr;
        if (!MakeCrowd(newCap)) return false;
        for (Record& r : records) r.crowdIndex = -1;
        placed = 0;
        vanished.clear();
        for (const Saved& s : saved) {
            Record& r = records[static_cast<std::size_t>(s.slot)];
            const dtCrowdAgentParams params = Params(*r.agent);
            const int idx = crowd->addAgent(s.pos, &params);
            if (idx < 0) continue;
            dtVcopy(crowd->getEditableAgent(idx)->vel, s.vel);
            Bind(s.slot, idx);
            if (r.hasDestination) Request(r, r.destination, true);
        }
        return true;
    }

    // A crowd made or dropped: nothing is known of its last update or its path searches.
    void ForgetCrowd() {
        crowdChanged = true;
        lastAllResting = false;
        searchesIdle = 0;
        searches.clear();
    }

    // ---- agents --------------------------------------------------------------------------

    static dtCrowdAgentParams Params(const NavMeshAgent& a) {
        dtCrowdAgentParams p{};
        p.radius = std::max(0.01f, a.radius);
        p.height = std::max(0.01f, a.height);
        p.maxAcceleration = std::max(0.0f, a.acceleration);
        p.maxSpeed = std::max(0.0f, a.speed);
        p.collisionQueryRange = p.radius * 8.0f;
        p.pathOptimizationRange = p.radius * 30.0f;
        p.separationWeight = 2.0f;
        const int quality = std::clamp(a.avoidanceQuality, 0, 3);
        p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO | DT_CROWD_SEPARATION;
        if (quality > 0) p.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
        p.obstacleAvoidanceType = static_cast<unsigned char>(quality > 0 ? quality - 1 : 0);
        p.queryFilterType = 0;
        return p;
    }

    int Add(NavMeshAgent& a) {
        int slot;
        if (!freeSlots.empty()) {
            slot = freeSlots.back();
            freeSlots.pop_back();
        } else {
            slot = static_cast<int>(records.size());
            records.emplace_back();
            // The resting pass's lists at their most for this many agents: the points of agents
            // gone (cleared past 2 a record and 64) and two wake points a record besides, so
            // play never grows them.
            const std::size_t vanishedRoom = 2 * records.size() + 66;
            if (vanished.capacity() < vanishedRoom) vanished.reserve(vanishedRoom);
            if (wakePoints.capacity() < vanishedRoom + 2 * records.size()) {
                wakePoints.reserve(vanishedRoom + 2 * records.size());
            }
            // And the saved corridors of parked agents: the crowd's corridors hold at most 256
            // polygons each.
            constexpr std::size_t kCorridorRoom = 256;
            if (pathBefore.capacity() < kCorridorRoom * records.size()) pathBefore.reserve(kCorridorRoom * records.size());
        }
        records[static_cast<std::size_t>(slot)] = Record{};
        records[static_cast<std::size_t>(slot)].agent = &a;
        a.slot_ = slot;
        Place(slot);
        return slot;
    }

    void Remove(int slot) {
        Record& r = records[static_cast<std::size_t>(slot)];
        Unplace(r);
        if (r.agent) r.agent->slot_ = -1;
        r = Record{};
        freeSlots.push_back(slot);
    }

    void Bind(int slot, int idx) {
        Record& r = records[static_cast<std::size_t>(slot)];
        r.resting = false;
        r.quiet = false;
        r.still = false;
        r.hasBefore = false;
        r.crowdIndex = idx;
        slotOfCrowdIndex[static_cast<std::size_t>(idx)] = slot;
        ++placed;
        crowdChanged = true;
    }

    void Unplace(Record& r) {
        r.resting = false;
        r.quiet = false;
        r.still = false;
        if (r.crowdIndex < 0 || !crowd) {
            r.crowdIndex = -1;
            return;
        }
        // Its neighbours counted it: they are looked at again.
        if (restingEnabled) {
            if (vanished.size() > 2 * records.size() + 64) {
                // Many left without a step in between (paused): everybody is looked at again.
                vanished.clear();
                wakeEverything = true;
            }
            vanished.push_back(ToVec(AgentAt(r.crowdIndex)->npos));
            if (r.hasBefore) vanished.push_back(ToVec(r.before));
        }
        NoteSearch(*AgentAt(r.crowdIndex));
        crowd->removeAgent(r.crowdIndex);
        crowdChanged = true;
        slotOfCrowdIndex[static_cast<std::size_t>(r.crowdIndex)] = -1;
        r.crowdIndex = -1;
        --placed;
    }

    void ReportNoMesh(const NavMeshAgent& a) {
        if (!missingFile.empty()) {
            if (!missingReported) {
                log::Error("Navigation mesh " + missingFile.string() + " is missing; agents stay where they are");
                missingReported = true;
            }
        } else if (!noMeshWarned && meshSource.empty()) {
            log::Warning("NavMeshAgent on \"" + a.name() + "\": no navigation mesh is loaded; it stays where it is");
            noMeshWarned = true;
        }
    }

    bool Nearest(const Vector3& p, dtPolyRef& ref, Vector3& out) {
        const float c[3] = {p.x, p.y, p.z};
        float pt[3];
        ref = 0;
        if (dtStatusFailed(query->findNearestPoly(c, kSearchExtents, &filter, &ref, pt)) || ref == 0) return false;
        out = ToVec(pt);
        return true;
    }

    // The same lookup, remembered for the rest of the frame.
    bool NearestCached(const Vector3& p, dtPolyRef& ref, Vector3& out) {
        const std::int64_t frame = engine.frameCount();
        if (cacheFrame == frame && cacheIn == p) {
            ref = cacheRef;
            out = cacheOut;
            return ref != 0;
        }
        const bool ok = Nearest(p, ref, out);
        cacheFrame = frame;
        cacheIn = p;
        cacheRef = ok ? ref : 0;
        cacheOut = out;
        return ok;
    }

    // Puts the agent into the crowd at the mesh point nearest its object.
    bool Place(int slot) {
        Record& r = records[static_cast<std::size_t>(slot)];
        NavMeshAgent& a = *r.agent;
        if (!crowd) {
            ReportNoMesh(a);
            return false;
        }
        const Vector3 where = a.transform().position() - Vector3(0.0f, a.baseOffset, 0.0f);
        dtPolyRef ref = 0;
        Vector3 pt;
        if (!Nearest(where, ref, pt)) {
            r.lastTried = a.transform().position();
            if (!r.warnedOffMesh) {
                log::Warning("NavMeshAgent on \"" + a.name() + "\": no navigation mesh near " + Describe(where) +
                             "; it stays where it is");
                r.warnedOffMesh = true;
            }
            return false;
        }
        const dtCrowdAgentParams params = Params(a);
        const float pos[3] = {pt.x, pt.y, pt.z};
        int idx = crowd->addAgent(pos, &params);
        if (idx < 0) {
            if (!GrowCrowd()) return false;
            idx = crowd->addAgent(pos, &params);
            if (idx < 0) return false;
        }
        Bind(slot, idx);
        r.lastWritten = a.transform().position();
        if (r.hasDestination) Request(r, r.destination, true);
        return true;
    }

    bool Request(Record& r, const Vector3& target, bool forceFull) {
        dtPolyRef ref = 0;
        Vector3 pt;
        if (!NearestCached(target, ref, pt)) return false;
        dtCrowdAgent* ag = AgentAt(r.crowdIndex);
        Touch(r, *ag);
        if (!forceFull && r.hasDestination) {
            const float moved = glm::distance(pt, r.destination);
            if (moved < 1e-5f && ag->targetState != DT_CROWDAGENT_TARGET_NONE &&
                ag->targetState != DT_CROWDAGENT_TARGET_FAILED) {
                return true;
            }
            if (ag->targetState == DT_CROWDAGENT_TARGET_VALID && !ag->targetReplan && moved <= kAdjustLimit &&
                r.adjusted + moved <= kReplanAfterAdjusting) {
                const float p[3] = {pt.x, pt.y, pt.z};
                if (ag->corridor.moveTargetPosition(p, query, &filter)) {
                    const float* t = ag->corridor.getTarget();
                    const float dx = t[0] - pt.x, dz = t[2] - pt.z;
                    if (dx * dx + dz * dz < 1e-4f) {
                        ag->targetRef = ag->corridor.getLastPoly();
                        dtVcopy(ag->targetPos, p);
                        r.destination = pt;
                        r.adjusted += moved;
                        return true;
                    }
                }
            } else if (IsPending(ag->targetState) && ref == ag->targetRef) {
                // The search under way ends in the same polygon: it can take the new point as is.
                ag->targetPos[0] = pt.x;
                ag->targetPos[1] = pt.y;
                ag->targetPos[2] = pt.z;
                r.destination = pt;
                return true;
            }
        }
        const float p[3] = {pt.x, pt.y, pt.z};
        NoteSearch(*ag);
        if (!crowd->requestMoveTarget(r.crowdIndex, ref, p)) return false;
        r.destination = pt;
        r.hasDestination = true;
        r.adjusted = 0.0f;
        return true;
    }

    // Length of the path left, from the corners the crowd found in its last update: exact while
    // the path's end is among them, a lower bound otherwise.
    static float CornerDistance(const dtCrowdAgent& ag, const Vector3& finalPoint) {
        if (ag.ncorners == 0) return glm::distance(ToVec(ag.npos), finalPoint);
        float d = glm::distance(ToVec(ag.npos), ToVec(ag.cornerVerts));
        for (int i = 1; i < ag.ncorners; ++i) d += glm::distance(ToVec(&ag.cornerVerts[(i - 1) * 3]), ToVec(&ag.cornerVerts[i * 3]));
        const Vector3 last = ToVec(&ag.cornerVerts[(ag.ncorners - 1) * 3]);
        if (ag.cornerFlags[ag.ncorners - 1] & DT_STRAIGHTPATH_END) {
            // The last leg is measured to the point itself, not its projection, when asked.
            d += glm::distance(last, finalPoint) - glm::distance(last, ToVec(ag.corridor.getTarget()));
            return std::max(d, 0.0f);
        }
        return d + glm::distance(last, finalPoint);
    }

    // Path left for the arrival test: the smaller of the path to the mesh point and the path
    // whose last leg goes to the requested point itself.
    static float ArrivalDistance(const dtCrowdAgent& ag, const Record& r, float baseOffset) {
        if (IsPending(ag.targetState)) {
            return glm::distance(ToVec(ag.npos), r.destination);
        }
        const float toMesh = CornerDistance(ag, ToVec(ag.corridor.getTarget()));
        const Vector3 requestedAtFoot = r.requested - Vector3(0.0f, baseOffset, 0.0f);
        const float toRequested = CornerDistance(ag, requestedAtFoot);
        return std::min(toMesh, toRequested);
    }

    // An agent this close to the end of its path has arrived; with no stopping distance it still
    // stops, within 0.05 units of the point.
    static float ArriveWithin(const NavMeshAgent& a) { return std::max(a.stoppingDistance, kArriveEpsilon); }

    static bool InCrowdSlowdown(const dtCrowdAgent& ag, float radius) {
        if (ag.ncorners == 0 || !(ag.cornerFlags[ag.ncorners - 1] & DT_STRAIGHTPATH_END)) return false;
        const float* end = &ag.cornerVerts[(ag.ncorners - 1) * 3];
        const float dx = end[0] - ag.npos[0], dz = end[2] - ag.npos[2];
        return dx * dx + dz * dz < 4.0f * radius * radius;
    }

    static bool Moving(unsigned char state) { return state == DT_CROWDAGENT_TARGET_VALID || IsPending(state); }

    static void Halt(dtCrowdAgent& ag) {
        dtVset(ag.vel, 0.0f, 0.0f, 0.0f);
        dtVset(ag.nvel, 0.0f, 0.0f, 0.0f);
        dtVset(ag.dvel, 0.0f, 0.0f, 0.0f);
    }

    // Another piece of code moved the object: the agent follows over the mesh.
    void FollowTransform(int slot, const Vector3& now) {
        Record& r = records[static_cast<std::size_t>(slot)];
        NavMeshAgent& a = *r.agent;
        dtCrowdAgent* ag = AgentAt(r.crowdIndex);
        Touch(r, *ag);
        const Vector3 foot = now - Vector3(0.0f, a.baseOffset, 0.0f);
        const float dx = foot.x - ag->npos[0], dz = foot.z - ag->npos[2];
        if (dx * dx + dz * dz <= kSlideLimit * kSlideLimit) {
            const float p[3] = {foot.x, foot.y, foot.z};
            ag->corridor.movePosition(p, query, &filter);
            dtVcopy(ag->npos, ag->corridor.getPos());
            r.lastWritten = now;
            return;
        }
        Unplace(r);
        Place(slot);
    }

    // ---- resting agents ----------------------------------------------------------------
    //
    // Most of a large crowd stands: people waiting in the street with no path. The crowd's update
    // still queries neighbours, samples avoidance velocities, resolves collisions and re-walks the
    // corridor for each of them every frame, and for a standing crowd all that leaves every agent
    // exactly as it was. Agents like that rest: they are marked as not walking, which the crowd's
    // update skips, while they still stand in its neighbour grid for the others.
    //
    // The result stays the same to the bit. An agent is quiet when it is idle (no path, no
    // velocity, no desired speed to dodge with) and the last update left its position, polygon
    // and velocity exactly as they were. The crowd's update of an agent reads only agents within
    // its neighbour reach, so a set of agents that nothing else comes near is updated as a closed
    // system: if an update left all of them unchanged, the next one (from the same state) does
    // too, and skipping it changes nothing. So before each update a pass starts from everything
    // that may have changed (agents that are not quiet, where they stand and where they stood at
    // the last update, and where agents left the crowd) and marks every agent within the wake
    // range (gridCell, worked out in PrepareResting) of those, and of what it marks, in turn:
    // marked agents take part in the update, the quiet ones left over rest. Anything the game does to an agent (a destination, a path reset, a move of
    // its object, a change of its settings) makes it not quiet.
    //
    // Agents parked on a path (a valid path and no speed: stopped, or arrived) move only when
    // pushed. One the last update left standing is still: it takes part but wakes nobody; once an
    // update also left its path and corners as they were it is quiet and rests, its replan and
    // topology clocks run on here, and it takes part again in any update whose clocks would touch
    // its path (a replan of a path ending short, or the crowd's one topology optimisation a frame).

    static bool IsZero(const float* v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

    static bool SameParams(const dtCrowdAgentParams& a, const dtCrowdAgentParams& b) {
        return a.radius == b.radius && a.height == b.height && a.maxAcceleration == b.maxAcceleration &&
               a.maxSpeed == b.maxSpeed && a.collisionQueryRange == b.collisionQueryRange &&
               a.pathOptimizationRange == b.pathOptimizationRange && a.separationWeight == b.separationWeight &&
               a.updateFlags == b.updateFlags && a.obstacleAvoidanceType == b.obstacleAvoidanceType &&
               a.queryFilterType == b.queryFilterType;
    }

    // No path, no motion, nothing the update would steer towards or dodge with (avoidance samples
    // velocities within the desired speed, which stays 0 for an agent that never had a path).
    static bool Idle(const dtCrowdAgent& ag) {
        return ag.state == DT_CROWDAGENT_STATE_WALKING && ag.targetState == DT_CROWDAGENT_TARGET_NONE &&
               IsZero(ag.vel) && IsZero(ag.dvel) && ag.corridor.getPathCount() == 1 &&
               (ag.desiredSpeed == 0.0f || !(ag.params.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE));
    }

    // Held on its path: it has a path but no speed (stopped, or arrived), so the update's steering
    // and avoidance leave it without velocity; only a neighbour's push can move it.
    static bool Parked(const dtCrowdAgent& ag) {
        return ag.state == DT_CROWDAGENT_STATE_WALKING && ag.targetState == DT_CROWDAGENT_TARGET_VALID &&
               ag.params.maxSpeed == 0.0f && IsZero(ag.vel);
    }

    // Whether an agent's path takes part in the crowd's shared topology queue.
    static bool QueuesTopology(const dtCrowdAgent& ag) {
        return ag.targetState != DT_CROWDAGENT_TARGET_NONE && ag.targetState != DT_CROWDAGENT_TARGET_VELOCITY &&
               (ag.params.updateFlags & DT_CROWD_OPTIMIZE_TOPO);
    }

    void SavePath(Record& r, const dtCrowdAgent& ag) {
        r.pathAt = static_cast<int>(pathBefore.size());
        r.pathCount = ag.corridor.getPathCount();
        pathBefore.insert(pathBefore.end(), ag.corridor.getPath(), ag.corridor.getPath() + r.pathCount);
        dtVcopy(r.corridorBefore, ag.corridor.getPos());
        dtVcopy(r.corridorBefore + 3, ag.corridor.getTarget());
        r.cornersBefore = ag.ncorners;
        std::memcpy(r.cornerVertsBefore, ag.cornerVerts, sizeof r.cornerVertsBefore);
        std::memcpy(r.cornerFlagsBefore, ag.cornerFlags, sizeof r.cornerFlagsBefore);
        std::memcpy(r.cornerPolysBefore, ag.cornerPolys, sizeof r.cornerPolysBefore);
    }

    // The update left the agent's path as it found it: the next one (from the same state, with
    // the mesh unchanged) recomputes the same corners and shortcuts and leaves it so again.
    bool PathUnchanged(const Record& r, const dtCrowdAgent& ag) const {
        const int n = ag.corridor.getPathCount();
        return n == r.pathCount &&
               std::memcmp(ag.corridor.getPath(), pathBefore.data() + r.pathAt, sizeof(dtPolyRef) * static_cast<std::size_t>(n)) == 0 &&
               std::memcmp(ag.corridor.getPos(), r.corridorBefore, sizeof(float) * 3) == 0 &&
               std::memcmp(ag.corridor.getTarget(), r.corridorBefore + 3, sizeof(float) * 3) == 0 &&
               ag.ncorners == r.cornersBefore &&
               std::memcmp(ag.cornerVerts, r.cornerVertsBefore, sizeof r.cornerVertsBefore) == 0 &&
               std::memcmp(ag.cornerFlags, r.cornerFlagsBefore, sizeof r.cornerFlagsBefore) == 0 &&
               std::memcmp(ag.cornerPolys, r.cornerPolysBefore, sizeof r.cornerPolysBefore) == 0;
    }

    // An upper bound of how far (across) the crowd's update can move an agent: its speed over the
    // step, plus the collision rounds' pushes, doubled for the slide along the mesh's edges (the
    // constrained point is never farther from the wanted one than the start was).
    static float Reach(const dtCrowdAgent& ag, float maxRadius, float dt) {
        const float speed = std::max({dtVlen(ag.vel), ag.params.maxSpeed, ag.desiredSpeed}) + 0.001f;
        const float push =
            kCollisionRounds * std::max(kCollisionShare * (ag.params.radius + maxRadius), 0.01f * speed);
        return 2.0f * (speed * dt + push) + kRestSlack;
    }

    static void Wake(Record& r, dtCrowdAgent& ag) {
        if (!r.resting) return;
        r.resting = false;
        ag.state = DT_CROWDAGENT_STATE_WALKING;
    }

    // The game changed the agent: it takes part in the next update, and so do its neighbours.
    static void Touch(Record& r, dtCrowdAgent& ag) {
        Wake(r, ag);
        r.quiet = false;
        r.still = false;
    }

    std::size_t Bucket(std::int64_t cx, std::int64_t cz) const {
        const std::uint64_t h =
            static_cast<std::uint64_t>(cx) * 73856093u ^ static_cast<std::uint64_t>(cz) * 19349663u;
        return static_cast<std::size_t>(h & (gridHead.size() - 1));
    }
    std::int64_t CellOf(float v) const {
        const float c = std::floor(v / gridCell);
        return std::abs(c) < 1e15f ? static_cast<std::int64_t>(c) : 0;  // false for NaN and infinities too
    }

    // Marks, and takes off the grid, every agent on it within the wake range of p: those in the
    // 3 x 3 cells around p (the grid's buckets hold them, and through hash collisions a few
    // more, hence the distance test). Each one marked becomes a wake point in turn.
    void MarkNear(const Vector3& p, std::size_t& unmarked) {
        const std::int64_t cx = CellOf(p.x), cz = CellOf(p.z);
        const float range2 = gridCell * gridCell;
        std::size_t seen[9];
        int n = 0;
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                const std::size_t b = Bucket(cx + dx, cz + dz);
                if (gridHead[b] < 0) continue;
                if (std::find(seen, seen + n, b) != seen + n) continue;  // a bucket met twice
                seen[n++] = b;
                int* link = &gridHead[b];
                while (*link >= 0) {
                    GridSlot& g = grid[static_cast<std::size_t>(*link)];
                    const float ox = g.pos.x - p.x, oz = g.pos.z - p.z;
                    if (ox * ox + oz * oz >= range2) {
                        link = &g.next;
                        continue;
                    }
                    g.awake = restPass;
                    --unmarked;
                    wakePoints.push_back(g.pos);
                    *link = g.next;
                }
            }
        }
    }

    // Marks every agent within the wake range of something that may have changed, and of what it
    // marks, in turn (see above), in a hash grid over the placed agents.
    void MarkAwake(bool possible) {
        std::size_t buckets = 64;
        while (buckets < 2 * records.size()) buckets *= 2;
        if (gridHead.size() != buckets) {
            gridHead.assign(buckets, -1);
        } else {
            std::fill(gridHead.begin(), gridHead.end(), -1);
        }
        wakePoints.clear();
        std::size_t unmarked = 0;
        for (const Vector3& p : vanished) wakePoints.push_back(p);
        vanished.clear();

        for (std::size_t i = 0; i < records.size(); ++i) {
            Record& r = records[i];
            if (r.crowdIndex < 0) continue;
            const dtCrowdAgent* ag = AgentAt(r.crowdIndex);
            const Vector3 p = ToVec(ag->npos);
            GridSlot& g = grid[i];
            g.pos = p;
            // A parked agent the last update left standing moves only if something near it does:
            // it takes part in the update (its path may still be settling) but wakes nobody.
            if (!possible || (!r.resting && !r.quiet && !r.still)) {
                g.awake = restPass;
                wakePoints.push_back(p);
                // Where it stood, unless that is where it stands: the same point wakes the same.
                if (r.hasBefore) {
                    const Vector3 before = ToVec(r.before);
                    if (before != p) wakePoints.push_back(before);
                }
            } else {
                const std::size_t b = Bucket(CellOf(p.x), CellOf(p.z));
                g.next = gridHead[b];
                gridHead[b] = static_cast<int>(i);
                ++unmarked;
            }
        }

        // The walk ends early once every agent is marked (a walking crowd: most wake points then
        // have nothing left to find).
        for (std::size_t q = 0; q < wakePoints.size() && unmarked > 0; ++q) MarkNear(wakePoints[q], unmarked);
    }

    // Before the update: decides which agents rest in it (see above).
    // Returns whether every agent rests.
    bool PrepareResting(float dt, float maxRadius, float maxQueryRange) {
        ++restPass;
        // The crowd's neighbour grid (cells of 3 x its largest radius) is queried over the
        // collision query range around an agent and hands out agents whose radius overlaps the
        // cells met, so an agent can be seen from up to (range + radius + cell) along each axis.
        const float crowdCell = 3.0f * kCrowdMaxAgentRadius;
        float maxReach = 0.0f;
        // The crowd optimises one path a frame, the one whose clock ran longest, among every
        // agent with a path: resting ones count, as the clocks run on while they rest, and one
        // that may be picked takes part.
        float longestClock = -1.0f;
        bool seeds = false;  // an agent that may have changed
        for (const Record& r : records) {
            if (r.crowdIndex < 0) continue;
            const dtCrowdAgent* ag = AgentAt(r.crowdIndex);
            seeds |= !r.resting && !r.quiet && !r.still;
            // Quiet agents count too: those near something moving take part and may be pushed.
            if (!r.resting) maxReach = std::max(maxReach, Reach(*ag, maxRadius, dt));
            if ((r.resting || ag->state == DT_CROWDAGENT_STATE_WALKING) && QueuesTopology(*ag)) {
                longestClock = std::max(longestClock, ag->topologyOptTime + dt);
            }
        }
        const float seen = 1.4143f * (maxQueryRange + maxRadius + crowdCell);
        gridCell = std::max(seen, 2.0f * maxRadius + maxReach) + kRestSlack;
        // An agent wider than the grid's cells fills more of them than the grid holds room for;
        // then who gets in depends on everyone, and nobody rests. (Off-mesh links, which move an
        // agent further than its speed allows, are never baked, so Reach holds for every agent.)
        const bool possible = 2.0f * maxRadius < crowdCell && !wakeEverything;
        wakeEverything = false;
        if (grid.size() < records.size()) grid.resize(records.size());
        // Nothing that may have changed (a standing crowd with nobody near): the walk would mark
        // nobody, so the grid is not built; no agent carries this pass's mark.
        if (!possible || seeds || !vanished.empty()) MarkAwake(possible);

        constexpr float kTopologyAfter = 0.5f;    // the crowd's wait between optimisations of a path
        constexpr float kReplanAfter = 1.0f;      // its wait before replanning a path that ends short
        constexpr int kReplanLookahead = 10;      // of its goal, when fewer polygons are left than this
        pathBefore.clear();
        bool allResting = true;
        for (std::size_t i = 0; i < records.size(); ++i) {
            Record& r = records[i];
            if (r.crowdIndex < 0) continue;
            dtCrowdAgent* ag = AgentAt(r.crowdIndex);
            bool due = false;
            if (r.quiet && ag->targetState != DT_CROWDAGENT_TARGET_NONE) {
                // A parked agent's path is settled, but the crowd's clocks may be about to touch it.
                const float topology = ag->topologyOptTime + dt;
                due = (QueuesTopology(*ag) && topology >= kTopologyAfter && topology == longestClock) ||
                      (ag->targetReplanTime + dt > kReplanAfter && ag->corridor.getPathCount() < kReplanLookahead &&
                       ag->corridor.getLastPoly() != ag->targetRef);
            }
            if (grid[i].awake == restPass || !r.quiet || due) {
                Wake(r, *ag);
            } else if (!r.resting) {
                r.resting = true;  // quiet, and nothing near it may have changed
                ag->state = DT_CROWDAGENT_STATE_INVALID;
            }
            if (r.resting) continue;
            allResting = false;
            r.wasIdle = Idle(*ag);
            r.wasParked = Parked(*ag);
            if (r.wasParked) SavePath(r, *ag);
            r.hasBefore = true;
            dtVcopy(r.before, ag->npos);
            r.beforePoly = ag->corridor.getFirstPoly();
        }
        return allResting;
    }

    // After the update: agents that took part in it are quiet when it left them as they were;
    // resting agents' replan clocks run on as the update would have run them.
    void FinishResting(Record& r, dtCrowdAgent& ag, float dt) {
        if (r.resting) {
            ag.targetReplanTime += dt;
            if (QueuesTopology(ag)) ag.topologyOptTime += dt;
            return;
        }
        const bool stood = ag.state == DT_CROWDAGENT_STATE_WALKING && IsZero(ag.vel) &&
                           std::memcmp(ag.npos, r.before, sizeof r.before) == 0 &&
                           ag.corridor.getFirstPoly() == r.beforePoly;
        if (r.wasParked) {
            r.still = stood && Parked(ag);
            r.quiet = r.still && PathUnchanged(r, ag);
        } else {
            r.still = false;
            r.quiet = stood && r.wasIdle && ag.targetState == DT_CROWDAGENT_TARGET_NONE &&
                      ag.corridor.getPathCount() == 1;
        }
    }

    // ---- a crowd at rest ----------------------------------------------------------------
    //
    // When every agent rests, the crowd's update walks its agents and finds nothing to do: resting
    // agents are skipped by every one of its passes, so it changes no agent. What it does change is
    // its own bookkeeping: the list of active agents, the neighbour grid (rebuilt from every
    // agent's position and radius), the count of avoidance samples and the path queue's turn. If the
    // last update also saw every agent resting, nobody joined or left since (so the same agents
    // stand at the same places with the same radii), and the path queue holds no search at all,
    // then each of those comes out as the last update left it: the same list, the same grid, a
    // sample count of 0, and a queue turn that goes once round its empty slots (a step of 8 in a
    // counter read modulo 8). The update is then left out. The queue is known to be empty when,
    // for kSearchKeptFor updates in a row, no search was waiting or under way at their start: no
    // agent wanted a path (only those ask for one) and none of the searches that agents gave up
    // (a new destination, a reset, a removal, or the crowd's own replanning while a search ran)
    // was still running; every finished search gives up its slot by then.

    // An agent about to give up the path search it waits for: the search may run on in the queue.
    void NoteSearch(const dtCrowdAgent& ag) {
        if (ag.targetState != DT_CROWDAGENT_TARGET_WAITING_FOR_PATH || ag.targetPathqRef == DT_PATHQ_INVALID) return;
        if (std::find(searches.begin(), searches.end(), ag.targetPathqRef) == searches.end()) {
            searches.push_back(ag.targetPathqRef);
        }
    }

    // Whether a search noted is still waiting (status 0) or under way; those done or gone are
    // forgotten.
    bool SearchesPending() {
        bool pending = false;
        const dtPathQueue* queue = crowd->getPathQueue();
        std::size_t keep = 0;
        for (const dtPathQueueRef ref : searches) {
            const dtStatus status = queue->getRequestStatus(ref);
            if (status == 0 || dtStatusInProgress(status)) {
                pending = true;
                searches[keep++] = ref;
            }
        }
        searches.resize(keep);
        return pending;
    }

    // The agent's object is where the step last put it: a top-level object holds the very
    // position written (other code may have turned it, which the agent does not read), one
    // under a parent has not changed at all, nor has anything above it.
    static bool Unmoved(const Record& r, const Transform& t) {
        if (!t.parent()) return std::memcmp(&t.localPosition(), &r.lastWritten, sizeof(Vector3)) == 0;
        return t.lastChange() == r.writtenStamp;
    }

    void Step(float dt) {
        if (!crowd || records.size() == freeSlots.size() || dt <= 0.0f) return;
        float maxRadius = 0.0f, maxQueryRange = 0.0f;
        bool pendingBefore = false;  // an agent waiting for a path
        // Agents that rest on with nothing about them changed, and those of them with a path.
        std::size_t restingOn = 0, restingOnWithPath = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            Record& r = records[i];
            if (!r.agent) continue;
            NavMeshAgent& a = *r.agent;
            if (r.crowdIndex < 0) {
                // Off the mesh: tried again once its object has been moved.
                if (a.transform().position() != r.lastTried) Place(static_cast<int>(i));
                if (r.crowdIndex < 0) continue;
            }
            dtCrowdAgent* ag = AgentAt(r.crowdIndex);
            if (r.resting && Unmoved(r, a.transform()) && r.tuning.Same(a)) {
                // Resting since its last full look, with the same fields and its object where it
                // was put: the look would come out as it did then (nothing it reads has changed;
                // the frame's length only matters to agents with speed to give).
                maxRadius = std::max(maxRadius, ag->params.radius);
                maxQueryRange = std::max(maxQueryRange, ag->params.collisionQueryRange);
                ++restingOn;
                if (ag->targetState != DT_CROWDAGENT_TARGET_NONE) ++restingOnWithPath;
                continue;
            }
            const Vector3 now = a.transform().position();
            const Vector3 d = now - r.lastWritten;
            if (glm::dot(d, d) > 1e-10f) FollowTransform(static_cast<int>(i), now);
            if (r.crowdIndex < 0) continue;
            ag = AgentAt(r.crowdIndex);
            r.tuning = Tuning::Of(a);
            dtCrowdAgentParams params = Params(a);
            bool hold = a.isStopped;
            if (!hold && r.hasDestination && Moving(ag->targetState)) {
                const float left = ArrivalDistance(*ag, r, a.baseOffset);
                if (left <= ArriveWithin(a)) {
                    hold = true;
                } else {
                    const float allowed = std::max(0.0f, left - std::max(0.0f, a.stoppingDistance - kArriveSlack));
                    // Within two radii of its path's end the crowd slows an agent down by itself,
                    // in proportion to the distance left; braking on top of that would make it
                    // creep, so it brakes only outside that zone.
                    if (!InCrowdSlowdown(*ag, params.radius)) {
                        if (a.autoBraking) {
                            params.maxSpeed = std::min(params.maxSpeed, std::sqrt(2.0f * params.maxAcceleration * allowed));
                        }
                    } else {
                        // Steering round the mesh's edges would keep an agent a radius away from an
                        // end that lies on an edge, sliding along it; the last stretch goes straight.
                        params.updateFlags &= static_cast<unsigned char>(~DT_CROWD_OBSTACLE_AVOIDANCE);
                    }
                    params.maxSpeed = std::min(params.maxSpeed, allowed / dt);
                }
            }
            if (hold) {
                params.maxSpeed = 0.0f;
                Halt(*ag);
            }
            if ((r.resting || r.quiet || r.still) && !SameParams(ag->params, params)) Touch(r, *ag);
            ag->params = params;
            pendingBefore |= IsPending(ag->targetState);
            maxRadius = std::max(maxRadius, params.radius);
            maxQueryRange = std::max(maxQueryRange, params.collisionQueryRange);
        }
        bool allResting = false;
        if (restingEnabled) {
            // Every agent rests on untouched, none with a path, and none left: the resting pass
            // would find nothing that may have changed and no path clock due, and leave every
            // agent resting.
            const bool unchanged = restingOn == static_cast<std::size_t>(placed) && restingOnWithPath == 0 &&
                                   vanished.empty() && !wakeEverything && 2.0f * maxRadius < 3.0f * kCrowdMaxAgentRadius;
            if (unchanged) {
                ++restPass;
                pathBefore.clear();
                allResting = true;
            } else {
                allResting = PrepareResting(dt, maxRadius, maxQueryRange);
            }
        }

        // Left out when it would change nothing (see "a crowd at rest" above).
        const bool searchesBefore = !searches.empty() && SearchesPending();
        const bool leaveOut = allResting && lastAllResting && !crowdChanged && searchesIdle >= kSearchKeptFor &&
                              !pendingBefore && !searchesBefore;
        if (leaveOut) {
            ++updatesLeftOut;
        } else {
            crowd->update(dt, nullptr);
        }

        bool pendingAfter = false;
        for (Record& r : records) {
            if (r.crowdIndex < 0) continue;
            NavMeshAgent& a = *r.agent;
            dtCrowdAgent* ag = AgentAt(r.crowdIndex);
            if (r.resting) {
                // Nothing moved it or its object, and its base offset is the one its position was
                // written with: the same write would leave the transform as it is. Its clocks run on.
                FinishResting(r, *ag, dt);
                if (Unmoved(r, a.transform()) && std::memcmp(&a.baseOffset, &r.writtenOffset, sizeof(float)) == 0) {
                    continue;
                }
            } else {
                pendingAfter |= IsPending(ag->targetState);
                NoteSearch(*ag);
            }
            if (a.isStopped || (r.hasDestination && ag->targetState == DT_CROWDAGENT_TARGET_VALID &&
                                ArrivalDistance(*ag, r, a.baseOffset) <= ArriveWithin(a))) {
                Halt(*ag);
            }
            if (restingEnabled && !r.resting) FinishResting(r, *ag, dt);
            Transform& t = a.transform();
            t.SetPosition(ToVec(ag->npos) + Vector3(0.0f, a.baseOffset, 0.0f));
            if (a.updateRotation) {
                const Vector3 flat(ag->vel[0], 0.0f, ag->vel[2]);
                if (glm::dot(flat, flat) > 1e-4f) {
                    t.SetRotation(RotateTowards(t.rotation(), LookRotation(flat), a.angularSpeed * dt));
                }
            }
            r.lastWritten = t.position();
            r.writtenStamp = t.lastChange();
            r.writtenOffset = a.baseOffset;
        }
        if (!leaveOut) {
            const bool busy = pendingBefore || pendingAfter || searchesBefore || (!searches.empty() && SearchesPending());
            searchesIdle = busy ? 0 : std::min(searchesIdle + 1, kSearchKeptFor);
        }
        lastAllResting = allResting;
        crowdChanged = false;
    }

    // Wakes every resting agent (resting turned off, for measurements and tests).
    void WakeAll() {
        for (Record& r : records) {
            if (r.crowdIndex >= 0) Touch(r, *AgentAt(r.crowdIndex));
        }
        vanished.clear();
    }

    float Remaining(const Record& r) {
        if (r.crowdIndex < 0 || !r.hasDestination) return 0.0f;
        dtCrowdAgent* ag = AgentAt(r.crowdIndex);
        if (!Moving(ag->targetState)) return 0.0f;
        if (IsPending(ag->targetState)) return glm::distance(ToVec(ag->npos), r.destination);
        const int n = ag->corridor.findCorners(cornerBuf, cornerFlags, cornerPolys, 32, query, &filter);
        Vector3 prev = ToVec(ag->npos);
        float d = 0.0f;
        for (int i = 0; i < n; ++i) {
            const Vector3 c = ToVec(&cornerBuf[i * 3]);
            d += glm::distance(prev, c);
            prev = c;
        }
        if (n == 0 || !(cornerFlags[n - 1] & DT_STRAIGHTPATH_END)) d += glm::distance(prev, ToVec(ag->corridor.getTarget()));
        return d;
    }
};

// ---- NavigationWorld -------------------------------------------------------------------------

NavigationWorld::NavigationWorld(Engine& engine) : engine_(engine), impl_(std::make_unique<Impl>(engine)) {
    AfterSceneLoad(engine.scenes().activeScene());
}

NavigationWorld::~NavigationWorld() = default;

bool NavigationWorld::LoadNavMeshData(std::span<const std::uint8_t> data, const std::string& sourceName,
                                      std::string* error) {
    std::string why;
    dtNavMesh* mesh = navdetail::DecodeNavMesh(data, why);
    if (mesh && impl_->Adopt(mesh, sourceName, why)) return true;
    return impl_->Refuse("Navigation mesh " + sourceName + ": " + why + "; agents stay where they are", error);
}

bool NavigationWorld::LoadNavMesh(const std::filesystem::path& file, std::string* error) {
    std::string data;
    std::string why;
    if (!ReadTextFile(file, data, why)) {
        return impl_->Refuse("Navigation mesh " + why + "; agents stay where they are", error);
    }
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    return LoadNavMeshData(bytes, file.string(), error);
}

bool NavigationWorld::BakeAndLoad(const Scene& scene, const NavMeshBakeSettings& settings, std::string* error) {
    const std::vector<NavMeshBox> boxes = CollectNavMeshBoxes(scene);
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!BakeNavMesh(boxes, settings, bytes, &why)) {
        if (error) {
            *error = why;
        } else {
            log::Error("scene " + scene.name() + ": " + why);
        }
        return false;
    }
    return LoadNavMeshData(bytes, "baked from scene " + scene.name(), error);
}

void NavigationWorld::UnloadNavMesh() { impl_->DropMesh(); }

bool NavigationWorld::hasNavMesh() const { return impl_->mesh != nullptr; }

bool NavigationWorld::SamplePosition(const Vector3& position, float maxDistance, Vector3& hit) const {
    if (!impl_->query || !(maxDistance > 0.0f)) return false;
    const float c[3] = {position.x, position.y, position.z};
    const float ext[3] = {maxDistance, maxDistance, maxDistance};
    dtPolyRef ref = 0;
    float pt[3];
    if (dtStatusFailed(impl_->query->findNearestPoly(c, ext, &impl_->filter, &ref, pt)) || ref == 0) return false;
    const Vector3 p = ToVec(pt);
    if (glm::distance(p, position) > maxDistance) return false;
    hit = p;
    return true;
}

int NavigationWorld::activeAgentCount() const { return impl_->placed; }

int NavigationWorld::restingAgentCount() const {
    int n = 0;
    for (const auto& r : impl_->records) n += r.crowdIndex >= 0 && r.resting ? 1 : 0;
    return n;
}

std::int64_t NavigationWorld::crowdUpdatesLeftOut() const { return impl_->updatesLeftOut; }

void NavigationWorld::SetRestingEnabled(bool on) {
    if (!on) impl_->WakeAll();
    impl_->restingEnabled = on;
}

void NavigationWorld::FrameUpdate(float dt) { impl_->Step(dt); }

void NavigationWorld::BeforeSceneUnload(Scene& scene) {
    if (impl_->meshScene == &scene) impl_->DropMesh();
    impl_->missingFile.clear();
}

void NavigationWorld::AfterSceneLoad(Scene& scene) {
    const std::filesystem::path file = NavMeshPathFor(scene);
    impl_->missingReported = false;
    impl_->noMeshWarned = false;
    if (file.empty()) return;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        LoadNavMesh(file);
    } else {
        // Told when an agent of this scene first needs the mesh: scenes without agents need none.
        impl_->missingFile = file;
    }
}

// ---- NavMeshAgent ----------------------------------------------------------------------------

NavMeshAgent::NavMeshAgent() = default;

NavMeshAgent::~NavMeshAgent() {
    if (world_ && slot_ >= 0) world_->impl_->Remove(slot_);
}

void NavMeshAgent::OnEnable() {
    world_ = &engine().GetService<NavigationWorld>();
    if (slot_ < 0) world_->impl_->Add(*this);
}

void NavMeshAgent::OnDisable() {
    if (world_ && slot_ >= 0) world_->impl_->Remove(slot_);
}

bool NavMeshAgent::SetDestination(const Vector3& target) {
    if (!world_ || slot_ < 0) return false;
    auto& impl = *world_->impl_;
    auto& r = impl.records[static_cast<std::size_t>(slot_)];
    if (r.crowdIndex < 0) return false;
    if (!impl.Request(r, target, false)) return false;
    r.requested = target;
    return true;
}

void NavMeshAgent::ResetPath() {
    if (!world_ || slot_ < 0) return;
    auto& impl = *world_->impl_;
    auto& r = impl.records[static_cast<std::size_t>(slot_)];
    r.hasDestination = false;
    if (r.crowdIndex >= 0) {
        impl.Touch(r, *impl.AgentAt(r.crowdIndex));
        impl.NoteSearch(*impl.AgentAt(r.crowdIndex));
        impl.crowd->resetMoveTarget(r.crowdIndex);
    }
}

bool NavMeshAgent::Warp(const Vector3& position) {
    if (!world_ || slot_ < 0 || !world_->impl_->crowd) return false;
    auto& impl = *world_->impl_;
    dtPolyRef ref = 0;
    Vector3 pt;
    if (!impl.Nearest(position - Vector3(0.0f, baseOffset, 0.0f), ref, pt)) return false;
    auto& r = impl.records[static_cast<std::size_t>(slot_)];
    impl.Unplace(r);
    r.hasDestination = false;
    transform().SetPosition(pt + Vector3(0.0f, baseOffset, 0.0f));
    return impl.Place(slot_);
}

Vector3 NavMeshAgent::destination() const {
    if (world_ && slot_ >= 0) {
        const auto& r = world_->impl_->records[static_cast<std::size_t>(slot_)];
        if (r.hasDestination) return r.destination;
    }
    return transform().position();
}

float NavMeshAgent::remainingDistance() const {
    if (!world_ || slot_ < 0) return 0.0f;
    return world_->impl_->Remaining(world_->impl_->records[static_cast<std::size_t>(slot_)]);
}

Vector3 NavMeshAgent::velocity() const {
    if (!world_ || slot_ < 0) return Vector3(0.0f);
    const auto& r = world_->impl_->records[static_cast<std::size_t>(slot_)];
    if (r.crowdIndex < 0) return Vector3(0.0f);
    return ToVec(world_->impl_->AgentAt(r.crowdIndex)->vel);
}

bool NavMeshAgent::hasPath() const {
    if (!world_ || slot_ < 0) return false;
    const auto& r = world_->impl_->records[static_cast<std::size_t>(slot_)];
    if (r.crowdIndex < 0 || !r.hasDestination) return false;
    const unsigned char s = world_->impl_->AgentAt(r.crowdIndex)->targetState;
    return s == DT_CROWDAGENT_TARGET_VALID;
}

bool NavMeshAgent::pathPending() const {
    if (!world_ || slot_ < 0) return false;
    const auto& r = world_->impl_->records[static_cast<std::size_t>(slot_)];
    if (r.crowdIndex < 0 || !r.hasDestination) return false;
    return IsPending(world_->impl_->AgentAt(r.crowdIndex)->targetState);
}

bool NavMeshAgent::isOnNavMesh() const {
    if (!world_ || slot_ < 0) return false;
    return world_->impl_->records[static_cast<std::size_t>(slot_)].crowdIndex >= 0;
}

}  // namespace br
