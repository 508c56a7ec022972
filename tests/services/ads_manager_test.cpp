// The ads manager on the simulated network: callbacks by outcome, the keep-loaded cycle with its
// 2 s and 3 s re-requests, banners, the single instance, the development build's fake panel and
// the secret key kept out of the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "services/ads_manager.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using ::testing::ElementsAre;

// 40 + 40 + 6 = 86 characters, the length that the initialisation error in
// TheKeyNeverAppearsInTheLog asks for.
const std::string kKey = std::string(40, 'A') + std::string(40, 'z') + "-_0123";

class AdsManagerTest : public EngineTest {
protected:
    // The key goes into the environment before the base class sets up the engine, so it is in
    // place whenever the advertisement service looks for it. `TearDown` undoes this in reverse
    // order, which keeps the variable from reaching other tests in the same process.
    void SetUp() override {
        ::setenv("BRAINRUN_ADS_SDK_KEY", kKey.c_str(), 1);
        EngineTest::SetUp();
    }
    void TearDown() override {
        EngineTest::TearDown();
        ::unsetenv("BRAINRUN_ADS_SDK_KEY");
    }

    // A manager with its fake panel and an event system, as the first scene has them.
    GMAdsManager* MakeManager(br::AdsProfile profile = Fast(), bool withEventSystem = true) {
        engine->GetService<br::AdsSdk>().SetProfile(profile);
        if (withEventSystem) engine->CreateObject("EventSystem")->AddComponent<br::EventSystem>();
        br::GameObject* root = engine->CreateObject("Ads");
        root->SetActive(false);  // fields first, then the creation step
        br::GameObject* canvas = engine->CreateObject("AdCanvas", &root->transform());
        canvas->AddComponent<br::Canvas>();
        engine->CreateObject("FakeMessageText", &canvas->transform())->AddComponent<br::Text>();
        br::GameObject* close = engine->CreateObject("CloseButton", &canvas->transform());
        close->AddComponent<br::Image>();
        close->AddComponent<br::Button>();
        GMAdsManager* m = root->AddComponent<GMAdsManager>();
        root->SetActive(true);
        return m;
    }
    // Short, round times that the tests count on: initialised at 0.1 s and loaded 0.2 s later, so
    // something is ready at 0.3 s and a step of 0.5 s is enough. A shown advertisement lasts 2 s.
    static br::AdsProfile Fast() {
        br::AdsProfile p;
        p.initLatency = 0.1;
        p.loadLatency = 0.2;
        p.adDuration = 2.0;
        return p;
    }
    // Callbacks that write what ran.
    std::function<void()> Note(const char* what) {
        // The callback refers to the fixture and keeps just the pointer to the text, so it is
        // meant for string literals, which stay valid however late it runs.
        return [this, what] { ran.push_back(what); };
    }
    br::AdsSdk& sdk() { return engine->GetService<br::AdsSdk>(); }

    // Names in the order in which the callbacks ran, so a test can check the sequence as well as
    // what was left out.
    std::vector<std::string> ran;
};

TEST_F(AdsManagerTest, RewardedOutcomesRunTheirCallbacksOnly) {
    struct Case {
        br::AdViewer viewer;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {br::AdViewer::WatchToEnd, {"completed"}},
        {br::AdViewer::CloseEarly, {"uncompleted"}},
        {br::AdViewer::ClickThenWatch, {"clicked", "completed"}},
    };
    for (const Case& c : cases) {
        // A new engine for each viewer, so that no loaded advertisement, counter or manager
        // carries over. `ran` belongs to the fixture and survives this, which is why it is cleared
        // separately below.
        MakeEngine(FixtureContent());
        br::AdsProfile p = Fast();
        p.viewer = c.viewer;
        GMAdsManager* m = MakeManager(p);
        StepSeconds(0.5);  // initialised and loaded
        ASSERT_TRUE(GMAdsManager::IsAvailableRewarded());
        ran.clear();
        m->ShowRewarded(Note("completed"), Note("uncompleted"), Note("clicked"));
        StepSeconds(3.0);
        EXPECT_EQ(ran, c.expected);
        EXPECT_FALSE(m->rewardComplited.HasHandlers()) << "an outcome clears the callbacks";
        // Each outcome asks for the next advertisement 2 s of game time later; game time stood
        // still while the advertisement showed.
        StepSeconds(2.5);
        // The wait of 2 s plus 0.2 s for loading is 2.2 s, which fits in the 2.5 s just stepped.
        EXPECT_TRUE(GMAdsManager::IsAvailableRewarded());
    }
}

