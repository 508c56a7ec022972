// Physics: trigger enter and exit per pair (and on disable, deactivation and destruction), who
// receives the callbacks, contacts with their points, ray tests through triggers and against layer
// masks, bodies under gravity and velocity changes, lock modes under a push, kinematic bodies,
// colliders carried by code, scene files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/physics/physics.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every callback of every logger lands here as "<self>: enter|exit|hit <other>".
std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

class ContactLog : public br::Component {
public:
    void OnTriggerEnter(br::Collider& other) override { Note("enter", other.gameObject().name()); }
    void OnTriggerExit(br::Collider& other) override { Note("exit", other.gameObject().name()); }
    void OnCollisionEnter(const br::Collision& c) override {
        Note("hit", c.gameObject->name());
        collisions.push_back(c);
    }
    void Note(const char* what, const std::string& other) {
        Events().push_back(name() + ": " + what + " " + other);
    }
    std::vector<br::Collision> collisions;
};

class PhysicsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Events().clear();
    }

    // `position` is in world space, under a parent too.
    br::GameObject* Object(const std::string& name, br::Vector3 position, br::Transform* parent = nullptr) {
        br::GameObject* go = engine->CreateObject(name, parent);
        go->transform().SetPosition(position);
        return go;
    }
    br::BoxCollider* Box(br::GameObject* go, br::Vector3 size, bool trigger = false) {
        auto* c = go->AddComponent<br::BoxCollider>();
        c->SetSize(size);
        c->SetTrigger(trigger);
        return c;
    }
    br::SphereCollider* Sphere(br::GameObject* go, float radius, bool trigger = false) {
        auto* c = go->AddComponent<br::SphereCollider>();
        c->SetRadius(radius);
        c->SetTrigger(trigger);
        return c;
    }
    br::Rigidbody* Body(br::GameObject* go, bool kinematic, bool gravity = true) {
        auto* rb = go->AddComponent<br::Rigidbody>();
        rb->SetKinematic(kinematic);
        rb->SetUseGravity(gravity);
        return rb;
    }
    // A kinematic ball with a logger, the usual mover of these tests.
    br::GameObject* Mover(const std::string& name, br::Vector3 position, float radius = 0.5f) {
        br::GameObject* go = Object(name, position);
        Sphere(go, radius);
        Body(go, true);
        go->AddComponent<ContactLog>();
        return go;
    }
    void FixedSteps(int n) { Step(n, 0.02f); }  // one physics step per frame
    int Count(const std::string& text) {
        return static_cast<int>(std::count(Events().begin(), Events().end(), text));
    }
};

// ---- triggers ---------------------------------------------------------------------------------

TEST_F(PhysicsTest, TriggerEnterAndExitComeOncePerPairWhereTheShapesMeet) {
    br::GameObject* zone = Object("Zone", {0, 0, 0});
    Box(zone, {2, 2, 2}, true);
    zone->AddComponent<ContactLog>();
    br::GameObject* ball = Mover("Ball", {-3, 0, 0});

    std::vector<float> enteredAt, leftAt;
    for (int i = 0; i <= 60; ++i) {
        ball->transform().SetPosition({-3.0f + 0.1f * static_cast<float>(i), 0, 0});
        const std::size_t before = Events().size();
        FixedSteps(1);
        for (std::size_t k = before; k < Events().size(); ++k) {
            if (Events()[k] == "Zone: enter Ball") enteredAt.push_back(ball->transform().position().x);
            if (Events()[k] == "Zone: exit Ball") leftAt.push_back(ball->transform().position().x);
        }
    }
    // Both sides hear each event once, the trigger's side first.
    EXPECT_THAT(Events(),
                ElementsAre("Zone: enter Ball", "Ball: enter Zone", "Zone: exit Ball", "Ball: exit Zone"));
    // The ball (radius 0.5) meets the box (half size 1) once its centre is within 1.5.
    ASSERT_EQ(enteredAt.size(), 1u);
    ASSERT_EQ(leftAt.size(), 1u);
    EXPECT_NEAR(enteredAt[0], -1.5f, 0.051f);
    EXPECT_NEAR(leftAt[0], 1.6f, 0.051f);
}

TEST_F(PhysicsTest, PairsWithoutABodyAndPairsOfTwoTriggersReportNothing) {
    // Static trigger against static solid; two triggers each with a body.
    br::GameObject* zone = Object("Zone", {0, 0, 0});
    Box(zone, {2, 2, 2}, true);
    zone->AddComponent<ContactLog>();
    br::GameObject* wall = Object("Wall", {0.5f, 0, 0});
    Box(wall, {1, 1, 1});
    wall->AddComponent<ContactLog>();
    br::GameObject* a = Object("A", {10, 0, 0});
    Sphere(a, 1, true);
    Body(a, true);
    a->AddComponent<ContactLog>();
    br::GameObject* b = Object("B", {10.5f, 0, 0});
    Sphere(b, 1, true);
    Body(b, false, false);
    b->AddComponent<ContactLog>();
    FixedSteps(5);
    EXPECT_THAT(Events(), IsEmpty());

    // A body on the wall makes its pair with the zone report.
    Body(wall, true);
    FixedSteps(1);
    EXPECT_THAT(Events(), ElementsAre("Zone: enter Wall", "Wall: enter Zone"));
}

