// player_data.h -- persistence and level progression: the level number, the shown
// level count, money, the sound, music and consent flags on the engine's settings store, the
// choice of the next level and the pacing of interstitial advertisements between levels.
//
// One PlayerData per application run. It lives on its own object, kept across scene loads; the
// first one created registers as Instance and loads (or on a first start resets) the stored data,
// and any later copy destroys its object at creation. The game controller creates the object
// "PlayerData" when a level starts without one. Registered with execution order -50, so that a
// copy placed in a level scene is created before that scene's game controller looks for it.
//
// Stored keys (32-bit integers), the complete table:
//   "IsFirstStart"        marker of an initialised store          LoadDefault (1); Load checks presence
//   "Level"               Level                                    Save; Load, FirstGame, LoadLevels
//   "LevelCompletedCount" LevelCompletedCount (absent: Level)      LoadDefault (1), Save; Load
//   "Money"               the money (absent: 0)                    LoadDefault (0), SetMoney; GetMoney
//   "GdprAccept"          consent, 1 yes (absent: no)              LoadDefault (0), GdprAccept (1)
//   "sound_on"/"music_on" 1 on, anything else off (absent: on)     SetSound/SetMusic
//   "tutorialJoystick", "tutorialButtons"  written 0 by LoadDefault, 1 by the tutorial
//   "isTutorialStart"     read (presence) by the tutorial, written by nothing
#pragma once

#include <cstdint>

#include "platform/objects/engine.h"

class PlayerData : public br::Component {
public:
    // The one player data of the application run.
    static PlayerData* Instance;

    bool IsClearData = false;         // set on a scene-placed copy: start from the defaults
    std::int32_t Level = 0;           // current level, 1-based; picks the level scene
    std::int32_t LevelMax = 30;       // highest level number
    std::int32_t LevelCompletedCount = 1;  // the level number shown; never wraps
    std::int32_t PrevLevel = 3;       // how far the level steps back after passing LevelMax
    bool IsStartPlay = false;         // the start button was pressed in this run; not stored
    std::int32_t RestartLevelCount = 0;  // failure restarts since the last one that brought an interstitial
    bool IsMusicPlay = false;         // the background music was started in this run; not stored

    void Awake() override;
    void OnDestroy() override;

    // Wipes the store and writes the first-start values.
    void LoadDefault();
    // Wipes `store` and writes the first-start values with the player at `level` (its shown
    // level count the same): a store as the game's first start leaves it, started further on.
    static void WriteFirstStart(br::SettingsStore& store, std::int32_t level);
    // Reads Level and LevelCompletedCount, or resets on a first start.
    void Load();
    // Stores Level and LevelCompletedCount and writes the store to disk.
    void Save();
    // Loads the loading scene and, every fourth shown level, may request an interstitial.
    void LoadLevel();
    // After a win: the next level (1..LevelMax, then the last PrevLevel + 1 levels for ever).
    void NextLevel();
    // Before a restart after a failure: every third restart requests an interstitial.
    void CheckShowInterstitial();

    std::int32_t GetMoney() const;
    // Adds `value` to the stored money (saturating at the 32-bit range).
    void SetMoney(std::int32_t value);
    void GdprAccept();
    void SetSound(bool isOn);
    void SetMusic(bool isOn);
    bool IsSoundOn() const;
    bool IsMusicOn() const;
    bool IsAcceptGdpr() const;

    template <class F>
    void Reflect(F& f) {
        f("IsClearData", IsClearData);
        f("Level", Level);
        f("LevelMax", LevelMax);
        f("LevelCompletedCount", LevelCompletedCount);
        f("PrevLevel", PrevLevel);
    }

private:
    br::SettingsStore& store() const { return engine().settings(); }
};