TEST_F(AdsManagerTest, NothingReadyRunsTheNoRewardCallbackAtOnceAndAsksAgainAfterThreeSeconds) {
    br::AdsProfile p = Fast();
    // No request is ever filled, so each load ends in a failure.
    p.fillRate = 0.0;
    GMAdsManager* m = MakeManager(p);
    StepSeconds(0.2);
    const int loadsBefore = sdk().counters().rewardedLoads;
    m->ShowRewarded(Note("completed"), Note("uncompleted"), Note("clicked"));
    // Checked before any step: the callback runs inside `ShowRewarded` itself.
    EXPECT_THAT(ran, ElementsAre("uncompleted"));
    // The failed first load retries every 2 s on its own; the show adds one request at 3 s.
    StepSeconds(2.9);
    // Measured from the manager's creation, the first load fails at 0.3 s and is retried at 2.3 s;
    // the next retry is due at 4.5 s. The show at 0.2 s asks again at 3.2 s. The window from 3.1 s
    // to 3.3 s therefore contains the show's request alone.
    const int atTwo = sdk().counters().rewardedLoads;
    StepSeconds(0.2);
    EXPECT_EQ(sdk().counters().rewardedLoads, atTwo + 1);
    EXPECT_GE(atTwo, loadsBefore + 1) << "a load failure retries after 2 s";
}

TEST_F(AdsManagerTest, LoadFailuresRetryEveryTwoSeconds) {
    br::AdsProfile p = Fast();
    p.fillRate = 0.0;
    MakeManager(p);
    StepSeconds(0.35);  // initialised at 0.1, first loads fail at 0.3
    const int first = sdk().counters().interstitialLoads;
    EXPECT_EQ(first, 1);
    // A full cycle is 2 s of waiting plus 0.2 s until the next failure. The requests come at 0.1,
    // 2.3 and 4.5 s, and the counts are read at 0.35, 2.35 and 4.55 s, just after each one.
    StepSeconds(2.0);
    EXPECT_EQ(sdk().counters().interstitialLoads, 2);
    StepSeconds(2.2);
    EXPECT_EQ(sdk().counters().interstitialLoads, 3);
}

TEST_F(AdsManagerTest, AnInterstitialWithNothingReadyShowsNothing) {
    br::AdsProfile p = Fast();
    p.fillRate = 0.0;
    GMAdsManager* m = MakeManager(p);
    StepSeconds(0.5);
    m->ShowInterstitial(Note("completed"), Note("clicked"));
    StepSeconds(3.0);
    // Unlike a rewarded show, which reports "uncompleted" when nothing is ready, an interstitial
    // runs no callback here, so a caller cannot rely on one to continue.
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(m->IsShowInterstitial);
    EXPECT_EQ(sdk().counters().interstitialsShown, 0);
}

TEST_F(AdsManagerTest, AnInterstitialShownSetsTheFlagAndCompletesWhenHidden) {
    GMAdsManager* m = MakeManager();
    StepSeconds(0.5);
    m->ShowInterstitial(Note("completed"), Note("clicked"));
    // The flag and the suspension of the engine are both in force as soon as the call returns,
    // before another frame can run.
    EXPECT_TRUE(m->IsShowInterstitial);
    EXPECT_TRUE(engine->isSuspended());
    StepSeconds(2.5);
    EXPECT_THAT(ran, ElementsAre("completed"));
}

TEST_F(AdsManagerTest, BannersComeOneSecondAfterTheLevelStartsAndOnlyWhenWanted) {
    GMAdsManager* m = MakeManager();
    m->ShowBanner();
    // The two reads at 0.9 s and 1.1 s enclose the one-second delay.
    StepSeconds(0.9);
    EXPECT_FALSE(sdk().VisibleBanner());
    StepSeconds(0.2);
    EXPECT_EQ(sdk().VisibleBanner(), m->bannerUnitId);

    MakeEngine(FixtureContent());
    // The earlier manager belonged to the engine that was just replaced, so `m` has to be set
    // again before it is used.
    m = MakeManager();
    m->isNeedBanner = false;
    m->ShowBanner();
    StepSeconds(2.0);
    // Counts the calls to the network, which is stricter than finding no visible banner.
    EXPECT_EQ(sdk().counters().bannerCalls, 0);
}

TEST_F(AdsManagerTest, TheFirstManagerStaysAndALaterCopyGoes) {
    GMAdsManager* first = MakeManager();
    EXPECT_EQ(GMAdsManager::Instance, first);
    br::GameObject* copy = engine->CreateObject("Ads2");
    copy->AddComponent<GMAdsManager>();
    Step();
    // The search includes inactive objects, so a copy that had merely been switched off would
    // still be found and fail the test.
    EXPECT_EQ(engine->FindIncludingInactive("Ads2"), nullptr);
    EXPECT_EQ(GMAdsManager::Instance, first);
    EXPECT_EQ(first->gameObject().scene()->name(), "DontDestroyOnLoad");
}

