// autoplay_lookahead.cpp -- the look-ahead's ways through the next seconds, and the bot's choice
// among them each frame.
#include "app/autoplay_lookahead.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "actors/player_controller.h"
#include "combat/bullet.h"
#include "platform/objects/engine.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace app {
namespace {

// Look-ahead.
constexpr float kHorizon = 2.8f;  // seconds played forward
constexpr float kStep = 0.1f;     // seconds per step of the look-ahead

// Scores: one unit of progress along the street is worth kProgress; a death outweighs anything.
constexpr float kProgress = 10.0f;
constexpr float kDeath = 100000.0f;
constexpr float kConversion = 30.0f;
constexpr float kConversionArmed = 80.0f;
constexpr float kFinish = 5000.0f;
constexpr float kShotHit = 4000.0f;   // per expected hit of a bullet
// Two triggers never meet, so only the runner's solid body counts: it touches a person (whose
// body is a trigger while a person) when their centres are this close, and it enters a person's
// detection zone at the zone's radius plus its own.
constexpr float kTouchReach = 0.8f;
// Two character bodies (radius 0.4 each) meet at this distance between their centres.
constexpr float kBodyGap = 0.8f;
// Squared distances beyond this are surely at least kBodyGap apart, whatever the rounding.
constexpr float kBodyGapClear = (kBodyGap * 1.01f) * (kBodyGap * 1.01f);
// Bullets: a shot leaves the gun's muzzle, 0.65 in front of the person and 0.25 to its right,
// parallel to the line from the person to its target, at 20 units a second; it is blind for its
// first 0.3 s and gone after its lifetime. It hits the runner when their centres come within the
// runner's radius and the bullet's (0.4 + 0.15), first come first hit.
constexpr float kBulletSpeed = 20.0f;
constexpr float kBulletLife = 2.0f;
constexpr float kMuzzle = 0.65f;
constexpr float kMuzzleSide = 0.25f;
constexpr float kHitReach = 0.55f;
// Margins on top: a shot still to come is a guess of a frame or two and of the aim; a bullet
// already flying is seen where it is.
constexpr float kShotMargin = 0.28f;
constexpr float kFlyingMargin = 0.18f;
// The runner's drift (the horde pushing it, an edge holding it back) fades over this many seconds
// of the look-ahead.
constexpr float kDriftFade = 0.5f;
// A shot's time is read to about a frame: it is played at that time and a frame to each side.
constexpr float kShotJitter = 1.0f / 30.0f;
// An explosion bomb's trigger box, widened by the runner's radius and a hair, kills; the room
// around it up to kBombNearMargin costs, so the bot keeps its distance without being trapped by it.
constexpr float kBombMargin = 0.08f;
constexpr float kBombNearMargin = 0.45f;
constexpr float kBombNear = 2500.0f;  // per second
constexpr float kFrozen = 250.0f;  // two seconds held: lost ground, and the cloud comes closer
// Standing still costs what running would gain: waiting is for when every way on is worse.
constexpr float kIdle = 30.0f;  // per second
constexpr float kStallGrace = 3.0f;  // seconds of waiting before it costs more
constexpr float kStall = 150.0f;     // per second of standing, for each second waited beyond that
constexpr float kBlocked = 40.0f;      // per second pushing against something solid
constexpr float kSideSwipe = 1500.0f;  // alongside a moving car: harmless by the rules, but close
constexpr float kSwitch = 4.0f;        // a new plan must beat the kept one by this much
// Between full choices the bot plays only the way it chose again: it keeps that way for this long
// while the way scores within kReplanDrop of what it scored when chosen. Anything that matters to
// it (a car closing on it, a shot that would hit, a bomb, a person touched or lost, a death on the
// way) moves its score by more than that and brings a full choice at once.
constexpr double kReplanSeconds = 0.06;  // at 60 frames a second: a full choice every 4th frame
constexpr float kReplanDrop = 15.0f;
// Room kept between the runner and a car in the look-ahead (cars keep their lane exactly).
constexpr float kCarMargin = 0.45f;
// Beating a car across its lane by a hair is a bet on the plan not changing: the look-ahead
// charges for passing in front of a moving car within this much more room.
constexpr float kCarNearMargin = 1.0f;
constexpr float kCarNearMiss = 8000.0f;  // per second

bool Overlaps(br::Vector2 p, br::Vector2 c, br::Vector2 e) {
    return std::abs(p.x - c.x) < e.x && std::abs(p.y - c.y) < e.y;
}

// The closest two points come while each moves on a straight line over the same span of time: a
// is the gap between them at its start, b at its end.
float ClosestGap(br::Vector2 a, br::Vector2 b) {
    const br::Vector2 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    const float u = len2 > 1e-9f ? std::clamp(-glm::dot(a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::length(a + ab * u);
}

// The fan of headings: -80 to 80 degrees every 10, then a few ways back and straight on. The
// chasing ways first run at -60 to 60 every 20: the fan's headings from number 2, every second.
constexpr int kFanFirst = 2;
constexpr int kFanStride = 2;
int FanOf(std::size_t heading) {
    const int h = static_cast<int>(heading) - kFanFirst;
    return h >= 0 && h % kFanStride == 0 && h / kFanStride < Lookahead::kFan ? h / kFanStride : -1;
}

// Whether two points `d2` apart squared are closer than `limit`, as glm::distance(...) < limit
// tells it: the root is taken only when the squares are too near to say.
// Entries of meet_ side by side in groups of four (a machine's wide registers hold four floats).
constexpr std::size_t kLanes = 4;
std::size_t Lanes(std::size_t n) { return (n + kLanes - 1) / kLanes * kLanes; }

bool Within(float d2, float limit) {
    const float lo = limit * 0.999f, hi = limit * 1.001f;
    if (d2 < lo * lo) return true;
    if (d2 > hi * hi) return false;
    return std::sqrt(d2) < limit;
}

}  // namespace

// ---- the way --------------------------------------------------------------------------------

bool Path::Meets(br::Vector2 b0, br::Vector2 v, float t0, float t1, float reach) const {
    if (t1 <= t0) return false;
    // The runner stays in the box, so the bullet can only meet it while it is within `reach` of
    // the box (and a little room for rounding): [from, to].
    float from = t0, to = t1;
    const float room = reach + 0.05f;
    for (int a = 0; a < 2; ++a) {
        const float l = lo[a] - room, h = hi[a] + room;
        if (v[a] == 0.0f) {
            if (b0[a] < l || b0[a] > h) return false;
            continue;
        }
        float ta = (l - b0[a]) / v[a], tb = (h - b0[a]) / v[a];
        if (ta > tb) std::swap(ta, tb);
        from = std::max(from, ta - 1e-3f);
        to = std::min(to, tb + 1e-3f);
    }
    if (from > to) return false;
    // The gap between the runner and the bullet changes no faster than their speeds together: a
    // gap seen wide at one time stays clear of `reach` for a while, and the pieces that lie
    // wholly in that while need no closer look.
    const float closing = speed >= 0.0f ? glm::length(v) + speed + 1e-3f : -1.0f;
    float clearUntil = -1.0f;
    // Pieces of the way between the step points, the last one carried on straight: the first
    // from t0 to the next step point, then from step point to step point. Those that end before
    // `from` are passed over; the piece starting at step point k starts at exactly k * dt.
    float ta = t0;
    float k = std::floor(t0 / dt + 1e-4f) + 1.0f;  // the step point the piece from ta ends at
    if (k * dt < from) {
        k = std::max(k, std::floor(from / dt) - 1.0f);
        ta = k * dt;
        k += 1.0f;
    }
    // The runner's place at a piece's start is read only for a piece that needs a look (the
    // place at its end is the next piece's start).
    br::Vector2 atA(0.0f);
    bool haveA = false;
    while (ta < t1 && ta <= to) {
        const float next = std::min(t1, k * dt);
        const float tb = std::max(next, ta + 1e-4f);
        bool clear = tb <= clearUntil;
        if (!clear) {
            if (!haveA) atA = Where(ta);
            if (closing > 0.0f) {
                const float gap = glm::length(atA - (b0 + v * ta)) - reach - 0.05f;
                if (gap > 0.0f) {
                    clearUntil = ta + gap / closing;
                    clear = tb <= clearUntil;
                }
            }
        }
        haveA = false;
        if (!clear) {
            const br::Vector2 atB = Where(tb);
            if (ClosestGap(atA - (b0 + v * ta), atB - (b0 + v * tb)) < reach) return true;
            atA = atB;
            haveA = true;
        }
        ta = tb;
        k += 1.0f;
    }
    return false;
}

// ---- one way played -------------------------------------------------------------------------

void Lookahead::Begin(const AutoplayWorld& w, const WalkMap* walk, const std::vector<JumpSpot>& jumps, float idleExtra) {
    w_ = &w;
    walk_ = walk;
    jumps_ = &jumps;
    idleExtra_ = idleExtra;
    steps_ = static_cast<int>(kHorizon / kStep);
    // The latest shot time any way's count looks at (ShotHits' end for a way played to its end).
    lastShotAt_ = static_cast<float>(steps_) * kStep + 0.6f;
    blend_ = 1.0f - std::exp(-w.turn * kStep);
    const std::size_t n = w.people.size();
    touchedAt_.assign(n, -1.0f);
    entered_.assign(n, -1.0f);
    leftAt_.assign(n, -1.0f);
    path_.dt = kStep;
    path_.last = 0;
    path_.at.assign(static_cast<std::size_t>(steps_ + 1), w.p);
    // Room for every person and bullet up front: the lists stop growing with the level's first
    // frames (people only turn; the pool's bullets are made in advance).
    shooters_.clear();
    shooters_.reserve(n);
    meet_.reserve(n);
    meetUntil_.reserve(n + kLanes);
    meetStart_.reserve(n + kLanes);
    pull_.reserve(n);
    flying_.reserve(w.bullets.capacity());
    flyingSpeed_.reserve(w.bullets.capacity());
    flyingUntil_.reserve(w.bullets.capacity());
    flyingStart_.reserve(w.bullets.capacity());
    cars_.reserve(w.cars.capacity());
    bombs_.reserve(w.bombs.capacity());
    jumpsNear_.reserve(jumps.size());
    // The kept states get room once for as many people and bullets as the level has had.
    const bool grow = n > keptPeople_ || w.bullets.capacity() > keptBullets_;
    keptPeople_ = std::max(keptPeople_, n);
    keptBullets_ = std::max(keptBullets_, w.bullets.capacity());
    for (auto& fan : kept_) {
        for (Kept& k : fan) {
            k.state = Kept::kNone;
            if (!grow) continue;
            k.path.reserve(static_cast<std::size_t>(steps_));
            k.touchedAt.reserve(keptPeople_);
            k.entered.reserve(keptPeople_);
            k.leftAt.reserve(keptPeople_);
            k.meetUntil.reserve(keptPeople_ + kLanes);
            k.flyingUntil.reserve(keptBullets_);
        }
    }
    shoots_.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const PersonView& v = w.people[k];
        if (v.armed && glm::distance(v.c, w.p) < v.reach + w.speed * kHorizon + 2.0f) {
            shooters_.push_back(k);
            shoots_[k] = 1;
        }
    }
    FindWhatWaysMeet();
    hintShooter_ = hintShot_ = -1;
}

float Lookahead::Reach() const {
    const AutoplayWorld& w = *w_;
    // Every step moves the runner by at most its run and its drift.
    float reach = static_cast<float>(steps_) * (w.speed + glm::length(w.drift)) * kStep;
    // A jump carries it along X from where it entered the trigger to where it lands; a jump it
    // can reach adds that, and may bring another within reach.
    if (jumps_->size() > 64) return 1e9f;  // no bound worth the work: every part of the street counts
    std::uint64_t used = 0;
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t j = 0; j < jumps_->size(); ++j) {
            if (used & (std::uint64_t{1} << j)) continue;
            const JumpSpot& spot = (*jumps_)[j];
            const br::Vector2 e = spot.e + br::Vector2(kRunnerRadius);
            const br::Vector2 gap = glm::max(glm::abs(w.p - spot.c) - e, br::Vector2(0.0f));
            if (glm::length(gap) > reach) continue;
            reach += std::max(std::abs(spot.landX - (spot.c.x - e.x)), std::abs(spot.c.x + e.x - spot.landX));
            used |= std::uint64_t{1} << j;
            grew = true;
        }
    }
    return reach + 0.1f;  // room for rounding
}

