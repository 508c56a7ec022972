// autoplay.h -- the built-in bot of --autoplay: it plays the game as a person would, through the
// pointer only. It looks at what a player sees (which screen is open and where its buttons are
// drawn; the runner, the people, the cars, the bombs, the cloud, the obstacles and the finish) and
// answers with the engine's scripted pointer: taps on buttons, the tap to start, and a held,
// dragged finger to run and steer.
//
// Driving is a short look-ahead: every frame the bot tries a fan of headings (and standing still),
// plays each forward for a few seconds against the cars' straight drive, the cloud's advance, the
// bombs, the people's fire and the ground under the runner, and holds the finger towards the best
// one. It waits before a crossing when every way through meets a car, goes round bombs, keeps ahead
// of the cloud and bends its path to touch people.
//
// Per level played it appends a record to the run report's "levels" list: level, outcome ("win",
// "fail" or "timeout"), cause, conversions, money_gained, revives, seconds, and the extra fields
// deaths and killed_by. The records come from the game's own events, not from the bot's plans.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/autoplay_walk.h"
#include "platform/objects/engine.h"

namespace br {
class AnimatorController;
class Collider;
}  // namespace br

class BombBase;
class BombExplosion;
class Bullet;
class Car;
class CloudDeath;
class EntityBase;
class FinishZone;
class ObserverPattern;
class PlayerController;
class ZombieController;

namespace app {

struct AutoplayWorld;
class Lookahead;

class AutoplayBot {
public:
    explicit AutoplayBot(br::Engine& engine);
    ~AutoplayBot();
    AutoplayBot(const AutoplayBot&) = delete;
    AutoplayBot& operator=(const AutoplayBot&) = delete;

    // Before each frame: reads the screen and the street as they stand after the previous frame
    // and sets the pointer that the coming frame polls.
    void BeforeFrame();
    // At the end of the run: a level still under way is recorded as "timeout".
    void Finish();

    // The level records written so far (also in the engine's run report).
    int levelsRecorded() const { return recorded_; }

    // One way through the next seconds: where the runner would be and what it would meet.
    struct Plan {
        bool stop = false;     // stand still (finger up)
        float heading = 0.0f;  // radians from world +X towards +Z
        float score = 0.0f;
        // What the look-ahead saw on this way, for the trace: a death ("car 1.2" is a car after
        // 1.2 s) and the shots that would hit.
        std::string why;
    };

    // The parts of the level the bot watches, found once and looked for again now and then.
    struct SceneParts {
        std::vector<br::Ref<Car>> cars;
        std::vector<br::Ref<BombBase>> bombs;
        br::Ref<CloudDeath> cloud;
        br::Ref<FinishZone> finish;
        // Which state of each people's animator controller is their attack (its last state of
        // that name), found on first sight; forgotten with the rest of the parts.
        mutable std::vector<std::pair<const br::AnimatorController*, int>> attackStates;
        // A collider's world box (and its object's forward) as last read, with what it was
        // worked out from: the transform's change stamp and the shape's size. While both are the
        // same, so is the box, bit for bit, and it is read from here.
        struct Placed {
            const br::Collider* collider = nullptr;
            std::uint64_t stamp = 0;
            br::Vector3 shapeA{0.0f}, shapeB{0.0f};
            br::Vector3 center{0.0f}, extents{0.0f};
            std::uint64_t forwardStamp = 0;
            br::Vector3 forward{0.0f};
        };
        // Per entry of cars and of bombs, and for the cloud and the finish.
        mutable std::vector<Placed> carPlaces, bombPlaces;
        mutable Placed cloudPlace, finishPlace;
    };

    // An armed person with a target (the runner or a zombie of the horde), and since when.
    struct Aim {
        br::Ref<ZombieController> person;
        br::Ref<EntityBase> target;
        double since = 0.0;
        double lastDraw = -1.0;  // when its attack animation last began, if seen
    };

    // A bullet in flight, and when the bot first saw it. A pooled bullet flies again as the same
    // object: a flight is told from the last by where the bullet was last seen and how it moved.
    struct Flying {
        br::Ref<Bullet> bullet;
        double since = 0.0;
        br::Vector2 lastAt{0.0f}, lastV{0.0f};
        double lastSeen = 0.0;
    };

private:
    struct Attempt {
        int level = 0;
        bool playing = false;  // the tap to start has happened
        double startTime = 0.0;
        int conversions = 0;
        int money = 0;
        int revives = 0;
        int deaths = 0;
        bool dead = false;  // died and not revived (yet)
        bool won = false;
        std::string cause = "none";
        std::string killedBy;
    };

