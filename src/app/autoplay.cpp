// autoplay.cpp -- the --autoplay bot: screens by their drawn buttons, driving by a short
// look-ahead over a fan of headings, and the per-level records of the run report.
#include "app/autoplay.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>

#include "actors/cloud_death.h"
#include "actors/entity_base.h"
#include "actors/player_controller.h"
#include "actors/zombie_controller.h"
#include "combat/bombs.h"
#include "combat/bullet.h"
#include "combat/weapon.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "core/player_data.h"
#include "platform/animation/animation.h"
#include "platform/navigation/navigation.h"
#include "platform/physics/physics.h"
#include "platform/ui/ui.h"
#include "services/ads_manager.h"
#include "ui/framework/gui_controller.h"
#include "ui/screens/fail_panel.h"
#include "ui/screens/screen_game.h"
#include "ui/screens/screen_settings.h"
#include "ui/screens/screen_win.h"
#include "ui/screens/start_game_ui.h"
#include "world/finish_zone.h"
#include "world/traffic.h"

namespace app {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Look-ahead.
constexpr float kHorizon = 2.8f;  // seconds played forward
constexpr float kStep = 0.1f;     // seconds per step of the look-ahead
constexpr float kRunnerRadius = 0.4f;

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
constexpr float kStandingRange = 10.0f;  // standing zombies further off are not looked at
constexpr float kPressingRange = 1.2f;   // a running zombie this close is in the way of a pinned runner
constexpr float kPinnedDistance = 0.3f;  // a running runner that gets no further than this
constexpr double kPinnedSeconds = 1.0;   // in this long is pinned
constexpr float kPinnedEscape = 1.0f;    // until it gets this far from where it was held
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
constexpr float kBlindMargin = 0.04f;  // seconds: a blind bullet is taken as live this much sooner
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
constexpr float kStallEscape = 1.0f;  // how far the runner must get for a stall to be over
constexpr float kBlocked = 40.0f;      // per second pushing against something solid
constexpr float kSideSwipe = 1500.0f;  // alongside a moving car: harmless by the rules, but close
constexpr float kSwitch = 4.0f;        // a new plan must beat the kept one by this much
// Room kept between the runner and a car in the look-ahead (cars keep their lane exactly).
constexpr float kCarMargin = 0.45f;
// Beating a car across its lane by a hair is a bet on the plan not changing: the look-ahead
// charges for passing in front of a moving car within this much more room.
constexpr float kCarNearMargin = 1.0f;
constexpr float kCarNearMiss = 8000.0f;  // per second

// A few screen frames of a button staying put before it is tapped: a screen scaling in is not
// yet where it will be.
constexpr int kSettleFrames = 3;
constexpr int kTapCooldownFrames = 10;

float Wrap(float a) {
    while (a > kPi) a -= 2.0f * kPi;
    while (a < -kPi) a += 2.0f * kPi;
    return a;
}

br::Vector2 XZ(const br::Vector3& v) { return {v.x, v.z}; }

// The shown screen of class T of the level's screen controller, if any.
template <class T>
T* ShownScreen() {
    if (!GUIController::IsAwake()) return nullptr;
    for (const br::Ref<GUIScreen>& ref : GUIController::Instance()->Screens()) {
        if (auto* s = dynamic_cast<T*>(ref.Get()); s && s->IsShowed() && s->gameObject().activeInHierarchy()) return s;
    }
    return nullptr;
}

bool Active(const br::GameObject* go) { return go && go->activeInHierarchy() && !go->IsDestroying(); }

const char* FailName(FailTypeEnum f) {
    switch (f) {
        case FailTypeEnum::DeathFromZombie: return "DeathFromZombie";
        case FailTypeEnum::DeathFromCar: return "DeathFromCar";
        case FailTypeEnum::SavedNotAll: return "SavedNotAll";
    }
    return "unknown";
}

}  // namespace

// What the look-ahead plays against, read once per frame.
struct CarView {
    br::Vector2 c, v, e, dir;
};
struct BombView {
    br::Vector2 c, e;
    bool deadly;
    float freeze = 0.0f;  // seconds a freezing bomb holds the runner
};
struct PersonView {
    ZombieController* person = nullptr;
    br::Vector2 c;
    float nextShot = -1.0f;  // seconds to its next shot, when it has a target
    br::Vector2 aimAt{0.0f}, aimVel{0.0f};  // where its target (another zombie) is, and goes
    float clip = 0.6f;       // length of its attack animation
    float draw = 0.3f;       // from the start of the attack animation to the shot
    float zone;        // detection radius
    float reach;       // furthest shot
    float period;      // seconds between shots
    bool armed;
    bool aimsAtRunner;  // has picked the runner as its target
    bool busy;          // aims at another zombie
};
struct BulletView {
    br::Vector2 b, v;
    float liveIn;  // seconds until it can hit
    float lifeLeft;  // seconds until it is gone
};
struct AutoplayWorld {
    br::Vector2 p;
    float heading = 0.0f;
    float speed = 3.0f;
    float turn = 1.5f;
    std::vector<CarView> cars;
    std::vector<BombView> bombs;
    std::vector<PersonView> people;
    std::vector<BulletView> bullets;
    // Zombies of the horde standing still near the runner: their bodies are locked while they
    // wait, so the runner cannot push through them.
    std::vector<br::Vector2> standing;
    bool cloud = false;
    float cloudFront = 0.0f, cloudSpeed = 0.0f, cloudWait = 0.0f;
    bool finish = false;
    float finishX = 0.0f, finishZMin = 0.0f, finishZMax = 0.0f;
    br::Vector2 drift{0.0f};  // the runner's motion beyond its steering, lately (units a second)
    float frozenFor = 0.0f;   // seconds the runner stays frozen by a bomb it already set off
};

using World = AutoplayWorld;

namespace {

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

// A runner's way through the look-ahead, one point per step from now, and after its end it goes
// on as it went.
struct Path {
    std::vector<br::Vector2> at;  // at[i]: where the runner is after i steps
    int last = 0;                  // the last step played
    float dt = 0.1f;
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
    bool Meets(br::Vector2 b0, br::Vector2 v, float t0, float t1, float reach) const {
        if (t1 <= t0) return false;
        // Pieces of the way between the step points, the last one carried on straight.
        float ta = t0;
        while (ta < t1) {
            const float next = std::min(t1, (std::floor(ta / dt + 1e-4f) + 1.0f) * dt);
            const float tb = std::max(next, ta + 1e-4f);
            if (ClosestGap(Where(ta) - (b0 + v * ta), Where(tb) - (b0 + v * tb)) < reach) return true;
            ta = tb;
        }
        return false;
    }
};

}  // namespace