TEST_F(PhysicsTest, TheOtherSideHearsAnExitWhenOneSideLeavesTheWorld) {
    struct Case {
        const char* what;
        void (*leave)(br::Engine&, br::GameObject& ball, br::GameObject& zone);
        const char* exit;  // what the zone hears
    };
    const Case cases[] = {
        {"collider disabled",
         [](br::Engine&, br::GameObject& b, br::GameObject&) {
             b.GetComponent<br::SphereCollider>()->SetEnabled(false);
         },
         "Zone: exit Ball"},
        {"object deactivated", [](br::Engine&, br::GameObject& b, br::GameObject&) { b.SetActive(false); },
         "Zone: exit Ball"},
        {"object destroyed", [](br::Engine& e, br::GameObject& b, br::GameObject&) { e.Destroy(&b); },
         "Zone: exit Ball"},
        {"trigger disabled",
         [](br::Engine&, br::GameObject&, br::GameObject& z) {
             z.GetComponent<br::BoxCollider>()->SetEnabled(false);
         },
         "Ball: exit Zone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeEngine(FixtureContent());
        Events().clear();
        br::GameObject* zone = Object("Zone", {0, 0, 0});
        Box(zone, {2, 2, 2}, true);
        zone->AddComponent<ContactLog>();
        br::GameObject* ball = Mover("Ball", {0, 0, 0});
        FixedSteps(1);
        ASSERT_EQ(Count("Zone: enter Ball"), 1);
        Events().clear();
        c.leave(*engine, *ball, *zone);
        FixedSteps(2);
        EXPECT_EQ(Count(c.exit), 1);
        EXPECT_EQ(Count("Zone: enter Ball"), 0);
    }
}

TEST_F(PhysicsTest, AColliderEnabledAgainInsideATriggerEntersAgain) {
    br::GameObject* zone = Object("Zone", {0, 0, 0});
    Box(zone, {2, 2, 2}, true);
    zone->AddComponent<ContactLog>();
    br::GameObject* ball = Mover("Ball", {0, 0, 0});
    FixedSteps(1);
    ball->SetActive(false);
    ball->SetActive(true);
    FixedSteps(3);
    EXPECT_THAT(Events(), ElementsAre("Zone: enter Ball", "Ball: enter Zone", "Zone: exit Ball",
                                      "Ball: exit Zone", "Zone: enter Ball", "Ball: enter Zone"));
}

TEST_F(PhysicsTest, CallbacksReachEveryComponentOfBothObjectsAndTheBodysObject) {
    // A detection zone on a child of a body, as the characters carry it.
    br::GameObject* person = Object("Person", {0, 0, 0});
    Body(person, false, false);
    person->AddComponent<ContactLog>();
    br::GameObject* zoneObj = Object("KillZone", {0, 0, 0}, &person->transform());
    Sphere(zoneObj, 3, true);
    zoneObj->AddComponent<ContactLog>();
    zoneObj->AddComponent<ContactLog>();
    br::GameObject* wall = Object("Wall", {2, 0, 0});
    Box(wall, {1, 1, 1});
    wall->AddComponent<ContactLog>();
    FixedSteps(1);
    EXPECT_THAT(Events(), ElementsAre("KillZone: enter Wall", "KillZone: enter Wall", "Person: enter Wall",
                                      "Wall: enter KillZone"));
}

TEST_F(PhysicsTest, ACollidersOwnBodyNeverTriggersIt) {
    br::GameObject* person = Object("Person", {0, 0, 0});
    Body(person, false, false);
    person->AddComponent<br::CapsuleCollider>();
    br::GameObject* zoneObj = Object("KillZone", {0, 0, 0}, &person->transform());
    Sphere(zoneObj, 3, true);
    zoneObj->AddComponent<ContactLog>();
    FixedSteps(3);
    EXPECT_THAT(Events(), IsEmpty());
}

// Returns the bullet to its pool on any touch, as the game's bullets do.
class PoolOnTouch : public br::Component {
public:
    void OnTriggerEnter(br::Collider&) override { gameObject().SetActive(false); }
};

TEST_F(PhysicsTest, HandlersMayDisableObjectsWhileEventsAreDelivered) {
    br::GameObject* bullet = Object("Bullet", {0, 0, 0});
    Sphere(bullet, 0.1f, true);
    Body(bullet, false, false);
    bullet->AddComponent<PoolOnTouch>();
    bullet->AddComponent<ContactLog>();
    // Two targets met in the same step: the first one hides the bullet.
    br::GameObject* a = Object("A", {0.3f, 0, 0});
    Box(a, {0.5f, 0.5f, 0.5f});
    a->AddComponent<ContactLog>();
    br::GameObject* b = Object("B", {-0.3f, 0, 0});
    Box(b, {0.5f, 0.5f, 0.5f});
    b->AddComponent<ContactLog>();
    FixedSteps(2);
    EXPECT_FALSE(bullet->activeSelf());
    // The enter with B was still waiting when the bullet left: it is dropped, and so is its exit.
    EXPECT_THAT(Events(),
                ElementsAre("Bullet: enter A", "A: enter Bullet", "Bullet: exit A", "A: exit Bullet"));
}

// Logs like ContactLog and, on hearing `cue` leave, disables `target` (mid-delivery) or, with
// `enable`, enables it.
class LogAndSwitch : public ContactLog {
public:
    std::string cue;
    br::Collider* target = nullptr;
    bool enable = false;
    void OnTriggerExit(br::Collider& other) override {
        ContactLog::OnTriggerExit(other);
        if (target && other.gameObject().name() == cue) std::exchange(target, nullptr)->SetEnabled(enable);
    }
};

// A street crowd as the levels hold it: people (a ball with a body) each with a wide detection
// zone on a child (logged: the children of a root being destroyed hear what leaves, whether the
// roots go together or one by one), eight by eight and close enough that every zone holds
// dozens of people; a wide static zone over them all and a stray ball inside several zones, which
// both stay. Person 3's zone disables person 40's ball when it hears person 10 leave. Returns the
// people's roots in creation order.
std::vector<br::GameObject*> BuildCrowd(br::Engine& engine) {
    std::vector<br::GameObject*> people;
    auto at = [&](const std::string& name, br::Vector3 p, br::Transform* parent = nullptr) {
        br::GameObject* go = engine.CreateObject(name, parent);
        go->transform().SetPosition(p);
        return go;
    };
    for (int i = 0; i < 64; ++i) {
        const br::Vector3 place(1.2f * static_cast<float>(i % 8), 0, 1.2f * static_cast<float>(i / 8));
        br::GameObject* person = at("P" + std::to_string(i), place);
        person->AddComponent<br::SphereCollider>()->SetRadius(0.4f);
        person->AddComponent<br::Rigidbody>()->SetKinematic(true);
        br::GameObject* zone = at("Z" + std::to_string(i), place, &person->transform());
        auto* sphere = zone->AddComponent<br::SphereCollider>();
        sphere->SetRadius(4.0f);
        sphere->SetTrigger(true);
        zone->AddComponent<LogAndSwitch>();
        people.push_back(person);
    }
    auto* reacting = people[3]->transform().children()[0]->gameObject().GetComponent<LogAndSwitch>();
    reacting->cue = "P10";
    reacting->target = people[40]->GetComponent<br::SphereCollider>();
    br::GameObject* square = at("Square", {4, 0, 4});
    auto* wide = square->AddComponent<br::SphereCollider>();
    wide->SetRadius(20.0f);
    wide->SetTrigger(true);
    square->AddComponent<ContactLog>();
    br::GameObject* stray = at("Stray", {4.2f, 0, 4.2f});
    stray->AddComponent<br::SphereCollider>()->SetRadius(0.4f);
    stray->AddComponent<br::Rigidbody>()->SetKinematic(true);
    stray->AddComponent<ContactLog>();
    return people;
}

TEST_F(PhysicsTest, ACrowdDestroyedAtOnceHearsTheExitsItHearsGoingOneAtATime) {
    // One at a time, with a physics step between, each removal finds every list as it stands.
    std::vector<br::GameObject*> people = BuildCrowd(*engine);
    FixedSteps(1);
    Events().clear();
    for (br::GameObject* person : people) {
        engine->Destroy(person);
        FixedSteps(1);
    }
    const std::vector<std::string> oneByOne = Events();

    MakeEngine(FixtureContent());
    Events().clear();
    people = BuildCrowd(*engine);
    FixedSteps(1);
    Events().clear();
    for (br::GameObject* person : people) engine->Destroy(person);
    FixedSteps(1);
    EXPECT_EQ(Events(), oneByOne);
    EXPECT_GT(oneByOne.size(), 1500u);
    // Per collider leaving, in the order the colliders came: a zone hears the people who go
    // before it as they go, then the rest in order when it goes itself (zones hold forty people
    // and more, sorted otherwise than the short lists). Person 40 left early.
    ASSERT_GE(oneByOne.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(oneByOne.begin(), oneByOne.begin() + 4),
                ElementsAre("Z1: exit P0", "Z2: exit P0", "Z3: exit P0", "Z8: exit P0"));
    std::map<std::string, int> lastHeard;
    for (const std::string& e : oneByOne) {
        const std::size_t at = e.find(": exit P");
        if (at == std::string::npos || e.compare(0, 1, "Z") != 0) continue;
        const int who = std::stoi(e.substr(at + 8));
        if (who == 40) continue;
        auto [it, first] = lastHeard.try_emplace(e.substr(0, at), who);
        EXPECT_TRUE(first || it->second < who) << e << " after P" << it->second;
        it->second = who;
    }
    EXPECT_EQ(Count("Z3: exit P10"), 1);
    EXPECT_EQ(Count("Square: exit P40"), 1);
    // What stays pairs as before, and nothing that went is heard of again.
    Events().clear();
    FixedSteps(3);
    EXPECT_THAT(Events(), IsEmpty());
    EXPECT_EQ(engine->GetService<br::PhysicsWorld>().stats().triggerPairs, 1);  // Square and Stray
}

TEST_F(PhysicsTest, AColliderEnabledWhileACrowdIsDestroyedPairsWithWhatStays) {
    // It takes a slot one of the crowd's colliders just left.
    std::vector<br::GameObject*> people = BuildCrowd(*engine);
    br::GameObject* late = Object("Late", {4, 0, 5});
    auto* ball = Sphere(late, 0.4f);
    Body(late, true);
    late->AddComponent<ContactLog>();
    ball->SetEnabled(false);
    auto* cue = people[5]->transform().children()[0]->gameObject().GetComponent<LogAndSwitch>();
    cue->cue = "P20";
    cue->target = ball;
    cue->enable = true;
    FixedSteps(1);
    for (br::GameObject* person : people) engine->Destroy(person);
    FixedSteps(1);
    ASSERT_TRUE(ball->enabled());
    Events().clear();
    FixedSteps(2);
    EXPECT_THAT(Events(), ElementsAre("Square: enter Late", "Late: enter Square"));
    EXPECT_EQ(engine->GetService<br::PhysicsWorld>().stats().triggerPairs, 2);
}

TEST_F(PhysicsTest, OverlapTestsFollowTheShapesNotTheirBoxes) {
    struct Case {
        const char* what;
        br::Vector3 at;  // where the probe ball (radius 0.25) sits
        bool inside;
    };
    // A box 2 x 2 x 2 turned 45 degrees about Y: its corner reaches x = 1.414, its face diagonal
    // passes (0.707, 0, 0.707).
    const Case boxCases[] = {
        {"beyond the corner", {1.70f, 0, 0}, false},
        {"touching the corner", {1.60f, 0, 0}, true},
        {"inside the world box, off the turned face", {1.0f, 0, 1.0f}, false},
        {"on the turned face", {0.85f, 0, 0.85f}, true},
    };
    // A capsule of radius 0.5 and height 3 lying along X: its caps end at x = +-1.5.
    const Case capsuleCases[] = {
        {"past the cap", {1.76f, 0, 0}, false},
        {"at the cap", {1.70f, 0, 0}, true},
        {"in the box corner beside the cap", {1.45f, 0.45f, 0.45f}, false},
        {"beside the cylinder", {0, 0.7f, 0}, true},
    };
    auto run = [&](const Case* cases, int n, auto&& makeZone) {
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(cases[i].what);
            MakeEngine(FixtureContent());
            Events().clear();
            makeZone();
            Mover("Probe", cases[i].at, 0.25f);
            FixedSteps(1);
            EXPECT_EQ(Count("Zone: enter Probe"), cases[i].inside ? 1 : 0);
        }
    };
    run(boxCases, 4, [&] {
        br::GameObject* z = Object("Zone", {0, 0, 0});
        z->transform().SetRotation(br::EulerDegrees(0, 45, 0));
        Box(z, {2, 2, 2}, true);
        z->AddComponent<ContactLog>();
    });
    run(capsuleCases, 4, [&] {
        br::GameObject* z = Object("Zone", {0, 0, 0});
        auto* c = z->AddComponent<br::CapsuleCollider>();
        c->SetRadius(0.5f);
        c->SetHeight(3.0f);
        c->SetDirection(0);
        c->SetTrigger(true);
        z->AddComponent<ContactLog>();
    });
}

