// Lifecycle and frame order: creation, first-enable, per-frame, fixed-step and after-frame steps,
// enabling and disabling, destruction at the end of the frame, quitting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/engine_fixture.h"
#include "support/test_components.h"

namespace test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TraceSystem : public br::EngineSystem {
public:
    void FixedStep(float) override { Trace().push_back("physics"); }
    void Animate(float) override { Trace().push_back("animate"); }
    void Layout() override { Trace().push_back("layout"); }
    void Render() override { Trace().push_back("render"); }
};

br::Routine EveryFrame(Recorder* r) {
    while (true) {
        co_await br::NextFrame();
        r->Note("Routine");
    }
}

class Spawner : public br::Component {
public:
    void Update() override {
        if (spawned) return;
        spawned = true;
        Trace().push_back("spawn");
        engine().CreateObject("Child")->AddComponent<Recorder>();
    }
    bool spawned = false;
};

class Thrower : public br::Component {
public:
    void Update() override { throw std::runtime_error("bad state"); }
};

// Notes its build step with the field it read and whether anything of its scene was awake then.
class BuildNoter : public br::Component {
public:
    void OnBuilt() override {
        Trace().push_back(name() + ":OnBuilt " + label + (Trace().empty() || Trace().back().find("Awake") == std::string::npos ? "" : " after an Awake"));
    }
    void Awake() override { Trace().push_back(name() + ":Awake"); }

    template <class F>
    void Reflect(F& f) {
        f("label", label);
    }
    std::string label;
};

class LifecycleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterTestTypes();
        br::RegisterComponent<BuildNoter>("BuildNoter");
        Trace().clear();
    }
};

TEST_F(LifecycleTest, OneFrameRunsItsStepsInTheDocumentedOrder) {
    TraceSystem system;
    engine->AddSystem(&system);
    br::GameObject* go = engine->CreateObject("A");
    Recorder* rec = go->AddComponent<Recorder>();
    EXPECT_THAT(Trace(), ElementsAre("A:Awake", "A:OnEnable"));  // creation step at once
    rec->Invoke(&Recorder::Ping, 0.0f);
    rec->StartRoutine(EveryFrame(rec));
    Trace().clear();

    engine->Frame(0.02f);  // exactly one fixed step
    EXPECT_THAT(Trace(), ElementsAre("A:Start", "A:FixedUpdate", "physics", "A:Update", "A:Ping", "A:Routine",
                                     "animate", "A:LateUpdate", "layout", "render"));

    Trace().clear();
    engine->Destroy(go);
    EXPECT_TRUE(go->IsDestroying());
    engine->Frame(0.02f);
    // Still updated in the frame it was destroyed in, removed at the end of it.
    EXPECT_THAT(Trace(), ElementsAre("A:FixedUpdate", "physics", "A:Update", "A:Routine", "animate", "A:LateUpdate",
                                     "layout", "render", "A:OnDisable", "A:OnDestroy"));
    engine->RemoveSystem(&system);
}

TEST_F(LifecycleTest, FixedStepsFollowTheScaledClock) {
    br::GameObject* go = engine->CreateObject("A");
    go->AddComponent<Recorder>();
    auto fixedSteps = [] { return std::count(Trace().begin(), Trace().end(), "A:FixedUpdate"); };

    Step(60);  // one second at 60 frames per second: 50 steps of 0.02 s
    EXPECT_EQ(fixedSteps(), 50);
    Trace().clear();
    engine->time().timeScale = 0.5f;
    Step(60);
    EXPECT_EQ(fixedSteps(), 25);
    Trace().clear();
    engine->time().timeScale = 0.0f;
    Step(60);
    EXPECT_EQ(fixedSteps(), 0);
    EXPECT_FLOAT_EQ(engine->time().deltaTime, 0.0f);
    // A long frame is capped at a third of a second: at most 16 or 17 steps, not 250.
    Trace().clear();
    engine->time().timeScale = 1.0f;
    engine->Frame(5.0f);
    EXPECT_NEAR(engine->time().deltaTime, 1.0f / 3.0f, 1e-6);
    EXPECT_LE(fixedSteps(), 17);
}

