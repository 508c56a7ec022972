// ui_fixture.h -- the screens' test engine: the game's own content folder (the real screen
// templates), the game's, actors' and screens' types registered, a development build (rewarded
// advertisements pay out at once), the browser in dry run, and helpers to load the level scene
// of the fixture, find screens and their parts, and press a part where it is drawn.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "core/player_data.h"
#include "game/register.h"
#include "platform/system/browser.h"
#include "platform/ui/tween.h"
#include "services/ads_manager.h"
#include "support/engine_fixture.h"
#include "ui/framework/gui_controller.h"
#include "ui/register_ui.h"

namespace ui_test {

inline std::filesystem::path GameContent() {
    return std::filesystem::path(BRAINRUN_TEST_FIXTURES).parent_path().parent_path() / "content";
}
inline std::filesystem::path UiFixtures() { return std::filesystem::path(BRAINRUN_TEST_FIXTURES) / "ui"; }

inline void RegisterUiTestTypes() {
    game::RegisterGameTypes();
    RegisterUiScreenTypes();
}

class UiTest : public test::EngineTest {
protected:
    void SetUp() override {
        RegisterUiTestTypes();
        br::Browser::SetDryRun(true);
        MakeDevEngine();
    }

    void MakeDevEngine() {
        engine.reset();
        br::EngineOptions o;
        o.contentDir = GameContent();
        o.dataDir = dataDir.path();
        o.seed = 7;
        o.development = true;
        engine = std::make_unique<br::Engine>(o);
    }

    // A store past its first start, with consent given (so the start screen comes first).
    void GiveConsent() {
        engine->settings().SetInt("IsFirstStart", 1);
        engine->settings().SetInt("Level", 1);
        engine->settings().SetInt("LevelCompletedCount", 1);
        engine->settings().SetInt("GdprAccept", 1);
    }

    // Loads the fixture level scene as level 1 and runs until StartGame has chosen the first screen.
    void LoadLevel() {
        std::string error;
        ASSERT_TRUE(engine->LoadSceneFile(UiFixtures() / "level_ui.json", &error, 2)) << error;
        StepSeconds(0.15);
    }

    // An ads manager as the first scene has it, without the SDK: in a development build every
    // rewarded advertisement is available and pays out inside ShowRewarded.
    GMAdsManager* MakeAdsManager() {
        br::GameObject* root = engine->CreateObject("Ads");
        root->SetActive(false);
        br::GameObject* canvas = engine->CreateObject("AdCanvas", &root->transform());
        canvas->AddComponent<br::Canvas>()->sortingOrder = 100;
        engine->CreateObject("FakeMessageText", &canvas->transform())->AddComponent<br::Text>();
        br::GameObject* close = engine->CreateObject("CloseButton", &canvas->transform());
        close->AddComponent<br::Image>();
        close->AddComponent<br::Button>();
        GMAdsManager* m = root->AddComponent<GMAdsManager>();
        m->isUsedAdsSdk = false;
        m->isNeedBanner = false;
        root->SetActive(true);
        return m;
    }

    GUIController* gui() { return GUIController::Instance(); }
    template <class T>
    T* screen() {
        return gui()->FoundScreen<T>();
    }
    // A part of a screen by its path under the screen's object.
    br::GameObject& Part(br::Component& owner, std::string_view path) {
        br::Transform* t = owner.transform().Find(path);
        if (!t) ADD_FAILURE() << "no \"" << path << "\" under " << owner.gameObject().name();
        return t ? t->gameObject() : owner.gameObject();
    }
    br::Text& TextOf(br::Component& owner, std::string_view path) { return *Part(owner, path).GetComponent<br::Text>(); }

    // Presses and releases the pointer over the middle of an object, as a finger would, once the
    // show effects have settled (a screen still scaling in is not where it will be).
    void Press(const br::GameObject& target) {
        for (int i = 0; i < 30 && engine->GetService<br::TweenService>().activeCount() > 0; ++i) Step();
        const br::Vector2 p = br::ScreenCenter(target);
        pointer().Press(p);
        Step();
        pointer().Release();
        Step();
    }
    void Press(br::Component& owner, std::string_view path) { Press(Part(owner, path)); }

    ObserverPattern& hub() { return *ObserverPattern::Instance; }
    PlayerData& data() { return *PlayerData::Instance; }

    // Class names of the screens as the run report lists them, in the order they were shown.
    std::vector<std::string> ReportedScreens() { return engine->report().Names("screens"); }
};

}  // namespace ui_test