void Lookahead::FindWhatWaysMeet() {
    const AutoplayWorld& w = *w_;
    reach_ = Reach();
    meet_.clear();
    pull_.clear();
    for (std::size_t k = 0; k < w.people.size(); ++k) {
        const PersonView& person = w.people[k];
        const float d = glm::distance(w.p, person.c);
        const bool touch = d < reach_ + kTouchReach;
        // Its zone matters to a way that may enter it, or leave it while the person aims at the runner.
        const bool zone = Zoned(k) && (person.aimsAtRunner || d < reach_ + person.zone + kRunnerRadius);
        if (touch || zone) meet_.push_back(k);
        if (person.c.x < w.p.x - reach_ - 2.5f || person.c.x > w.p.x + reach_ + 16.5f) continue;
        if (walk_ && !walk_->Free(person.c.x, person.c.y)) continue;
        pull_.push_back(Pull{person.c, k});
    }
    std::sort(pull_.begin(), pull_.end(), [](const Pull& a, const Pull& b) { return a.c.x < b.c.x; });
    // Whole groups of four: the entries past the end never come due.
    meetUntil_.assign(Lanes(meet_.size()), std::numeric_limits<float>::infinity());
    StartRooms();
    const float end = static_cast<float>(steps_) * kStep + 0.01f;
    fade_.resize(static_cast<std::size_t>(steps_ + 1));
    for (int i = 0; i <= steps_; ++i) fade_[static_cast<std::size_t>(i)] = std::exp(-(static_cast<float>(i) * kStep) / kDriftFade);
    // What every way's step i adds of the drift and where the cloud stands then, worked out once
    // as the step would.
    driftStep_.resize(static_cast<std::size_t>(steps_ + 1));
    cloudLine_.resize(static_cast<std::size_t>(steps_ + 1));
    for (int i = 0; i <= steps_; ++i) {
        const float t = static_cast<float>(i) * kStep;
        driftStep_[static_cast<std::size_t>(i)] = w.drift * (fade_[static_cast<std::size_t>(i)] * kStep);
        const float front = w.cloudFront + w.cloudSpeed * std::max(0.0f, t - w.cloudWait);
        cloudLine_[static_cast<std::size_t>(i)] = front + 0.8f;
    }
    // A place is rounded to a few parts in 10^7 of how far it lies from the origin, at each of a
    // step's two sums.
    const float rounding = 1e-6f * (std::abs(w.p.x) + std::abs(w.p.y) + reach_) + 1e-5f;
    const float drift = glm::length(w.drift);
    stepLong_.resize(static_cast<std::size_t>(steps_ + 1));
    for (int i = 0; i <= steps_; ++i) {
        stepLong_[static_cast<std::size_t>(i)] = (w.speed * kStep + drift * fade_[static_cast<std::size_t>(i)] * kStep) * 1.0001f + rounding;
    }
    // A car counts while its box, widened by everything the steps look at around it, may reach
    // the runner's reach on its straight drive.
    cars_.clear();
    for (std::size_t k = 0; k < w.cars.size(); ++k) {
        const CarView& car = w.cars[k];
        const br::Vector2 e = car.e + br::Vector2(kRunnerRadius + kCarMargin + kCarNearMargin);
        const float gap = ClosestGap(car.c - w.p, car.c + car.v * end - w.p);
        if (gap < reach_ + glm::length(e) + 0.1f) {
            // What every step asks of the car, worked out once.
            NearCar near;
            near.car = &car;
            near.kill = car.e + br::Vector2(kRunnerRadius + kCarMargin);
            near.near = near.kill + br::Vector2(kCarNearMargin);
            near.behind = -0.5f * std::max(car.e.x, car.e.y);
            near.moving = glm::length(car.v) > 0.0f;
            cars_.push_back(near);
        }
    }
    bombs_.clear();
    for (std::size_t k = 0; k < w.bombs.size(); ++k) {
        const BombView& bomb = w.bombs[k];
        const br::Vector2 e = bomb.e + br::Vector2(kRunnerRadius + std::max(kBombNearMargin, 0.1f));
        const br::Vector2 gap = glm::max(glm::abs(w.p - bomb.c) - e, br::Vector2(0.0f));
        if (glm::length(gap) < reach_ + 0.1f) bombs_.push_back(k);
    }
    // A jump starts where the runner's body enters its trigger: out of reach, never.
    jumpsNear_.clear();
    for (const JumpSpot& spot : *jumps_) {
        const br::Vector2 e = spot.e + br::Vector2(kRunnerRadius);
        const br::Vector2 gap = glm::max(glm::abs(w.p - spot.c) - e, br::Vector2(0.0f));
        if (glm::length(gap) < reach_ + 0.1f) jumpsNear_.push_back(&spot);
    }
    flying_.clear();
    for (std::size_t b = 0; b < w.bullets.size(); ++b) {
        const BulletView& bullet = w.bullets[b];
        const float t0 = std::max(0.0f, bullet.liveIn), t1 = std::min(end, bullet.lifeLeft);
        if (t0 >= t1) continue;
        // Its closest approach to where the runner stands over its live time in the look-ahead.
        const br::Vector2 a = bullet.b + bullet.v * t0 - w.p, c = bullet.b + bullet.v * t1 - w.p;
        if (ClosestGap(a, c) < reach_ + kHitReach + kFlyingMargin + 0.1f) flying_.push_back(b);
    }
    flyingSpeed_.clear();
    for (std::size_t b : flying_) flyingSpeed_.push_back(glm::length(w.bullets[b].v));
    flyingUntil_.assign(flying_.size(), -1.0f);
    // Every way starts where the runner stands: a bullet stays clear of it until the way's length
    // and the bullet's flight have closed the gap between them now.
    flyingStart_.clear();
    flyingStartNext_ = std::numeric_limits<float>::infinity();
    flyingFastest_ = 0.0f;
    for (std::size_t f = 0; f < flying_.size(); ++f) {
        flyingStart_.push_back(glm::distance(w.p, w.bullets[flying_[f]].b) - (kHitReach + kFlyingMargin) - 0.01f);
        flyingStartNext_ = std::min(flyingStartNext_, flyingStart_.back());
        flyingFastest_ = std::max(flyingFastest_, flyingSpeed_[f]);
    }
}

