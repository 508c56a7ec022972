// The simulated ad network: initialisation and its key, loads by fill rate, the viewer's outcomes
// in event order, the game suspended under a full-screen advertisement, banners.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/system/ads_sdk.h"
#include "support/engine_fixture.h"
#include "support/test_components.h"

namespace test {
namespace {

using ::testing::ElementsAre;

// Exercises the simulated ad service by stepping engine time and comparing the callbacks it raises
// with an expected list. The fixture turns callbacks into short strings in one shared vector, so a
// single comparison checks which ones came, how many and in what order. Most rewarded tests first
// call Ready(), which sets the profile and key, initialises, loads unit "rv" and then empties the
// list. Answers arrive only as time is stepped, so a test must step past a latency or duration
// before it looks. This key has 86 characters, the length the format check accepts.
const std::string kKey(86, 'k');

class AdsSdkTest : public EngineTest {
protected:
    // The base set-up runs first because the service is fetched from the engine. Subscribing comes
    // before any request, so no callback is missed. Several handlers drop the unit name or code to
    // keep the expected lists short.
    void SetUp() override {
        EngineTest::SetUp();
        sdk = &engine->GetService<br::AdsSdk>();
        sdk->OnSdkInitialized.Subscribe([this] { events.push_back("initialised"); });
        sdk->OnRewardedLoaded.Subscribe([this](const std::string& u) { events.push_back("loaded " + u); });
        sdk->OnRewardedLoadFailed.Subscribe(
            [this](const std::string& u, int code) { events.push_back("load failed " + u + " " + std::to_string(code)); });
        sdk->OnRewardedDisplayed.Subscribe([this](const std::string&) { events.push_back("displayed"); });
        sdk->OnRewardedDisplayFailed.Subscribe([this](const std::string&, int) { events.push_back("display failed"); });
        sdk->OnRewardedClicked.Subscribe([this](const std::string&) { events.push_back("clicked"); });
        sdk->OnRewardedReceivedReward.Subscribe(
            [this](const std::string&, const std::string&, int) { events.push_back("reward"); });
        sdk->OnRewardedHidden.Subscribe([this](const std::string&) { events.push_back("hidden"); });
        sdk->OnInterstitialHidden.Subscribe([this](const std::string&) { events.push_back("interstitial hidden"); });
    }
    // The order matters: a load asked for before initialisation fails, so the first wait must pass
    // before LoadRewardedAd. Each wait runs 0.05 s beyond its latency. The outcome of the load is
    // not checked, and with a fill rate of 0 it fails, so tests that need an advertisement check
    // for it themselves. It can be called again on the same service, as the viewer test does for
    // each case.
    void Ready(br::AdsProfile profile = {}) {
        sdk->SetProfile(profile);
        sdk->SetSdkKey(kKey);
        sdk->InitializeSdk();
        StepSeconds(profile.initLatency + 0.05);
        sdk->LoadRewardedAd("rv");
        StepSeconds(profile.loadLatency + 0.05);
        events.clear();
    }
    br::AdsSdk* sdk = nullptr;
    std::vector<std::string> events;
};

TEST_F(AdsSdkTest, InitialisationNeedsAWellFormedKeyThatIsNeverLogged) {
    // The prefix is a marker to search the log for; at 27 characters the key is too short to be
    // accepted.
    const std::string badKey = "secret-" + std::string(20, 'x');
    sdk->SetSdkKey(badKey);
    sdk->InitializeSdk();
    StepSeconds(1.0);
    EXPECT_FALSE(sdk->IsInitialized());
    EXPECT_TRUE(events.empty());
    // Without at least one line the loop below would pass without checking anything.
    ASSERT_FALSE(log.Lines().empty());
    for (const auto& line : log.Lines()) EXPECT_EQ(line.text.find("secret-"), std::string::npos) << line.text;

    // A refused key does not block a later attempt on the same service.
    sdk->SetSdkKey(kKey);
    sdk->InitializeSdk();
    StepSeconds(1.0);
    EXPECT_TRUE(sdk->IsInitialized());
    EXPECT_THAT(events, ElementsAre("initialised"));
    for (const auto& line : log.Lines()) EXPECT_EQ(line.text.find(kKey), std::string::npos) << line.text;

    // 43 + 41 + 2 = 86 characters, mixing both letter cases with a dash and an underscore.
    EXPECT_TRUE(br::AdsSdk::IsWellFormedKey(std::string(43, 'a') + std::string(41, 'Z') + "-_"));
    EXPECT_FALSE(br::AdsSdk::IsWellFormedKey(std::string(85, 'a')));
    // The length is right at 86, so only the "!" can be the cause of refusal; the key before it
    // fails on length alone, at 85.
    EXPECT_FALSE(br::AdsSdk::IsWellFormedKey(std::string(85, 'a') + "!"));
}

TEST_F(AdsSdkTest, TheConfiguredKeyComesFromTheEnvironmentFirst) {
    ::setenv("BRAINRUN_ADS_SDK_KEY", kKey.c_str(), 1);
    EXPECT_EQ(br::AdsSdk::ReadConfiguredKey(), kKey);
    ::unsetenv("BRAINRUN_ADS_SDK_KEY");
    TempDir config;
    std::filesystem::create_directories(config.path() / "brainrun");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read. The newline must not become part of the key returned.
    std::ofstream(config.path() / "brainrun" / "ads_sdk_key") << kKey << "\n";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    EXPECT_EQ(br::AdsSdk::ReadConfiguredKey(), kKey);
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(AdsSdkTest, LoadsAnswerAfterTheirLatencyByFillRate) {
    sdk->LoadRewardedAd("rv");
    StepSeconds(1.1);
    EXPECT_THAT(events, ElementsAre("load failed rv -1")) << "nothing loads before initialisation";

    br::AdsProfile empty;
    // With nothing to fill requests, the load inside Ready() fails as well; its event is cleared
    // there, so the list starts empty for the load below.
    empty.fillRate = 0.0;
    Ready(empty);
    EXPECT_FALSE(sdk->IsRewardedAdReady("rv"));
    sdk->LoadRewardedAd("rv");
    // The failure also waits for the load latency: nothing after 0.5 s, then code 204 by 1.1 s.
    // The code tells an unfilled request from one made too early, which gave -1.
    StepSeconds(0.5);
    EXPECT_TRUE(events.empty());
    StepSeconds(0.6);
    EXPECT_THAT(events, ElementsAre("load failed rv 204"));
}

TEST_F(AdsSdkTest, ViewerOutcomesArriveInOrder) {
    struct Case {
        br::AdViewer viewer;
        std::vector<std::string> expected;
    };
    // The reward comes before "hidden" whenever it is earned, and closing early leaves it out.
    const Case cases[] = {
        {br::AdViewer::WatchToEnd, {"displayed", "reward", "hidden"}},
        {br::AdViewer::CloseEarly, {"displayed", "hidden"}},
        {br::AdViewer::ClickThenWatch, {"displayed", "clicked", "reward", "hidden"}},
    };
    for (const Case& c : cases) {
        br::AdsProfile p;
        p.viewer = c.viewer;
        Ready(p);
        ASSERT_TRUE(sdk->IsRewardedAdReady("rv"));
        sdk->ShowRewardedAd("rv");
        // Checked before any time is stepped, so the advertisement is spent by the call to show
        // it; the next case depends on Ready() loading another.
        EXPECT_FALSE(sdk->IsRewardedAdReady("rv")) << "a shown advertisement is used up";
        StepSeconds(p.adDuration + 0.5);
        EXPECT_EQ(events, c.expected);
        EXPECT_FALSE(engine->isSuspended());
    }
    // One per case: the count carries on through the repeated initialisations.
    EXPECT_EQ(sdk->counters().rewardedShown, 3);
}

TEST_F(AdsSdkTest, TheGameIsSuspendedUnderAFullScreenAdvertisement) {
    Ready();
    RegisterTestTypes();
    engine->CreateObject("R")->AddComponent<Recorder>();
    Step();
    // Both values are taken just before showing, so any game time or frame that slips through
    // during the advertisement shows up as a difference.
    const double gameTime = engine->time().time;
    const auto frames = engine->frameCount();
    sdk->ShowRewardedAd("rv");
    Step(60);
    EXPECT_TRUE(engine->isSuspended());
    EXPECT_TRUE(sdk->IsShowingFullScreen());
    EXPECT_DOUBLE_EQ(engine->time().time, gameTime);
    EXPECT_EQ(engine->frameCount(), frames);
    // The advertisement's own time must go on while the game's stands still, or it would never end
    // and the engine would stay suspended.
    StepSeconds(5.0);
    EXPECT_FALSE(engine->isSuspended());
    EXPECT_GT(engine->time().time, gameTime);
}

TEST_F(AdsSdkTest, ShowingWithNothingReadyFailsToDisplay) {
    Ready();
    // Unit "rv" is loaded at this point, so the failure shows that readiness is kept per unit. The
    // game must not be left suspended when nothing was displayed.
    sdk->ShowRewardedAd("other-unit");
    StepSeconds(0.2);
    EXPECT_THAT(events, ElementsAre("display failed"));
    EXPECT_FALSE(engine->isSuspended());
}

TEST_F(AdsSdkTest, ClosingTheAdvertisementEarlyWithholdsTheReward) {
    Ready();
    sdk->ShowRewardedAd("rv");
    StepSeconds(1.0);
    sdk->CloseFullScreen();
    // Steps well past the point where the advertisement would have ended by itself, so a reward
    // still pending after the close would appear in the list.
    StepSeconds(6.0);
    EXPECT_THAT(events, ElementsAre("displayed", "hidden"));
}

TEST_F(AdsSdkTest, BannersAreCreatedShownAndDestroyed) {
    sdk->CreateBanner("banner", br::BannerPosition::BottomCenter);
    // Creating a banner does not show it; VisibleBanner() stays empty until ShowBanner().
    EXPECT_FALSE(sdk->VisibleBanner());
    sdk->ShowBanner("banner");
    EXPECT_EQ(sdk->VisibleBanner(), "banner");
    sdk->DestroyBanner("banner");
    EXPECT_FALSE(sdk->VisibleBanner());
    // Counts creations, so destroying the banner does not lower it.
    EXPECT_EQ(sdk->counters().bannersCreated, 1);
}

TEST_F(AdsSdkTest, ProfilesAreReadAndBrokenOnesNamed) {
    TempDir dir;
    const auto good = dir.path() / "good.json";
    std::ofstream(good) << R"({"fillRate": 0.5, "viewer": "close-early", "adDuration": 3})";
    br::AdsProfile p;
    std::string error;
    ASSERT_TRUE(br::AdsProfile::Load(good, p, error)) << error;
    EXPECT_DOUBLE_EQ(p.fillRate, 0.5);
    EXPECT_EQ(p.viewer, br::AdViewer::CloseEarly);
    EXPECT_DOUBLE_EQ(p.adDuration, 3.0);

    const auto bad = dir.path() / "bad.json";
    // This is valid JSON with a known key, so the refusal comes from the value being out of range.
    std::ofstream(bad) << R"({"fillRate": 2})";
    EXPECT_FALSE(br::AdsProfile::Load(bad, p, error));
    EXPECT_NE(error.find("\"fillRate\" must be a number from"), std::string::npos) << error;
    std::ofstream(bad, std::ios::trunc) << R"({"viewr": "watch"})";
    EXPECT_FALSE(br::AdsProfile::Load(bad, p, error));
    // An unknown key is an error rather than being ignored, so a misspelt setting cannot silently
    // leave a default in force. The message starts with the file's path.
    EXPECT_EQ(error, bad.string() + ": unknown key \"viewr\"");
}

}  // namespace
}  // namespace test