TEST_F(PhysicsTest, CapsulesAndBoxesMeetTheirExactNeighbours) {
    // A capsule probe (radius 0.3, height 2, upright) against a turned box zone and a sphere zone.
    struct Case {
        br::Vector3 at;
        bool box, sphere;
    };
    const Case cases[] = {
        {{1.6f, 0, 0}, true, false},  // the box corner at x 1.414 is within 0.3
        {{1.75f, 0, 0}, false, false},
        {{-4.0f, 1.8f, 0}, false, true},  // lower cap centre (y 1.1) is 1.1 from the sphere centre (r 1)
        {{-4.0f, 2.05f, 0}, false, false},
    };
    for (const Case& c : cases) {
        MakeEngine(FixtureContent());
        Events().clear();
        br::GameObject* box = Object("BoxZone", {0, 0, 0});
        box->transform().SetRotation(br::EulerDegrees(0, 45, 0));
        Box(box, {2, 2, 2}, true);
        box->AddComponent<ContactLog>();
        br::GameObject* sphere = Object("SphereZone", {-4, 0, 0});
        Sphere(sphere, 1, true);
        sphere->AddComponent<ContactLog>();
        br::GameObject* probe = Object("Probe", c.at);
        auto* cap = probe->AddComponent<br::CapsuleCollider>();
        cap->SetRadius(0.3f);
        cap->SetHeight(2.0f);
        Body(probe, true);
        FixedSteps(1);
        EXPECT_EQ(Count("BoxZone: enter Probe"), c.box ? 1 : 0) << c.at.x << "," << c.at.y;
        EXPECT_EQ(Count("SphereZone: enter Probe"), c.sphere ? 1 : 0) << c.at.x << "," << c.at.y;
    }
}

// The crowd tests' record: the pairs the triggers heard entered and not yet left, and how often a
// pair was entered twice or left without having been entered.
struct OpenPair {
    std::string zone, other;
    bool operator<(const OpenPair& o) const { return zone != o.zone ? zone < o.zone : other < o.other; }
};
struct PairLog : br::Component {
    static inline std::set<OpenPair> open;
    static inline int twice = 0;
    void OnTriggerEnter(br::Collider& other) override {
        if (!open.insert({gameObject().name(), other.gameObject().name()}).second) ++twice;
    }
    void OnTriggerExit(br::Collider& other) override {
        if (open.erase({gameObject().name(), other.gameObject().name()}) != 1) ++twice;
    }
    static void Reset() {
        open.clear();
        twice = 0;
    }
    // Whether the record holds the pair exactly when the two spheres meet (pairs too close to call
    // in floats pass uncounted); counts the pairs checked and those that met.
    static testing::AssertionResult MatchesOverlap(const br::GameObject& zone, float zoneRadius,
                                                   const br::GameObject& other, float otherRadius, int& checked,
                                                   int& met) {
        const float gap =
            glm::length(zone.transform().position() - other.transform().position()) - (zoneRadius + otherRadius);
        if (std::abs(gap) < 1e-3f) return testing::AssertionSuccess();
        ++checked;
        const bool inside = open.count({zone.name(), other.name()}) == 1;
        met += inside ? 1 : 0;
        if (inside == (gap < 0)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << zone.name() << " and " << other.name()
                                           << (inside ? ": recorded as meeting, apart" : ": meeting, not recorded");
    }
};

TEST_F(PhysicsTest, ACrowdMovingFarBetweenChangesMeetsExactlyTheTriggersItTouches) {
    // Balls and trigger spheres wander over a street for many steps, moving up to several times
    // the distance the near lists allow for, across each other's paths; three triggers are wider
    // than any grid cell, one of them walking and one wider than the coarse cells. Now and then a ball or a zone goes and comes back, and new balls join (taking
    // the slots of those gone). After every step the pairs the triggers heard entered and not yet
    // left must be exactly those whose spheres meet.
    const std::set<OpenPair>& open = PairLog::open;
    PairLog::Reset();
    struct Walker {
        br::GameObject* go;
        float radius;
        br::Vector3 centre, reach;  // an ellipse around centre
        float speed, phase;
        bool zone;
    };
    std::vector<Walker> walkers;
    auto add = [&](const std::string& name, float radius, br::Vector3 centre, br::Vector3 reach, float speed,
                   float phase, bool zone, bool body) {
        br::GameObject* go = Object(name, centre);
        Sphere(go, radius, zone);
        if (body) Body(go, true);
        if (zone) go->AddComponent<PairLog>();
        walkers.push_back({go, radius, centre, reach, speed, phase, zone});
    };
    for (int i = 0; i < 40; ++i) {
        const float f = static_cast<float>(i);
        add("Ball" + std::to_string(i), 0.3f + 0.01f * static_cast<float>(i % 7), {std::fmod(f * 7.3f, 40.0f) - 20, 0, std::fmod(f * 3.1f, 24.0f) - 12},
            {6.0f + std::fmod(f, 5.0f), 0.5f * static_cast<float>(i % 3), 4.0f + std::fmod(f * 1.7f, 6.0f)},
            0.02f + 0.004f * static_cast<float>(i % 9), f, false, true);
    }
    for (int i = 0; i < 6; ++i) {
        const float f = static_cast<float>(i);
        add("Zone" + std::to_string(i), 0.8f + 0.15f * f, {-15.0f + 6.0f * f, 0, 0},
            i % 2 ? br::Vector3(5, 0, 8) : br::Vector3(0, 0, 0), 0.03f, f, true, i % 2 == 1);
    }
    add("Square", 9.0f, {0, 0, 30}, {0, 0, 0}, 0, 0, true, false);  // a static, wide zone
    add("Stroller", 0.5f, {0, 0, 30}, {14, 0, 14}, 0.015f, 0, false, true);
    // A wide zone that moves (filed in the coarse cells) and one too wide for those.
    add("Plaza", 12.0f, {0, 0, 10}, {10, 0, 6}, 0.02f, 1.0f, true, true);
    add("Field", 40.0f, {58, 0, 0}, {0, 0, 0}, 0, 0, true, false);

    int checked = 0, met = 0;
    for (int step = 1; step <= 400; ++step) {
        if (step % 40 == 0) {
            walkers[static_cast<std::size_t>(step / 40 * 3 % 40)].go->SetActive(false);
            walkers[40 + static_cast<std::size_t>(step / 40 % 6)].go->SetActive(false);
        }
        if (step % 40 == 20) {
            for (Walker& w : walkers) w.go->SetActive(true);
            add("Late" + std::to_string(step), 0.4f, {0, 0, 5}, {12, 0, 9}, 0.025f, static_cast<float>(step), false,
                true);
        }
        for (Walker& w : walkers) {
            const float t = w.speed * static_cast<float>(step) + w.phase;
            w.go->transform().SetPosition(w.centre + br::Vector3(w.reach.x * std::cos(t), w.reach.y * std::sin(2 * t),
                                                                 w.reach.z * std::sin(t)));
        }
        FixedSteps(1);
        for (const Walker& z : walkers) {
            if (!z.zone) continue;
            if (!z.go->activeSelf()) {
                for (const OpenPair& p : open) ASSERT_NE(p.zone, z.go->name()) << "a zone that has gone";
                continue;
            }
            for (const Walker& o : walkers) {
                if (o.zone) continue;
                if (!o.go->activeSelf()) {
                    ASSERT_EQ(open.count({z.go->name(), o.go->name()}), 0u) << o.go->name() << " has gone";
                    continue;
                }
                ASSERT_TRUE(PairLog::MatchesOverlap(*z.go, z.radius, *o.go, o.radius, checked, met)) << "at step " << step;
            }
        }
    }
    EXPECT_EQ(PairLog::twice, 0);
    EXPECT_GT(met, 100);  // the crowd does cross the zones
    EXPECT_GT(checked, 10000);
}

TEST_F(PhysicsTest, AFewMoversInAStandingCrowdMeetExactlyTheTriggersTheyTouch) {
    // A standing crowd: a grid of balls each inside its own zone, touching its neighbours' zones.
    // Three balls and one zone move through it, each walking for a while and then standing (one
    // in small steps inside its cover, one in long strides that leave it, one jumping now and then);
    // the lists of the triggers nothing moved near are left alone. After every step the pairs the
    // triggers heard entered and not yet left must be exactly those whose spheres meet.
    PairLog::Reset();
    struct Thing {
        br::GameObject* go;
        float radius;
        bool zone;
    };
    std::vector<Thing> things;
    auto add = [&](const std::string& name, float radius, br::Vector3 at, bool zone) {
        br::GameObject* go = Object(name, at);
        Sphere(go, radius, zone);
        if (zone) {
            go->AddComponent<PairLog>();
        } else {
            Body(go, true);
        }
        things.push_back({go, radius, zone});
        return go;
    };
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 6; ++j) {
            const br::Vector3 at(2.0f * static_cast<float>(i), 0, 2.0f * static_cast<float>(j));
            add("Ball" + std::to_string(i) + "_" + std::to_string(j), 0.3f, at, false);
            add("Zone" + std::to_string(i) + "_" + std::to_string(j), 1.5f, at, true);
        }
    }
    br::GameObject* creeper = add("Creeper", 0.3f, {-3, 0, 5}, false);
    br::GameObject* strider = add("Strider", 0.4f, {9, 0, -3}, false);
    br::GameObject* jumper = add("Jumper", 0.3f, {1, 0, 1}, false);
    br::GameObject* roamer = add("Roamer", 1.0f, {20, 0, 3}, true);
    int checked = 0, met = 0;
    for (int step = 1; step <= 360; ++step) {
        const bool walking = step / 30 % 2 == 0;
        if (walking) {
            creeper->transform().SetPosition(creeper->transform().position() + br::Vector3(0.05f, 0, 0.01f));
            strider->transform().SetPosition(strider->transform().position() + br::Vector3(0.1f, 0, 0.6f));
            roamer->transform().SetPosition(roamer->transform().position() + br::Vector3(-0.08f, 0, 0.02f));
        }
        if (step % 45 == 0) {
            const float k = static_cast<float>(step / 45);
            jumper->transform().SetPosition({std::fmod(k * 7.0f, 18.0f) + 0.5f, 0, std::fmod(k * 5.0f, 10.0f) + 0.7f});
        }
        if (strider->transform().position().z > 13.0f) strider->transform().SetPosition({9 - 1.3f * static_cast<float>(step % 5), 0, -3});
        FixedSteps(1);
        for (const Thing& z : things) {
            if (!z.zone) continue;
            for (const Thing& o : things) {
                if (o.zone) continue;
                ASSERT_TRUE(PairLog::MatchesOverlap(*z.go, z.radius, *o.go, o.radius, checked, met)) << "at step " << step;
            }
        }
    }
    EXPECT_EQ(PairLog::twice, 0);
    EXPECT_GT(met, 60 * 360);  // every ball stays in its own zone, and the movers meet more
    EXPECT_GT(checked, 100000);
}

