// Animators: states played by name, triggers and their transitions, bones posed from clips, and
// animation events reaching a relay's named operations at their times, headless.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/animation/animation.h"
#include "platform/objects/reflect_json.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using br::Animator;
using br::AnimationClip;
using br::AnimatorController;
using ::testing::ElementsAre;

// Notes each event with the animator's normalised time at the call.
class AnimTestRelay : public br::AnimationEventRelay {
public:
    AnimTestRelay() {
        AddAnimationEvent("AttackInvoke", &AnimTestRelay::AttackInvoke);
        AddAnimationEvent("Step", &AnimTestRelay::Step);
        AddAnimationEvent("A", &AnimTestRelay::A);
        AddAnimationEvent("B", &AnimTestRelay::B);
        AddAnimationEvent("ObjectDestroy", &AnimTestRelay::ObjectDestroy);
        AddAnimationEvent("GoIdle", &AnimTestRelay::GoIdle);
    }
    void AttackInvoke() { Note("AttackInvoke"); }
    void Step(const br::AnimationEvent& e) { Note("Step" + std::to_string(e.intParameter)); }
    void A() { Note("A"); }
    void B() { Note("B"); }
    void ObjectDestroy() { Note("ObjectDestroy"); }
    void GoIdle() {
        Note("GoIdle");
        GetComponent<Animator>()->Play("Idle");
    }
    void Note(const std::string& what) {
        calls.push_back(what);
        times.push_back(GetComponent<Animator>()->normalizedTime());
        frames.push_back(engine().frameCount());
    }
    std::vector<std::string> calls;
    std::vector<float> times;
    std::vector<std::int64_t> frames;
};

br::AnimationEvent Ev(float time, const char* function) {
    br::AnimationEvent e;
    e.time = time;
    e.functionName = function;
    return e;
}

std::filesystem::path AnimFixture(const std::string& name) {
    return std::filesystem::path(BRAINRUN_TEST_FIXTURES) / "content" / "anim" / name;
}

class AnimationTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        br::RegisterComponent<AnimTestRelay>("AnimTestRelay");
    }
    // The fixture zombie: an animator on the fixture controller, a relay, and bones Body/Arm.
    Animator* LoadZombie() {
        std::string error;
        EXPECT_TRUE(engine->LoadSceneFile(AnimFixture("zombie.json"), &error)) << error;
        zombie = engine->Find("Zombie");
        relay = zombie->GetComponent<AnimTestRelay>();
        return zombie->GetComponent<Animator>();
    }
    // A controller with one state playing a clip of `length` seconds with the given events.
    Animator* MakeAnimated(float length, std::vector<br::AnimationEvent> events, bool loop = true, float speed = 1.0f) {
        auto clip = std::make_unique<AnimationClip>();
        clip->length = length;
        clip->events = std::move(events);
        auto* c = engine->resources().AddAsset("AnimTestClip" + std::to_string(++made), std::move(clip));
        auto controller = std::make_unique<AnimatorController>();
        br::AnimatorState state;
        state.name = "Loop";
        state.clip.asset = c;
        state.loop = loop;
        state.speed = speed;
        controller->states.push_back(state);
        br::AnimatorState idle;
        idle.name = "Idle";
        controller->states.push_back(idle);
        auto* ctrl = engine->resources().AddAsset("AnimTestController" + std::to_string(made), std::move(controller));
        zombie = engine->CreateObject("Animated");
        auto* a = zombie->AddComponent<Animator>();
        a->controller.asset = ctrl;
        relay = zombie->AddComponent<AnimTestRelay>();
        return a;
    }

    br::GameObject* zombie = nullptr;
    AnimTestRelay* relay = nullptr;
    int made = 0;
};