namespace {

// How far the runner at squared distance d2 from a person must go before it can touch the person,
// or cross the edge of the person's zone while crossing it would still change something.
[[gnu::always_inline]] inline float RoomTo(const PersonView& person, float d2, bool edgeMatters) {
    const float d = std::sqrt(d2);
    float room = std::abs(d - kTouchReach);
    if (edgeMatters) room = std::min(room, std::abs(d - (person.zone + kRunnerRadius)));
    return room;
}

}  // namespace

void Lookahead::StartRooms() {
    // Meet's look at every entry, from where every way starts and with nothing met yet, taking
    // nothing down: an entry that would change there is looked at on the first step, the others
    // once a way has gone the room.
    const AutoplayWorld& w = *w_;
    meetStart_.assign(Lanes(meet_.size()), std::numeric_limits<float>::infinity());
    float next = std::numeric_limits<float>::infinity();
    for (std::size_t m = 0; m < meet_.size(); ++m) {
        const PersonView& person = w.people[meet_[m]];
        const br::Vector2 v = w.p - person.c;
        const float d2 = glm::dot(v, v);
        float until = -1.0f;
        if (!Within(d2, kTouchReach)) {
            // Nothing entered or left yet: an entry is to come unless the person aims at the
            // runner, a leaving if it does.
            const bool zone = Zoned(meet_[m]);
            const bool inside = zone && Within(d2, person.zone + kRunnerRadius);
            const bool changes = zone && (person.aimsAtRunner ? !inside : inside);
            if (!changes) until = RoomTo(person, d2, zone) - 0.01f;
        }
        meetStart_[m] = until;
        next = std::min(next, until);
    }
    meetStartNext_ = next;
}