// ---- records --------------------------------------------------------------------------------

AutoplayBot::AutoplayBot(br::Engine& engine) : engine_(engine) {
    pointer_ = engine_.input().scripted();
    // A developer's view of the bot's choices, frame by frame, on the error stream.
    const char* trace = std::getenv("BRAINRUN_AUTOPLAY_TRACE");
    trace_ = trace && *trace && std::string(trace) != "0";
    if (!pointer_) br::log::Error("Autoplay: the pointer is not the scripted one; the bot cannot play");
}

AutoplayBot::~AutoplayBot() = default;

void AutoplayBot::WatchLevel() {
    ObserverPattern* hub = ObserverPattern::Instance;
    if (!hub || hub_.Get() == hub) return;
    // A new level scene: the previous attempt ended with its scene.
    if (attempt_) CloseAttempt("fail");
    hub_ = hub;
    Attempt a;
    a.level = PlayerData::Instance ? PlayerData::Instance->Level : 0;
    attempt_ = a;
    walkBuilt_ = false;
    pinned_ = false;
    stoppedSince_ = -1.0;
    partsAge_ = 0;
    aims_.clear();
    running_ = false;
    anchor_.reset();
    hub->OnSetMoneyAction += [this](int amount) {
        if (!attempt_) return;
        ++attempt_->conversions;
        attempt_->money += amount;
    };
    hub->onSetGameStateAction += [this](GameStateEnum state) {
        if (attempt_ && state == GameStateEnum::Play && !attempt_->playing) {
            attempt_->playing = true;
            attempt_->startTime = engine_.time().time;
        }
    };
    hub->OnOpenFailPanelAction += [this] { OnDeath(); };
    hub->OnRevivePlayerAction += [this] {
        if (attempt_ && attempt_->dead) {
            attempt_->dead = false;
            ++attempt_->revives;
        }
    };
    hub->OnPlayerWinAction += [this] {
        if (attempt_) attempt_->won = true;
        CloseAttempt("win");
    };
}

void AutoplayBot::OnDeath() {
    if (!attempt_ || attempt_->dead || attempt_->won) return;
    attempt_->dead = true;
    ++attempt_->deaths;
    GameController* gc = GameController::Instance;
    const FailTypeEnum fail = gc ? gc->FailType : FailTypeEnum::DeathFromZombie;
    attempt_->cause = FailName(fail);
    // The bot's reading of what it ran into; the game only tells a car from the rest.
    std::string by = "bullet";
    if (fail == FailTypeEnum::DeathFromCar) {
        by = "car";
    } else if (gc && gc->Player) {
        const br::Vector3 p = gc->Player->transform().position();
        if (CloudDeath* cloud = engine_.FindObjectOfType<CloudDeath>()) {
            if (br::Collider* c = cloud->GetComponent<br::Collider>()) {
                if (c->bounds().max().x >= p.x - 1.0f) by = "cloud";
            }
        }
        if (by == "bullet") {
            for (BombExplosion* bomb : engine_.FindObjectsOfType<BombExplosion>()) {
                const br::Vector3 b = bomb->transform().position();
                if (std::hypot(b.x - p.x, b.z - p.z) < 2.5f) by = "bomb";
            }
        }
    }
    attempt_->killedBy = by;
}

void AutoplayBot::CloseAttempt(const char* outcome) {
    if (!attempt_) return;
    const Attempt a = *attempt_;
    attempt_.reset();
    const double seconds = a.playing ? engine_.time().time - a.startTime : 0.0;
    br::RunReport::Record r;
    r.emplace_back("level", std::int64_t{a.level});
    r.emplace_back("outcome", std::string(outcome));
    r.emplace_back("cause", a.cause);
    r.emplace_back("conversions", std::int64_t{a.conversions});
    r.emplace_back("money_gained", std::int64_t{a.money});
    r.emplace_back("revives", std::int64_t{a.revives});
    r.emplace_back("seconds", std::round(seconds * 100.0) / 100.0);
    r.emplace_back("deaths", std::int64_t{a.deaths});
    r.emplace_back("killed_by", a.killedBy);
    engine_.report().Append("levels", std::move(r));
    ++recorded_;
}

void AutoplayBot::Finish() {
    if (attempt_) CloseAttempt("timeout");
    if (pointer_ && pointer_->IsHeld()) pointer_->Release();
}

// ---- screens --------------------------------------------------------------------------------

bool AutoplayBot::IsHittable(const br::GameObject& target) const {
    if (!Active(&target)) return false;
    if (const auto* button = target.GetComponent<br::Button>(); button && !button->IsInteractable()) return false;
    const br::Vector2 c = br::ScreenCenter(target);
    const br::Screen& screen = engine_.screen();
    if (c.x < 0 || c.y < 0 || c.x >= static_cast<float>(screen.width) || c.y >= static_cast<float>(screen.height)) {
        return false;
    }
    // The event system gives the press to the top-most raycast target under the finger.
    br::GameObject* hit = engine_.GetService<br::UiService>().Raycast(c);
    return hit && hit->transform().IsChildOf(target.transform());
}

void AutoplayBot::TapAt(br::Vector2 p) {
    pointer_->Press(p);
    uiPressPending_ = true;
    uiCooldown_ = kTapCooldownFrames;
    settleFrames_ = 0;
}

bool AutoplayBot::TapObject(const br::GameObject& target) {
    const br::Vector2 c = br::ScreenCenter(target);
    if (glm::distance(c, lastTarget_) < 0.5f) {
        ++settleFrames_;
    } else {
        settleFrames_ = 0;
        lastTarget_ = c;
    }
    if (settleFrames_ < kSettleFrames || !IsHittable(target)) return false;
    TapAt(c);
    return true;
}

void AutoplayBot::ReleaseFinger() {
    if (running_ && pointer_->IsHeld()) pointer_->Release();
    running_ = false;
}