TEST_F(AnimationTest, TheAttackEventCallsTheRelayAtItsTimeHeadless) {
    ASSERT_TRUE(engine->isHeadless());
    Animator* a = LoadZombie();
    EXPECT_EQ(a->currentStateName(), "Idle");
    Step();
    a->Play("Attack");
    // The attack clip lasts 0.8 s with its event half-way: 0.4 s, the 24th frame at 60 per second.
    Step(23);
    EXPECT_TRUE(relay->calls.empty());
    Step();
    ASSERT_THAT(relay->calls, ElementsAre("AttackInvoke"));
    EXPECT_GE(relay->times[0], 0.5f);
    EXPECT_LT(relay->times[0], 0.5f + 1.0f / 48.0f);
    // It does not loop: no second shot; the exit-time transition returns to Idle.
    Step(60);
    EXPECT_EQ(relay->calls.size(), 1u);
    EXPECT_EQ(a->currentStateName(), "Idle");
}

TEST_F(AnimationTest, EventsFireInOrderAcrossLoopWrapsAndLongFrames) {
    struct Case {
        const char* what;
        float dt;
        int frames;
        float speed;
        std::vector<std::string> expected;
    } cases[] = {
        // 1 s clip, A at 0.2 and B at 0.6.
        {"frame by frame", 1.0f / 60.0f, 80, 1.0f, {"A", "B", "A"}},
        {"a frame spanning both", 0.3f, 2, 2.5f, {"A", "B", "A"}},
        {"frames spanning loops", 0.3f, 2, 5.0f, {"A", "B", "A", "B", "A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Animator* a = MakeAnimated(1.0f, {Ev(0.6f, "B"), Ev(0.2f, "A")}, true, c.speed);
        Step(c.frames, c.dt);
        EXPECT_EQ(relay->calls, c.expected);
        for (std::size_t i = 1; i < relay->times.size(); ++i) {
            EXPECT_LE(relay->frames[i - 1], relay->frames[i]);
        }
        engine->Destroy(&a->gameObject());
        Step(1, 0.0f);
    }
}

TEST_F(AnimationTest, AnEventAtTheStartFiresOnEntryAndOnEveryLoop) {
    MakeAnimated(0.5f, {Ev(0.0f, "A")});
    Step(61);  // just over 1 s: the start, and two wraps
    EXPECT_THAT(relay->calls, ElementsAre("A", "A", "A"));
}

TEST_F(AnimationTest, AClipThatDoesNotLoopFiresOnceAndHoldsItsLastPose) {
    Animator* a = LoadZombie();
    a->posesHeadless = true;
    a->Play("Death");
    Step(120);
    EXPECT_THAT(relay->calls, ElementsAre("ObjectDestroy"));
    EXPECT_GT(a->normalizedTime(), 1.9f);
    const br::Quaternion body = engine->Find("Zombie/Body")->transform().localRotation();
    EXPECT_NEAR(glm::degrees(glm::angle(body)), 90.0f, 0.1f);
    EXPECT_EQ(log.Count("Animator on \"Zombie\": clip \"AnimZombieDeath\" animates \"Tail\", which is not under it"), 1);
}

TEST_F(AnimationTest, ClipsPoseBonesFoundByPath) {
    Animator* a = LoadZombie();
    a->posesHeadless = true;
    a->Play("Attack");
    Step(12);  // 0.2 s of 0.8: half-way to the raised arm
    const br::Transform& arm = engine->Find("Zombie/Body/Arm")->transform();
    EXPECT_NEAR(glm::degrees(glm::angle(arm.localRotation())), 45.0f, 0.5f);
    EXPECT_EQ(arm.localPosition(), br::Vector3(0.3f, 0.5f, 0)) << "channels without keys are left alone";

    // Keys listed out of order in the file still play in time order; a plain bone name is found
    // however deep it lies.
    a->Play("Run");
    Step(6);  // 0.1 s at state speed 1.5 = 0.15 s of 0.6
    EXPECT_NEAR(engine->Find("Zombie/Body")->transform().localPosition().y, 1.1f, 0.01f);
    EXPECT_NEAR(arm.localScale().x, 1.25f, 0.01f);
}

struct PoseReader : br::Component {
    bool ReadsAnimatedPose() const override { return true; }
};
struct OnBone : br::Component {};

TEST_F(AnimationTest, HeadlessBonesArePosedOnlyWhenSomethingReadsThem) {
    struct Case {
        const char* what;
        void (*arrange)(br::GameObject& zombie);
        bool posed;
    } cases[] = {
        {"nothing reads them", [](br::GameObject&) {}, false},
        {"a reader on the animator's object", [](br::GameObject& z) { z.AddComponent<PoseReader>(); }, true},
        {"a component on a bone",
         [](br::GameObject& z) { z.transform().Find("Body/Arm")->gameObject().AddComponent<OnBone>(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Animator* a = LoadZombie();
        c.arrange(*zombie);
        const br::Transform& arm = engine->Find("Zombie/Body/Arm")->transform();
        const br::Quaternion rest = arm.localRotation();
        a->Play("Attack");
        Step(30);
        // The event drives the game, so it fires whether or not the bones move.
        EXPECT_THAT(relay->calls, ElementsAre("AttackInvoke"));
        EXPECT_EQ(arm.localRotation() != rest, c.posed);
    }
}

// An animator whose step is only its time going on (headless, nobody reading its bones, a clip
// without events, every way out waiting for a trigger) still poses as soon as it is asked to or
// something comes to read its bones, and still leaves on a trigger.
TEST_F(AnimationTest, AnAnimatorThatOnlyKeepsTimeStillPosesWhenAskedAndLeavesOnATrigger) {
    Animator* a = LoadZombie();  // plays Idle: no events, left only by the death trigger
    Step(10);
    EXPECT_EQ(a->currentStateName(), "Idle");
    EXPECT_EQ(a->poseCount(), 0);
    const float t = a->normalizedTime();
    EXPECT_GT(t, 0.0f);
    a->posesHeadless = true;
    Step();
    EXPECT_EQ(a->poseCount(), 1);
    EXPECT_GT(a->normalizedTime(), t);
    a->posesHeadless = false;
    Step(3);
    EXPECT_EQ(a->poseCount(), 1);
    zombie->AddComponent<PoseReader>();
    a->Rebind();
    Step(2);
    EXPECT_EQ(a->poseCount(), 3);
    a->SetTrigger("IsDeath");
    Step();
    EXPECT_EQ(a->currentStateName(), "Death");
}

// Fixed answers per animator object, counting how often it is asked.
class FixedLod : public br::AnimationLevelOfDetail {
public:
    int PoseInterval(const Animator& a) override {
        auto it = intervals.find(a.name());
        return it == intervals.end() ? 1 : it->second;
    }
    std::map<std::string, int> intervals;
};

TEST_F(AnimationTest, TheLevelOfDetailThinsPosesButNotTimeOrEvents) {
    // Drawn (not headless): the level of detail decides the poses of bones only the drawing reads.
    struct Run {
        std::vector<std::string> calls;
        std::vector<float> times;
        std::vector<int> poses;  // per animator: near, far, unseen, held (a component on a bone)
        br::Quaternion unseenArm;
        float unseenTime = 0;
    };
    auto run = [&](bool lod) {
        br::EngineOptions o;
        o.contentDir = FixtureContent();
        o.dataDir = dataDir.path();
        o.headless = false;
        engine.reset();
        engine = std::make_unique<br::Engine>(o);
        std::string error;
        FixedLod fixed;
        fixed.intervals = {{"Far", 4}, {"Unseen", 0}, {"Held", 0}};
        std::vector<Animator*> animators;
        std::vector<AnimTestRelay*> relays;
        EXPECT_TRUE(engine->LoadSceneFile(AnimFixture("zombie.json"), &error)) << error;
        br::GameObject* original = engine->Find("Zombie");
        for (const char* who : {"Near", "Far", "Unseen", "Held"}) {
            br::GameObject* z = who == std::string("Near") ? original : engine->Instantiate(*original);
            z->SetName(who);
            animators.push_back(z->GetComponent<Animator>());
            relays.push_back(z->GetComponent<AnimTestRelay>());
        }
        engine->Find("Held")->transform().Find("Body/Arm")->gameObject().AddComponent<OnBone>();
        Step();
        if (lod) engine->GetService<br::AnimationWorld>().SetLevelOfDetail(&fixed);
        for (Animator* a : animators) a->Play("Attack");
        Step(40);  // past the attack's event and back to Idle through its exit time
        Run r;
        for (AnimTestRelay* rel : relays) {
            r.calls.insert(r.calls.end(), rel->calls.begin(), rel->calls.end());
            r.times.insert(r.times.end(), rel->times.begin(), rel->times.end());
        }
        for (Animator* a : animators) r.poses.push_back(a->poseCount());
        // The unseen one comes into view in the middle of the attack: its bones catch up at once.
        fixed.intervals["Unseen"] = 1;
        animators[2]->Play("Attack", 0.25f);
        Step();
        r.unseenArm = engine->Find("Unseen/Body/Arm")->transform().localRotation();
        r.unseenTime = animators[2]->normalizedTime();
        if (lod) engine->GetService<br::AnimationWorld>().SetLevelOfDetail(nullptr);
        return r;
    };
    const Run every = run(false);
    const Run thinned = run(true);
    EXPECT_EQ(thinned.calls, every.calls);
    EXPECT_EQ(thinned.times, every.times);
    EXPECT_EQ(thinned.calls.size(), 4u) << "one attack event each";
    EXPECT_THAT(every.poses, ElementsAre(41, 41, 41, 41));
    EXPECT_EQ(thinned.poses[0], 41) << "near: every frame";
    // Far: a quarter of the frames, plus one at each new state (Attack, then Idle).
    EXPECT_GE(thinned.poses[1], 40 / 4);
    EXPECT_LE(thinned.poses[1], 40 / 4 + 3);
    EXPECT_EQ(thinned.poses[2], 1) << "unseen: only the first pose, before the level of detail was set";
    EXPECT_EQ(thinned.poses[3], 41) << "a component on a bone reads the pose: every frame, seen or not";
    EXPECT_EQ(thinned.unseenTime, every.unseenTime);
    EXPECT_EQ(thinned.unseenArm, every.unseenArm);
}

TEST_F(AnimationTest, CopiesOfOneRigShareTheirBindingAndStillPoseTheirOwnBones) {
    // Three copies of the fixture zombie, the last with a renamed bone: the first two bind the same
    // way, the third finds what its own rig has.
    std::vector<Animator*> animators{LoadZombie()};
    br::GameObject* original = zombie;
    animators.push_back(engine->Instantiate(*original)->GetComponent<Animator>());
    animators.push_back(engine->Instantiate(*original)->GetComponent<Animator>());
    for (int i = 0; i < 3; ++i) {
        animators[static_cast<std::size_t>(i)]->gameObject().SetName("Zombie" + std::to_string(i));
        animators[static_cast<std::size_t>(i)]->posesHeadless = true;
    }
    engine->Find("Zombie2/Body/Arm")->SetName("Hand");
    for (Animator* a : animators) a->Play("Attack");
    Step(12);
    for (int i = 0; i < 2; ++i) {
        const br::Transform& arm = engine->Find("Zombie" + std::to_string(i) + "/Body/Arm")->transform();
        EXPECT_NEAR(glm::degrees(glm::angle(arm.localRotation())), 45.0f, 0.5f) << i;
    }
    EXPECT_EQ(engine->Find("Zombie2/Body/Hand")->transform().localRotation(), br::Quaternion(1, 0, 0, 0));
    EXPECT_EQ(log.Count("Animator on \"Zombie2\": clip \"AnimZombieAttack\" animates \"Body/Arm\", which is not under it"), 1);
    EXPECT_EQ(log.Count("Animator on \"Zombie0\": clip \"AnimZombieAttack\" animates \"Body/Arm\", which is not under it"), 0);
}

TEST_F(AnimationTest, EventsCarryTheirParameters) {
    Animator* a = LoadZombie();
    a->Play("Run");
    Step(24);  // 0.4 s at speed 1.5: one loop of 0.6 s
    EXPECT_THAT(relay->calls, ElementsAre("Step0", "Step1"));
}

TEST_F(AnimationTest, TriggersFireTheirTransitionOnceAndStayUntilUsed) {
    Animator* a = LoadZombie();
    a->Play("Run");
    Step(3);
    a->SetTrigger("IsDeath");
    EXPECT_TRUE(a->IsTriggerSet("IsDeath"));
    Step();
    EXPECT_EQ(a->currentStateName(), "Death");
    EXPECT_FALSE(a->IsTriggerSet("IsDeath")) << "used by the transition";
    // From any state does not restart the state already playing.
    Step(10);
    const float t = a->normalizedTime();
    a->SetTrigger("IsDeath");
    Step();
    EXPECT_EQ(a->currentStateName(), "Death");
    EXPECT_GT(a->normalizedTime(), t);
    EXPECT_TRUE(a->IsTriggerSet("IsDeath")) << "no transition took it";
    a->ResetTrigger("IsDeath");
    EXPECT_FALSE(a->IsTriggerSet("IsDeath"));
    // A trigger without a transition from this state waits.
    a->SetTrigger("IsVictory");
    Step(5);
    EXPECT_TRUE(a->IsTriggerSet("IsVictory"));
}

TEST_F(AnimationTest, ATriggerSetAfterRepeatedResetsAndSetsStillTakesItsTransition) {
    // Animators skip the transition pass while no trigger is set: resetting an unset trigger, or
    // setting a set one, must not make a set trigger look unset.
    Animator* a = LoadZombie();
    a->Play("Run");
    Step(2);
    a->SetTrigger("IsDeath");
    a->ResetTrigger("IsDeath");
    a->ResetTrigger("IsDeath");
    a->ResetTrigger("IsVictory");
    Step(2);
    EXPECT_EQ(a->currentStateName(), "Run");
    a->SetTrigger("IsDeath");
    Step();
    EXPECT_EQ(a->currentStateName(), "Death");
    // Used by the transition; a trigger set twice and used once is not left counted.
    a->Play("Run");
    a->SetTrigger("IsVictory");
    a->SetTrigger("IsVictory");
    a->ResetTrigger("IsVictory");
    a->SetTrigger("IsDeath");
    Step();
    EXPECT_EQ(a->currentStateName(), "Death");
}

TEST_F(AnimationTest, PlayingTheCurrentStateKeepsItsTimeUnlessATimeIsGiven) {
    Animator* a = LoadZombie();
    a->Play("Run");
    Step(10);
    const float t = a->normalizedTime();
    a->Play("Run");
    EXPECT_FLOAT_EQ(a->normalizedTime(), t);
    a->Play("Run", 0.0f);
    EXPECT_FLOAT_EQ(a->normalizedTime(), 0.0f);
    a->Play("Attack", 0.25f);
    EXPECT_TRUE(a->IsInState("Attack"));
    EXPECT_FLOAT_EQ(a->normalizedTime(), 0.25f);
}

TEST_F(AnimationTest, UnknownNamesAreLoggedOnceAndChangeNothing) {
    Animator* a = LoadZombie();
    a->Play("Run");
    for (int i = 0; i < 5; ++i) {
        a->Play("HawkMove");
        a->SetTrigger("IsFlying");
        Step();
    }
    EXPECT_EQ(a->currentStateName(), "Run");
    EXPECT_EQ(log.Count("Animator on \"Zombie\": controller \"AnimZombie\" has no state \"HawkMove\""), 1);
    EXPECT_EQ(log.Count("Animator on \"Zombie\": controller \"AnimZombie\" has no trigger \"IsFlying\""), 1);
}

TEST_F(AnimationTest, AnEventWithoutAReceiverIsLoggedOnceNotPerLoop) {
    MakeAnimated(0.1f, {Ev(0.5f, "Nobody"), Ev(0.7f, "A")});
    Step(60);
    EXPECT_EQ(log.Count("Animation event \"Nobody\" of clip \"AnimTestClip1\" has no receiver on \"Animated\""), 1);
    EXPECT_EQ(relay->calls.size(), 10u) << "the other event still fires every loop";
}

TEST_F(AnimationTest, ADisabledAnimatorStandsStillAndResumesWhereItWas) {
    Animator* a = MakeAnimated(1.0f, {Ev(0.5f, "A")});
    Step(20);
    a->SetEnabled(false);
    const float t = a->normalizedTime();
    Step(60);
    EXPECT_FLOAT_EQ(a->normalizedTime(), t);
    EXPECT_TRUE(relay->calls.empty());
    a->SetEnabled(true);
    Step(15);
    EXPECT_THAT(relay->calls, ElementsAre("A"));
}

TEST_F(AnimationTest, AReceiverThatSwitchesStateEndsTheOldClipsEvents) {
    MakeAnimated(1.0f, {Ev(0.3f, "GoIdle"), Ev(0.4f, "A")});
    Step(1, 0.3f);
    Step(1, 0.3f);  // crosses 0.3 and 0.4 in one frame
    EXPECT_THAT(relay->calls, ElementsAre("GoIdle"));
    EXPECT_EQ(zombie->GetComponent<Animator>()->currentStateName(), "Idle");
}

TEST_F(AnimationTest, ControllerProblemsAreReportedByName) {
    auto controller = std::make_unique<AnimatorController>();
    controller->states.push_back({"Idle", {}, 1.0f, true});
    controller->defaultState = "Walk";
    controller->triggers = {"Go"};
    controller->transitions = {{"Idle", "Fly", "Go", -1.0f}, {"Swim", "Idle", "Go", -1.0f},
                               {"Idle", "Idle", "Jump", -1.0f}, {"Any", "Idle", "", -1.0f}};
    auto* c = engine->resources().AddAsset("AnimBad", std::move(controller));
    auto* a = engine->CreateObject("Bad")->AddComponent<Animator>();
    a->controller.asset = c;
    Step();
    EXPECT_EQ(a->currentStateName(), "Idle");
    EXPECT_THAT(log.Texts(br::log::Level::Warning),
                ElementsAre("Animator controller \"AnimBad\": default state \"Walk\" is not one of its states; \"Idle\" is used",
                            "Animator controller \"AnimBad\": transition \"Idle\" -> \"Fly\" ends at an unknown state; it is ignored",
                            "Animator controller \"AnimBad\": transition \"Swim\" -> \"Idle\" starts at an unknown state; it is ignored",
                            "Animator controller \"AnimBad\": transition \"Idle\" -> \"Idle\" waits for unknown trigger \"Jump\"; it is ignored",
                            "Animator controller \"AnimBad\": transition \"Any\" -> \"Idle\" has neither a trigger nor an exit time; it is ignored"));
}

TEST_F(AnimationTest, ASceneNamingAMissingControllerIsRefused) {
    std::string error;
    EXPECT_FALSE(engine->LoadSceneFile(AnimFixture("missing_controller.json"), &error));
    EXPECT_THAT(error, ::testing::HasSubstr("AnimNoSuchController"));
    EXPECT_THAT(error, ::testing::HasSubstr("\"controller\""));
}

}  // namespace
}  // namespace test