void Lookahead::BoxPath(const Way& way) {
    // The box and the longest step of the places the way wrote, kept as it wrote them; then the
    // place it ends at, when it left that unwritten (reaching the finish).
    path_.lo = way.lo;
    path_.hi = way.hi;
    const int last = path_.last;
    // The longest step, by its square: the root of the largest square is the largest root.
    float longest2 = way.longest2;
    for (int i = way.written + 1; i <= last; ++i) {
        const br::Vector2 at = path_.at[static_cast<std::size_t>(i)];
        path_.lo = glm::min(path_.lo, at);
        path_.hi = glm::max(path_.hi, at);
        const br::Vector2 d = at - path_.at[static_cast<std::size_t>(i - 1)];
        longest2 = std::max(longest2, glm::dot(d, d));
    }
    path_.speed = std::sqrt(longest2) / path_.dt;
    // After its end the way goes on straight: as far as the latest shot time looked at.
    const float end = static_cast<float>(last) * kStep + (last == steps_ ? 0.6f : 0.0f) + 0.01f;
    const br::Vector2 beyond = path_.Where(end);
    path_.lo = glm::min(path_.lo, beyond);
    path_.hi = glm::max(path_.hi, beyond);
}

float Lookahead::Play(bool stop, float first, float switchAt, int chase, float need) {
    Way way = Fresh();
    Steps(way, stop, first, switchAt, chase, -1);
    return Finish(way, stop, need);
}

float Lookahead::PlayKeeping(float first, int fan, float need) {
    for (Kept& k : kept_[static_cast<std::size_t>(fan)]) k.state = Kept::kNone;
    Way way = Fresh();
    Steps(way, false, first, kHorizon, -1, fan);
    // A switch the way never got to: a chasing way ends as this one did.
    for (std::size_t s = 0; s < kSwitchTimes.size(); ++s) {
        if (kept_[static_cast<std::size_t>(fan)][s].state != Kept::kNone) continue;
        Keep(fan, static_cast<int>(s), way);
        kept_[static_cast<std::size_t>(fan)][s].state = Kept::kEnded;
    }
    return Finish(way, false, need);
}

float Lookahead::PlayFrom(int fan, int s, float first, int chase, float need) {
    const Kept& k = kept_[static_cast<std::size_t>(fan)][static_cast<std::size_t>(s)];
    std::copy(k.path.begin(), k.path.end(), path_.at.begin() + 1);
    for (std::size_t m = 0; m < meet_.size(); ++m) {
        const std::size_t p = meet_[m];
        touchedAt_[p] = k.touchedAt[m];
        entered_[p] = k.entered[m];
        leftAt_[p] = k.leftAt[m];
    }
    // The kept way's skips hold for the steps it shares with this one.
    std::copy(k.meetUntil.begin(), k.meetUntil.end(), meetUntil_.begin());
    std::copy(k.flyingUntil.begin(), k.flyingUntil.end(), flyingUntil_.begin());
    flyingNext_ = k.flyingNext;
    meetNext_ = k.meetNext;
    killer_ = k.way.killer;
    diedAt_ = k.way.diedAt;
    Way way = k.way;
    if (k.state == Kept::kGoesOn) Steps(way, false, first, kSwitchTimes[static_cast<std::size_t>(s)], chase, -1);
    return Finish(way, false, need);
}

Lookahead::Way Lookahead::Fresh() {
    const AutoplayWorld& w = *w_;
    killer_ = "";
    diedAt_ = -1.0f;
    for (std::size_t k : meet_) touchedAt_[k] = entered_[k] = leftAt_[k] = -1.0f;
    LookFromStart();
    Way way;
    way.r.pos = w.p;
    way.r.heading = w.heading;
    way.r.frozenUntil = w.frozenFor;
    way.last = steps_;
    way.lo = way.hi = path_.at[0];
    return way;
}

void Lookahead::LookFromStart() {
    std::copy(meetStart_.begin(), meetStart_.end(), meetUntil_.begin());
    meetNext_ = meetStartNext_;
    std::copy(flyingStart_.begin(), flyingStart_.end(), flyingUntil_.begin());
    flyingNext_ = flyingStartNext_;
}

void Lookahead::Keep(int fan, int s, const Way& way) {
    Kept& k = kept_[static_cast<std::size_t>(fan)][static_cast<std::size_t>(s)];
    k.state = Kept::kGoesOn;
    k.way = way;
    k.way.killer = killer_;
    k.way.diedAt = diedAt_;
    k.path.assign(path_.at.begin() + 1, path_.at.begin() + 1 + way.written);
    k.touchedAt.resize(meet_.size());
    k.entered.resize(meet_.size());
    k.leftAt.resize(meet_.size());
    for (std::size_t m = 0; m < meet_.size(); ++m) {
        k.touchedAt[m] = touchedAt_[meet_[m]];
        k.entered[m] = entered_[meet_[m]];
        k.leftAt[m] = leftAt_[meet_[m]];
    }
    k.meetUntil.assign(meetUntil_.begin(), meetUntil_.end());
    k.flyingUntil.assign(flyingUntil_.begin(), flyingUntil_.end());
    k.flyingNext = flyingNext_;
    k.meetNext = meetNext_;
}

