// Player data and level progression: the stored keys, loading, the level wrap, money,
// the flags, the single instance across scene loads and the interstitial pacing.
#include <gtest/gtest.h>

#include <vector>

#include "core/player_data.h"
#include "core_fixture.h"

namespace core_test {
namespace {

// Fixture that puts a PlayerData component on the engine supplied by CoreTest. A test that needs
// an earlier state writes keys to the settings store first, because the component reads them as it
// is created. The test then calls the component and checks its fields, the values in the store or
// the set of keys read from the settings file. Scene loads and destruction take effect in a later
// frame, so tests that check those call Step first.
class PlayerDataTest : public CoreTest {
protected:
    // Loading has finished by the time this returns, so keys the component is meant to load must
    // be stored before the call.
    PlayerData* MakePlayerData(bool clear = false) {
        br::GameObject* go = engine->CreateObject("PlayerData");
        go->SetActive(false);  // set the field before the creation step, as a scene file does
        PlayerData* data = go->AddComponent<PlayerData>();
        data->IsClearData = clear;
        go->SetActive(true);
        return data;
    }
    br::SettingsStore& store() { return engine->settings(); }
    AdsProbe* MakeAds() { return engine->CreateObject("Ads")->AddComponent<AdsProbe>(); }
};

TEST_F(PlayerDataTest, AFirstStartWritesTheDefaultsAndExactlyTheFirstStartKeys) {
    PlayerData* data = MakePlayerData();
    EXPECT_EQ(PlayerData::Instance, data);
    EXPECT_EQ(data->Level, 1);
    EXPECT_EQ(data->LevelCompletedCount, 1);
    EXPECT_EQ(data->GetMoney(), 0);
    EXPECT_TRUE(data->IsSoundOn());
    EXPECT_TRUE(data->IsMusicOn());
    EXPECT_FALSE(data->IsAcceptGdpr());
    EXPECT_FALSE(data->IsStartPlay);
    EXPECT_FALSE(data->IsMusicPlay);
    EXPECT_EQ(data->RestartLevelCount, 0);
    EXPECT_EQ(store().GetInt("IsFirstStart"), 1);
    EXPECT_EQ(store().GetInt("Level"), 1);
    // The default of -1 tells a stored 0 from a missing key, which would read as -1 here.
    EXPECT_EQ(store().GetInt("tutorialJoystick", -1), 0);
    EXPECT_EQ(store().GetInt("tutorialButtons", -1), 0);
    EXPECT_EQ(store().GetInt("GdprAccept", -1), 0);
    // Comparing the whole key list catches an extra key as well as a missing one.
    EXPECT_EQ(StoredKeys(settingsFile()), FirstStartKeys());
}

TEST_F(PlayerDataTest, AStoreWithLevelFiveAndNoCompletedCountLoadsFive) {
    store().SetInt("IsFirstStart", 1);
    store().SetInt("Level", 5);
    PlayerData* data = MakePlayerData();
    EXPECT_EQ(data->Level, 5);
    // With no count stored, the shown count takes the stored level, 5, rather than the first
    // start's 1.
    EXPECT_EQ(data->LevelCompletedCount, 5);
    EXPECT_FALSE(store().HasKey("LevelCompletedCount"));  // loading writes nothing
}

// Progress without the marker counts as no progress: level 9 and the 500 in money are dropped and
// a first start is written.
TEST_F(PlayerDataTest, AStoreWithoutTheFirstStartMarkerIsReset) {
    store().SetInt("Level", 9);
    store().SetInt("Money", 500);
    PlayerData* data = MakePlayerData();
    EXPECT_EQ(data->Level, 1);
    EXPECT_EQ(data->GetMoney(), 0);
    EXPECT_EQ(StoredKeys(settingsFile()), FirstStartKeys());
}

// The marker is stored here, so the reset can come from nothing but IsClearData.
TEST_F(PlayerDataTest, ClearDataOnAPlacedCopyWipesTheStore) {
    store().SetInt("IsFirstStart", 1);
    store().SetInt("Level", 12);
    // This key is not one a first start writes, so its absence afterwards shows that the store was
    // wiped and not just overwritten with defaults.
    store().SetInt("isTutorialStart", 1);
    PlayerData* data = MakePlayerData(true);
    EXPECT_EQ(data->Level, 1);
    EXPECT_FALSE(store().HasKey("isTutorialStart"));
    EXPECT_EQ(StoredKeys(settingsFile()), FirstStartKeys());
}

TEST_F(PlayerDataTest, TheFirstInstanceSurvivesSceneLoadsAndALaterCopyDestroysItself) {
    PlayerData* first = MakePlayerData();
    LoadAndStep(2);
    EXPECT_EQ(PlayerData::Instance, first);
    EXPECT_NE(engine->Find("PlayerData"), nullptr);
    // The 4 is set in memory without a Save, while the store still holds level 1, so a reload
    // would show as 1 in the last check.
    first->Level = 4;  // a second copy must not reload the data
    PlayerData* second = MakePlayerData();
    EXPECT_EQ(PlayerData::Instance, first);
    // The copy's destruction is carried out by the step, so components can be counted from here
    // on.
    Step();
    EXPECT_EQ(engine->FindObjectsOfType<PlayerData>().size(), 1u);
    EXPECT_EQ(engine->FindObjectOfType<PlayerData>(), first);
    EXPECT_EQ(first->Level, 4);
    (void)second;
}

// Level and shown count part at the wrap: the level goes from 30 back to 27 while the count goes
// on from 30 to 31. NextLevel stores both itself, with no Save from the caller.
TEST_F(PlayerDataTest, WinningLevelThirtyLeadsToTwentySevenAndTheShownCountKeepsGrowing) {
    PlayerData* data = MakePlayerData();
    data->Level = 30;
    data->LevelCompletedCount = 30;
    data->NextLevel();
    EXPECT_EQ(data->Level, 27);
    EXPECT_EQ(data->LevelCompletedCount, 31);
    EXPECT_EQ(store().GetInt("Level"), 27);
    EXPECT_EQ(store().GetInt("LevelCompletedCount"), 31);
    // NextLevel just requests the scene, and the load reaches the history in this step.
    Step();
    EXPECT_EQ(engine->scenes().LoadHistory().back(), 1);  // through the loading scene
}

TEST_F(PlayerDataTest, LevelsRunOneToThirtyThenTheLastFourRepeat) {
    PlayerData* data = MakePlayerData();
    std::vector<int> levels{data->Level};
    // From level 1, the first 29 wins reach level 30 and the other 8 make two rounds of 27 to 30.
    // The count starts at 1 and grows by one a win, so it ends at 1 + 37 = 38.
    for (int i = 0; i < 37; ++i) {
        data->NextLevel();
        levels.push_back(data->Level);
    }
    std::vector<int> expected;
    for (int n = 1; n <= 30; ++n) expected.push_back(n);
    for (int n : {27, 28, 29, 30, 27, 28, 29, 30}) expected.push_back(n);
    EXPECT_EQ(levels, expected);
    EXPECT_EQ(data->LevelCompletedCount, 38);
}

// Stepping back 5 from a last level of 3 would give a level below 1, so NextLevel uses LevelMax -
// 1 = 2 instead.
TEST_F(PlayerDataTest, AWrapThatWouldLeaveNoLevelFallsBackToTheOneBeforeTheLast) {
    PlayerData* data = MakePlayerData();
    data->LevelMax = 3;
    data->PrevLevel = 5;
    data->Level = 3;
    data->NextLevel();
    EXPECT_EQ(data->Level, 2);
}

TEST_F(PlayerDataTest, LoadLevelTreatsLevelZeroAsOneWithoutStoringIt) {
    PlayerData* data = MakePlayerData();
    data->Level = 0;
    // Save writes the 0 as it stands. LoadLevel then raises the field to 1 but leaves the store
    // alone, hence the 0 read back below.
    data->Save();
    data->LoadLevel();
    EXPECT_EQ(data->Level, 1);
    EXPECT_EQ(store().GetInt("Level", -1), 0);
    EXPECT_EQ(engine->scenes().LoadHistory().size(), 0u);  // takes effect in the next frame
    Step();
    EXPECT_EQ(engine->scenes().LoadHistory(), std::vector<int>{1});
}

TEST_F(PlayerDataTest, MoneyIsAddedToTheStoredAmount) {
    PlayerData* data = MakePlayerData();
    // Written after the component has loaded and still counted below, so SetMoney works from the
    // stored amount and not from a copy taken at load.
    store().SetInt("Money", 10);
    data->SetMoney(5);
    EXPECT_EQ(data->GetMoney(), 15);
    // SetMoney adds despite its name: 15 + 2147483647 does not fit in 32 bits, so the amount stops
    // at the maximum.
    data->SetMoney(2147483647);
    EXPECT_EQ(data->GetMoney(), 2147483647);  // saturates instead of wrapping
}

// Sound treats a missing key as on, yet a stored value other than 1 as off, so 2 reads as off and
// a deleted key as on. Consent is likewise given by exactly 1, and a first start stores 0 for it.
TEST_F(PlayerDataTest, FlagsAreOnOnlyWhenStoredAsOne) {
    PlayerData* data = MakePlayerData();
    store().SetInt("sound_on", 2);
    EXPECT_FALSE(data->IsSoundOn());
    store().DeleteKey("sound_on");
    EXPECT_TRUE(data->IsSoundOn());
    data->SetMusic(false);
    EXPECT_EQ(store().GetInt("music_on", -1), 0);
    EXPECT_FALSE(data->IsMusicOn());
    data->SetSound(true);
    EXPECT_EQ(store().GetInt("sound_on", -1), 1);
    data->GdprAccept();
    EXPECT_EQ(store().GetInt("GdprAccept"), 1);
    EXPECT_TRUE(data->IsAcceptGdpr());
    store().SetInt("GdprAccept", 2);
    EXPECT_FALSE(data->IsAcceptGdpr());
}

TEST_F(PlayerDataTest, WinsRequestAnInterstitialEveryFourthLevelWhileNoneHasBeenShown) {
    AdsProbe* ads = MakeAds();
    PlayerData* data = MakePlayerData();
    std::vector<int> requestedAt;
    for (int i = 0; i < 7; ++i) {  // shown counts 2 .. 8
        const int before = ads->interstitials;
        data->NextLevel();
        // Comparing the counter before and after a single win ties the request to the count that
        // caused it.
        if (ads->interstitials > before) requestedAt.push_back(data->LevelCompletedCount);
    }
    // 4 requests and is shown; 8 requests none, since one was shown and no restart came between.
    EXPECT_EQ(requestedAt, std::vector<int>{4});
    EXPECT_TRUE(ads->isShowInterstitial);
}

TEST_F(PlayerDataTest, AFailureRestartReenablesTheWinRule) {
    AdsProbe* ads = MakeAds();
    PlayerData* data = MakePlayerData();
    // Starting from 3 makes the first win reach 4, a multiple of four, and so request at once.
    data->LevelCompletedCount = 3;
    data->NextLevel();  // 4: shown
    EXPECT_EQ(ads->interstitials, 1);
    data->NextLevel();  // 5
    data->NextLevel();  // 6
    data->CheckShowInterstitial();  // first restart: clears the flag, requests nothing
    EXPECT_EQ(ads->interstitials, 1);
    EXPECT_FALSE(ads->isShowInterstitial);
    data->NextLevel();  // 7
    // Without the restart above, this win would request nothing, as the previous test shows for
    // count 8.
    data->NextLevel();  // 8: requested again
    EXPECT_EQ(ads->interstitials, 2);
}

TEST_F(PlayerDataTest, EveryThirdRestartRequestsAnInterstitialAndTheOthersClearTheFlag) {
    AdsProbe* ads = MakeAds();
    PlayerData* data = MakePlayerData();
    std::vector<int> requests, counts;
    std::vector<bool> flags;
    for (int i = 0; i < 4; ++i) {
        ads->isShowInterstitial = true;  // as after a shown interstitial
        data->CheckShowInterstitial();
        requests.push_back(ads->interstitials);
        counts.push_back(data->RestartLevelCount);
        flags.push_back(ads->isShowInterstitial);
    }
    EXPECT_EQ(requests, (std::vector<int>{0, 0, 1, 1}));
    // The restart counter goes back to 0 on the third restart, which is the one that requests, so
    // the fourth starts a new round at 1.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 0, 1}));
    // The third restart requests whatever the flag, and leaves it as the show made it.
    EXPECT_EQ(flags, (std::vector<bool>{false, false, true, false}));
}

TEST_F(PlayerDataTest, WithoutAnAdsManagerTheRequestsAreRecorded) {
    PlayerData* data = MakePlayerData();
    // From 3, the first win reaches 4 and requests; four more wins reach 8 and request again.
    data->LevelCompletedCount = 3;
    data->NextLevel();
    EXPECT_EQ(flow().adsRecorder().interstitialRequests, 1);
    data->NextLevel();
    data->NextLevel();
    data->NextLevel();
    data->NextLevel();  // 8: the recorder showed nothing, so the flag is still clear
    EXPECT_EQ(flow().adsRecorder().interstitialRequests, 2);
}

}  // namespace
}  // namespace core_test