bool AutoplayBot::DriveScreens() {
    if (uiPressPending_) {
        pointer_->Release();
        uiPressPending_ = false;
        return true;
    }
    if (uiCooldown_ > 0) --uiCooldown_;
    auto tap = [&](const br::GameObject* target) {
        if (running_) {
            ReleaseFinger();
            return true;
        }
        if (uiCooldown_ > 0 || !target) return true;
        TapObject(*target);
        return true;
    };
    auto object = [](const auto& ref) -> const br::GameObject* {
        auto* c = ref.Get();
        return c && Active(&c->gameObject()) ? &c->gameObject() : nullptr;
    };

    // The development build's stand-in advertisement covers everything until closed.
    if (GMAdsManager* ads = GMAdsManager::Instance; ads && ads->adCanvasGO && Active(ads->adCanvasGO.Get())) {
        return tap(object(ads->fakeAdevertButton));
    }
    if (auto* s = ShownScreen<GDPRPopup>()) return tap(object(s->buttonAgree));
    if (auto* s = ShownScreen<ScreenSettings>()) return tap(object(s->backButton));
    if (auto* s = ShownScreen<ScreenInfo>()) return tap(object(s->closeButton));
    if (auto* s = ShownScreen<FailPanel>()) {
        if (const br::GameObject* revive = object(s->reviveButton)) {
            // Wait for the advertisement while the countdown leaves time; then decline.
            const bool available = s->reviveButton->IsInteractable();
            const float left = s->reviveProgressBar ? s->reviveProgressBar->fillAmount : 1.0f;
            if (available) return tap(revive);
            if (left > 0.35f) return tap(nullptr);
        }
        if (const br::GameObject* go = object(s->tapToContinueButton)) return tap(go);
        return tap(object(s->noThanksButton));
    }
    if (auto* s = ShownScreen<ScreenWin>()) return tap(object(s->restartButton));
    if (auto* s = ShownScreen<StartGameUI>()) return tap(object(s->startButton));
    if (auto* s = ShownScreen<ScreenGame>()) {
        if (s->startTriggerPanel && Active(s->startTriggerPanel.Get())) return tap(object(s->startTrigger));
        return false;  // the level is under way: drive
    }
    // The loading scene, or a screen the bot does not know: hands off.
    if (running_) ReleaseFinger();
    return true;
}

// ---- driving --------------------------------------------------------------------------------

bool AutoplayBot::WalkMap::Free(float x, float z) const {
    const int i = static_cast<int>(std::floor((x - x0) / cell));
    const int j = static_cast<int>(std::floor((z - z0) / cell));
    if (i < 0 || j < 0 || i >= nx || j >= nz) return false;
    return free[static_cast<std::size_t>(j) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(i)] != 0;
}

bool AutoplayBot::WalkMap::Ground(float x, float z) const {
    const int i = static_cast<int>(std::floor((x - x0) / cell));
    const int j = static_cast<int>(std::floor((z - z0) / cell));
    if (i < 0 || j < 0 || i >= nx || j >= nz) return false;
    return ground[static_cast<std::size_t>(j) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(i)] != 0;
}

bool AutoplayBot::WalkMap::CanStep(br::Vector2 from, br::Vector2 to) const {
    if (Free(to.x, to.y)) return true;
    // A runner pushed off the free cells (to an edge, by a car or a jump) walks on ground until
    // it is back on them; one off the ground altogether is not held either.
    if (Free(from.x, from.y)) return false;
    if (!Ground(from.x, from.y)) return true;
    // Its body reaches a radius ahead of its centre: at an edge, that is where it stops.
    const br::Vector2 d = to - from;
    const float len = glm::length(d);
    const br::Vector2 lead = len > 1e-5f ? to + d * (kRunnerRadius / len) : to;
    return Ground(to.x, to.y) && Ground(lead.x, lead.y);
}

void AutoplayBot::BuildWalkMap(const PlayerController& player) {
    walkBuilt_ = true;
    canJump_ = player.GetComponent<JumpObject>() != nullptr;
    const br::Vector3 p = player.transform().position();
    float endX = p.x + 300.0f;
    if (FinishZone* finish = engine_.FindObjectOfType<FinishZone>()) endX = finish->transform().position().x + 30.0f;
    std::vector<const br::Collider*> fences;
    jumps_.clear();
    const br::Collider* body = player.GetComponent<br::Collider>();
    const float width = body ? body->bounds().size().x : 2.0f * kRunnerRadius;
    for (JumpOverObject* jump : engine_.FindObjectsOfType<JumpOverObject>()) {
        if (!jump->collider) continue;
        fences.push_back(jump->collider.Get());
        const br::Collider* trigger = jump->GetComponent<br::Collider>();
        if (!canJump_ || !trigger || !Active(&jump->gameObject())) continue;
        const br::Bounds t = trigger->bounds();
        JumpSpot spot;
        spot.c = XZ(t.center);
        spot.e = br::Vector2(t.extents.x, t.extents.z);
        spot.triggerX = jump->transform().position().x;
        spot.landX = jump->collider->bounds().max().x + width * jump->jumpDistance;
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
    walk_.nx = static_cast<int>((endX - walk_.x0) / walk_.cell) + 1;
    walk_.nz = static_cast<int>(28.0f / walk_.cell);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(walk_.nx) * static_cast<std::size_t>(walk_.nz), 0);
    // Characters stand on 9 and 10; they are not ground.
    const unsigned mask = br::Physics::kDefaultRaycastLayers & ~(1u << 9) & ~(1u << 10);
    for (int j = 0; j < walk_.nz; ++j) {
        for (int i = 0; i < walk_.nx; ++i) {
            const float x = walk_.x0 + (static_cast<float>(i) + 0.5f) * walk_.cell;
            const float z = walk_.z0 + (static_cast<float>(j) + 0.5f) * walk_.cell;
            br::RaycastHit hit;
            bool ok = false;
            if (br::Physics::Raycast(br::Vector3(x, 4.0f, z), br::Vector3(0, -1, 0), 8.0f, mask, hit)) {
                const bool ground = hit.point.y < p.y + 0.35f;
                const bool car = hit.collider && hit.collider->gameObject().GetComponentInParent<Car>() != nullptr;
                const bool fence = std::find(fences.begin(), fences.end(), hit.collider) != fences.end();
                ok = ground || car || (fence && canJump_);
            }
            raw[static_cast<std::size_t>(j) * static_cast<std::size_t>(walk_.nx) + static_cast<std::size_t>(i)] =
                ok ? 1 : 0;
        }
    }
    // Keep the runner's body off the edges: a cell is free when its neighbours are ground too.
    walk_.ground = raw;
    walk_.free = raw;
    auto at = [&](int i, int j) {
        if (i < 0 || j < 0 || i >= walk_.nx || j >= walk_.nz) return false;
        return raw[static_cast<std::size_t>(j) * static_cast<std::size_t>(walk_.nx) + static_cast<std::size_t>(i)] != 0;
    };
    for (int j = 0; j < walk_.nz; ++j) {
        for (int i = 0; i < walk_.nx; ++i) {
            const bool keep = at(i, j) && at(i - 1, j) && at(i + 1, j) && at(i, j - 1) && at(i, j + 1);
            walk_.free[static_cast<std::size_t>(j) * static_cast<std::size_t>(walk_.nx) + static_cast<std::size_t>(i)] =
                keep ? 1 : 0;
        }
    }
}