TEST_F(PhysicsTest, ScaleAndResizingChangeWhatATriggerReaches) {
    br::GameObject* zone = Object("Zone", {0, 0, 0});
    auto* sphere = Sphere(zone, 1, true);
    Body(zone, true);
    zone->AddComponent<ContactLog>();
    Object("Far", {2.5f, 0, 0});
    Box(engine->Find("Far"), {0.2f, 0.2f, 0.2f});
    FixedSteps(1);
    EXPECT_THAT(Events(), IsEmpty());
    zone->transform().SetLocalScale({3, 3, 3});  // radius 3 in the world
    FixedSteps(1);
    EXPECT_EQ(Count("Zone: enter Far"), 1);
    zone->transform().SetLocalScale({1, 1, 1});
    FixedSteps(1);
    EXPECT_EQ(Count("Zone: exit Far"), 1);
    sphere->SetRadius(20.0f);  // a converted person's detection zone
    FixedSteps(1);
    EXPECT_EQ(Count("Zone: enter Far"), 2);
}

TEST_F(PhysicsTest, ATriggerThatBecomesSolidSwapsItsPairs) {
    br::GameObject* person = Mover("Person", {0, 0, 0});
    person->GetComponent<br::SphereCollider>()->SetTrigger(true);
    br::GameObject* zone = Object("Zone", {0.5f, 0, 0});
    Sphere(zone, 1, true);
    zone->AddComponent<ContactLog>();
    br::GameObject* wall = Object("Wall", {-0.5f, 0, 0});
    Box(wall, {0.5f, 0.5f, 0.5f});
    FixedSteps(1);
    EXPECT_THAT(Events(), ElementsAre("Person: enter Wall"));
    Events().clear();
    person->GetComponent<br::SphereCollider>()->SetTrigger(false);
    FixedSteps(1);
    EXPECT_THAT(Events(), ElementsAre("Person: exit Wall", "Zone: enter Person", "Person: enter Zone",
                                      "Person: hit Wall"));
}

TEST_F(PhysicsTest, MeshCollidersMeetTriggersAndRefuseBrokenTriangles) {
    br::GameObject* ramp = Object("Ramp", {0, 0, 0});
    auto* mesh = ramp->AddComponent<br::MeshCollider>();
    mesh->SetMesh({{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}}, {0, 2, 1, 0, 3, 2});
    br::GameObject* ball = Mover("Ball", {0, 0.3f, 0}, 0.5f);
    ball->GetComponent<br::SphereCollider>()->SetTrigger(true);
    FixedSteps(1);
    EXPECT_THAT(Events(), ElementsAre("Ball: enter Ramp"));
    ball->transform().SetPosition({0, 0.6f, 0});
    FixedSteps(1);
    EXPECT_THAT(Events(), ElementsAre("Ball: enter Ramp", "Ball: exit Ramp"));

    br::GameObject* broken = Object("Broken", {0, 0, 0});
    broken->AddComponent<br::MeshCollider>()->SetMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 5});
    FixedSteps(1);
    EXPECT_TRUE(
        log.Contains(br::log::Level::Error,
                     "MeshCollider on \"Broken\": triangle index 5 (entry 2) is out of range for 3 vertices; "
                     "it collides with nothing"));
}

// ---- collisions -------------------------------------------------------------------------------

TEST_F(PhysicsTest, AFallingBoxHitsTheGroundOnceWithContactPoints) {
    br::GameObject* ground = Object("Ground", {0, -0.5f, 0});
    Box(ground, {20, 1, 20});
    ground->AddComponent<ContactLog>();
    br::GameObject* crate = Object("Crate", {0, 2, 0});
    Box(crate, {1, 1, 1});
    br::Rigidbody* rb = Body(crate, false);
    auto* crateLog = crate->AddComponent<ContactLog>();
    FixedSteps(150);  // falls, lands and rests
    EXPECT_THAT(Events(), ElementsAre("Ground: hit Crate", "Crate: hit Ground"));
    ASSERT_EQ(crateLog->collisions.size(), 1u);
    const br::Collision& c = crateLog->collisions[0];
    EXPECT_EQ(c.collider, ground->GetComponent<br::BoxCollider>());
    EXPECT_EQ(c.rigidbody, nullptr);
    ASSERT_GE(c.contactCount, 1);
    for (const br::ContactPoint& p : c.contacts()) {
        EXPECT_NEAR(p.point.y, 0.0f, 0.05f);
        EXPECT_LE(std::abs(p.point.x), 0.55f);
        EXPECT_NEAR(p.normal.y, 1.0f, 1e-3f) << "pushes the crate up";
        EXPECT_EQ(p.thisCollider, crate->GetComponent<br::BoxCollider>());
    }
    // It fell 1.5 units before it landed.
    EXPECT_NEAR(c.relativeVelocity.y, std::sqrt(2.0f * 9.81f * 1.5f), 0.3f)
        << "the ground comes up at the falling crate";
    const auto& seenByGround = ground->GetComponent<ContactLog>()->collisions;
    ASSERT_EQ(seenByGround.size(), 1u);
    EXPECT_NEAR(seenByGround[0].GetContact(0).normal.y, -1.0f, 1e-3f);
    EXPECT_EQ(seenByGround[0].rigidbody, rb);
    EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.05f) << "rests on the ground";
}

