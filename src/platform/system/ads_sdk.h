// ads_sdk.h -- the advertising SDK the game talks to: a simulated ad network.
//
// No real ad network is reachable from here, so the SDK simulates one behind the calls and events
// a mobile ad SDK offers: a key, initialisation, interstitial and rewarded loads with a fill rate
// and latency, ready queries, shows with their display, click, reward and hide events, and
// banners. What the network and the viewer do comes from a profile (JSON, chosen on the command
// line; a built-in default otherwise). Events are delivered later, on the main thread, in real
// time. While a full-screen advertisement shows, the engine is suspended as a phone suspends the
// application: no game time passes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/objects/engine.h"
#include "platform/base/random.h"
#include "platform/base/signal.h"

namespace br {

enum class AdViewer {
    WatchToEnd,      // watches the whole advertisement, then closes it
    CloseEarly,      // closes it half way: no reward
    ClickThenWatch,  // clicks it one second in, watches to the end
};

struct AdsProfile {
    double initLatency = 0.5;   // seconds from initialisation to the initialised event
    double loadLatency = 1.0;   // seconds from a load request to its outcome
    double fillRate = 1.0;      // chance that a load finds an advertisement
    AdViewer viewer = AdViewer::WatchToEnd;
    double adDuration = 5.0;    // seconds a full-screen advertisement lasts
    double displayFailureRate = 0.0;  // chance that a ready advertisement fails to display

    // Reads a profile file; false with the reason (naming the file and key) when it is broken.
    static bool Load(const std::filesystem::path& file, AdsProfile& out, std::string& error);
};

enum class BannerPosition { BottomCenter = 0, TopCenter = 1 };

struct AdsCounters {
    int bannersCreated = 0;
    int interstitialsShown = 0;
    int rewardedShown = 0;
    int interstitialLoads = 0;  // load requests
    int rewardedLoads = 0;
    int bannerCalls = 0;  // create, show and destroy
};

class AdsSdk final : public EngineService, public EngineSystem {
public:
    explicit AdsSdk(Engine& engine);
    ~AdsSdk() override;

    void SetProfile(const AdsProfile& profile) { profile_ = profile; }
    const AdsProfile& profile() const { return profile_; }

    // The key is a secret: it is checked and kept, never written anywhere.
    void SetSdkKey(const std::string& key);
    void InitializeSdk();
    bool IsInitialized() const { return state_ == State::Initialized; }

    void LoadInterstitial(const std::string& unit);
    bool IsInterstitialReady(const std::string& unit) const;
    void ShowInterstitial(const std::string& unit);
    void LoadRewardedAd(const std::string& unit);
    bool IsRewardedAdReady(const std::string& unit) const;
    void ShowRewardedAd(const std::string& unit);

    void CreateBanner(const std::string& unit, BannerPosition position);
    void ShowBanner(const std::string& unit);
    void DestroyBanner(const std::string& unit);
    // The banner on screen, if any (for drawing and tests).
    std::optional<std::string> VisibleBanner() const;
    // The full-screen advertisement on screen, if any: "interstitial" or "rewarded", and the
    // seconds left.
    bool IsShowingFullScreen() const { return showing_.has_value(); }
    double FullScreenSecondsLeft() const;
    // The viewer's close button on the windowed placeholder: closes the advertisement now.
    void CloseFullScreen();

    const AdsCounters& counters() const { return counters_; }

    // Events, raised on the main thread.
    Signal<> OnSdkInitialized;
    Signal<const std::string&> OnInterstitialLoaded;
    Signal<const std::string&, int> OnInterstitialLoadFailed;
    Signal<const std::string&, int> OnInterstitialDisplayFailed;
    Signal<const std::string&> OnInterstitialHidden;
    Signal<const std::string&> OnInterstitialClicked;
    Signal<const std::string&> OnRewardedLoaded;
    Signal<const std::string&, int> OnRewardedLoadFailed;
    Signal<const std::string&, int> OnRewardedDisplayFailed;
    Signal<const std::string&> OnRewardedDisplayed;
    Signal<const std::string&> OnRewardedHidden;
    Signal<const std::string&, const std::string&, int> OnRewardedReceivedReward;
    Signal<const std::string&> OnRewardedClicked;
    Signal<const std::string&, const std::string&, int> OnRewardedInterstitialReceivedReward;

    // Error codes of load and display failures.
    static constexpr int kNoFill = 204;
    static constexpr int kNotInitialized = -1;
    static constexpr int kDisplayFailed = -23;

    // The key of this installation: $BRAINRUN_ADS_SDK_KEY, else the file ads_sdk_key in the user's
    // configuration folder ($XDG_CONFIG_HOME/brainrun or ~/.config/brainrun). Empty when neither.
    static std::string ReadConfiguredKey();
    static bool IsWellFormedKey(const std::string& key);

    void FrameUpdate(float dt) override;
    void Suspended(float unscaledDt) override;

private:
    enum class State { NotStarted, Starting, Initialized, Failed };
    enum class Kind { Interstitial, Rewarded };
    struct Pending {
        double at;
        std::uint64_t order;
        std::function<void()> deliver;
    };
    struct Showing {
        Kind kind;
        std::string unit;
        double endsAt;
    };

    void Schedule(double delay, std::function<void()> deliver);
    void Tick();
    void Load(Kind kind, const std::string& unit);
    void Show(Kind kind, const std::string& unit);
    void Finish(bool rewarded);
    double Now() const;

    Engine& engine_;
    AdsProfile profile_;
    Random random_;
    State state_ = State::NotStarted;
    bool keyValid_ = false;
    std::string key_;
    std::vector<Pending> pending_;
    std::uint64_t nextOrder_ = 0;
    std::vector<std::string> readyInterstitials_;
    std::vector<std::string> readyRewarded_;
    std::optional<Showing> showing_;
    std::uint64_t showSerial_ = 0;
    std::optional<std::string> banner_;
    bool bannerVisible_ = false;
    AdsCounters counters_;
};

}  // namespace br
