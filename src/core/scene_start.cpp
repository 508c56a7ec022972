// scene_start.cpp -- the first scene's jump to the stored level and the loading scene's
// background load.
#include "core/scene_start.h"

#include <string>

#include "platform/base/log.h"
#include "platform/ui/ui.h"

int scenes::PlayableLevelScene(br::Engine& engine, std::int32_t storedLevel) {
    const int index = LevelSceneIndex(storedLevel);
    const int count = engine.scenes().sceneCountInBuildSettings();
    if (index < count || count <= kLoadingScene + 1) return index;
    // The repaired level is stored, so this is said once and the player data reads it as it is.
    const std::int32_t last = count - 2;
    br::log::Warning("The stored level " + std::to_string(storedLevel) + " has no scene; playing level " +
                     std::to_string(last) + ", the last one");
    engine.settings().SetInt("Level", last);
    return count - 1;
}

void scenes::ShowLoadFailure(br::Engine& engine, const std::string& message) {
    br::GameObject* root = engine.CreateObject("LoadFailure");
    auto* canvas = root->AddComponent<br::Canvas>();
    canvas->sortingOrder = 2000;
    auto* rect = root->AddComponent<br::RectTransform>();
    rect->anchorMin = br::Vector2(0.0f);
    rect->anchorMax = br::Vector2(1.0f);
    rect->sizeDelta = br::Vector2(0.0f);
    auto* background = root->AddComponent<br::Image>();
    background->color = br::Color{0.08f, 0.08f, 0.12f, 1.0f};
    br::GameObject* label = engine.CreateObject("Message", &root->transform());
    auto* labelRect = label->AddComponent<br::RectTransform>();
    labelRect->anchorMin = br::Vector2(0.08f, 0.3f);
    labelRect->anchorMax = br::Vector2(0.92f, 0.7f);
    labelRect->sizeDelta = br::Vector2(0.0f);
    auto* text = label->AddComponent<br::Text>();
    text->text = "This level cannot be loaded.\n\n" + message;
    text->alignment = br::TextAnchor::MiddleCenter;
    text->bestFit = true;
    text->bestFitMinSize = 14;
    text->bestFitMaxSize = 44;
}

void FirstGame::Awake() {
    refusedBefore_ = engine().scenes().RefusedLoads().size();
    const std::int32_t level = engine().settings().GetInt("Level", 0);
    engine().scenes().LoadScene(scenes::PlayableLevelScene(engine(), level));
    engine().time().targetFrameRate = 60;
}

void FirstGame::Update() {
    // Still here after the load was applied: the level scene was refused.
    const auto& refused = engine().scenes().RefusedLoads();
    if (told_ || engine().scenes().HasPendingLoad() || refused.size() <= refusedBefore_) return;
    told_ = true;
    scenes::ShowLoadFailure(engine(), refused.back());
}

void LoadLevels::Start() { StartRoutine(cr_LoadLevel()); }

br::Routine LoadLevels::cr_LoadLevel() {
    co_await br::NextFrame();
    const std::int32_t level = engine().settings().GetInt("Level", 0);
    asyncLoad = engine().scenes().LoadSceneAsync(scenes::PlayableLevelScene(engine(), level));
    // The load replaces this scene when it lands, which ends this routine with it; the wait only
    // runs to its end when the load failed and the loading scene stays. The awaitable is a named
    // local: GCC 12 destroys temporaries of a co_await expression twice when the routine is
    // destroyed while suspended, which would release the load's handle once too often.
    br::WaitUntil loaded([this] { return asyncLoad->isDone; });
    co_await loaded;
    if (asyncLoad->failed && !engine().scenes().RefusedLoads().empty())
        scenes::ShowLoadFailure(engine(), engine().scenes().RefusedLoads().back());
    asyncLoad.reset();
}