namespace {

World ReadWorld(br::Engine& engine, PlayerController& player, const AutoplayBot::SceneParts& parts, bool pinned) {
    World w;
    const br::Vector3 p = player.transform().position();
    w.p = XZ(p);
    const br::Vector3 f = player.transform().forward();
    w.heading = std::atan2(f.z, f.x);
    w.speed = player.speedMove;
    w.turn = player.speedRotate;
    const float stepsPerSecond = 1.0f / std::max(engine.time().fixedDeltaTime, 1e-4f);

    for (const br::Ref<Car>& ref : parts.cars) {
        Car* car = ref.Get();
        if (!car) continue;
        br::Collider* box = car->carCollider.Get();
        if (!box || !box->enabled() || !Active(&car->gameObject())) continue;
        const br::Bounds b = box->bounds();
        CarView v;
        v.c = XZ(b.center);
        v.e = br::Vector2(b.extents.x, b.extents.z);
        br::Vector3 d = car->transform().forward();
        d.y = 0.0f;
        v.dir = glm::length(d) > 1e-4f ? glm::normalize(XZ(d)) : br::Vector2(0.0f);
        v.v = car->IsMove ? v.dir * (car->currentSpeed * stepsPerSecond) : br::Vector2(0.0f);
        w.cars.push_back(v);
    }
    for (const br::Ref<BombBase>& ref : parts.bombs) {
        BombBase* bomb = ref.Get();
        if (!bomb || !Active(&bomb->gameObject())) continue;
        br::Collider* c = bomb->GetComponent<br::Collider>();
        if (!c || !c->enabled()) continue;
        const br::Bounds b = c->bounds();
        auto* freezing = dynamic_cast<BombFreezing*>(bomb);
        w.bombs.push_back({XZ(b.center), br::Vector2(b.extents.x, b.extents.z), dynamic_cast<BombExplosion*>(bomb) != nullptr,
                           freezing ? freezing->timeFreezing : 0.0f});
    }
    if (GameController* gc = GameController::Instance) {
        for (const br::Ref<EntityBase>& ref : gc->GetEntityList()) {
            EntityBase* e = ref.Get();
            auto* person = dynamic_cast<ZombieController*>(e);
            if (!person || !Active(&person->gameObject())) continue;
            if (person->currentEntityType == EntityTypeEnum::Zombie) {
                // A waiting zombie's body is locked: it is in the way where it stands. A running
                // one gives way, unless the runner is pinned: then one pressing on it is in the
                // way as well.
                const br::Vector2 c = XZ(person->transform().position());
                const float d = glm::distance(c, w.p);
                const bool waiting = person->currentStateType == StateTypeEnum::Idle;
                const bool pressing = pinned && person->currentStateType == StateTypeEnum::Run && d < kPressingRange;
                if ((waiting && d < kStandingRange) || pressing) w.standing.push_back(c);
                continue;
            }
            if (person->currentEntityType != EntityTypeEnum::People || person->currentStateType == StateTypeEnum::Dead) {
                continue;
            }
            PersonView v;
            v.person = person;
            v.c = XZ(person->transform().position());
            v.zone = 10.0f;
            if (auto* sphere = dynamic_cast<br::SphereCollider*>(person->killCollider.Get())) v.zone = sphere->radius();
            v.reach = person->maxAttackDistance;
            v.period = std::max(0.2f, person->attackTime);
            if (br::Animator* animator = person->zombieAnimator.Get(); animator && animator->controller) {
                for (const br::AnimatorState& state : animator->controller->states) {
                    if (state.name == "Attack" && state.clip) {
                        v.clip = state.clip->length / std::max(0.01f, state.speed * animator->speed);
                        v.draw = v.clip * 0.5f;
                    }
                }
            }
            v.armed = person->weaponObject && Active(&person->weaponObject->gameObject());
            const EntityBase* target = person->GetTarget();
            v.aimsAtRunner = target == &player;
            v.busy = target && target != &player;
            if (v.busy) {
                v.aimAt = XZ(target->transform().position());
                if (auto* zombie = dynamic_cast<const ZombieController*>(target); zombie && zombie->agent) {
                    v.aimVel = XZ(zombie->agent->velocity());
                }
            }
            w.people.push_back(v);
        }
    }
    if (CloudDeath* cloud = parts.cloud.Get(); cloud && Active(&cloud->gameObject())) {
        if (br::Collider* c = cloud->GetComponent<br::Collider>()) {
            w.cloud = true;
            w.cloudFront = c->bounds().max().x;
            w.cloudSpeed = cloud->moveSpeed;
            w.cloudWait = std::max(0.0f, cloud->currentTimePause);
        }
    }
    if (FinishZone* finish = parts.finish.Get(); finish && Active(&finish->gameObject())) {
        if (br::Collider* c = finish->GetComponent<br::Collider>()) {
            const br::Bounds b = c->bounds();
            w.finish = true;
            w.finishX = b.min().x;
            w.finishZMin = b.min().z;
            w.finishZMax = b.max().z;
        }
    }
    return w;
}

}  // namespace

namespace {

// When each armed person took its target: its shots follow on a fixed rhythm from then, at the
// runner or at a zombie of the horde, whose bullets can meet the runner just as well.
void TrackAim(std::vector<AutoplayBot::Aim>& aims, double now, World& w) {
    std::erase_if(aims, [](const AutoplayBot::Aim& a) { return !a.person; });
    for (PersonView& view : w.people) {
        ZombieController* person = view.person;
        auto it = std::find_if(aims.begin(), aims.end(),
                               [&](const AutoplayBot::Aim& a) { return a.person.Get() == person; });
        const EntityBase* target = person->GetTarget();
        if (!view.armed || !target) {
            if (it != aims.end()) aims.erase(it);
            continue;
        }
        if (it != aims.end() && it->target.Get() != target) {
            aims.erase(it);
            it = aims.end();
        }
        if (it == aims.end()) {
            aims.push_back(AutoplayBot::Aim{person, br::Ref<EntityBase>(const_cast<EntityBase*>(target)), now, -1.0});
            it = aims.end() - 1;
        }
        // The gun comes up with the attack animation and fires half way through it; the rhythm
        // runs on from the last draw the bot saw, or else from when the person picked the runner.
        double shot = it->since + view.period + view.draw;
        if (br::Animator* animator = person->zombieAnimator.Get(); animator && animator->IsInState("Attack")) {
            const float nt = animator->normalizedTime();
            if (nt < 0.99f) it->lastDraw = now - nt * view.clip;
        }
        if (it->lastDraw >= 0.0) shot = it->lastDraw + view.draw;
        while (shot < now - 1e-6) shot += view.period;
        view.nextShot = static_cast<float>(shot - now);
    }
}

}  // namespace

