// The fail panel's revive on the simulated ad network: whatever the viewer does, one offer
// revives at most once or restarts once, never both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/scene_start.h"
#include "platform/system/ads_sdk.h"
#include "ui/screens/fail_panel.h"
#include "ui/screens/screen_game.h"
#include "ui/screens/start_game_ui.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

// Presses the fail panel's revive button under different simulated viewers and checks which
// outcome follows. SetUp() puts the key in the environment before the base fixture runs; each case
// then replaces the engine, starts a level, opens the panel and presses the button. Revives are
// counted through the hub's action, while a restart is read from the scene load history.
const std::string kKey = std::string(40, 'B') + std::string(40, 'y') + "-_4567";

class FailPanelAdsTest : public UiTest {
protected:
    void SetUp() override {
        ::setenv("BRAINRUN_ADS_SDK_KEY", kKey.c_str(), 1);
        UiTest::SetUp();
    }
    void TearDown() override {
        UiTest::TearDown();
        ::unsetenv("BRAINRUN_ADS_SDK_KEY");
    }
    void MakeReleaseEngine(br::AdViewer viewer) {
        engine.reset();
        br::EngineOptions o;
        o.contentDir = GameContent();
        // The folder is the same for all cases, so files left by an earlier engine are still there
        // for the next.
        o.dataDir = dataDir.path();
        o.seed = 7;
        engine = std::make_unique<br::Engine>(o);
        br::AdsProfile p;
        p.initLatency = 0.1;
        p.loadLatency = 0.2;
        p.adDuration = 2.0;
        p.viewer = viewer;
        // The profile has to be in place before the test calls InitAdsSdk().
        engine->GetService<br::AdsSdk>().SetProfile(p);
    }
};

TEST_F(FailPanelAdsTest, AnOfferAnswersOnceWhateverTheViewerDoes) {
    struct Case {
        br::AdViewer viewer;
        int revives;
        bool restarted;
    };
    const Case cases[] = {
        {br::AdViewer::WatchToEnd, 1, false},
        {br::AdViewer::ClickThenWatch, 1, false},  // the click and the reward both pay out
        {br::AdViewer::CloseEarly, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.viewer));
        MakeReleaseEngine(c.viewer);
        GMAdsManager* ads = MakeAdsManager();
        ads->isUsedAdsSdk = true;
        ads->InitAdsSdk();
        GiveConsent();
        LoadLevel();
        // Initialising takes 0.1 s and loading 0.2 s, so a rewarded advertisement is due after
        // about 0.3 s.
        StepSeconds(0.5);
        ASSERT_TRUE(GMAdsManager::IsAvailableRewarded());
        Press(*screen<StartGameUI>(), "StartButton");
        Press(*screen<ScreenGame>(), "TapToStart");
        int revives = 0;
        hub().OnRevivePlayerAction += [&revives] { ++revives; };
        hub().OnOpenFailPanelAction.Invoke();
        StepSeconds(1.1);
        auto* panel = screen<FailPanel>();
        ASSERT_TRUE(panel->reviveButton->interactable);
        Press(*panel, "ReviveButton");
        StepSeconds(3.0);  // the advertisement plays (no game time passes) and closes
        // The 3 s step leaves a second after the 2 s advertisement, so a second answer arriving
        // late would be counted too.
        EXPECT_EQ(revives, c.revives);
        // The history comes from this case's own engine, so a restart in an earlier case cannot
        // match.
        const auto& history = engine->scenes().LoadHistory();
        const bool restarted = std::find(history.begin(), history.end(), scenes::kLoadingScene) != history.end();
        EXPECT_EQ(restarted, c.restarted);
        if (!c.restarted) {
            EXPECT_TRUE(screen<ScreenGame>()->IsShowed());
        }
    }
}

}  // namespace
}  // namespace ui_test