    void WatchLevel();
    void CloseAttempt(const char* outcome);
    void OnDeath();

    // UI: true when the bot acted on a screen this frame.
    bool DriveScreens();
    bool TapObject(const br::GameObject& target);
    void TapAt(br::Vector2 p);
    bool IsHittable(const br::GameObject& target) const;

    void Drive(PlayerController& player);
    void BuildWalkMap(const PlayerController& player);
    Plan ChoosePlan(PlayerController& player);
    // The world as the look-ahead plays it this frame, with the guns' rhythm and the bullets.
    const AutoplayWorld& SeeWorld(PlayerController& player);
    void RefreshParts();
    void TrackBullets(AutoplayWorld& w);
    br::Vector2 Anchor();
    void ReleaseFinger();

    br::Engine& engine_;
    br::ScriptedPointer* pointer_ = nullptr;

    // The level being watched: its hub (a handle, so a replaced scene reads as empty).
    br::Ref<ObserverPattern> hub_;
    std::optional<Attempt> attempt_;
    int recorded_ = 0;

    // Pointer.
    bool uiPressPending_ = false;  // a tap's press went out; release it next frame
    int uiCooldown_ = 0;           // frames to leave the screens alone after a tap
    bool running_ = false;         // the finger is down for running
    int settleFrames_ = 0;         // frames a button has been where it is
    br::Vector2 lastTarget_{-1.0f};
    std::optional<br::Vector2> anchor_;

    SceneParts parts_;
    std::vector<Aim> aims_;
    std::vector<std::uint32_t> aimSlots_;  // where each person's aim is in aims_, by its handle's slot
    std::vector<Flying> flying_;
    // The lookups' lists, their room kept from one look to the next.
    std::vector<Bullet*> bulletScratch_;
    std::vector<Car*> carScratch_;
    std::vector<BombBase*> bombScratch_;
    std::vector<int> targets_;            // the people the look-ahead goes for this frame
    std::vector<float> targetDistance_;   // how far each of them is, by person
    std::vector<BombExplosion*> bombsNear_;  // the level's explosion bombs, read at a death
    int partsAge_ = 0;
    WalkMap walk_;
    bool walkBuilt_ = false;
    bool canJump_ = false;
    std::vector<JumpSpot> jumps_;
    // The world read each frame and the look-ahead's buffers, kept from frame to frame.
    std::unique_ptr<AutoplayWorld> world_;
    std::unique_ptr<Lookahead> lookahead_;
    float lastHeading_ = 0.0f;
    // The last full choice among all the ways: when it was made, whether it stood still, and what
    // the plain way at its heading (or standing) scored then. Between full choices the bot plays
    // only that way again each frame and keeps it while it scores about as well.
    double plannedAt_ = -1.0;
    bool plannedStop_ = false;
    float plannedScore_ = 0.0f;
    bool plannedPinned_ = false;
    // How many full choices and kept frames the bot has made (the run's last log line).
    long fullPlans_ = 0;
    long keptPlans_ = 0;
    double stoppedSince_ = -1.0;  // when the bot began to stand still, until the runner gets away
    br::Vector2 stallAt_{0.0f};   // where it stood then
    bool pinned_ = false;         // running without getting anywhere (pressed by bodies)
    br::Vector2 pinAt_{0.0f};
    double pinSince_ = 0.0;
    // How the runner really moved against how the finger steered it: the horde's push, an edge.
    // The look-ahead carries it on for a moment.
    struct Sample {
        br::Vector2 at{0.0f};
        float heading = 0.0f;
        double time = 0.0;
        bool driven = false;  // the finger steered the runner in the frame that followed
    };
    std::optional<Sample> sample_;
    br::Vector2 drift_{0.0f};
    double frozenSince_ = -1.0;  // when a freezing bomb caught the runner, while it holds
    float frozenLength_ = 0.0f;  // and for how long it holds
    bool trace_ = false;  // BRAINRUN_AUTOPLAY_TRACE: one line per frame of what the bot saw and chose
};

}  // namespace app