namespace {

// One frame of the bot's view for BRAINRUN_AUTOPLAY_TRACE: where the runner is and what it chose,
// and the guns, cars, bullets and bombs near it.
void Trace(double time, const World& w, const AutoplayBot::Plan& chosen) {
    std::fprintf(stderr, "T %.2f p=(%.2f,%.2f) h=%.0f drift=(%.1f,%.1f) plan=%s%.0f sc=%.0f cloud=%.1f %s\n", time, w.p.x,
                 w.p.y, w.heading * 180 / kPi, w.drift.x, w.drift.y, chosen.stop ? "STOP" : "", chosen.heading * 180 / kPi,
                 chosen.score, w.cloudFront, chosen.why.c_str());
    for (const PersonView& v : w.people) {
        if (!v.armed || glm::distance(v.c, w.p) > 14.0f) continue;
        std::fprintf(stderr, "   gun (%.1f,%.1f) d=%.1f aims=%d busy=%d next=%.2f aimAt=(%.1f,%.1f) vel=(%.1f,%.1f)\n", v.c.x, v.c.y,
                     glm::distance(v.c, w.p), v.aimsAtRunner, v.busy, v.nextShot, v.aimAt.x, v.aimAt.y, v.aimVel.x, v.aimVel.y);
    }
    for (const CarView& c : w.cars) {
        if (glm::distance(c.c, w.p) > 16.0f) continue;
        std::fprintf(stderr, "   car (%.1f,%.1f) e=(%.1f,%.1f) v=(%.1f,%.1f)\n", c.c.x, c.c.y, c.e.x, c.e.y, c.v.x, c.v.y);
    }
    for (const BulletView& b : w.bullets) {
        if (glm::distance(b.b, w.p) > 14.0f) continue;
        std::fprintf(stderr, "   bullet (%.1f,%.1f) v=(%.1f,%.1f) live=%.2f\n", b.b.x, b.b.y, b.v.x, b.v.y, b.liveIn);
    }
    for (const BombView& b : w.bombs) {
        if (glm::distance(b.c, w.p) > 6.0f) continue;
        std::fprintf(stderr, "   bomb (%.1f,%.1f) e=(%.1f,%.1f) %s\n", b.c.x, b.c.y, b.e.x, b.e.y, b.deadly ? "explodes" : "freezes");
    }
}

}  // namespace

