// autoplay_lookahead.h -- the bot's look-ahead: one way through the next seconds played forward
// step by step against the world read this frame (cars, bombs, cloud, bullets, the people's
// fire, the ground and the bodies in the way), scored, so the bot can hold the best.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/autoplay_walk.h"
#include "app/autoplay_world.h"

namespace app {

// A runner's way through the look-ahead, one point per step from now, and after its end it goes
// on as it went.
struct Path {
    std::vector<br::Vector2> at;  // at[i]: where the runner is after i steps
    int last = 0;                  // the last step played
    float dt = 0.1f;
    float speed = -1.0f;           // the fastest the way goes (units a second); below 0: unknown
    // A box the runner stays in over every time Meets is asked about (the whole plane unless
    // told otherwise).
    br::Vector2 lo{-std::numeric_limits<float>::infinity()}, hi{std::numeric_limits<float>::infinity()};
    // Where the runner is at time t (asked for many times by every shot, so inline).
    br::Vector2 Where(float t) const {
        const float f = t / dt;
        if (f <= 0.0f) return at[0];
        const int i = static_cast<int>(f);
        if (i >= last) {
            const br::Vector2 v = last > 0 ? (at[static_cast<std::size_t>(last)] - at[static_cast<std::size_t>(last - 1)]) : br::Vector2(0.0f);
            return at[static_cast<std::size_t>(last)] + v * (f - static_cast<float>(last));
        }
        const float u = f - static_cast<float>(i);
        return at[static_cast<std::size_t>(i)] * (1.0f - u) + at[static_cast<std::size_t>(i + 1)] * u;
    }
    // Whether a bullet at `b0` at time 0 flying with `v` comes within `reach` of the runner
    // between t0 and t1.
    bool Meets(br::Vector2 b0, br::Vector2 v, float t0, float t1, float reach) const;
};

class Lookahead {
public:
    // The ways of this frame through `w`. `walk` is null until the level's walk map is made;
    // `idleExtra` is what standing costs a second beyond the plain idle cost (a long stall).
    void Begin(const AutoplayWorld& w, const WalkMap* walk, const std::vector<JumpSpot>& jumps, float idleExtra);

    // Scores at or below `need` cannot change a choice: a way that cannot score above it returns
    // some score no higher than `need` without finishing its count of the shots that hit it. A
    // way that can returns its exact score, as with no `need`.
    static constexpr float kAny = -std::numeric_limits<float>::infinity();

    // One way through the next seconds: stand still, or run towards `first`, and from `switchAt`
    // on run at person `chase` (re-aimed at every step). Returns its score.
    float Play(bool stop, float first, float switchAt, int chase, float need = kAny);

    // The ways that chase a person run at one of kFan headings of the fan until a switch time,
    // and play as the plain way at that heading does until then. PlayKeeping plays the plain way
    // at `first` (fan heading number `fan`) and keeps its state at each switch time; PlayFrom
    // plays the way that runs at `first` and chases `chase` from switch time number `s` on,
    // from that state. Both give what Play would.
    static constexpr int kFan = 7;
    static constexpr std::array<float, 4> kSwitchTimes{0.4f, 0.8f, 1.2f, 1.6f};
    float PlayKeeping(float first, int fan, float need = kAny);
    float PlayFrom(int fan, int s, float first, int chase, float need = kAny);

    // What ended the last way played and the shots on it that would hit, for the trace.
    std::string Told() const;

private:
    // The runner as a way plays it.
    struct Runner {
        br::Vector2 pos{0.0f};
        float heading = 0.0f;
        bool frozen = false;
        // A frozen runner neither turns nor moves: a sitting target for every gun near.
        float frozenUntil = 0.0f;
        // A jump under way: where it began, when, and which obstacle.
        const JumpSpot* jumping = nullptr;
        float jumpAt = 0.0f;
        br::Vector2 jumpFrom{0.0f};
    };

