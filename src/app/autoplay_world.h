// autoplay_world.h -- what the bot's look-ahead plays against, read from the scene once a frame:
// the runner, the cars, the bombs, the people and their guns, the bullets in flight, the cloud and
// the finish.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "app/autoplay.h"
#include "platform/base/math.h"
#include "platform/objects/game_object.h"

namespace app {

inline constexpr float kPi = std::numbers::pi_v<float>;

inline float Wrap(float a) {
    while (a > kPi) a -= 2.0f * kPi;
    while (a < -kPi) a += 2.0f * kPi;
    return a;
}

inline br::Vector2 XZ(const br::Vector3& v) { return {v.x, v.z}; }

inline bool Active(const br::GameObject* go) { return go && go->activeInHierarchy() && !go->IsDestroying(); }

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

// The scene as the look-ahead sees it now, into `w` (its lists are refilled, their room kept;
// bullets apart: AutoplayBot::TrackBullets adds them). `pinned`: the runner is held in place, so
// running zombies pressing on it are in its way too.
void ReadWorld(br::Engine& engine, PlayerController& player, const AutoplayBot::SceneParts& parts, bool pinned, AutoplayWorld& w);

// When each armed person took its target: sets every person's time to its next shot. `slots`
// finds each person's aim in `aims` (kept from call to call; its room grows with the handles seen).
void TrackAim(std::vector<AutoplayBot::Aim>& aims, std::vector<std::uint32_t>& slots, double now, AutoplayWorld& w);

// One frame of the bot's view for BRAINRUN_AUTOPLAY_TRACE.
void TraceWorld(double time, const AutoplayWorld& w, const AutoplayBot::Plan& chosen);

}  // namespace app