// A body's contacts name the collider it has now: its shape is rebuilt when its colliders change,
// and the pair touching after the last step goes with the collider that left.
TEST_F(PhysicsTest, ContactsNameTheColliderABodyHasNowAfterItsCollidersChange) {
    br::GameObject* ground = Object("Ground", {0, -0.5f, 0});
    Box(ground, {20, 1, 20});
    br::GameObject* crate = Object("Crate", {0, 2, 0});
    br::BoxCollider* first = Box(crate, {1, 1, 1});
    Body(crate, false);
    auto* crateLog = crate->AddComponent<ContactLog>();
    FixedSteps(150);
    ASSERT_EQ(crateLog->collisions.size(), 1u);
    EXPECT_EQ(crateLog->collisions[0].GetContact(0).thisCollider, first);
    // The second collider takes a slot of its own before the first one goes.
    br::BoxCollider* second = Box(crate, {1, 1, 1});
    first->SetEnabled(false);
    crate->transform().SetPosition({0, 2, 0});
    FixedSteps(150);
    ASSERT_EQ(crateLog->collisions.size(), 2u) << "the new collider's first touch";
    EXPECT_EQ(crateLog->collisions[1].GetContact(0).thisCollider, second);
    EXPECT_EQ(crateLog->collisions[1].collider, ground->GetComponent<br::BoxCollider>());
    EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.05f) << "rests on the ground";
}

TEST_F(PhysicsTest, KinematicBodiesReportContactsAndTouchingAgainEntersAgain) {
    br::GameObject* wall = Object("Wall", {0, 0, 0});
    Box(wall, {1, 4, 4});
    br::GameObject* car = Object("Car", {-3, 0, 0});
    Box(car, {2, 1, 1});
    Body(car, true);
    car->AddComponent<ContactLog>();
    for (int i = 0; i < 30; ++i) {  // in until it touches, then back out, then in again
        const float x = i < 10   ? -3.0f + 0.2f * i
                        : i < 20 ? -1.2f - 0.2f * (i - 10)
                                 : -3.2f + 0.2f * (i - 20);
        car->transform().SetPosition({x, 0, 0});
        FixedSteps(1);
    }
    EXPECT_THAT(Events(), ElementsAre("Car: hit Wall", "Car: hit Wall"));
    // Two pieces of scenery pushed into each other say nothing.
    Events().clear();
    br::GameObject* rock = Object("Rock", {0.2f, 0, 0});
    Box(rock, {1, 1, 1});
    rock->AddComponent<ContactLog>();
    FixedSteps(3);
    EXPECT_EQ(Count("Rock: hit Wall"), 0);
}

// Boxes without a dynamic body (a kinematic car on a road, through a wall) stay touching while
// they are in contact, however long and however they move, and enter again once they have parted,
// also when only an axis across two edges parts them.
TEST_F(PhysicsTest, KinematicBoxesStayTouchingUntilTheyPartThenEnterAgain) {
    br::GameObject* ground = Object("Ground", {0, -0.5f, 0});
    Box(ground, {40, 1, 16});
    br::GameObject* wall = Object("Wall", {0, 2, 0});
    Box(wall, {1, 4, 4});
    br::GameObject* car = Object("Car", {-10, 0.75f, 0});
    Box(car, {2, 1.5f, 4});
    Body(car, true);
    car->AddComponent<ContactLog>();
    // Along the road and through the wall, then lifted clear and set down again.
    for (int i = 0; i <= 100; ++i) {
        car->transform().SetPosition({-10.0f + 0.2f * static_cast<float>(i), 0.75f, 0});
        FixedSteps(1);
    }
    car->transform().SetPosition({10, 1.5f, 0});
    FixedSteps(3);
    car->transform().SetPosition({10, 0.75f, 0});
    FixedSteps(2);
    EXPECT_THAT(Events(), ElementsAre("Car: hit Ground", "Car: hit Wall", "Car: hit Ground"));

    // A cube turned on two axes deep in a block, then moved where every face axis still overlaps
    // the block's but the axis across an edge of each parts them by 0.09, then back in.
    Events().clear();
    br::GameObject* block = Object("Block", {30, 5, 0});
    Box(block, {1, 1, 1});
    br::GameObject* cube = Object("Cube", {30.9f, 5.5f, 0});
    cube->transform().SetRotation(glm::angleAxis(glm::radians(45.0f), br::Vector3(0, 1, 0)) *
                                  glm::angleAxis(glm::radians(45.0f), br::Vector3(1, 0, 0)));
    Box(cube, {1, 1, 1});
    Body(cube, true);
    cube->AddComponent<ContactLog>();
    FixedSteps(2);
    cube->transform().SetPosition({31.25f, 5.8f, 0});
    FixedSteps(3);
    cube->transform().SetPosition({30.9f, 5.5f, 0});
    FixedSteps(2);
    EXPECT_THAT(Events(), ElementsAre("Cube: hit Block", "Cube: hit Block"));
}