    // Step i (at time t) of the runner's run, or of its jump.
    // A way under way: the runner, the score so far, the next step, the step it ended at and
    // the last step whose place it wrote into path_.
    struct Way {
        Runner r;
        float score = 0.0f;
        int i = 1;
        int last = 0;
        int written = 0;
        float moved = 0.0f;  // how far the runner has gone on this way (at least)
        // Until `moved` and a step's longest reach this, every step ends on a free cell of the
        // walk map.
        float freeUntil = -1.0f;
        const char* killer = "";
        float diedAt = -1.0f;
        // The box around path_.at[0..written] and the longest of those steps, by its square.
        br::Vector2 lo{0.0f}, hi{0.0f};
        float longest2 = 0.0f;
    };
    // The state of a plain way at a switch time, going on, or at its end when it ended before
    // the switch: the way, the places it wrote into path_ and what it met. An ended way is
    // scored again rather than its score kept: a way that reaches the finish leaves its last
    // place unwritten, so its shots read what the way played before it left there.
    struct Kept {
        enum State { kNone, kGoesOn, kEnded } state = kNone;
        Way way;
        std::vector<br::Vector2> path;  // path_.at[1..] as the way wrote it
        std::vector<float> touchedAt, entered, leftAt;  // per entry of meet_
        // The way's skips at that point (per entry of meet_ and of flying_): they hold for any
        // way that played the same steps up to it, so a chasing way goes on with them.
        std::vector<float> meetUntil, flyingUntil;
        float meetNext = -1.0f;
        float flyingNext = std::numeric_limits<float>::infinity();
    };
    Way Fresh();
    void Steps(Way& way, bool stop, float first, float switchAt, int chase, int keepFan);
    float Finish(Way& way, bool stop, float need);
    void Keep(int fan, int s, const Way& way);

    void Move(Runner& r, int i, float t, bool stop, float first, float switchAt, int chase, float& score, float moved,
              float& freeUntil) const;
    void StartJump(Runner& r, br::Vector2 before, float t) const;
    // The skips of a way that starts where the runner stands.
    void LookFromStart();
    // What Meet would find where the runner stands, before any way has played: the room it leaves
    // each entry of meet_ (below 0 where a way's first step must look at it).
    void StartRooms();
    // Cars, bombs and the cloud at step i (time t): true when one kills (and killer_ names it).
    bool Collides(Runner& r, int i, float t, float& score);
    // A bullet already flying meets the runner on its way from `before` to `pos` in the step to t.
    bool HitByFlying(br::Vector2 before, br::Vector2 pos, float t, float moved);
    // Touches of people and the runner's way in and out of their detection zones.
    void Meet(br::Vector2 pos, float t, float moved, float& score);
    void MeetOne(std::size_t m, br::Vector2 pos, float t, float moved, float& score);
    // The shots of the people's rhythm that meet the runner on the way played up to step `last`;
    // below 0 once so many hit that a way scoring `best` without them falls to `need` or below.
    float ShotHits(const Way& way, int last, float best, float need);
    // When person k's rhythm starts (below 0: it does not fire at the runner's way), and whether a
    // shot at `shot` still comes.
    float FirstShot(std::size_t k) const;
    bool Fires(std::size_t k, float shot) const;
    // Whether a shot of `person` at time `shot` meets the way played up to time `end`.
    bool ShotMeets(const PersonView& person, float shot, float end) const;
    // What lies beyond the look-ahead from where the way ends: the pull of a person to go for
    // (added to the score), the cloud (taken from it).
    struct Beyond {
        bool pulled = false, clouded = false;
        float pull = 0.0f, cloud = 0.0f;
    };
    Beyond Outlook(br::Vector2 pos) const;
    // How far from where it stands any way can take the runner in the look-ahead.
    float Reach() const;
    void FindWhatWaysMeet();
    // path_'s box and its fastest step for the way ending at path_.last.
    void BoxPath(const Way& way);

