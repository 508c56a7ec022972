// player_data.cpp -- the stored settings, the level wrap and the interstitial pacing.
#include "core/player_data.h"

#include <algorithm>
#include <limits>

#include "core/game_flow_services.h"
#include "core/scene_start.h"
#include "platform/base/log.h"

PlayerData* PlayerData::Instance = nullptr;

void PlayerData::Awake() {
    if (Instance == nullptr) {
        Instance = this;
        engine().DontDestroyOnLoad(gameObject());
        if (IsClearData) {
            LoadDefault();
        } else {
            Load();
        }
    } else if (Instance != this) {
        // The first player data stays; a copy arriving with a scene goes.
        engine().Destroy(&gameObject());
    }
}

void PlayerData::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

void PlayerData::LoadDefault() {
    Level = 1;
    LevelCompletedCount = 1;
    WriteFirstStart(store(), Level);
}

void PlayerData::WriteFirstStart(br::SettingsStore& store, std::int32_t level) {
    // One transaction with the marker inside: a first start interrupted at any moment leaves
    // either the old store or a complete new one, never a marker without its defaults.
    const br::SettingsStore::Entry defaults[] = {
        {"IsFirstStart", 1}, {"tutorialJoystick", 0}, {"tutorialButtons", 0},
        {"Level", level},    {"LevelCompletedCount", level},
        {"Money", 0},        {"GdprAccept", 0},
        {"music_on", 1},     {"sound_on", 1},
    };
    store.ReplaceAll(defaults);
    store.Save();
}

void PlayerData::Load() {
    if (!store().HasKey("IsFirstStart")) {
        LoadDefault();
        return;
    }
    Level = store().GetInt("Level", 0);
    LevelCompletedCount = store().GetInt("LevelCompletedCount", Level);
    const std::int32_t storedLevel = Level;
    const std::int32_t storedCount = LevelCompletedCount;
    // A level past the last one has no scene; the nearest playable one is the last. (At or below
    // 0 the level load itself starts at 1.)
    if (Level > LevelMax) {
        br::log::Warning("PlayerData: the stored level " + std::to_string(Level) + " is past the last level " +
                         std::to_string(LevelMax) + "; playing level " + std::to_string(LevelMax));
        Level = LevelMax;
    }
    // The shown count never falls behind the level: both step together and only the level wraps.
    // A store written by an older version in two steps may hold the level one ahead.
    if (LevelCompletedCount < Level) LevelCompletedCount = Level;
    if (Level != storedLevel || LevelCompletedCount != storedCount) Save();
}

void PlayerData::Save() {
    const br::SettingsStore::Entry progress[] = {{"Level", Level}, {"LevelCompletedCount", LevelCompletedCount}};
    store().SetInts(progress);
    store().Save();
}

void PlayerData::LoadLevel() {
    if (Level <= 0) Level = 1;  // the store keeps what it had
    engine().scenes().LoadScene(scenes::kLoadingScene);
    IGameFlowAds& ads = engine().GetService<GameFlowServices>().ads();
    if (LevelCompletedCount % 4 == 0 && !ads.GetIsShowInterstitial()) ads.ShowInterstitial(nullptr, nullptr);
}

void PlayerData::NextLevel() {
    ++Level;
    ++LevelCompletedCount;
    if (Level > LevelMax) Level = LevelMax - PrevLevel;
    if (Level <= 0) Level = LevelMax - 1;
    Save();
    LoadLevel();
}

void PlayerData::CheckShowInterstitial() {
    IGameFlowAds& ads = engine().GetService<GameFlowServices>().ads();
    ++RestartLevelCount;
    if (RestartLevelCount >= 3) {
        RestartLevelCount = 0;
        ads.ShowInterstitial(nullptr, nullptr);
    } else {
        ads.SetIsShowInterstitial(false);
    }
}

std::int32_t PlayerData::GetMoney() const { return store().GetInt("Money", 0); }

void PlayerData::SetMoney(std::int32_t value) {
    store().SetInt("Money", br::AddSaturated(GetMoney(), value));
}

void PlayerData::GdprAccept() { store().SetInt("GdprAccept", 1); }
void PlayerData::SetSound(bool isOn) { store().SetInt("sound_on", isOn ? 1 : 0); }
void PlayerData::SetMusic(bool isOn) { store().SetInt("music_on", isOn ? 1 : 0); }
bool PlayerData::IsSoundOn() const { return store().GetInt("sound_on", 1) == 1; }
bool PlayerData::IsMusicOn() const { return store().GetInt("music_on", 1) == 1; }
bool PlayerData::IsAcceptGdpr() const { return store().GetInt("GdprAccept", 0) == 1; }