TEST_F(PhysicsTest, CapsulesRestOnBoxesStandingLyingSunkAndOnASlope) {
    struct Case {
        const char* what;
        int direction;      // the capsule's axis
        br::Vector3 start;  // its centre
        bool groundFirst;   // which of the pair exists first (Bullet orders the pair by it)
        float slope;        // the ground's tilt about Z, degrees
        float restHeight;   // where its centre should settle above the ground's surface
    };
    const Case cases[] = {
        {"standing", 1, {0, 1.5f, 0}, true, 0, 1.0f},
        {"standing, ground made second", 1, {0, 1.5f, 0}, false, 0, 1.0f},
        {"lying", 0, {0, 1.0f, 0}, true, 0, 0.4f},
        {"lying, ground made second", 2, {0, 1.0f, 0}, false, 0, 0.4f},
        {"sunk through the surface", 1, {0, 0.3f, 0}, true, 0, 1.0f},
        {"lying across a slope", 2, {0, 1.0f, 0}, true, 20, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeEngine(FixtureContent());
        auto makeGround = [&] {
            br::GameObject* g = Object("Ground", {0, 0, 0});
            g->transform().SetRotation(br::EulerDegrees(0, 0, c.slope));
            Box(g, {40, 2, 40})->SetCenter({0, -1, 0});
            return g;
        };
        br::GameObject* ground = c.groundFirst ? makeGround() : nullptr;
        br::GameObject* pill = Object("Pill", c.start);
        auto* cap = pill->AddComponent<br::CapsuleCollider>();
        cap->SetRadius(0.4f);
        cap->SetHeight(2.0f);
        cap->SetDirection(c.direction);
        br::Rigidbody* rb = Body(pill, false);
        if (c.direction == 1)
            rb->SetConstraints(br::RigidbodyConstraints::Upright);  // a pill on its end topples
        if (!ground) ground = makeGround();
        FixedSteps(c.slope > 0 ? 50 : 150);
        // Height above the (possibly tilted) surface through the origin.
        const br::Vector3 up = ground->transform().up();
        const br::Vector3 p = pill->transform().position();
        EXPECT_NEAR(glm::dot(p, up), c.restHeight, 0.03f) << p.x << ", " << p.y << ", " << p.z;
        if (c.slope > 0) {
            EXPECT_LT(p.x, -0.5f) << "rolls down the slope";
        } else {
            EXPECT_LT(glm::length(br::Vector3(p.x, 0, p.z)), 0.05f) << "lands where it fell";
            EXPECT_LT(glm::length(rb->velocity()), 0.05f) << "and comes to rest";
        }
    }
}

// The frontal-hit test of a car, on the bounds and the first contact point of its collision.
bool IsFront(const br::Collider& car, const br::Vector3& point) {
    const br::Bounds b = car.bounds();
    const br::Vector3 corner(b.size().x * 0.5f, 0, b.size().z * 0.5f);
    const br::Vector3 fwd = car.transform().forward();
    const br::Vector3 flat(fwd.x, 0, fwd.z);
    return br::Angle(flat, point - b.center) < br::Angle(corner, flat);
}

TEST_F(PhysicsTest, ACarsBoundsAndFirstContactTellAFrontalHitFromASideOne) {
    struct Case {
        const char* what;
        float heading;       // degrees about Y; 0 drives along +Z
        br::Vector3 start;   // the car's start; it drives 0.1 per step along its heading
        br::Vector3 runner;  // where the runner stands
        bool front;
    };
    const Case cases[] = {
        {"runner ahead", 0, {0, 0.5f, -4}, {0, 1, 0}, true},
        {"runner ahead of a car turned to +X", 90, {-4, 0.5f, 0}, {0, 1, 0}, true},
        {"runner walks into the side", 0, {0, 0.5f, 0}, {3, 1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeEngine(FixtureContent());
        Events().clear();
        br::GameObject* car = Object("Car", c.start);
        car->transform().SetRotation(br::EulerDegrees(0, c.heading, 0));
        auto* box = Box(car, {2, 1, 4});
        Body(car, true);
        auto* carLog = car->AddComponent<ContactLog>();
        br::GameObject* runner = Object("Runner", c.runner);
        runner->AddComponent<br::CapsuleCollider>()->SetRadius(0.4f);
        Body(runner, false)->SetConstraints(br::RigidbodyConstraints::HeightAndTilt);
        const br::Bounds b = box->bounds();
        EXPECT_NEAR(b.size().x, c.heading == 0 ? 2.0f : 4.0f, 1e-4f);
        EXPECT_NEAR(b.size().z, c.heading == 0 ? 4.0f : 2.0f, 1e-4f);
        for (int i = 0; i < 60 && carLog->collisions.empty(); ++i) {
            if (c.front)
                car->transform().Translate(car->transform().forward() * 0.1f);
            else
                runner->transform().Translate({-0.1f, 0, 0});
            FixedSteps(1);
        }
        ASSERT_EQ(carLog->collisions.size(), 1u);
        EXPECT_EQ(IsFront(*box, carLog->collisions[0].GetContact(0).point), c.front);
    }
}

TEST_F(PhysicsTest, AContactOnAChildColliderNamesThatColliderAndReachesTheBody) {
    br::GameObject* ground = Object("Ground", {0, -0.5f, 0});
    Box(ground, {20, 1, 20});
    br::GameObject* cart = Object("Cart", {0, 2, 0});
    Body(cart, false);
    cart->AddComponent<ContactLog>();
    br::GameObject* wheel = Object("Wheel", {1, 1.5f, 0}, &cart->transform());
    auto* wheelBox = Box(wheel, {0.5f, 0.5f, 0.5f});
    br::GameObject* top = Object("Top", {0, 2.5f, 0}, &cart->transform());
    Box(top, {2, 0.5f, 2});
    FixedSteps(60);
    ASSERT_FALSE(cart->GetComponent<ContactLog>()->collisions.empty());
    const br::Collision& c = cart->GetComponent<ContactLog>()->collisions[0];
    EXPECT_EQ(c.GetContact(0).thisCollider, wheelBox) << "the wheel hangs lowest and lands first";
}

// ---- ray tests --------------------------------------------------------------------------------

TEST_F(PhysicsTest, ARayPassesThroughTriggersAndStopsAtTheFirstSolidBox) {
    Box(Object("Zone", {3, 0, 0}), {2, 2, 2}, true);
    br::GameObject* wall = Object("Wall", {10, 0, 0});
    auto* wallBox = Box(wall, {2, 2, 2});
    Box(Object("Behind", {14, 0, 0}), {2, 2, 2});
    br::RaycastHit hit;
    ASSERT_TRUE(br::Physics::Raycast({0, 0, 0}, {1, 0, 0}, 27.0f, br::Physics::kAllLayers, hit));
    EXPECT_EQ(hit.collider, wallBox);
    EXPECT_NEAR(hit.distance, 9.0f, 1e-3f);
    EXPECT_NEAR(hit.point.x, 9.0f, 1e-3f);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f);
    EXPECT_EQ(hit.transform(), &wall->transform());
    EXPECT_FALSE(br::Physics::Raycast({0, 0, 0}, {1, 0, 0}, 8.5f, br::Physics::kAllLayers, hit));
    EXPECT_FALSE(br::Physics::Raycast({0, 0, 0}, {0, 1, 0}, 27.0f, br::Physics::kAllLayers, hit));
}

TEST_F(PhysicsTest, ALayerMaskChoosesWhatARayCanHit) {
    const int zombie = br::Layers::NameToLayer("Zombie");
    const int people = br::Layers::NameToLayer("People");
    ASSERT_GE(zombie, 0);
    ASSERT_GE(people, 0);
    br::GameObject* near = Object("Near", {4, 0, 0});
    near->SetLayer(zombie);
    Box(near, {1, 1, 1});
    br::GameObject* far = Object("Far", {8, 0, 0});
    far->SetLayer(people);
    Box(far, {1, 1, 1});
    br::RaycastHit hit;
    ASSERT_TRUE(br::Physics::Raycast({0, 0, 0}, {1, 0, 0}, 20, br::Physics::kAllLayers, hit));
    EXPECT_EQ(hit.transform(), &near->transform());
    ASSERT_TRUE(br::Physics::Raycast({0, 0, 0}, {1, 0, 0}, 20, ~br::Layers::GetMask({"Zombie"}), hit));
    EXPECT_EQ(hit.transform(), &far->transform());
    EXPECT_FALSE(br::Physics::Raycast({0, 0, 0}, {1, 0, 0}, 20, br::Layers::GetMask({"Default"}), hit));

    // Colliders of one body on different layers are told apart.
    br::GameObject* body = Object("Body", {0, 0, 5});
    Body(body, true);
    br::GameObject* front = Object("Front", {0, 0, 4}, &body->transform());
    front->SetLayer(zombie);
    Box(front, {1, 1, 1});
    br::GameObject* back = Object("Back", {0, 0, 6}, &body->transform());
    back->SetLayer(people);
    auto* backBox = Box(back, {1, 1, 1});
    ASSERT_TRUE(br::Physics::Raycast({0, 0, 0}, {0, 0, 1}, 20, br::Layers::GetMask({"People"}), hit));
    EXPECT_EQ(hit.collider, backBox);
    EXPECT_NEAR(hit.distance, 5.5f, 1e-3f);
}

TEST_F(PhysicsTest, RaysSeeCollidersWhereCodeJustPutThem) {
    br::GameObject* wall = Object("Wall", {10, 0, 0});
    Box(wall, {2, 2, 2});
    br::GameObject* door = Object("Door", {0, 0, 50});
    Box(door, {2, 2, 2});
    Body(door, true);
    br::RaycastHit hit;
    ASSERT_TRUE(br::Physics::Raycast({0, 0, 0}, {1, 0, 0}, 30, br::Physics::kAllLayers, hit));
    EXPECT_NEAR(hit.distance, 9.0f, 1e-3f);
    // Scenery and a kinematic body moved by code, seen after a step or an explicit sync.
    wall->transform().SetPosition({20, 0, 0});
    FixedSteps(1);
    ASSERT_TRUE(br::Physics::Raycast({0, 0, 0}, {1, 0, 0}, 30, br::Physics::kAllLayers, hit));
    EXPECT_NEAR(hit.distance, 19.0f, 1e-3f);
    door->transform().SetPosition({5, 0, 0});
    br::Physics::SyncTransforms();
    ASSERT_TRUE(br::Physics::Raycast({0, 0, 0}, {1, 0, 0}, 30, br::Physics::kAllLayers, hit));
    EXPECT_NEAR(hit.distance, 4.0f, 1e-3f);
    EXPECT_EQ(hit.transform(), &door->transform());
}

TEST_F(PhysicsTest, PreparingQueriesSyncsOnceAFrameAsTheFirstQueryWould) {
    br::GameObject* door = Object("Door", {0, 0, 50});
    Box(door, {2, 2, 2});
    Body(door, true);
    FixedSteps(1);
    br::RaycastHit hit;
    // Prepared in place of the frame's first query: a later move in the frame is not seen...
    door->transform().SetPosition({5, 0, 0});
    br::Physics::PrepareQueries();
    door->transform().SetPosition({8, 0, 0});
    ASSERT_TRUE(br::Physics::Raycast({0, 0, 0}, {1, 0, 0}, 30, br::Physics::kAllLayers, hit));
    EXPECT_NEAR(hit.distance, 4.0f, 1e-3f);
    // ...and once a query has synced the frame, preparing again changes nothing.
    door->transform().SetPosition({12, 0, 0});
    br::Physics::PrepareQueries();
    ASSERT_TRUE(br::Physics::Raycast({0, 0, 0}, {1, 0, 0}, 30, br::Physics::kAllLayers, hit));
    EXPECT_NEAR(hit.distance, 4.0f, 1e-3f);
    // The next frame's first query sees where the door is now.
    FixedSteps(1);
    ASSERT_TRUE(br::Physics::Raycast({0, 0, 0}, {1, 0, 0}, 30, br::Physics::kAllLayers, hit));
    EXPECT_NEAR(hit.distance, 11.0f, 1e-3f);
}

TEST_F(PhysicsTest, RaysFindTheNearestOfTurnedScaledAndLyingShapesUpToTheirRims) {
    // Each shape stands across the ray's way at z = 10, 14 and 18: a box turned 45 degrees (its
    // corner reaches 1.41 across), a sphere of radius 1 under a parent scaled by 2, a capsule lying
    // along x (its ends reach 2 across).
    struct Case {
        const char* shape;
        float across;   // the ray's offset along x
        bool hits;
        float nearZ;    // where a ray from z = 0 meets the first shape
    };
    const Case cases[] = {
        {"box", 0.0f, true, 10.0f - std::sqrt(2.0f)},
        {"box", 1.3f, true, 10.0f - (std::sqrt(2.0f) - 1.3f)},
        {"box", 1.5f, false, 0.0f},
        {"sphere", 0.0f, true, 12.0f},
        {"sphere", 1.9f, true, 14.0f - std::sqrt(4.0f - 1.9f * 1.9f)},
        {"sphere", 2.1f, false, 0.0f},
        {"capsule", 0.0f, true, 17.5f},
        {"capsule", 1.9f, true, 18.0f - std::sqrt(0.25f - 0.4f * 0.4f)},
        {"capsule", 2.1f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " at " + std::to_string(c.across));
        br::GameObject* root = Object("Root", {0, 0, 0});
        br::GameObject* go = nullptr;
        const std::string shape = c.shape;
        if (shape == "box") {
            go = Object("Shape", {0, 0, 10}, &root->transform());
            go->transform().SetRotation(br::EulerDegrees(0, 45, 0));
            Box(go, {2, 2, 2});
        } else if (shape == "sphere") {
            br::GameObject* scaled = Object("Scaled", {0, 0, 0}, &root->transform());
            scaled->transform().SetLocalScale({2, 2, 2});
            go = Object("Shape", {0, 0, 14}, &scaled->transform());
            Sphere(go, 1.0f);
            Body(go, true);
        } else {
            go = Object("Shape", {0, 0, 18}, &root->transform());
            auto* cap = go->AddComponent<br::CapsuleCollider>();
            cap->SetRadius(0.5f);
            cap->SetHeight(4.0f);
            cap->SetDirection(0);
            Body(go, true);
        }
        // Two more boxes on the way beyond, so each ray also passes over shapes it hits later.
        Box(Object("Beyond", {c.across, 0, 24}, &root->transform()), {1, 1, 1});
        Box(Object("Before", {c.across, 0, -4}, &root->transform()), {1, 1, 1});
        br::RaycastHit hit;
        ASSERT_TRUE(br::Physics::Raycast({c.across, 0, 0}, {0, 0, 1}, 30, br::Physics::kAllLayers, hit));
        if (c.hits) {
            EXPECT_EQ(hit.transform(), &go->transform());
            EXPECT_NEAR(hit.point.z, c.nearZ, 0.02f);
        } else {
            EXPECT_EQ(hit.transform()->gameObject().name(), "Beyond");
        }
        // From the far side the nearest is the box beyond, and from behind the box before.
        ASSERT_TRUE(br::Physics::Raycast({c.across, 0, 30}, {0, 0, -1}, 40, br::Physics::kAllLayers, hit));
        EXPECT_EQ(hit.transform()->gameObject().name(), "Beyond");
        ASSERT_TRUE(br::Physics::Raycast({c.across, 0, -10}, {0, 0, 1}, 40, br::Physics::kAllLayers, hit));
        EXPECT_EQ(hit.transform()->gameObject().name(), "Before");
        engine->DestroyImmediate(root);
    }
}

TEST_F(PhysicsTest, CollidersFollowAParentMovedByCode) {
    // A trigger and a wall on child objects; only their parents move.
    Mover("Ball", {0, 0, 0});
    br::GameObject* zoneParent = Object("ZoneParent", {10, 0, 0});
    br::GameObject* zone = Object("Zone", {13, 0, 0}, &zoneParent->transform());
    Sphere(zone, 1.0f, true);
    zone->AddComponent<ContactLog>();
    br::GameObject* wallParent = Object("WallParent", {0, 0, 0});
    Box(Object("Wall", {20, 0, 0}, &wallParent->transform()), {1, 4, 4});
    FixedSteps(2);
    EXPECT_THAT(Events(), IsEmpty());

    zoneParent->transform().SetPosition({-2.5f, 0, 0});
    FixedSteps(1);
    EXPECT_EQ(Count("Zone: enter Ball"), 1);
    FixedSteps(3);  // standing still: nothing more
    zoneParent->transform().SetLocalRotation(br::EulerDegrees(0, 90, 0));  // swings the zone away
    FixedSteps(1);
    EXPECT_EQ(Count("Zone: exit Ball"), 1);
    EXPECT_EQ(Events().size(), 4u);

    br::RaycastHit hit;
    ASSERT_TRUE(br::Physics::Raycast({-5, 0, 0}, {1, 0, 0}, 40, br::Physics::kAllLayers, hit));
    EXPECT_EQ(hit.transform()->gameObject().name(), "Ball");
    wallParent->transform().SetPosition({-22, 0, 0});
    FixedSteps(1);
    ASSERT_TRUE(br::Physics::Raycast({-5, 0, 0}, {1, 0, 0}, 40, br::Physics::kAllLayers, hit));
    EXPECT_EQ(hit.transform()->gameObject().name(), "Wall");
    EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
}

// ---- bodies -----------------------------------------------------------------------------------

TEST_F(PhysicsTest, BodiesFallUnderGravityAndTakeVelocityChangesWhateverTheirMass) {
    br::GameObject* faller = Object("Faller", {0, 100, 0});
    Sphere(faller, 0.5f);
    Body(faller, false);
    br::GameObject* floater = Object("Floater", {5, 100, 0});
    Sphere(floater, 0.5f);
    Body(floater, false, false);
    br::GameObject* bullet = Object("Bullet", {10, 100, 0});
    Sphere(bullet, 0.1f, true);
    br::Rigidbody* rb = Body(bullet, false, false);
    rb->SetMass(25.0f);
    rb->SetVelocity({0, 0, 0});
    rb->AddVelocityChange(br::Vector3(0, 0, 1) * 2.0f);
    FixedSteps(50);  // one second
    EXPECT_NEAR(faller->transform().position().y, 100.0f - 0.5f * 9.81f, 0.15f);
    EXPECT_NEAR(engine->Find("Faller")->GetComponent<br::Rigidbody>()->velocity().y, -9.81f, 0.05f);
    EXPECT_EQ(floater->transform().position(), br::Vector3(5, 100, 0));
    EXPECT_NEAR(bullet->transform().position().z, 2.0f, 1e-3f);
    EXPECT_NEAR(rb->velocity().z, 2.0f, 1e-4f);
    // Switching gravity back on takes effect at once.
    floater->GetComponent<br::Rigidbody>()->SetUseGravity(true);
    FixedSteps(10);
    EXPECT_LT(floater->transform().position().y, 99.9f);
}

TEST_F(PhysicsTest, LockModesHoldABodyThatIsPushed) {
    using C = br::RigidbodyConstraints;
    struct Case {
        const char* what;
        C lock;
        bool movesInPlane, movesUp, tilts, turns;
    };
    const Case cases[] = {
        {"no lock", C::None, true, true, true, true},
        {"running lock: height and tilt", C::HeightAndTilt, true, false, false, true},
        {"upright", C::Upright, true, true, false, true},
        {"full lock", C::FreezeAll, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeEngine(FixtureContent());
        br::GameObject* body = Object("Body", {0, 1, 0});
        Box(body, {1, 2, 1});
        br::Rigidbody* rb = Body(body, false, false);
        rb->SetConstraints(c.lock);
        // A heavy kinematic ram strikes it low and off-centre, rising, so it is shoved, lifted,
        // tipped and spun all at once.
        br::GameObject* ram = Object("Ram", {-2, 0.3f, 0.4f});
        Box(ram, {1, 0.5f, 0.5f});
        Body(ram, true);
        for (int i = 0; i < 25; ++i) {
            ram->transform().Translate({0.12f, 0.02f, 0});
            FixedSteps(1);
        }
        FixedSteps(10);
        const br::Vector3 p = body->transform().position();
        const br::Vector3 up = body->transform().up();
        const br::Vector3 fwd = body->transform().forward();
        EXPECT_EQ(std::abs(p.x) > 0.05f, c.movesInPlane) << p.x;
        EXPECT_EQ(std::abs(p.y - 1.0f) > 1e-4f, c.movesUp) << p.y;
        EXPECT_EQ(up.y < 0.9999f, c.tilts) << up.y;
        EXPECT_EQ(std::abs(fwd.x) > 1e-3f, c.turns) << fwd.x;
    }
}

TEST_F(PhysicsTest, CodeMovesKinematicBodiesAndDynamicOnesAlike) {
    br::GameObject* ground = Object("Ground", {0, -0.5f, 0});
    Box(ground, {40, 1, 40});
    // A kinematic pusher ignores gravity and shoves a dynamic box along.
    br::GameObject* pusher = Object("Pusher", {-2, 0.5f, 0});
    Box(pusher, {1, 1, 1});
    Body(pusher, true);
    br::GameObject* crate = Object("Crate", {0, 0.5f, 0});
    Box(crate, {1, 1, 1});
    Body(crate, false);
    for (int i = 0; i < 50; ++i) {
        pusher->transform().Translate({0.05f, 0, 0});
        FixedSteps(1);
    }
    EXPECT_NEAR(pusher->transform().position().y, 0.5f, 1e-5f);
    EXPECT_GT(crate->transform().position().x, 0.4f);
    // A dynamic body put somewhere by code goes on from there.
    crate->transform().SetPosition({10, 3, 10});
    FixedSteps(1);
    EXPECT_NEAR(crate->transform().position().x, 10.0f, 0.05f);
    EXPECT_LT(crate->transform().position().y, 3.0f);
    FixedSteps(100);
    EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsTest, ABodyAddedAfterItsCollidersTakesThemAlongAndFreesThemWhenItGoes) {
    br::GameObject* crate = Object("Crate", {0, 5, 0});
    Box(crate, {1, 1, 1});
    br::GameObject* lid = Object("Lid", {0, 5.6f, 0}, &crate->transform());
    auto* lidBox = Box(lid, {1, 0.2f, 1});
    FixedSteps(5);
    EXPECT_EQ(crate->transform().position().y, 5.0f) << "scenery stays put";
    br::Rigidbody* rb = Body(crate, false);
    EXPECT_EQ(lidBox->attachedRigidbody(), rb);
    FixedSteps(25);
    EXPECT_LT(crate->transform().position().y, 4.0f);
    const float y = crate->transform().position().y;
    rb->SetEnabled(false);
    EXPECT_EQ(lidBox->attachedRigidbody(), nullptr);
    FixedSteps(5);
    EXPECT_EQ(crate->transform().position().y, y);
    br::RaycastHit hit;
    ASSERT_TRUE(br::Physics::Raycast({0, 20, 0}, {0, -1, 0}, 30, br::Physics::kAllLayers, hit));
    EXPECT_EQ(hit.collider, lidBox);
}

TEST_F(PhysicsTest, AColliderPutUnderABodyJoinsItsShape) {
    br::GameObject* ground = Object("Ground", {0, -0.5f, 0});
    Box(ground, {20, 1, 20});
    br::GameObject* cart = Object("Cart", {0, 5, 0});
    Box(cart, {1, 1, 1});
    Body(cart, false);
    br::GameObject* load = Object("Load", {0, 4, 0});  // scenery the cart rests on
    Box(load, {1, 1, 1});
    FixedSteps(30);
    EXPECT_NEAR(cart->transform().position().y, 5.0f, 0.02f);
    // Hung under the cart, the load is part of it: the two fall until the load meets the ground.
    load->transform().SetParent(&cart->transform());
    FixedSteps(100);
    EXPECT_NEAR(load->transform().position().y, 0.5f, 0.03f);
    EXPECT_NEAR(cart->transform().position().y, 1.5f, 0.03f);
}

// A jumper's routine sets its body's locks in the same frame as its collider goes (a character
// switched to its ragdoll, a collider destroyed): the settings must not reach the freed shape.
TEST_F(PhysicsTest, SettingsChangedRightAfterTheBodysColliderWentAreKeptForTheRebuild) {
    for (bool compound : {false, true}) {
        SCOPED_TRACE(compound ? "compound" : "single shape");
        br::GameObject* runner = Object("Runner", {0, 5, 0});
        auto* own = Box(runner, {1, 2, 1});
        br::GameObject* hand = Object("Hand", {0.6f, 5, 0}, &runner->transform());
        auto* extra = compound ? Box(hand, {0.2f, 0.2f, 0.2f}) : nullptr;
        br::Rigidbody* rb = Body(runner, false);
        FixedSteps(2);
        own->SetEnabled(false);
        if (extra) extra->SetEnabled(false);
        rb->SetConstraints(br::RigidbodyConstraints::FreezeAll);
        rb->SetMass(3.0f);
        rb->SetUseGravity(false);
        FixedSteps(3);
        const float y = runner->transform().position().y;
        own->SetEnabled(true);
        FixedSteps(10);
        EXPECT_NEAR(runner->transform().position().y, y, 1e-4f) << "locked and weightless after the rebuild";
        engine->DestroyImmediate(runner);
    }
}

// ---- files ------------------------------------------------------------------------------------

TEST_F(PhysicsTest, ScenesDeclareBodiesAndColliders) {
    const char* scene = R"({"name": "Street", "objects": [
      {"name": "Ground", "position": [0, -0.5, 0],
       "components": [{"type": "BoxCollider", "fields": {"size": [20, 1, 20]}}]},
      {"name": "Runner", "position": [0, 3, 0], "components": [
        {"type": "Rigidbody", "fields": {"mass": 70, "constraints": 56, "useGravity": true}},
        {"type": "CapsuleCollider", "fields": {"radius": 0.4, "height": 1.8, "center": [0, 0.9, 0]}}]},
      {"name": "Finish", "position": [0, 1, 0], "components": [
        {"type": "BoxCollider", "fields": {"isTrigger": true, "size": [4, 2, 4]}}]}
    ]})";
    ASSERT_TRUE(engine->LoadSceneText(scene, "street.json"));
    br::GameObject* runner = engine->Find("Runner");
    ASSERT_NE(runner, nullptr);
    auto* rb = runner->GetComponent<br::Rigidbody>();
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->mass(), 70.0f);
    EXPECT_EQ(rb->constraints(), br::RigidbodyConstraints::FreezeRotation);
    EXPECT_TRUE(engine->Find("Finish")->GetComponent<br::BoxCollider>()->isTrigger());
    FixedSteps(100);
    EXPECT_NEAR(runner->transform().position().y, 0.0f, 0.05f) << "the capsule's foot rests on the ground";
    EXPECT_EQ(engine->GetService<br::PhysicsWorld>().stats().triggerPairs, 1);

    std::string error;
    EXPECT_FALSE(engine->LoadSceneText(
        R"({"name": "Bad", "objects": [{"name": "Box", "components": [{"type": "BoxCollider", "fields": {"size": 2}}]}]})",
        "bad.json", &error));
    EXPECT_THAT(error, ::testing::HasSubstr("object \"Box\", component \"BoxCollider\", field \"size\""));
}

}  // namespace
}  // namespace test

namespace test {
namespace {

// Colliders at the far ends of the float range have no finite extent or span between them; the
// trigger sweep must still run and report the ordinary pairs.
TEST_F(PhysicsTest, CollidersAtTheEndsOfTheFloatRangeLeaveTheTriggerSweepWorking) {
    br::GameObject* zone = Object("Zone", {0, 0, 0});
    Box(zone, {2, 2, 2}, true);
    zone->AddComponent<ContactLog>();
    for (const float z : {3.4e38f, -3.4e38f}) {
        br::GameObject* far = Object("Far", {0, 0, z});
        Box(far, {1, 1, 1});
        Body(far, true);
        Box(Object("FarZone", {0, 0, z}), {1e38f, 1, 1e38f}, true);
    }
    br::GameObject* ball = Mover("Ball", {-3, 0, 0});
    FixedSteps(2);
    ball->transform().SetPosition({0, 0, 0});
    FixedSteps(2);
    EXPECT_EQ(Count("Zone: enter Ball"), 1);
}

}  // namespace
}  // namespace test
