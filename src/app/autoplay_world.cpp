// autoplay_world.cpp -- the bot's reading of the street: the scene's parts turned into the plain
// views the look-ahead plays against, the people's rhythm of fire and the bullets in flight.
#include "app/autoplay_world.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "actors/cloud_death.h"
#include "actors/entity_base.h"
#include "actors/player_controller.h"
#include "actors/zombie_controller.h"
#include "combat/bombs.h"
#include "combat/bullet.h"
#include "combat/weapon.h"
#include "core/game_controller.h"
#include "platform/animation/animation.h"
#include "platform/navigation/navigation.h"
#include "platform/physics/physics.h"
#include "world/finish_zone.h"
#include "world/traffic.h"

namespace app {
namespace {

constexpr float kStandingRange = 10.0f;  // standing zombies further off are not looked at
constexpr float kPressingRange = 1.2f;   // a running zombie this close is in the way of a pinned runner
constexpr float kBlindMargin = 0.04f;  // seconds: a blind bullet is taken as live this much sooner

}  // namespace

namespace {

using Placed = AutoplayBot::SceneParts::Placed;

bool SameBits(const br::Vector3& a, const br::Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The collider's world box, from `kept` while its transform and shape are as they were when it
// was last worked out (a box or a sphere; any other shape is worked out every time).
const Placed& PlacedBox(const br::Collider& collider, Placed& kept) {
    br::Vector3 a, b;
    if (collider.shapeKind() == br::ShapeKind::Box) {
        const auto& box = static_cast<const br::BoxCollider&>(collider);
        a = box.size();
        b = box.center();
    } else if (collider.shapeKind() == br::ShapeKind::Sphere) {
        const auto& sphere = static_cast<const br::SphereCollider&>(collider);
        a = br::Vector3(sphere.radius(), 0.0f, 0.0f);
        b = sphere.center();
    } else {
        const br::Bounds bounds = collider.bounds();
        kept = Placed{};
        kept.center = bounds.center;
        kept.extents = bounds.extents;
        return kept;
    }
    const std::uint64_t stamp = collider.transform().lastChange();
    if (kept.collider != &collider || kept.stamp != stamp || !SameBits(kept.shapeA, a) || !SameBits(kept.shapeB, b)) {
        const br::Bounds bounds = collider.bounds();
        kept.collider = &collider;
        kept.stamp = stamp;
        kept.shapeA = a;
        kept.shapeB = b;
        kept.center = bounds.center;
        kept.extents = bounds.extents;
    }
    return kept;
}

// The forward of `t`, from `kept` while the transform is as it was.
br::Vector3 KeptForward(const br::Transform& t, Placed& kept) {
    const std::uint64_t stamp = t.lastChange();
    if (kept.forwardStamp != stamp) {
        kept.forwardStamp = stamp;
        kept.forward = t.forward();
    }
    return kept.forward;
}

void ReadCars(const std::vector<br::Ref<Car>>& cars, std::vector<Placed>& places, float stepsPerSecond, std::vector<CarView>& out) {
    out.reserve(cars.size());
    places.resize(cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) {
        Car* car = cars[i].Get();
        if (!car) continue;
        br::Collider* box = car->carCollider.Get();
        if (!box || !box->enabled() || !Active(&car->gameObject())) continue;
        const Placed& b = PlacedBox(*box, places[i]);
        CarView v;
        v.c = XZ(b.center);
        v.e = br::Vector2(b.extents.x, b.extents.z);
        br::Vector3 d = KeptForward(car->transform(), places[i]);
        d.y = 0.0f;
        v.dir = glm::length(d) > 1e-4f ? glm::normalize(XZ(d)) : br::Vector2(0.0f);
        v.v = car->IsMove ? v.dir * (car->currentSpeed * stepsPerSecond) : br::Vector2(0.0f);
        out.push_back(v);
    }
}

void ReadBombs(const std::vector<br::Ref<BombBase>>& bombs, std::vector<Placed>& places, std::vector<BombView>& out) {
    out.reserve(bombs.size());
    places.resize(bombs.size());
    for (std::size_t i = 0; i < bombs.size(); ++i) {
        BombBase* bomb = bombs[i].Get();
        if (!bomb || !Active(&bomb->gameObject())) continue;
        br::Collider* c = bomb->GetComponent<br::Collider>();
        if (!c || !c->enabled()) continue;
        const Placed& b = PlacedBox(*c, places[i]);
        auto* freezing = br::CastComponent<BombFreezing>(bomb);
        out.push_back({XZ(b.center), br::Vector2(b.extents.x, b.extents.z), br::CastComponent<BombExplosion>(bomb) != nullptr,
                       freezing ? freezing->timeFreezing : 0.0f});
    }
}

// A person (not yet turned) as the look-ahead sees it: its zone, its gun, its rhythm and its aim.
// The index of the last state called "Attack" with a clip of `controller`, or -1.
int AttackState(const br::AnimatorController& controller, const AutoplayBot::SceneParts& parts) {
    for (const auto& [known, state] : parts.attackStates) {
        if (known == &controller) return state;
    }
    int state = -1;
    for (std::size_t i = 0; i < controller.states.size(); ++i) {
        if (controller.states[i].name == "Attack" && controller.states[i].clip) state = static_cast<int>(i);
    }
    parts.attackStates.emplace_back(&controller, state);
    return state;
}

// Written in place into `v`, a fresh view.
void ViewOf(ZombieController& person, const PlayerController& player, const AutoplayBot::SceneParts& parts, PersonView& v) {
    v.person = &person;
    v.c = XZ(person.transform().position());
    v.zone = 10.0f;
    // Only a sphere collider has a sphere's shape (the type is final): no cast needed.
    if (const br::Collider* zone = person.killCollider.Get(); zone && zone->shapeKind() == br::ShapeKind::Sphere) {
        v.zone = static_cast<const br::SphereCollider*>(zone)->radius();
    }
    v.reach = person.maxAttackDistance;
    v.period = std::max(0.2f, person.attackTime);
    if (br::Animator* animator = person.zombieAnimator.Get(); animator && animator->controller) {
        const br::AnimatorController& controller = *animator->controller.Get();
        const int attack = AttackState(controller, parts);
        if (attack >= 0 && static_cast<std::size_t>(attack) < controller.states.size() && controller.states[static_cast<std::size_t>(attack)].clip) {
            const br::AnimatorState& state = controller.states[static_cast<std::size_t>(attack)];
            v.clip = state.clip->length / std::max(0.01f, state.speed * animator->speed);
            v.draw = v.clip * 0.5f;
        }
    }
    const HeldWeapon* weapon = person.weaponObject.Get();
    v.armed = weapon && Active(&weapon->gameObject());
    const EntityBase* target = person.GetTarget();
    v.aimsAtRunner = target == &player;
    v.busy = target && target != &player;
    if (v.busy) {
        v.aimAt = XZ(target->transform().position());
        if (auto* zombie = br::CastComponent<const ZombieController>(target); zombie && zombie->agent) {
            v.aimVel = XZ(zombie->agent->velocity());
        }
    }
}

// The people to convert, and the zombies of the horde whose bodies are in the runner's way.
void ReadPeople(const PlayerController& player, bool pinned, const AutoplayBot::SceneParts& parts, AutoplayWorld& w) {
    GameController* gc = GameController::Instance;
    if (!gc) return;
    w.people.reserve(gc->GetEntityList().size());
    w.standing.reserve(gc->GetEntityList().size());
    for (const br::Ref<EntityBase>& ref : gc->GetEntityList()) {
        EntityBase* e = ref.Get();
        ZombieController* person = br::CastComponent<ZombieController>(e);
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
        ViewOf(*person, player, parts, w.people.emplace_back());
    }
}

void ReadGoals(const AutoplayBot::SceneParts& parts, AutoplayWorld& w) {
    w.cloud = false;
    w.cloudFront = w.cloudSpeed = w.cloudWait = 0.0f;
    if (CloudDeath* cloud = parts.cloud.Get(); cloud && Active(&cloud->gameObject())) {
        if (br::Collider* c = cloud->GetComponent<br::Collider>()) {
            w.cloud = true;
            const Placed& b = PlacedBox(*c, parts.cloudPlace);
            w.cloudFront = b.center.x + b.extents.x;
            w.cloudSpeed = cloud->moveSpeed;
            w.cloudWait = std::max(0.0f, cloud->currentTimePause);
        }
    }
    w.finish = false;
    w.finishX = w.finishZMin = w.finishZMax = 0.0f;
    if (FinishZone* finish = parts.finish.Get(); finish && Active(&finish->gameObject())) {
        if (br::Collider* c = finish->GetComponent<br::Collider>()) {
            const Placed& b = PlacedBox(*c, parts.finishPlace);
            w.finish = true;
            w.finishX = b.center.x - b.extents.x;
            w.finishZMin = b.center.z - b.extents.z;
            w.finishZMax = b.center.z + b.extents.z;
        }
    }
}

}  // namespace

void ReadWorld(br::Engine& engine, PlayerController& player, const AutoplayBot::SceneParts& parts, bool pinned, AutoplayWorld& w) {
    const br::Vector3 p = player.transform().position();
    w.p = XZ(p);
    const br::Vector3 f = player.transform().forward();
    w.heading = std::atan2(f.z, f.x);
    w.speed = player.speedMove;
    w.turn = player.speedRotate;
    w.drift = br::Vector2(0.0f);
    w.frozenFor = 0.0f;
    w.cars.clear();
    w.bombs.clear();
    w.people.clear();
    w.bullets.clear();
    w.standing.clear();
    ReadCars(parts.cars, parts.carPlaces, 1.0f / std::max(engine.time().fixedDeltaTime, 1e-4f), w.cars);
    ReadBombs(parts.bombs, parts.bombPlaces, w.bombs);
    ReadPeople(player, pinned, parts, w);
    ReadGoals(parts, w);
}

// When each armed person took its target: its shots follow on a fixed rhythm from then, at the
// runner or at a zombie of the horde, whose bullets can meet the runner just as well.
void TrackAim(std::vector<AutoplayBot::Aim>& aims, std::vector<std::uint32_t>& slots, double now, AutoplayWorld& w) {
    const std::size_t had = aims.size();
    std::erase_if(aims, [](const AutoplayBot::Aim& a) { return !a.person; });
    aims.reserve(w.people.size());  // at most one per person: the list stops growing
    // Each person's aim found by the person's handle: slots[handle's slot] is where its aim is in
    // the list, when the aim there has that handle (an entry of another object, or one left over
    // from a moved aim, tells nothing).
    auto file = [&](std::size_t i) {
        const std::uint32_t slot = aims[i].person.GetHandle().slot;
        if (slot >= slots.size()) slots.resize(std::max<std::size_t>(slot + 1, 2 * slots.size()), 0);
        slots[slot] = static_cast<std::uint32_t>(i);
    };
    // Filed where they stand; while none left the list since, every aim is still where it was
    // filed.
    if (aims.size() != had) {
        for (std::size_t i = 0; i < aims.size(); ++i) file(i);
    }
    // The list's order tells nothing: an aim leaves it by the last taking its place.
    auto drop = [&](std::size_t i) {
        if (i + 1 != aims.size()) {
            aims[i] = std::move(aims.back());
            file(i);
        }
        aims.pop_back();
    };
    for (PersonView& view : w.people) {
        ZombieController* person = view.person;
        const br::Handle handle = person->GetHandle();
        std::size_t at = aims.size();
        if (handle.slot < slots.size() && slots[handle.slot] < aims.size() && aims[slots[handle.slot]].person.GetHandle() == handle) {
            at = slots[handle.slot];
        }
        const EntityBase* target = person->GetTarget();
        if (!view.armed || !target) {
            if (at != aims.size()) drop(at);
            continue;
        }
        if (at != aims.size() && aims[at].target.Get() != target) {
            drop(at);
            at = aims.size();
        }
        if (at == aims.size()) {
            aims.push_back(AutoplayBot::Aim{person, br::Ref<EntityBase>(const_cast<EntityBase*>(target)), now, -1.0});
            file(at);
        }
        AutoplayBot::Aim& aim = aims[at];
        // The gun comes up with the attack animation and fires half way through it; the rhythm
        // runs on from the last draw the bot saw, or else from when the person picked the runner.
        double shot = aim.since + view.period + view.draw;
        if (br::Animator* animator = person->zombieAnimator.Get(); animator && animator->IsInState("Attack")) {
            const float nt = animator->normalizedTime();
            if (nt < 0.99f) aim.lastDraw = now - nt * view.clip;
        }
        if (aim.lastDraw >= 0.0) shot = aim.lastDraw + view.draw;
        while (shot < now - 1e-6) shot += view.period;
        view.nextShot = static_cast<float>(shot - now);
    }
}


// One frame of the bot's view for BRAINRUN_AUTOPLAY_TRACE: where the runner is and what it chose,
// and the guns, cars, bullets and bombs near it.
void TraceWorld(double time, const AutoplayWorld& w, const AutoplayBot::Plan& chosen) {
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


void AutoplayBot::TrackBullets(AutoplayWorld& w) {
    // Bullets in flight, and when each was first seen: it cannot hit before its blind time is up.
    const double now = engine_.time().time;
    std::erase_if(flying_, [](const Flying& f) { return !f.bullet || !f.bullet->isFlying() || !Active(&f.bullet->gameObject()); });
    engine_.FindObjectsOfType(bulletScratch_);
    w.bullets.reserve(bulletScratch_.capacity());
    flying_.reserve(bulletScratch_.capacity());
    for (Bullet* bullet : bulletScratch_) {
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

const AutoplayWorld& AutoplayBot::SeeWorld(PlayerController& player) {
    if (partsAge_-- <= 0) RefreshParts();
    AutoplayWorld& w = *world_;
    ReadWorld(engine_, player, parts_, pinned_, w);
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
    TrackAim(aims_, aimSlots_, engine_.time().time, w);
    TrackBullets(w);
    return w;
}

void AutoplayBot::RefreshParts() {
    // Pooled cars are made at their crossing's start and never destroyed; the rest is placed with
    // the level. A look every second catches anything made later.
    partsAge_ = 60;
    parts_.cars.clear();
    engine_.FindObjectsOfType(carScratch_, true);
    for (Car* car : carScratch_) {
        if (!car->gameObject().IsTemplate()) parts_.cars.emplace_back(car);
    }
    parts_.bombs.clear();
    engine_.FindObjectsOfType(bombScratch_, true);
    for (BombBase* bomb : bombScratch_) {
        if (!bomb->gameObject().IsTemplate()) parts_.bombs.emplace_back(bomb);
    }
    // Room for every bullet there is, flying or not, so the frames' lists never grow.
    engine_.FindObjectsOfType(bulletScratch_, true);
    parts_.attackStates.clear();
    // The kept boxes follow the lists' entries: a new list starts them afresh.
    parts_.carPlaces.assign(parts_.cars.size(), {});
    parts_.bombPlaces.assign(parts_.bombs.size(), {});
    parts_.cloud = engine_.FindObjectOfType<CloudDeath>();
    parts_.finish = engine_.FindObjectOfType<FinishZone>();
}

}  // namespace app