void Lookahead::Steps(Way& way, bool stop, float first, float switchAt, int chase, int keepFan) {
    const AutoplayWorld& w = *w_;
    Runner& r = way.r;
    for (; way.i <= steps_; ++way.i) {
        const int i = way.i;
        const float t = static_cast<float>(i) * kStep;
        if (keepFan >= 0) {
            // The chasing ways that switch before this step go on from here.
            for (std::size_t s = 0; s < kSwitchTimes.size(); ++s) {
                Kept& k = kept_[static_cast<std::size_t>(keepFan)][s];
                if (k.state == Kept::kNone && t > kSwitchTimes[s]) Keep(keepFan, static_cast<int>(s), way);
            }
        }
        const br::Vector2 before = r.pos;
        const bool inAir = r.jumping != nullptr;
        Move(r, i, t, stop, first, switchAt, chase, way.score, way.moved, way.freeUntil);
        if (!r.jumping && r.pos != before) StartJump(r, before, t);
        // The finish first: once inside, nothing else counts.
        if (w.finish && r.pos.x >= w.finishX && r.pos.y > w.finishZMin && r.pos.y < w.finishZMax) {
            way.score += kFinish * (1.0f - 0.5f * t / kHorizon);
            way.last = i;
            return;
        }
        // How far the way has gone, at least: a jump's step along X as it is, a step on the
        // ground no longer than it can be.
        const float step = std::abs(r.pos.x - before.x) + std::abs(r.pos.y - before.y);
        way.moved += inAir ? step : std::min(step, stepLong_[static_cast<std::size_t>(i)]);
        bool dies = Collides(r, i, t, way.score);
        path_.at[static_cast<std::size_t>(i)] = r.pos;
        way.written = i;
        // The box around the places written and the longest step, in the order BoxPath would
        // take them.
        way.lo = glm::min(way.lo, r.pos);
        way.hi = glm::max(way.hi, r.pos);
        const br::Vector2 d = r.pos - before;
        way.longest2 = std::max(way.longest2, glm::dot(d, d));
        // No bullet is looked at before the way's length and the fastest one's flight reach the
        // least of their rooms.
        if (way.moved + flyingFastest_ * t >= flyingNext_ && HitByFlying(before, r.pos, t, way.moved)) dies = true;
        if (dies) {
            way.score -= kDeath * (1.5f - t / kHorizon);
            way.last = i;
            diedAt_ = t;
            return;
        }
        if (way.moved >= meetNext_) Meet(r.pos, t, way.moved, way.score);
    }
}

float Lookahead::Finish(Way& way, bool stop, float need) {
    const AutoplayWorld& w = *w_;
    const int last = way.last;
    path_.last = last;
    // Everything but the shots, after `hits` of them: more hits only lower the score. What lies
    // beyond the way's end is the same for any count of hits.
    const Beyond beyond = Outlook(way.r.pos);
    auto scored = [&](float hits) {
        float score = way.score;
        score -= hits * kShotHit;
        score += (way.r.pos.x - w.p.x) * kProgress;
        if (stop) score -= (kIdle + idleExtra_) * static_cast<float>(last) * kStep;
        if (beyond.pulled) score += beyond.pull;
        if (beyond.clouded) score -= beyond.cloud;
        return score;
    };
    const float best = scored(0.0f);
    if (best <= need) {
        shotHits_ = 0.0f;
        return best;
    }
    const float hits = ShotHits(way, last, best, need);
    if (hits < 0.0f) {
        shotHits_ = 0.0f;
        return need;
    }
    shotHits_ = hits;
    return hits > 0.0f ? scored(hits) : best;
}

// Move and Collides run once a step, from Steps alone: inlined there.
[[gnu::always_inline]] inline void Lookahead::Move(Runner& r, int i, float t, bool stop, float first, float switchAt, int chase, float& score,
                                                  float moved, float& freeUntil) const {
    const AutoplayWorld& w = *w_;
    if (r.jumping) {
        // In the air: carried on in +X along the jump's curve, no steering.
        const float u = std::min(1.0f, (t - r.jumpAt) / r.jumping->time);
        const float b = std::clamp(r.jumping->forward.Evaluate(u), 0.0f, 1.0f);
        r.pos = br::Vector2(r.jumpFrom.x + (r.jumping->landX - r.jumpFrom.x) * b, r.jumpFrom.y);
        if (u >= 1.0f) r.jumping = nullptr;
        return;
    }
    if (stop || t <= r.frozenUntil) return;
    float target = first;
    if (chase >= 0 && t > switchAt && touchedAt_[static_cast<std::size_t>(chase)] < 0.0f) {
        const br::Vector2 to = w.people[static_cast<std::size_t>(chase)].c - r.pos;
        target = std::atan2(to.y, to.x);
    }
    r.heading = Wrap(r.heading + Wrap(target - r.heading) * blend_);
    const br::Vector2 next = r.pos + br::Vector2(std::cos(r.heading), std::sin(r.heading)) * (w.speed * kStep) +
                             driftStep_[static_cast<std::size_t>(i)];
    // The ground: a step that surely ends on a free cell needs no look at the map.
    bool open = true;
    if (walk_ && !(moved + stepLong_[static_cast<std::size_t>(i)] < freeUntil)) {
        const std::uint8_t there = walk_->At(next.x, next.y);
        if (there & WalkMap::kFree) {
            // Every place nearer to `next` than its cell's clearance less two cells (a cell for
            // where in its cell `next` lies, one for the rounding of the cell numbers) is on a
            // free cell. A later step's place lies no further from `next` than this step and the
            // way's length since and that step together.
            freeUntil = moved - stepLong_[static_cast<std::size_t>(i)] +
                        static_cast<float>(WalkMap::Clearance(there) - 2) * walk_->cell - 0.01f;
        } else {
            open = walk_->CanStepOff(r.pos, next, there);
        }
    }
    for (std::size_t z = 0; open && z < w.standing.size(); ++z) {
        // Into a standing zombie's body is blocked; out of one (after a push) is not. Bodies
        // clearly apart are told by their squared distance, without the root.
        const br::Vector2 gap = next - w.standing[z];
        if (glm::dot(gap, gap) > kBodyGapClear) continue;
        const float d = glm::distance(next, w.standing[z]);
        if (d < kBodyGap && d < glm::distance(r.pos, w.standing[z])) open = false;
    }
    if (open) {
        r.pos = next;
    } else {
        score -= kBlocked * kStep;
    }
}

void Lookahead::StartJump(Runner& r, br::Vector2 before, float t) const {
    for (const JumpSpot* near : jumpsNear_) {
        const JumpSpot& spot = *near;
        if (r.pos.x <= spot.triggerX && Overlaps(r.pos, spot.c, spot.e + br::Vector2(kRunnerRadius)) &&
            !Overlaps(before, spot.c, spot.e + br::Vector2(kRunnerRadius))) {
            r.jumping = &spot;
            r.jumpAt = t;
            r.jumpFrom = r.pos;
            return;
        }
    }
}