AutoplayBot::Plan AutoplayBot::ChoosePlan(PlayerController& player) {
    if (partsAge_-- <= 0) RefreshParts();
    World w = ReadWorld(engine_, player, parts_, pinned_);
    w.drift = drift_;
    // Frozen by a bomb: the runner stands for that bomb's freeze time, whatever the finger does.
    if (player.isFreezing) {
        if (frozenSince_ < 0.0) {
            frozenSince_ = engine_.time().time;
            frozenLength_ = 2.0f;
            float nearest = 1e9f;
            for (const BombView& bomb : w.bombs) {
                if (bomb.freeze <= 0.0f || glm::distance(bomb.c, w.p) >= nearest) continue;
                nearest = glm::distance(bomb.c, w.p);
                frozenLength_ = bomb.freeze;
            }
        }
        w.frozenFor = std::max(0.0f, static_cast<float>(frozenSince_ + frozenLength_ - engine_.time().time));
    } else {
        frozenSince_ = -1.0;
    }
    TrackAim(aims_, engine_.time().time, w);
    TrackBullets(w);

    const int steps = static_cast<int>(kHorizon / kStep);
    // Standing still for long is a stalemate the look-ahead cannot see past: waiting costs more
    // the longer it has lasted, so in the end a way on with some risk beats waiting for ever.
    const double now = engine_.time().time;
    const float stalled = stoppedSince_ >= 0.0 ? static_cast<float>(now - stoppedSince_) : 0.0f;
    const float idleExtra = kStall * std::max(0.0f, stalled - kStallGrace);
    const float blend = 1.0f - std::exp(-w.turn * kStep);
    const std::size_t n = w.people.size();
    std::vector<float> touchedAt(n), entered(n), leftAt(n);
    Path path;
    path.dt = kStep;
    path.at.assign(static_cast<std::size_t>(steps + 1), w.p);
    // Who may shoot in the look-ahead: armed, not yet turned, and near enough.
    std::vector<std::size_t> shooters;
    for (std::size_t k = 0; k < n; ++k) {
        const PersonView& v = w.people[k];
        if (v.armed && glm::distance(v.c, w.p) < v.reach + w.speed * kHorizon + 2.0f) shooters.push_back(k);
    }

    // One way through the next seconds: stand still, or run towards `first`, and from `switchAt`
    // on run at person `chase` (re-aimed at every step). Returns its score.
    // What ended the last way played, and the shots on it that would hit: for the trace.
    const char* killer = "";
    float diedAt = -1.0f, shotHits = 0.0f;
    auto rollout = [&](bool stop, float first, float switchAt, int chase) {
        float score = 0.0f;
        killer = "";
        diedAt = -1.0f;
        br::Vector2 pos = w.p;
        float heading = w.heading;
        std::fill(touchedAt.begin(), touchedAt.end(), -1.0f);
        std::fill(entered.begin(), entered.end(), -1.0f);
        std::fill(leftAt.begin(), leftAt.end(), -1.0f);
        bool frozen = false;
        // A frozen runner neither turns nor moves: a sitting target for every gun near.
        float frozenUntil = w.frozenFor;
        // A jump under way: where it began, when, and which obstacle.
        const JumpSpot* jumping = nullptr;
        float jumpAt = 0.0f;
        br::Vector2 jumpFrom{0.0f};
        int last = steps;
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) * kStep;
            const br::Vector2 before = pos;
            if (jumping) {
                // In the air: carried on in +X along the jump's curve, no steering.
                const float u = std::min(1.0f, (t - jumpAt) / jumping->time);
                const float b = std::clamp(jumping->forward.Evaluate(u), 0.0f, 1.0f);
                pos = br::Vector2(jumpFrom.x + (jumping->landX - jumpFrom.x) * b, jumpFrom.y);
                if (u >= 1.0f) jumping = nullptr;
            } else if (!stop && t > frozenUntil) {
                float target = first;
                if (chase >= 0 && t > switchAt && touchedAt[static_cast<std::size_t>(chase)] < 0.0f) {
                    const br::Vector2 to = w.people[static_cast<std::size_t>(chase)].c - pos;
                    target = std::atan2(to.y, to.x);
                }
                heading = Wrap(heading + Wrap(target - heading) * blend);
                const br::Vector2 next = pos + br::Vector2(std::cos(heading), std::sin(heading)) * (w.speed * kStep) +
                                         w.drift * (std::exp(-t / kDriftFade) * kStep);
                bool open = !walkBuilt_ || walk_.CanStep(pos, next);
                for (std::size_t z = 0; open && z < w.standing.size(); ++z) {
                    // Into a standing zombie's body is blocked; out of one (after a push) is not.
                    const float d = glm::distance(next, w.standing[z]);
                    if (d < kBodyGap && d < glm::distance(pos, w.standing[z])) open = false;
                }
                if (open) {
                    pos = next;
                } else {
                    score -= kBlocked * kStep;
                }
            }
            if (!jumping && pos != before) {
                for (const JumpSpot& spot : jumps_) {
                    if (pos.x <= spot.triggerX && Overlaps(pos, spot.c, spot.e + br::Vector2(kRunnerRadius)) &&
                        !Overlaps(before, spot.c, spot.e + br::Vector2(kRunnerRadius))) {
                        jumping = &spot;
                        jumpAt = t;
                        jumpFrom = pos;
                        break;
                    }
                }
            }
            // The finish first: once inside, nothing else counts.
            if (w.finish && pos.x >= w.finishX && pos.y > w.finishZMin && pos.y < w.finishZMax) {
                score += kFinish * (1.0f - 0.5f * t / kHorizon);
                last = i;
                break;
            }
            bool dies = false;
            for (const CarView& car : w.cars) {
                const br::Vector2 c = car.c + car.v * t;
                const br::Vector2 e = car.e + br::Vector2(kRunnerRadius + kCarMargin);
                const bool ahead = glm::dot(pos - c, car.dir) > -0.5f * std::max(car.e.x, car.e.y) && glm::length(car.v) > 0.0f;
                if (!Overlaps(pos, c, e)) {
                    if (ahead && Overlaps(pos, c, e + br::Vector2(kCarNearMargin))) score -= kCarNearMiss * kStep;
                    continue;
                }
                if (ahead) {
                    dies = true;
                    killer = "car";
                } else {
                    score -= kSideSwipe * kStep;
                }
            }
            for (const BombView& bomb : w.bombs) {
                if (bomb.deadly && Overlaps(pos, bomb.c, bomb.e + br::Vector2(kRunnerRadius + kBombNearMargin))) {
                    // Close is not yet touching: the room around the trigger costs, the trigger kills.
                    if (Overlaps(pos, bomb.c, bomb.e + br::Vector2(kRunnerRadius + kBombMargin))) {
                        dies = true;
                        killer = "bomb";
                    } else {
                        score -= kBombNear * kStep;
                    }
                    continue;
                }
                if (bomb.deadly || !Overlaps(pos, bomb.c, bomb.e + br::Vector2(kRunnerRadius + 0.1f))) continue;
                if (!frozen && w.frozenFor <= 0.0f) {
                    frozen = true;
                    frozenUntil = t + bomb.freeze;
                    score -= kFrozen;
                }
            }
            if (w.cloud) {
                const float front = w.cloudFront + w.cloudSpeed * std::max(0.0f, t - w.cloudWait);
                if (pos.x - kRunnerRadius < front + 0.8f) {
                    dies = true;
                    killer = "cloud";
                }
            }
            path.at[static_cast<std::size_t>(i)] = pos;
            for (const BulletView& bullet : w.bullets) {
                // The bullet and the runner both move on straight lines through this step.
                const float from = std::max(t - kStep, bullet.liveIn);
                const float to = std::min(t, bullet.lifeLeft);
                if (from >= to) continue;
                const float u0 = (from - (t - kStep)) / kStep, u1 = (to - (t - kStep)) / kStep;
                const br::Vector2 r0 = before + (pos - before) * u0, r1 = before + (pos - before) * u1;
                if (ClosestGap(r0 - (bullet.b + bullet.v * from), r1 - (bullet.b + bullet.v * to)) < kHitReach + kFlyingMargin) {
                    dies = true;
                    killer = "bullet";
                }
            }
            if (dies) {
                score -= kDeath * (1.5f - t / kHorizon);
                last = i;
                diedAt = t;
                break;
            }
            for (std::size_t k = 0; k < n; ++k) {
                const PersonView& person = w.people[k];
                const float d = glm::distance(pos, person.c);
                if (touchedAt[k] < 0.0f && d < kTouchReach) {
                    touchedAt[k] = t;
                    // An armed person turned is a gun less at the runner's back.
                    score += person.armed && !person.busy ? kConversionArmed : kConversion;
                }
                if (touchedAt[k] >= 0.0f || !person.armed || person.busy) continue;
                // The runner's body in the person's detection zone: it becomes the target on
                // entering and stops being one on leaving.
                const bool inside = d < person.zone + kRunnerRadius;
                if (entered[k] < 0.0f && !person.aimsAtRunner && inside) entered[k] = t;
                if (leftAt[k] < 0.0f && !inside && (person.aimsAtRunner || entered[k] >= 0.0f)) leftAt[k] = t;
            }
        }
        path.last = last;
        // The shots: a person with a target fires on its rhythm; one the runner comes near
        // starts its rhythm then. A shot flies from the muzzle parallel to the line from the
        // person to where its target is at that moment, and counts when it meets the runner
        // before it meets its target.
        float hits = 0.0f;
        const float end = static_cast<float>(last) * kStep + (last == steps ? 0.6f : 0.0f);
        for (std::size_t k : shooters) {
            const PersonView& person = w.people[k];
            float shot = person.nextShot;
            if (!person.aimsAtRunner && !person.busy) shot = entered[k] >= 0.0f ? entered[k] + person.period + person.draw : -1.0f;
            if (shot < 0.0f) continue;
            for (; shot <= end; shot += person.period) {
                if (touchedAt[k] >= 0.0f && shot >= touchedAt[k]) break;
                if (!person.busy && leftAt[k] >= 0.0f && shot >= leftAt[k]) break;
                bool hit = false;
                for (float jitter : {0.0f, -kShotJitter, kShotJitter}) {
                    const float ts = std::max(0.0f, shot + jitter);
                    const br::Vector2 aim = person.busy ? person.aimAt + person.aimVel * std::min(ts, 1.5f) : path.Where(ts);
                    const float d = glm::distance(aim, person.c);
                    // Out of reach the person lowers the gun instead.
                    if (d > person.reach || d < 1e-3f) continue;
                    const br::Vector2 f = (aim - person.c) / d;
                    const br::Vector2 muzzle = person.c + f * kMuzzle + br::Vector2(f.y, -f.x) * kMuzzleSide;
                    const br::Vector2 v = f * kBulletSpeed;
                    // A shot at another zombie stops there, unless it is still blind when it passes
                    // it (a zombie close to the gun) and flies on.
                    float flight = kBulletLife;
                    if (person.busy) {
                        const float reachTarget = std::max(0.0f, glm::dot(aim - muzzle, f)) / kBulletSpeed;
                        if (reachTarget > Bullet::kBlindSeconds + 0.02f) flight = reachTarget;
                    }
                    const float t0 = ts + Bullet::kBlindSeconds, t1 = std::min(end, ts + flight);
                    if (path.Meets(muzzle - v * ts, v, t0, t1, kHitReach + kShotMargin)) {
                        hit = true;
                        break;
                    }
                }
                if (hit) hits += 1.0f;
            }
        }
        score -= hits * kShotHit;
        shotHits = hits;
        score += (pos.x - w.p.x) * kProgress;
        if (stop) score -= (kIdle + idleExtra) * static_cast<float>(last) * kStep;
        // Pull towards the nearest person ahead that the look-ahead does not reach yet.
        float best = 1e9f;
        for (std::size_t k = 0; k < n; ++k) {
            const PersonView& person = w.people[k];
            if (touchedAt[k] >= 0.0f || person.c.x < pos.x - 2.0f || person.c.x > pos.x + 16.0f) continue;
            if (walkBuilt_ && !walk_.Free(person.c.x, person.c.y)) continue;
            best = std::min(best, glm::distance(pos, person.c));
        }
        if (best < 1e8f) score += 2.0f * std::max(0.0f, 16.0f - best);
        // Stay clear of the cloud beyond the look-ahead too.
        if (w.cloud) {
            const float front = w.cloudFront + w.cloudSpeed * std::max(0.0f, kHorizon - w.cloudWait);
            const float gap = pos.x - front;
            if (gap < 4.0f) score -= (4.0f - gap) * 60.0f;
        }
        return score;
    };

    std::vector<float> headings;
    for (int deg = -80; deg <= 80; deg += 10) headings.push_back(static_cast<float>(deg) * kPi / 180.0f);
    for (int deg : {-150, -120, 120, 150, 180}) headings.push_back(static_cast<float>(deg) * kPi / 180.0f);
    headings.push_back(w.heading);
    // People near enough to go for: straight at them, or first across their line of fire and
    // then in.
    std::vector<int> targets;
    for (std::size_t k = 0; k < n; ++k) {
        const br::Vector2 d = w.people[k].c - w.p;
        // Ahead on the way; or anywhere near when it aims at the runner: from inside its blind
        // range the way in is safe, the way out is not.
        const bool threat = w.people[k].armed && w.people[k].aimsAtRunner && glm::length(d) < 12.0f;
        if ((glm::length(d) < 16.0f && d.x > -2.0f) || threat) targets.push_back(static_cast<int>(k));
    }
    std::sort(targets.begin(), targets.end(), [&](int a, int b) {
        return glm::distance(w.people[static_cast<std::size_t>(a)].c, w.p) <
               glm::distance(w.people[static_cast<std::size_t>(b)].c, w.p);
    });
    if (targets.size() > 3) targets.resize(3);

    // The last way played, told for the trace.
    auto told = [&]() -> std::string {
        if (!trace_) return {};
        char buf[64];
        if (*killer) {
            std::snprintf(buf, sizeof buf, "%s %.1f shots=%.0f", killer, diedAt, shotHits);
        } else {
            std::snprintf(buf, sizeof buf, "shots=%.0f", shotHits);
        }
        return buf;
    };
    Plan best{true, w.heading, rollout(true, 0.0f, 0.0f, -1), {}};
    best.why = told();
    const bool wasStopped = !running_;
    Plan kept = best;
    if (!wasStopped) {
        kept = Plan{false, lastHeading_, rollout(false, lastHeading_, 0.0f, -1), {}};
        kept.why = told();
    }
    auto consider = [&](float first, float switchAt, int chase) {
        const float s = rollout(false, first, switchAt, chase);
        if (s > best.score) best = Plan{false, first, s, told()};
        if (!wasStopped && std::abs(Wrap(first - lastHeading_)) < 1e-3f && s > kept.score) kept = Plan{false, first, s, told()};
    };
    for (float h : headings) consider(h, kHorizon, -1);
    for (int k : targets) {
        const br::Vector2 d = w.people[static_cast<std::size_t>(k)].c - w.p;
        consider(std::atan2(d.y, d.x), 0.0f, k);
        for (int deg = -60; deg <= 60; deg += 20) {
            for (float at : {0.4f, 0.8f, 1.2f, 1.6f}) consider(static_cast<float>(deg) * kPi / 180.0f, at, k);
        }
    }
    // Keep the current plan unless another is clearly better: no twitching between near equals.
    Plan chosen = (kept.score + kSwitch >= best.score) ? kept : best;
    if (trace_) Trace(engine_.time().time, w, chosen);
    return chosen;
}

