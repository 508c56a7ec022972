// Scene start and level loading: the first scene's jump to the stored level, the
// loading scene's background load one frame after it starts, and the frame rate.
#include <gtest/gtest.h>

#include <vector>

#include "core/scene_start.h"
#include "core_fixture.h"

namespace core_test {
namespace {

class SceneStartTest : public CoreTest {
protected:
    const std::vector<int>& history() { return engine->scenes().LoadHistory(); }
};

TEST(SceneIndexTest, BothRulesGiveTheSameSceneForEveryStoredLevel) {
    EXPECT_EQ(scenes::LevelSceneIndex(0), 2);
    EXPECT_EQ(scenes::LevelSceneIndex(1), 2);
    EXPECT_EQ(scenes::LevelSceneIndex(7), 8);
    EXPECT_EQ(scenes::LevelSceneIndex(30), 31);
    EXPECT_EQ(scenes::LevelSceneIndex(-3), 2);
}

TEST_F(SceneStartTest, AFreshInstallationGoesFromTheFirstSceneToSceneTwo) {
    EXPECT_EQ(engine->time().targetFrameRate, -1);
    LoadAndStep(0);
    EXPECT_EQ(history(), std::vector<int>{0});
    EXPECT_EQ(engine->time().targetFrameRate, 60);
    Step();
    EXPECT_EQ(history(), (std::vector<int>{0, 2}));
}

TEST_F(SceneStartTest, TheFirstSceneLoadsTheSceneOfTheStoredLevel) {
    for (int level : {1, 7}) {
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
    const std::shared_ptr<br::SceneLoad> load = loader->asyncLoad;
    Step();  // headless, the load lands in the next frame and replaces the loading scene
    EXPECT_TRUE(load->isDone);
    EXPECT_FLOAT_EQ(load->progress, 1.0f);
    EXPECT_EQ(history(), (std::vector<int>{1, 8}));
    EXPECT_EQ(engine->FindObjectOfType<LoadLevels>(), nullptr);
}

TEST_F(SceneStartTest, TheLoadingSceneLoadsSceneTwoForAFreshInstallationAndForLevelOne) {
    LoadAndStep(1);
    Step(2);
    EXPECT_EQ(history(), (std::vector<int>{1, 2}));
    MakeEngine(CoreContent());
    engine->settings().SetInt("Level", 1);
    LoadAndStep(1);
    Step(2);
    EXPECT_EQ(history(), (std::vector<int>{1, 2}));
}

TEST_F(SceneStartTest, ALoadThatFailsLeavesTheLoadingSceneAndClearsTheHandle) {
    engine->settings().SetInt("Level", 99);  // beyond the build
    LoadAndStep(1);
    Step();
    LoadLevels* loader = engine->FindObjectOfType<LoadLevels>();
    ASSERT_NE(loader, nullptr);
    Step();
    EXPECT_EQ(loader->asyncLoad, nullptr);
    EXPECT_EQ(history(), std::vector<int>{1});
    EXPECT_EQ(log.Count("Scene with build index 100 is not in the build list (32 scenes)"), 1);
}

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