[[gnu::always_inline]] inline bool Lookahead::Collides(Runner& r, int i, float t, float& score) {
    const AutoplayWorld& w = *w_;
    const br::Vector2 pos = r.pos;
    bool dies = false;
    for (const NearCar& near : cars_) {
        const CarView& car = *near.car;
        const br::Vector2 c = car.c + car.v * t;
        // Outside the wider box nothing of the car counts.
        if (!Overlaps(pos, c, near.near)) continue;
        const bool ahead = near.moving && glm::dot(pos - c, car.dir) > near.behind;
        if (!Overlaps(pos, c, near.kill)) {
            if (ahead) score -= kCarNearMiss * kStep;
            continue;
        }
        if (ahead) {
            dies = true;
            killer_ = "car";
        } else {
            score -= kSideSwipe * kStep;
        }
    }
    for (std::size_t k : bombs_) {
        const BombView& bomb = w.bombs[k];
        if (bomb.deadly && Overlaps(pos, bomb.c, bomb.e + br::Vector2(kRunnerRadius + kBombNearMargin))) {
            // Close is not yet touching: the room around the trigger costs, the trigger kills.
            if (Overlaps(pos, bomb.c, bomb.e + br::Vector2(kRunnerRadius + kBombMargin))) {
                dies = true;
                killer_ = "bomb";
            } else {
                score -= kBombNear * kStep;
            }
            continue;
        }
        if (bomb.deadly || !Overlaps(pos, bomb.c, bomb.e + br::Vector2(kRunnerRadius + 0.1f))) continue;
        if (!r.frozen && w.frozenFor <= 0.0f) {
            r.frozen = true;
            r.frozenUntil = t + bomb.freeze;
            score -= kFrozen;
        }
    }
    if (w.cloud) {
        if (pos.x - kRunnerRadius < cloudLine_[static_cast<std::size_t>(i)]) {
            dies = true;
            killer_ = "cloud";
        }
    }
    return dies;
}

bool Lookahead::HitByFlying(br::Vector2 before, br::Vector2 pos, float t, float moved) {
    bool hit = false;
    float next = std::numeric_limits<float>::infinity();
    for (std::size_t f = 0; f < flying_.size(); ++f) {
        // Runner and bullet have not yet closed the room seen when it was last looked at.
        if (moved + flyingSpeed_[f] * t < flyingUntil_[f]) {
            next = std::min(next, flyingUntil_[f]);
            continue;
        }
        const BulletView& bullet = w_->bullets[flying_[f]];
        // The bullet and the runner both move on straight lines through this step.
        const float from = std::max(t - kStep, bullet.liveIn);
        const float to = std::min(t, bullet.lifeLeft);
        if (from >= to) {
            // Gone for good, or not yet live.
            if (bullet.lifeLeft <= t) flyingUntil_[f] = std::numeric_limits<float>::infinity();
            next = std::min(next, flyingUntil_[f]);
            continue;
        }
        const float u0 = (from - (t - kStep)) / kStep, u1 = (to - (t - kStep)) / kStep;
        const br::Vector2 r0 = before + (pos - before) * u0, r1 = before + (pos - before) * u1;
        const float gap = ClosestGap(r0 - (bullet.b + bullet.v * from), r1 - (bullet.b + bullet.v * to));
        if (gap < kHitReach + kFlyingMargin) {
            hit = true;
            killer_ = "bullet";
        }
        // The gap at the step's end is at least what it was through the step; it shrinks no
        // faster than the runner moves and the bullet flies (less a margin beyond rounding).
        if (to == t) flyingUntil_[f] = moved + flyingSpeed_[f] * t + gap - (kHitReach + kFlyingMargin) - 0.01f;
        next = std::min(next, flyingUntil_[f]);
    }
    flyingNext_ = next;
    return hit;
}

[[gnu::always_inline]] inline void Lookahead::MeetOne(std::size_t m, br::Vector2 pos, float t, float moved, float& score) {
    const AutoplayWorld& w = *w_;
    float* const until = meetUntil_.data();
    const std::size_t k = meet_[m];
    const PersonView& person = w.people[k];
    const br::Vector2 v = pos - person.c;
    const float d2 = glm::dot(v, v);
    if (touchedAt_[k] < 0.0f && Within(d2, kTouchReach)) {
        touchedAt_[k] = t;
        // An armed person turned is a gun less at the runner's back.
        score += person.armed && !person.busy ? kConversionArmed : kConversion;
    }
    if (touchedAt_[k] >= 0.0f) {
        until[m] = std::numeric_limits<float>::infinity();
        return;
    }
    // The runner cannot come within kTouchReach sooner than it moves the difference; nor
    // cross the zone's edge, which tells only while an entry or a leaving is still to come.
    bool edgeMatters = false;
    if (Zoned(k)) {
        // The runner's body in the person's detection zone: it becomes the target on
        // entering and stops being one on leaving.
        const bool inside = Within(d2, person.zone + kRunnerRadius);
        // An entry from now on starts a rhythm whose first shot (FirstShot's sum) comes after the
        // latest shot any way counts: it changes nothing, and is not taken down.
        const bool entryTells = entered_[k] < 0.0f && !person.aimsAtRunner && !(t + person.period + person.draw > lastShotAt_);
        if (entryTells && inside) entered_[k] = t;
        if (leftAt_[k] < 0.0f && !inside && (person.aimsAtRunner || entered_[k] >= 0.0f)) leftAt_[k] = t;
        const bool mayEnter = entryTells && entered_[k] < 0.0f;
        const bool mayLeave = leftAt_[k] < 0.0f && (person.aimsAtRunner || entered_[k] >= 0.0f);
        edgeMatters = mayEnter || mayLeave;
    }
    // Less a margin far beyond the rounding of the distances and of the way's length.
    until[m] = moved + RoomTo(person, d2, edgeMatters) - 0.01f;
}

[[gnu::always_inline]] inline void Lookahead::Meet(br::Vector2 pos, float t, float moved, float& score) {
    float* const until = meetUntil_.data();
    // Nothing about a person can change before the way has moved as far as its entry says. Most
    // entries wait: where the machine has four lanes, four at a time tell whether any is due and
    // give their least; those due are looked at in their order.
#if defined(__SSE__)
    const __m128 now = _mm_set1_ps(moved);
    __m128 least = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const std::size_t lanes = meetUntil_.size();
    for (std::size_t g = 0; g < lanes; g += kLanes) {
        __m128 u = _mm_loadu_ps(until + g);
        if (unsigned due = static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(u, now)))) {
            for (; due; due &= due - 1) MeetOne(g + static_cast<std::size_t>(std::countr_zero(due)), pos, t, moved, score);
            u = _mm_loadu_ps(until + g);
        }
        least = _mm_min_ps(u, least);  // std::min(least, u) lane by lane: none is NaN
    }
    alignas(16) float four[kLanes];
    _mm_store_ps(four, least);
    meetNext_ = std::min(std::min(four[0], four[1]), std::min(four[2], four[3]));