TEST_F(AdsManagerTest, WithoutAnEventSystemTheManagerSaysSoAndGoesOn) {
    MakeManager(Fast(), false);
    EXPECT_TRUE(log.Contains(br::log::Level::Error, "It seems that the scene doesn't have EventSystem."));
    StepSeconds(0.5);
    EXPECT_TRUE(GMAdsManager::IsAvailableRewarded());
}

// Runs the same helpers against an engine in development mode, where shows succeed without
// reaching the advertisement network.
class DevelopmentAdsTest : public AdsManagerTest {
protected:
    void SetUp() override {
        AdsManagerTest::SetUp();
        br::EngineOptions o;
        o.contentDir = FixtureContent();
        o.dataDir = dataDir.path();
        o.development = true;
        // The old engine is destroyed first. Assigning the new one directly would build it while
        // the old one was still alive, because the right-hand side is evaluated before the pointer
        // lets go of its object.
        engine.reset();
        engine = std::make_unique<br::Engine>(o);
    }
};

TEST_F(DevelopmentAdsTest, ShowsSucceedAtOnceBehindTheFakePanel) {
    GMAdsManager* m = MakeManager();
    Step();
    EXPECT_FALSE(m->adCanvasGO->activeSelf()) << "the panel is hidden at creation";
    EXPECT_TRUE(GMAdsManager::IsAvailableRewarded());

    m->ShowRewarded(Note("completed"), Note("uncompleted"), Note("clicked"));
    // Runs within the call, with no wait for loading or for an advertisement to finish; the panel
    // is then still open and has to be closed by its button.
    EXPECT_THAT(ran, ElementsAre("completed"));
    EXPECT_TRUE(m->adCanvasGO->activeSelf());
    EXPECT_EQ(m->fakeAdevertText->text, "Rewarded Video Ads");

    // The close button hides the panel, pressed at its place on the screen.
    br::Canvas::ForceUpdateCanvases();
    const br::Vector2 at = br::ScreenCenter(m->fakeAdevertButton->gameObject());
    pointer().Press(at);
    Step();
    pointer().Release();
    Step();
    EXPECT_FALSE(m->adCanvasGO->activeSelf());

    m->ShowInterstitial(Note("interstitial"), nullptr);
    EXPECT_TRUE(m->IsShowInterstitial);
    EXPECT_EQ(m->fakeAdevertText->text, "Interstitial Ads");
    // Neither show may have reached the network, although both reported success to the game.
    EXPECT_EQ(sdk().counters().rewardedShown + sdk().counters().interstitialsShown, 0);
}

TEST_F(AdsManagerTest, TheKeyNeverAppearsInTheLog) {
    ::setenv("BRAINRUN_ADS_SDK_KEY", "too-short-secret", 1);
    // Another engine is needed for the replaced key to count, since the fixture's engine was set
    // up with the valid one.
    MakeEngine(FixtureContent());
    MakeManager();
    StepSeconds(1.0);
    EXPECT_FALSE(sdk().IsInitialized());
    EXPECT_TRUE(log.Contains(br::log::Level::Error,
                             "Ads SDK: initialisation failed: the SDK key is not an 86-character key"));
    // Searches the entire log for both keys: the refused one, which an error message might be
    // tempted to quote, and the valid one from `SetUp`.
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find("too-short-secret"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(kKey), std::string::npos) << line.text;
    }
    EXPECT_FALSE(GMAdsManager::IsAvailableRewarded()) << "no advertisements, and the game plays on";
}

TEST_F(AdsManagerTest, NoKeyAtAllIsOneInformationLineThatSaysHowToTurnAdvertisementsOn) {
    test::TempDir home;
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because the pointer from `getenv` may no longer be valid once the
    // variable is changed below.
    const std::string savedXdg = oldXdg ? oldXdg : "";
    ::unsetenv("BRAINRUN_ADS_SDK_KEY");
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);  // an installation without a key file
    MakeEngine(FixtureContent());
    MakeManager();
    StepSeconds(1.0);
    // Put back before the checks, and removed if it was not set at the start, so that later tests
    // see the environment as it was.
    if (oldXdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_FALSE(sdk().IsInitialized());
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty());
    int lines = 0;
    for (const std::string& text : log.Texts(br::log::Level::Info)) {
        // Other information lines are allowed; those that mention the SDK are counted and must
        // give both the state and the variable to set. The final count of one rules out a message
        // repeated with every retry.
        if (text.find("Ads SDK") == std::string::npos) continue;
        ++lines;
        EXPECT_NE(text.find("advertisements are off"), std::string::npos) << text;
        EXPECT_NE(text.find("BRAINRUN_ADS_SDK_KEY"), std::string::npos) << text;
    }
    EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace test