TEST_F(LifecycleTest, ObjectsMadeDuringAFrameStartBeforeTheirFirstUpdate) {
    engine->CreateObject("Spawner")->AddComponent<Spawner>();
    Step();
    EXPECT_THAT(Trace(), ElementsAre("spawn", "Child:Awake", "Child:OnEnable"));
    Trace().clear();
    Step();
    ASSERT_GE(Trace().size(), 2u);
    EXPECT_EQ(Trace()[0], "Child:Start");
    EXPECT_EQ(Trace()[1], "Child:FixedUpdate");
}

TEST_F(LifecycleTest, InactiveObjectsAndDisabledComponentsWaitForTheirSteps) {
    br::GameObject* go = engine->CreateObject("Sleeper");
    go->SetActive(false);
    Recorder* rec = go->AddComponent<Recorder>();
    Step(3);
    EXPECT_THAT(Trace(), IsEmpty());  // no creation step while inactive

    go->SetActive(true);
    EXPECT_THAT(Trace(), ElementsAre("Sleeper:Awake", "Sleeper:OnEnable"));
    Trace().clear();
    rec->SetEnabled(false);
    EXPECT_THAT(Trace(), ElementsAre("Sleeper:OnDisable"));
    Trace().clear();
    Step(3);
    EXPECT_THAT(Trace(), IsEmpty());  // disabled: no first-enable step, no updates

    rec->SetEnabled(true);
    Step();
    EXPECT_EQ(Trace().front(), "Sleeper:OnEnable");
    EXPECT_EQ(Trace()[1], "Sleeper:Start");
    // Start runs once only, whatever happens later.
    Trace().clear();
    go->SetActive(false);
    go->SetActive(true);
    Step();
    EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "Sleeper:Start"), 0);
    EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "Sleeper:OnEnable"), 1);
}

TEST_F(LifecycleTest, DeactivatingAParentDisablesTheWholeSubtree) {
    br::GameObject* parent = engine->CreateObject("P");
    br::GameObject* child = engine->CreateObject("C", &parent->transform());
    child->AddComponent<Recorder>();
    Trace().clear();
    parent->SetActive(false);
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_THAT(Trace(), ElementsAre("C:OnDisable"));
    Trace().clear();
    child->SetActive(false);  // own flag off while the parent is off: nothing more to tell
    parent->SetActive(true);
    EXPECT_THAT(Trace(), IsEmpty());
    child->SetActive(true);
    EXPECT_THAT(Trace(), ElementsAre("C:OnEnable"));
}

TEST_F(LifecycleTest, SceneCreationStepsRunEarlierExecutionOrdersFirst) {
    ASSERT_TRUE(engine->LoadSceneFile(FixtureContent() / "scenes" / "first.json"));
    EXPECT_THAT(Trace(), ElementsAre("Early:EarlyAwake", "Hub:Awake", "Hub:OnEnable", "Keeper:Awake", "Keeper:OnEnable"));
    Trace().clear();
    Step();
    ASSERT_GE(Trace().size(), 2u);
    EXPECT_EQ(Trace()[0], "Hub:Start");
    EXPECT_EQ(Trace()[1], "Keeper:Start");
}

// The build step runs once for every component a scene or a copy builds, switched off or not,
// with its fields read and before the tree's creation steps; components added by code and
// template objects get none.
TEST_F(LifecycleTest, BuiltTreesPrepareEveryComponentOnceBeforeTheirCreationSteps) {
    const char* scene = R"({"name": "Built", "objects": [
      {"name": "On", "components": [{"type": "BuildNoter", "fields": {"label": "a"}}]},
      {"name": "Off", "active": false, "components": [{"type": "BuildNoter", "fields": {"label": "b"}}],
       "children": [{"name": "Under", "components": [{"type": "BuildNoter", "fields": {"label": "c"}}]}]}
    ]})";
    ASSERT_TRUE(engine->LoadSceneText(scene, "built.json"));
    const auto& roots = engine->scenes().activeScene().roots();
    ASSERT_EQ(roots.size(), 2u);
    br::GameObject* off = roots[1];
    EXPECT_THAT(Trace(), ElementsAre("On:OnBuilt a", "Off:OnBuilt b", "Under:OnBuilt c", "On:Awake"));
    Trace().clear();
    Step();
    off->SetActive(true);
    EXPECT_THAT(Trace(), ElementsAre("Off:Awake", "Under:Awake")) << "no second build step on activation";

    Trace().clear();
    br::GameObject* copy = engine->Instantiate(*engine->Find("On"));
    EXPECT_THAT(Trace(), ElementsAre("On(Clone):OnBuilt a", "On(Clone):Awake"));
    Trace().clear();
    copy->AddComponent<BuildNoter>();
    EXPECT_THAT(Trace(), ElementsAre("On(Clone):Awake"));
}

