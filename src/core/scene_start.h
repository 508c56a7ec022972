// scene_start.h -- scene start and level loading.
//
// Scenes by build index (content/scenes/build.json): 0 the first scene with FirstGame, 1 the
// loading scene with LoadLevels, 2 and up the level scenes, level n (1-based) at index n + 1.
// Both components read the stored "Level" straight from the settings store, so they work whether
// or not the player data exists yet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/objects/engine.h"

namespace scenes {
constexpr int kFirstScene = 0;
constexpr int kLoadingScene = 1;
// The level scene of a stored level: 0 and 1 lead to scene 2, any other level n to scene n + 1.
// (A negative level, which the game never stores, leads to scene 2 as well; the largest level
// leads to the largest index rather than past it.)
constexpr int LevelSceneIndex(std::int32_t storedLevel) {
    return storedLevel < 2 ? 2 : storedLevel == INT32_MAX ? storedLevel : storedLevel + 1;
}
// The level scene to load for a stored level: LevelSceneIndex, or the last scene of the build
// list when the level has none (said in the log, and the stored level set to the last one), so
// that no stored level leaves the game on an empty first scene.
int PlayableLevelScene(br::Engine& engine, std::int32_t storedLevel);
}  // namespace scenes

// In the first scene: at creation, loads the level scene of the stored level in place of the
// first scene and sets the target frame rate to 60.
// When the level scene is refused (a broken or missing file) the first scene stays and says so
// on screen.
class FirstGame : public br::Component {
public:
    void Awake() override;
    void Update() override;

private:
    std::size_t refusedBefore_ = 0;
    bool told_ = false;
};

// In the loading scene: one frame after it starts, loads the level scene of the stored level in
// the background; the level scene replaces the loading scene once it is ready.
class LoadLevels : public br::Component {
public:
    // The running background load, for a progress bar; empty when no load is running.
    std::shared_ptr<br::SceneLoad> asyncLoad;

    void Start() override;

private:
    br::Routine cr_LoadLevel();
};

namespace scenes {
// A full-screen message over whatever is shown (a level scene that cannot be loaded), on a
// canvas of its own in the active scene.
void ShowLoadFailure(br::Engine& engine, const std::string& message);
}  // namespace scenes
