// Scene start and level loading: the first scene's jump to the stored level, the
// loading scene's background load one frame after it starts, and the frame rate.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/scene_start.h"
#include "core_fixture.h"
#include "platform/ui/ui.h"
#include "support/temp_dir.h"

namespace core_test {
namespace {

// Fixture for the jumps between scenes. The history lists the build indexes of the loads that
// landed, in order, including the scene a test loads itself. It is read through the current engine
// on each call, so it stays right after MakeEngine has replaced that engine.
class SceneStartTest : public CoreTest {
protected:
    const std::vector<int>& history() { return engine->scenes().LoadHistory(); }
};

// A level's scene is the level plus one, and levels below 1 count as level 1: 7 gives 8, while 0
// and -3 both give 2. Adding one to the largest integer would overflow, so that value is returned
// unchanged.
TEST(SceneIndexTest, BothRulesGiveTheSameSceneForEveryStoredLevel) {
    EXPECT_EQ(scenes::LevelSceneIndex(0), 2);
    EXPECT_EQ(scenes::LevelSceneIndex(1), 2);
    EXPECT_EQ(scenes::LevelSceneIndex(7), 8);
    EXPECT_EQ(scenes::LevelSceneIndex(30), 31);
    EXPECT_EQ(scenes::LevelSceneIndex(-3), 2);
    EXPECT_EQ(scenes::LevelSceneIndex(std::numeric_limits<std::int32_t>::max()), std::numeric_limits<std::int32_t>::max());
}

TEST_F(SceneStartTest, AFreshInstallationGoesFromTheFirstSceneToSceneTwo) {
    EXPECT_EQ(engine->time().targetFrameRate, -1);
    LoadAndStep(0);
    EXPECT_EQ(history(), std::vector<int>{0});
    EXPECT_EQ(engine->time().targetFrameRate, 60);
    // The first scene asks for the jump while it starts, and the load lands in this following
    // frame.
    Step();
    EXPECT_EQ(history(), (std::vector<int>{0, 2}));
}

TEST_F(SceneStartTest, TheFirstSceneLoadsTheSceneOfTheStoredLevel) {
    for (int level : {1, 7}) {
        // A new engine gives each level an empty history, so the expected list holds just this
        // round's two loads.
        MakeEngine(CoreContent());
        engine->settings().SetInt("Level", level);
        LoadAndStep(0);
        Step();
        EXPECT_EQ(history(), (std::vector<int>{0, level + 1})) << "level " << level;
    }
}

TEST_F(SceneStartTest, TheLoadingSceneStartsTheBackgroundLoadOneFrameAfterItStarts) {
    engine->settings().SetInt("Level", 7);
    LoadAndStep(1);  // the loading scene lands, is created and started
    LoadLevels* loader = engine->FindObjectOfType<LoadLevels>();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->asyncLoad, nullptr);
    EXPECT_FALSE(engine->scenes().HasPendingLoad());
    Step();  // one frame later: the background load starts
    ASSERT_NE(loader->asyncLoad, nullptr);
    EXPECT_EQ(loader->asyncLoad->buildIndex, 8);
    EXPECT_FALSE(loader->asyncLoad->isDone);
    // Landing the load destroys the loading scene and its loader. This shared copy keeps the
    // handle alive for the checks below, where the loader pointer must no longer be used.
    const std::shared_ptr<br::SceneLoad> load = loader->asyncLoad;
    Step();  // headless, the load lands in the next frame and replaces the loading scene
    EXPECT_TRUE(load->isDone);
    EXPECT_FLOAT_EQ(load->progress, 1.0f);
    EXPECT_EQ(history(), (std::vector<int>{1, 8}));
    EXPECT_EQ(engine->FindObjectOfType<LoadLevels>(), nullptr);
}

TEST_F(SceneStartTest, TheLoadingSceneLoadsSceneTwoForAFreshInstallationAndForLevelOne) {
    LoadAndStep(1);
    // One frame starts the background load and the next one lands it.
    Step(2);
    EXPECT_EQ(history(), (std::vector<int>{1, 2}));
    MakeEngine(CoreContent());
    engine->settings().SetInt("Level", 1);
    LoadAndStep(1);
    Step(2);
    EXPECT_EQ(history(), (std::vector<int>{1, 2}));
}

// Level 31 would map to scene 32, one past the last level scene, 31. Each such level is brought
// down to 30, and the lowered value is written back to the store.
TEST_F(SceneStartTest, AStoredLevelPastTheLastPlaysTheLastOneAndStoresIt) {
    for (const std::int32_t level : {31, 99, std::numeric_limits<std::int32_t>::max()}) {
        for (const int scene : {0, 1}) {  // the first scene and the loading scene
            MakeEngine(CoreContent());
            engine->settings().SetInt("IsFirstStart", 1);
            engine->settings().SetInt("Level", level);
            LoadAndStep(scene);
            Step(2);
            EXPECT_EQ(history(), (std::vector<int>{scene, 31})) << level;
            EXPECT_EQ(engine->settings().GetInt("Level"), 30) << level;
        }
        // The log spans both engines made for this level, so the message is counted once for the
        // first scene and once for the loading scene.
        EXPECT_EQ(log.Count("The stored level " + std::to_string(level) + " has no scene; playing level 30, the last one"),
                  2);
    }
}

// A level scene that cannot be read stays refused, and the scene that asked for it says so.
TEST_F(SceneStartTest, ALevelSceneThatIsRefusedIsShownOnScreenAndTheHandleCleared) {
    test::TempDir dir;
    const auto broken = dir.path() / "level07.json";
    // The text ends inside the open array, so parsing it must fail.
    std::ofstream(broken) << "{\"name\": \"Level07\", \"objects\": [";
    for (const int scene : {0, 1}) {
        MakeEngine(CoreContent());
        std::vector<std::filesystem::path> list;
        for (int i = 0; i < engine->scenes().sceneCountInBuildSettings(); ++i) list.push_back(engine->scenes().ScenePath(i));
        // Entry 8 is the scene of level 7, the level stored below; the rest of the build list
        // stays as it was.
        list[8] = broken;
        engine->scenes().SetBuildList(list);
        engine->settings().SetInt("Level", 7);
        LoadAndStep(scene);
        Step(3);
        // A refused load never enters the history, and the scene that asked for it stays in place.
        EXPECT_EQ(history(), std::vector<int>{scene});
        if (LoadLevels* loader = engine->FindObjectOfType<LoadLevels>()) {
            // The handle has to be null again after the refusal, or the loader would seem to be
            // still loading.
            EXPECT_EQ(loader->asyncLoad, nullptr);
        }
        ASSERT_EQ(engine->scenes().RefusedLoads().size(), 1u);
        EXPECT_NE(engine->scenes().RefusedLoads()[0].find(broken.string() + ": not valid JSON"), std::string::npos);
        br::GameObject* shown = engine->Find("LoadFailure");
        ASSERT_NE(shown, nullptr) << "scene " << scene;
        const auto* text = shown->GetComponentInChildren<br::Text>();
        ASSERT_NE(text, nullptr);
        EXPECT_NE(text->text.find(broken.string()), std::string::npos) << text->text;
    }
}

// The first scene sets the rate, and neither the level scene nor the loading scene changes it. The
// history shows the route: 0 jumps to 2, then the loading scene 1 leads to 2 again.
TEST_F(SceneStartTest, TheTargetFrameRateHoldsForTheRestOfTheRun) {
    LoadAndStep(0);
    Step();
    LoadAndStep(1);
    Step(3);
    EXPECT_EQ(engine->time().targetFrameRate, 60);
    EXPECT_EQ(history(), (std::vector<int>{0, 2, 1, 2}));
}

}  // namespace
}  // namespace core_test