    const AutoplayWorld* w_ = nullptr;
    const WalkMap* walk_ = nullptr;
    const std::vector<JumpSpot>* jumps_ = nullptr;
    float idleExtra_ = 0.0f;
    float blend_ = 0.0f;
    int steps_ = 0;
    float lastShotAt_ = 0.0f;  // no way counts a shot later than this
    // Per person: when the way touches it, enters its zone, leaves its zone (-1: not).
    std::vector<float> touchedAt_, entered_, leftAt_;
    std::vector<std::size_t> shooters_;  // armed, not yet turned, and near enough
    std::vector<std::uint8_t> shoots_;   // per person: among shooters_
    // Whether the way's entering and leaving person k's zone can change a score: only the shots
    // of shooters_ read them (their rhythm starts on an entry, stops on a leaving), and a person
    // aiming at another zombie fires on regardless.
    bool Zoned(std::size_t k) const { return shoots_[k] && !w_->people[k].busy; }
    // What a way can meet at all, found once a frame from how far a way can take the runner
    // (reach_): the people it may touch or whose zone it may enter or leave, the people it may be
    // pulled to at its end, the flying bullets that may come near it. The rest cannot change a
    // score, so the steps leave them out.
    float reach_ = 0.0f;
    std::vector<std::size_t> meet_, flying_;
    // The people a way may be pulled to, by where they stand along the street.
    struct Pull {
        br::Vector2 c;
        std::size_t k;
    };
    std::vector<Pull> pull_;
    // Per entry of meet_: until the way has moved this far, the runner cannot come to touch the
    // person, nor cross its zone's edge where crossing would change anything.
    std::vector<float> meetUntil_;
    float meetNext_ = -1.0f;  // the least of meetUntil_
    // meetUntil_ and meetNext_ at the start of every way from where the runner stands.
    std::vector<float> meetStart_;
    float meetStartNext_ = -1.0f;
    // Per entry of flying_: its speed, and until the way's length plus the bullet's flight since
    // it was last looked at reaches this, the bullet stays clear of the runner.
    std::vector<float> flyingSpeed_, flyingUntil_;
    std::vector<float> flyingStart_;  // flyingUntil_ at the start of every way from where the runner stands
    // The least of flyingUntil_ (and of flyingStart_), and the fastest bullet's speed: no bullet
    // needs a look while the way's length and that speed's flight stay below the least.
    float flyingNext_ = std::numeric_limits<float>::infinity(), flyingStartNext_ = std::numeric_limits<float>::infinity();
    float flyingFastest_ = 0.0f;
    // A car a way may come near, with the boxes every step tests it by: the runner inside
    // `kill` in front of the car dies, inside `near` in front of a moving car costs.
    struct NearCar {
        const CarView* car = nullptr;
        br::Vector2 kill{0.0f}, near{0.0f};
        float behind = 0.0f;  // how far behind the car's front line still counts as in front
        bool moving = false;
    };
    std::vector<NearCar> cars_;
    std::vector<std::size_t> bombs_;  // the bombs a way may come near
    std::vector<const JumpSpot*> jumpsNear_;  // the jumps a way may set off, in their order
    std::vector<float> fade_;                // per step: how much of the drift is left
    std::vector<br::Vector2> driftStep_;     // per step: the drift it adds to the runner's place
    std::vector<float> cloudLine_;           // per step: the runner's back kills before this X
    // Per step: the longest a step on the ground can be (its run and what is left of the drift,
    // and room for the rounding of the places), so no longer than its |dx| + |dy| counts.
    std::vector<float> stepLong_;
    std::array<std::array<Kept, kSwitchTimes.size()>, kFan> kept_;
    std::size_t keptPeople_ = 0, keptBullets_ = 0;  // the room the kept states were given
    Path path_;
    const char* killer_ = "";
    float diedAt_ = -1.0f, shotHits_ = 0.0f;
    // The shot that last hit a way: shooters_[hintShooter_]'s shot number hintShot_.
    int hintShooter_ = -1, hintShot_ = -1;
};

}  // namespace app
