// core_fixture.h -- the game core's test engine: the game's types registered, the core fixture
// content (tests/fixtures/content/core), and probes for the pool, the ads and the screens.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/game_flow_services.h"
#include "core/objects_pool.h"
#include "game/register.h"
#include "platform/audio/audio.h"
#include "platform/objects/reflect_json.h"
#include "support/engine_fixture.h"

namespace core_test {

inline std::filesystem::path CoreContent() { return test::FixtureContent() / "core"; }
// The game's own content folder (the repository's content/).
inline std::filesystem::path GameContent() {
    return std::filesystem::path(BRAINRUN_TEST_FIXTURES).parent_path().parent_path() / "content";
}

// A poolable component: counts what the pool does to it.
class PoolProbe : public br::Component, public IPoolObject {
public:
    bool IsPooledObject() const override { return pooled; }
    void SetIsPooledObject(bool value) override { pooled = value; }
    void Deactivate() override {
        ++deactivations;
        activeWhenDeactivated = gameObject().activeSelf();
    }
    void Activate(br::GameObject* sourceTemplate) override {
        ++activations;
        lastTemplate = sourceTemplate;
        positionWhenActivated = transform().position();
        activeWhenActivated = gameObject().activeSelf();
    }
    template <class F>
    void Reflect(F&) {}

    bool pooled = false;
    int activations = 0;
    int deactivations = 0;
    bool activeWhenActivated = false;
    bool activeWhenDeactivated = false;
    br::GameObject* lastTemplate = nullptr;
    br::Vector3 positionWhenActivated{0.0f};
};

// An ads manager as the game has it for the flag: a shown interstitial sets IsShowInterstitial.
class AdsProbe : public br::Component, public IGameFlowAds {
public:
    void Awake() override { engine().GetService<GameFlowServices>().RegisterAds(this); }
    void ShowBanner() override { ++banners; }
    void ShowInterstitial(std::function<void()>, std::function<void()>) override {
        ++interstitials;
        if (fill) isShowInterstitial = true;
    }
    bool GetIsShowInterstitial() const override { return isShowInterstitial; }
    void SetIsShowInterstitial(bool value) override { isShowInterstitial = value; }

    bool fill = true;  // an interstitial is ready whenever one is asked for
    bool isShowInterstitial = false;
    int banners = 0;
    int interstitials = 0;
};

// A screen controller stand-in that registers itself.
class ScreensProbe : public br::Component, public IGameFlowScreens {
public:
    void Awake() override { engine().GetService<GameFlowServices>().RegisterScreens(this); }
    void ShowFlowScreen(GameFlowScreen screen, bool hideAll) override { requests.push_back({screen, hideAll}); }
    std::vector<RecordingGameFlowScreens::Request> requests;
};

inline void RegisterCoreTestTypes() {
    static const bool once = [] {
        game::RegisterGameTypes();
        br::RegisterComponent<PoolProbe>("CoreTestPoolProbe");
        return true;
    }();
    (void)once;
}

// Every key of a settings file, sorted (read with SQLite beside the open store).
inline std::vector<std::string> StoredKeys(const std::filesystem::path& db) {
    std::vector<std::string> keys;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return keys;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT key FROM settings", -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    std::sort(keys.begin(), keys.end());
    return keys;
}

inline std::vector<std::string> FirstStartKeys() {
    std::vector<std::string> keys = {"IsFirstStart", "tutorialJoystick", "tutorialButtons", "LevelCompletedCount",
                                     "Money",        "GdprAccept",       "music_on",        "sound_on",
                                     "Level"};
    std::sort(keys.begin(), keys.end());
    return keys;
}

class CoreTest : public test::EngineTest {
protected:
    void SetUp() override {
        RegisterCoreTestTypes();
        MakeEngine(CoreContent());
    }

    // Loads build index `index` and runs the frame in which it lands.
    void LoadAndStep(int index) {
        engine->scenes().LoadScene(index);
        Step();
    }

    GameFlowServices& flow() { return engine->GetService<GameFlowServices>(); }
    br::SoundManager& sound() { return engine->GetService<br::SoundManager>(); }
    br::RecordingAudioOutput& audio() { return *sound().recording(); }
    std::filesystem::path settingsFile() const { return dataDir.path() / "settings.db"; }
};

}  // namespace core_test