void AutoplayBot::TrackBullets(World& w) {
    // Bullets in flight, and when each was first seen: it cannot hit before its blind time is up.
    const double now = engine_.time().time;
    std::erase_if(flying_, [](const Flying& f) { return !f.bullet || !f.bullet->isFlying() || !Active(&f.bullet->gameObject()); });
    for (Bullet* bullet : engine_.FindObjectsOfType<Bullet>()) {
        if (!bullet->isFlying()) continue;
        const br::Vector3 v = bullet->transform().up() * bullet->speedBullet;
        const br::Vector2 at = XZ(bullet->transform().position());
        auto it = std::find_if(flying_.begin(), flying_.end(), [&](const Flying& f) { return f.bullet.Get() == bullet; });
        if (it != flying_.end()) {
            // Not where the last flight would have taken it, or turned: it was taken back and fired
            // again while the bot was not looking (during a jump, say).
            const br::Vector2 expected = it->lastAt + it->lastV * static_cast<float>(now - it->lastSeen);
            const bool turned = glm::dot(it->lastV, XZ(v)) < 0.999f * glm::length(it->lastV) * glm::length(XZ(v));
            if (glm::distance(at, expected) > 1.0f || turned) it->since = now - engine_.time().deltaTime;
        } else {
            // It left the gun during the frame before the one that shows it.
            flying_.push_back(Flying{bullet, now - engine_.time().deltaTime});
            it = flying_.end() - 1;
        }
        it->lastAt = at;
        it->lastV = XZ(v);
        it->lastSeen = now;
        // Its collider wakes a little before the blind time is up as the bot reckons it: a head-on
        // pass through a blind bullet must clear it with room to spare.
        const float liveIn = static_cast<float>(std::max(0.0, it->since + Bullet::kBlindSeconds - kBlindMargin - now));
        const float lifeLeft = static_cast<float>(std::max(0.0, it->since + bullet->timeLive - now));
        // A bullet moves in physics steps and shows where the last step left it; the runner moves
        // every frame. Bring the bullet to the frame's time.
        const float behind = std::clamp(static_cast<float>(now - engine_.time().fixedTime), 0.0f, engine_.time().fixedDeltaTime);
        w.bullets.push_back({at + XZ(v) * behind, XZ(v), liveIn, lifeLeft});
    }
}