#else
    float next = std::numeric_limits<float>::infinity();
    const std::size_t count = meet_.size();
    for (std::size_t m = 0; m < count; ++m) {
        if (!(moved < until[m])) MeetOne(m, pos, t, moved, score);
        next = std::min(next, until[m]);
    }
    meetNext_ = next;
#endif
}

float Lookahead::FirstShot(std::size_t k) const {
    // A person with a target fires on its rhythm; one the runner comes near starts its rhythm
    // then.
    const PersonView& person = w_->people[k];
    if (!person.aimsAtRunner && !person.busy) return entered_[k] >= 0.0f ? entered_[k] + person.period + person.draw : -1.0f;
    return person.nextShot;
}

bool Lookahead::Fires(std::size_t k, float shot) const {
    // Turned, the person fires no more; out of its zone, not at the runner.
    if (touchedAt_[k] >= 0.0f && shot >= touchedAt_[k]) return false;
    return w_->people[k].busy || leftAt_[k] < 0.0f || shot < leftAt_[k];
}

bool Lookahead::ShotMeets(const PersonView& person, float shot, float end) const {
    // A shot flies from the muzzle parallel to the line from the person to where its target is
    // at that moment, and counts when it meets the runner before it meets its target.
    for (float jitter : {0.0f, -kShotJitter, kShotJitter}) {
        const float ts = std::max(0.0f, shot + jitter);
        const br::Vector2 aim = person.busy ? person.aimAt + person.aimVel * std::min(ts, 1.5f) : path_.Where(ts);
        const float d = glm::distance(aim, person.c);
        // Out of reach the person lowers the gun instead.
        if (d > person.reach || d < 1e-3f) continue;
        const br::Vector2 f = (aim - person.c) / d;
        const br::Vector2 muzzle = person.c + f * kMuzzle + br::Vector2(f.y, -f.x) * kMuzzleSide;
        const br::Vector2 v = f * kBulletSpeed;
        // A shot at another zombie stops there, unless it is still blind when it passes it (a
        // zombie close to the gun) and flies on.
        float flight = kBulletLife;
        if (person.busy) {
            const float reachTarget = std::max(0.0f, glm::dot(aim - muzzle, f)) / kBulletSpeed;
            if (reachTarget > Bullet::kBlindSeconds + 0.02f) flight = reachTarget;
        }
        const float t0 = ts + Bullet::kBlindSeconds, t1 = std::min(end, ts + flight);
        if (t1 <= t0) continue;
        // A shot whose flight stays clear of the box around the way cannot meet it.
        const br::Vector2 b0 = muzzle + v * (t0 - ts), b1 = muzzle + v * (t1 - ts);
        const br::Vector2 room(kHitReach + kShotMargin + 0.05f);
        if (glm::any(glm::lessThan(glm::max(b0, b1), path_.lo - room)) ||
            glm::any(glm::greaterThan(glm::min(b0, b1), path_.hi + room))) {
            continue;
        }
        if (path_.Meets(muzzle - v * ts, v, t0, t1, kHitReach + kShotMargin)) return true;
    }
    return false;
}

float Lookahead::ShotHits(const Way& way, int last, float best, float need) {
    const AutoplayWorld& w = *w_;
    float hits = 0.0f;
    // The score falls by kShotHit a hit, to within rounding: the slack covers the rounding of the
    // few sums after it, at any score a way can have.
    const float slack = 1.0f + 1e-5f * std::abs(best);
    const float end = static_cast<float>(last) * kStep + (last == steps_ ? 0.6f : 0.0f);
    if (shooters_.empty()) return 0.0f;
    BoxPath(way);
    // The ways of a frame are much alike, and a way that cannot win is told by its first hits:
    // the shot that hit the last way is tried first. Its time is reached by the same sums as in
    // the count below, and the count passes over it.
    int triedShooter = -1, triedShot = -1;
    if (need > kAny && hintShooter_ >= 0 && static_cast<std::size_t>(hintShooter_) < shooters_.size()) {
        const std::size_t k = shooters_[static_cast<std::size_t>(hintShooter_)];
        float shot = FirstShot(k);
        if (shot >= 0.0f) {
            for (int n = 0; n < hintShot_; ++n) shot += w.people[k].period;
            if (shot <= end && Fires(k, shot)) {
                triedShooter = hintShooter_;
                triedShot = hintShot_;
                if (ShotMeets(w.people[k], shot, end)) {
                    hits += 1.0f;
                    if (best - hits * kShotHit + slack <= need) return -1.0f;
                }
            }
        }
    }
    for (std::size_t s = 0; s < shooters_.size(); ++s) {
        const std::size_t k = shooters_[s];
        const PersonView& person = w.people[k];
        float shot = FirstShot(k);
        if (shot < 0.0f) continue;
        for (int n = 0; shot <= end; shot += person.period, ++n) {
            if (!Fires(k, shot)) break;
            if (static_cast<int>(s) == triedShooter && n == triedShot) continue;
            if (!ShotMeets(person, shot, end)) continue;
            hits += 1.0f;
            hintShooter_ = static_cast<int>(s);
            hintShot_ = n;
            if (best - hits * kShotHit + slack <= need) return -1.0f;
        }
    }
    return hits;
}

Lookahead::Beyond Lookahead::Outlook(br::Vector2 pos) const {
    Beyond beyond;
    const AutoplayWorld& w = *w_;
    // Pull towards the nearest person ahead that the look-ahead does not reach yet.
    // Only those from 2 behind to 16 ahead count; the least square's root is the least distance.
    // From the end's X outwards along the street: once the square of the gap along X alone is no
    // less than the least square so far, nobody further that way comes closer (a square with the
    // gap across added is never less than the square along X).
    const float from = pos.x - 2.0f, to = pos.x + 16.0f;
    float best2 = std::numeric_limits<float>::infinity();
    const auto split = std::partition_point(pull_.begin(), pull_.end(), [&](const Pull& p) { return p.c.x < pos.x; });
    auto look = [&](const Pull& p) {
        const br::Vector2 d = pos - p.c;
        if (d.x * d.x >= best2) return false;
        if (touchedAt_[p.k] < 0.0f) best2 = std::min(best2, glm::dot(d, d));
        return true;
    };
    for (auto it = split; it != pull_.end() && !(it->c.x > to) && look(*it); ++it) {
    }
    for (auto it = split; it != pull_.begin() && !((it - 1)->c.x < from) && look(*(it - 1)); --it) {
    }
    const float best = best2 < std::numeric_limits<float>::infinity() ? std::min(1e9f, std::sqrt(best2)) : 1e9f;
    if (best < 1e8f) {
        beyond.pulled = true;
        beyond.pull = 2.0f * std::max(0.0f, 16.0f - best);
    }
    // Stay clear of the cloud beyond the look-ahead too.
    if (w.cloud) {
        const float front = w.cloudFront + w.cloudSpeed * std::max(0.0f, kHorizon - w.cloudWait);
        const float gap = pos.x - front;
        if (gap < 4.0f) {
            beyond.clouded = true;
            beyond.cloud = (4.0f - gap) * 60.0f;
        }
    }
    return beyond;
}