TEST_F(LifecycleTest, DestroyedObjectsLeaveEmptyReferencesAndTakeTheirChildren) {
    br::GameObject* parent = engine->CreateObject("P");
    br::GameObject* child = engine->CreateObject("C", &parent->transform());
    Recorder* rec = child->AddComponent<Recorder>();
    br::Ref<br::GameObject> parentRef(parent);
    br::Ref<Recorder> recRef(rec);
    engine->Destroy(parent);
    EXPECT_TRUE(parentRef);  // still there until the end of the frame
    Step();
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(recRef);
    EXPECT_EQ(engine->FindIncludingInactive("C"), nullptr);
    EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "C:OnDestroy"), 1);
}

TEST_F(LifecycleTest, DestroyingAComponentKeepsItsObject) {
    br::GameObject* go = engine->CreateObject("A");
    Recorder* rec = go->AddComponent<Recorder>();
    engine->Destroy(rec);
    Step();
    EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
    EXPECT_EQ(engine->Find("A"), go);
    EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "A:OnDestroy"), 1);
}

// A second base after Component: its part of the component lies at an offset.
struct Tagged {
    virtual ~Tagged() = default;
    int tag = 5;
};
struct TaggedRecorder : Recorder, Tagged {};
struct OtherTagged : br::Component, Tagged {
    OtherTagged() { tag = 6; }
};

TEST_F(LifecycleTest, LookupsByTypeFindTheRightPartOfEveryComponentTypeAgainAndAgain) {
    // Each lookup is asked twice per object: the second answer comes from what the first learnt of
    // each component type.
    br::GameObject* a = engine->CreateObject("A");
    a->AddComponent<Spawner>();
    auto* first = a->AddComponent<TaggedRecorder>();
    br::GameObject* b = engine->CreateObject("B");
    auto* other = b->AddComponent<OtherTagged>();
    b->AddComponent<TaggedRecorder>();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(a->GetComponent<Tagged>(), static_cast<Tagged*>(first));
        EXPECT_EQ(a->GetComponent<Tagged>()->tag, 5);
        EXPECT_EQ(a->GetComponent<Recorder>(), first);
        EXPECT_EQ(b->GetComponent<Tagged>(), static_cast<Tagged*>(other));
        EXPECT_EQ(b->GetComponent<Tagged>()->tag, 6);
        EXPECT_EQ(b->GetComponents<Tagged>().size(), 2u);
        EXPECT_EQ(b->GetComponent<Spawner>(), nullptr);
    }
    engine->Destroy(other);
    Step();
    EXPECT_EQ(b->GetComponent<Tagged>()->tag, 5) << "a destroyed component is passed over";
}

TEST_F(LifecycleTest, ACallbackThatThrowsIsLoggedAndTheFrameGoesOn) {
    br::GameObject* bad = engine->CreateObject("Bad");
    bad->AddComponent<Thrower>();
    engine->CreateObject("Good")->AddComponent<Recorder>();
    Step(2);
    EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "Good:Update"), 2);
    EXPECT_EQ(log.Count("Update of " + bad->GetComponent<Thrower>()->type().name + " on \"Bad\" failed: bad state"), 2);
}

TEST_F(LifecycleTest, QuitTellsEveryComponent) {
    engine->CreateObject("A")->AddComponent<Recorder>();
    br::GameObject* off = engine->CreateObject("B");
    off->AddComponent<Recorder>();
    off->SetActive(false);
    Trace().clear();
    engine->Quit();
    EXPECT_TRUE(engine->quitRequested());
    EXPECT_THAT(Trace(), ElementsAre("A:OnApplicationQuit", "B:OnApplicationQuit"));
}

}  // namespace
}  // namespace test