void AutoplayBot::RefreshParts() {
    // Pooled cars are made at their crossing's start and never destroyed; the rest is placed with
    // the level. A look every second catches anything made later.
    partsAge_ = 60;
    parts_.cars.clear();
    for (Car* car : engine_.FindObjectsOfType<Car>(true)) {
        if (!car->gameObject().IsTemplate()) parts_.cars.emplace_back(car);
    }
    parts_.bombs.clear();
    for (BombBase* bomb : engine_.FindObjectsOfType<BombBase>(true)) {
        if (!bomb->gameObject().IsTemplate()) parts_.bombs.emplace_back(bomb);
    }
    parts_.cloud = engine_.FindObjectOfType<CloudDeath>();
    parts_.finish = engine_.FindObjectOfType<FinishZone>();
}

br::Vector2 AutoplayBot::Anchor() {
    if (anchor_) return *anchor_;
    const br::Screen& screen = engine_.screen();
    const float w = static_cast<float>(screen.width), h = static_cast<float>(screen.height);
    // Somewhere in the lower middle that no button covers, as a thumb would rest.
    const br::Vector2 candidates[] = {{w * 0.5f, h * 0.3f}, {w * 0.5f, h * 0.45f}, {w * 0.35f, h * 0.35f},
                                      {w * 0.65f, h * 0.35f}, {w * 0.5f, h * 0.6f}};
    br::UiService& ui = engine_.GetService<br::UiService>();
    for (br::Vector2 c : candidates) {
        br::GameObject* hit = ui.Raycast(c);
        if (!hit || !hit->GetComponentInParent<br::Button>()) {
            anchor_ = c;
            return c;
        }
    }
    anchor_ = candidates[0];
    return candidates[0];
}

void AutoplayBot::Drive(PlayerController& player) {
    if (!walkBuilt_) BuildWalkMap(player);
    // In the air the runner ignores the finger; keep it as it is.
    if (player.currentStateType == StateTypeEnum::Jump) {
        sample_.reset();
        drift_ = br::Vector2(0.0f);
        return;
    }
    const double frameTime = engine_.time().time;
    const br::Vector2 at = XZ(player.transform().position());
    const br::Vector3 forward = player.transform().forward();
    const float heading = std::atan2(forward.z, forward.x);
    // The drift: how far the last frame's motion strayed from the steered one, smoothed.
    if (sample_ && sample_->driven && frameTime > sample_->time) {
        const float dt = static_cast<float>(frameTime - sample_->time);
        const float mid = sample_->heading + 0.5f * Wrap(heading - sample_->heading);
        const br::Vector2 raw = (at - sample_->at) / dt - br::Vector2(std::cos(mid), std::sin(mid)) * player.speedMove;
        drift_ += (raw - drift_) * 0.5f;
        const float len = glm::length(drift_);
        if (len > player.speedMove) drift_ *= player.speedMove / len;
    } else {
        drift_ = br::Vector2(0.0f);
    }
    sample_ = Sample{at, heading, frameTime, false};
    // Pinned: the finger has been running the runner for a second and it got nowhere. It stays
    // pinned, whatever the finger does, until the runner gets away from that spot.
    {
        const float moved = glm::distance(at, pinAt_);
        if (pinned_ ? moved > kPinnedEscape : (!running_ || moved > kPinnedDistance)) {
            pinAt_ = at;
            pinSince_ = frameTime;
            pinned_ = false;
        }
        if (running_ && frameTime - pinSince_ > kPinnedSeconds) pinned_ = true;
    }
    const Plan plan = ChoosePlan(player);
    // A stall lasts until the runner gets somewhere: a move that leaves it where it was (pressed
    // against bodies or an edge) does not end it.
    if (stoppedSince_ >= 0.0 && glm::distance(at, stallAt_) > kStallEscape) stoppedSince_ = -1.0;
    if (plan.stop && stoppedSince_ < 0.0) {
        stoppedSince_ = frameTime;
        stallAt_ = at;
    }
    if (plan.stop) {
        ReleaseFinger();
        return;
    }
    const br::Vector2 a = Anchor();
    lastHeading_ = plan.heading;
    if (!running_ || !pointer_->IsHeld()) {
        // A fresh press where the thumb rests; the drag comes from the next frame on.
        pointer_->Press(a);
        running_ = true;
        return;
    }
    sample_->driven = !player.isFreezing;
    // The runner turns towards the world direction (d.y, 0, -d.x) of the drag d.
    const float radius = std::max(40.0f, 0.12f * static_cast<float>(std::min(engine_.screen().width, engine_.screen().height)));
    const br::Vector2 d(-std::sin(plan.heading), std::cos(plan.heading));
    pointer_->MoveTo(a + d * radius);
}

void AutoplayBot::BeforeFrame() {
    if (!pointer_) return;
    WatchLevel();
    // Under a full-screen advertisement the game is suspended; the viewer deals with it.
    if (engine_.isSuspended()) {
        ReleaseFinger();
        return;
    }
    if (DriveScreens()) return;
    GameController* gc = GameController::Instance;
    PlayerController* player = gc ? gc->Player.Get() : nullptr;
    if (!player || player->isDeath || gc->GetCurrentGameState() != GameStateEnum::Play) {
        ReleaseFinger();
        return;
    }
    Drive(*player);
}

}  // namespace app
