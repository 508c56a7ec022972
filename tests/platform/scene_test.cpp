// Scenes by build index: loads take effect at the start of the next frame, objects kept across
// loads survive, background loads report progress, broken or unknown scenes change nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/engine_fixture.h"
#include "support/test_components.h"

namespace test {
namespace {

// Registers the test component types and empties the callback trace before each test, so the
// entries a test finds there come from its own loads and steps.
class SceneTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterTestTypes();
        // Cleared last, so nothing recorded during set-up counts in a test's checks.
        Trace().clear();
    }
};

TEST_F(SceneTest, BuildListComesFromTheContentFolder) {
    // The count includes the broken scene at index 2: a file gets its place in the list even if
    // loading it later fails.
    EXPECT_EQ(engine->scenes().sceneCountInBuildSettings(), 3);
    EXPECT_EQ(engine->scenes().ScenePath(1).filename(), "second.json");
}

TEST_F(SceneTest, ALoadTakesEffectAtTheStartOfTheNextFrame) {
    engine->scenes().LoadScene(0);
    EXPECT_EQ(engine->Find("Hub"), nullptr);
    Step();
    ASSERT_NE(engine->Find("Hub"), nullptr);
    EXPECT_EQ(engine->scenes().activeScene().name(), "First");
    EXPECT_EQ(engine->scenes().activeScene().buildIndex(), 0);
    // Objects of a loaded scene run their first frame in the frame the load lands in.
    EXPECT_THAT(Trace(), ::testing::Contains("Hub:Update"));

    engine->scenes().LoadScene(1);
    // Zero frames are stepped, so the request stays pending and Hub is still found.
    Step(0);
    EXPECT_NE(engine->Find("Hub"), nullptr) << "nothing changes before the next frame";
    EXPECT_EQ(engine->Find("Arrival"), nullptr);
    // Emptied here so the positions compared below belong to the switch alone and not to the
    // frames Hub ran before it.
    Trace().clear();
    Step();
    EXPECT_EQ(engine->Find("Hub"), nullptr);
    EXPECT_NE(engine->Find("Arrival"), nullptr);
    // The old scene is torn down before the new one's creation steps.
    auto at = [](const std::string& s) { return std::find(Trace().begin(), Trace().end(), s) - Trace().begin(); };
    // An entry that is not in the trace gets the trace's size as its position, so a missing
    // Hub:OnDestroy fails this too.
    EXPECT_LT(at("Hub:OnDestroy"), at("Arrival:Awake"));
}

TEST_F(SceneTest, ObjectsKeptAcrossLoadsSurviveThem) {
    engine->scenes().LoadScene(0);
    Step();
    br::GameObject* keeper = engine->Find("Keeper");
    ASSERT_NE(keeper, nullptr);
    engine->DontDestroyOnLoad(*keeper);
    br::Ref<br::GameObject> ref(keeper);
    engine->scenes().LoadScene(1);
    Step(2);
    // The reference shows that the object still lives; the pointer comparison after it shows that
    // the name still leads to the same object and not to a newly made one.
    EXPECT_TRUE(ref);
    EXPECT_EQ(engine->Find("Keeper"), keeper);
    EXPECT_EQ(std::count(Trace().begin(), Trace().end(), "Keeper:OnDestroy"), 0);
    // The trace is not cleared between the loads. The one frame before the second load accounts
    // for one entry, so a second entry means Keeper went on updating after the switch.
    EXPECT_GT(std::count(Trace().begin(), Trace().end(), "Keeper:Update"), 1);
    EXPECT_NE(engine->FindObjectOfType<Recorder>(), nullptr);
}

TEST_F(SceneTest, BackgroundLoadReportsWhenItIsDone) {
    auto load = engine->scenes().LoadSceneAsync(1);
    // The returned handle is polled: it starts out not done, and the frame in which the load lands
    // fills it in.
    EXPECT_FALSE(load->isDone);
    Step();
    EXPECT_TRUE(load->isDone);
    EXPECT_FALSE(load->failed);
    EXPECT_FLOAT_EQ(load->progress, 1.0f);
    EXPECT_NE(engine->Find("Arrival"), nullptr);
}

TEST_F(SceneTest, ABrokenSceneIsRefusedAndTheLoadedOneStays) {
    engine->scenes().LoadScene(1);
    Step();
    auto load = engine->scenes().LoadSceneAsync(2);
    Step();
    EXPECT_TRUE(load->failed);
    // The old scene is given up only once the new one is accepted, so Arrival is still there and
    // no half-built Runner is left beside it.
    EXPECT_NE(engine->Find("Arrival"), nullptr);
    EXPECT_EQ(engine->Find("Runner"), nullptr);
    const std::string file = (FixtureContent() / "scenes" / "broken.json").string();
    EXPECT_TRUE(log.Contains(br::log::Level::Error,
                             file + ": object \"Runner\", component \"Linker\", field \"speed\": expected a number, got a string"))
        << ::testing::PrintToString(log.Texts());
}

TEST_F(SceneTest, AnIndexOutsideTheBuildListIsLoggedAndIgnored) {
    engine->scenes().LoadScene(7);
    Step();
    EXPECT_TRUE(log.Contains(br::log::Level::Error, "Scene with build index 7 is not in the build list (3 scenes)"));
    // No scene was loaded before the bad index, so the engine still has its initial scene, named
    // Untitled.
    EXPECT_EQ(engine->scenes().activeScene().name(), "Untitled");
}

}  // namespace
}  // namespace test