std::string Lookahead::Told() const {
    char buf[64];
    if (*killer_) {
        std::snprintf(buf, sizeof buf, "%s %.1f shots=%.0f", killer_, diedAt_, shotHits_);
    } else {
        std::snprintf(buf, sizeof buf, "shots=%.0f", shotHits_);
    }
    return buf;
}

// ---- the choice -----------------------------------------------------------------------------

AutoplayBot::Plan AutoplayBot::ChoosePlan(PlayerController& player) {
    const AutoplayWorld& w = SeeWorld(player);
    // Standing still for long is a stalemate the look-ahead cannot see past: waiting costs more
    // the longer it has lasted, so in the end a way on with some risk beats waiting for ever.
    const double now = engine_.time().time;
    const float stalled = stoppedSince_ >= 0.0 ? static_cast<float>(now - stoppedSince_) : 0.0f;
    const float idleExtra = kStall * std::max(0.0f, stalled - kStallGrace);
    const std::size_t n = w.people.size();
    Lookahead& look = *lookahead_;
    look.Begin(w, walkBuilt_ ? &walk_ : nullptr, jumps_, idleExtra);

    // The fan: ahead and to the sides every 10 degrees, a few ways back, and straight on.
    std::array<float, 23> headings;
    std::size_t count = 0;
    for (int deg = -80; deg <= 80; deg += 10) headings[count++] = static_cast<float>(deg) * kPi / 180.0f;
    for (int deg : {-150, -120, 120, 150, 180}) headings[count++] = static_cast<float>(deg) * kPi / 180.0f;
    headings[count++] = w.heading;
    // The last way played, told for the trace.
    auto told = [&]() -> std::string { return trace_ ? look.Told() : std::string(); };
    const bool wasStopped = !running_;
    // Keep the last choice without weighing every way again while it is recent, the runner does
    // as it chose (running or standing, pinned or not) and the way still scores as it did.
    const bool recent = plannedAt_ >= 0.0 && now >= plannedAt_ && now - plannedAt_ < kReplanSeconds;
    Plan kept{true, w.heading, 0.0f, {}};
    bool keptPlayed = false;
    if (recent && plannedStop_ == wasStopped && plannedPinned_ == pinned_) {
        kept = Plan{wasStopped, wasStopped ? w.heading : lastHeading_, look.Play(wasStopped, lastHeading_, 0.0f, -1), told()};
        keptPlayed = true;
        if (kept.score >= plannedScore_ - kReplanDrop) {
            ++keptPlans_;
            if (trace_) TraceWorld(now, w, kept);
            return kept;
        }
    }
    // People near enough to go for: straight at them, or first across their line of fire and
    // then in (only a full choice plays them), nearest first.
    std::vector<int>& targets = targets_;
    std::vector<float>& distance = targetDistance_;
    targets.clear();
    targets.reserve(n);
    distance.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const br::Vector2 d = w.people[k].c - w.p;
        const float far = glm::length(d);
        // Ahead on the way; or anywhere near when it aims at the runner: from inside its blind
        // range the way in is safe, the way out is not.
        const bool threat = w.people[k].armed && w.people[k].aimsAtRunner && far < 12.0f;
        if ((far < 16.0f && d.x > -2.0f) || threat) {
            targets.push_back(static_cast<int>(k));
            distance[k] = far;
        }
    }
    std::sort(targets.begin(), targets.end(),
              [&](int a, int b) { return distance[static_cast<std::size_t>(a)] < distance[static_cast<std::size_t>(b)]; });
    if (targets.size() > 3) targets.resize(3);
    Plan best{true, w.heading, 0.0f, {}};
    if (keptPlayed && wasStopped) {
        best = kept;
    } else {
        best.score = look.Play(true, 0.0f, 0.0f, -1);
        best.why = told();
    }
    const float stopScore = best.score;
    if (wasStopped) {
        kept = best;
    } else if (!keptPlayed) {
        kept = Plan{false, lastHeading_, look.Play(false, lastHeading_, 0.0f, -1), {}};
        kept.why = told();
    }
    // A way starting at `first` takes the best's place, or the kept heading's, only by scoring
    // above it: below that its exact score does not matter.
    auto keeps = [&](float first) { return !wasStopped && std::abs(Wrap(first - lastHeading_)) < 1e-3f; };
    auto need = [&](float first) { return keeps(first) ? std::min(best.score, kept.score) : best.score; };
    auto weigh = [&](float first, float s) {
        if (s > best.score) best = Plan{false, first, s, told()};
        if (keeps(first) && s > kept.score) kept = Plan{false, first, s, told()};
    };
    // The ways that chase a person later run at one of the fan's headings until they switch: the
    // plain way at that heading keeps its state at the switch times for them.
    for (std::size_t h = 0; h < headings.size(); ++h) {
        const int fan = FanOf(h);
        const float first = headings[h];
        weigh(first, fan >= 0 ? look.PlayKeeping(first, fan, need(first)) : look.Play(false, first, kHorizon, -1, need(first)));
    }
    for (int k : targets) {
        const br::Vector2 d = w.people[static_cast<std::size_t>(k)].c - w.p;
        const float at = std::atan2(d.y, d.x);
        weigh(at, look.Play(false, at, 0.0f, k, need(at)));
        for (int fan = 0; fan < Lookahead::kFan; ++fan) {
            const float first = headings[static_cast<std::size_t>(kFanFirst + fan * kFanStride)];
            for (int s = 0; s < static_cast<int>(Lookahead::kSwitchTimes.size()); ++s) weigh(first, look.PlayFrom(fan, s, first, k, need(first)));
        }
    }
    // Keep the current plan unless another is clearly better: no twitching between near equals.
    Plan chosen = (kept.score + kSwitch >= best.score) ? kept : best;
    if (trace_) TraceWorld(now, w, chosen);
    // What the plain way of this choice scores, for the frames that keep it.
    ++fullPlans_;
    plannedAt_ = now;
    plannedStop_ = chosen.stop;
    plannedPinned_ = pinned_;
    plannedScore_ = chosen.stop ? stopScore : look.Play(false, chosen.heading, 0.0f, -1);
    return chosen;
}

}  // namespace app
