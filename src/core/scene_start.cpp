// scene_start.cpp -- the first scene's jump to the stored level and the loading scene's
// background load.
#include "core/scene_start.h"

void FirstGame::Awake() {
    const std::int32_t level = engine().settings().GetInt("Level", 0);
    engine().scenes().LoadScene(scenes::LevelSceneIndex(level));
    engine().time().targetFrameRate = 60;
}

void LoadLevels::Start() { StartRoutine(cr_LoadLevel()); }

br::Routine LoadLevels::cr_LoadLevel() {
    co_await br::NextFrame();
    const std::int32_t level = engine().settings().GetInt("Level", 0);
    asyncLoad = engine().scenes().LoadSceneAsync(scenes::LevelSceneIndex(level));
    // The load replaces this scene when it lands, which ends this routine with it; the wait only
    // runs to its end when the load failed and the loading scene stays. The awaitable is a named
    // local: GCC 12 destroys temporaries of a co_await expression twice when the routine is
    // destroyed while suspended, which would release the load's handle once too often.
    br::WaitUntil loaded([this] { return asyncLoad->isDone; });
    co_await loaded;
    asyncLoad.reset();
}
