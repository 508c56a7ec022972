// ads_manager.h -- the game's one gateway to the advertising SDK: keeps an interstitial and a
// rewarded advertisement loaded, shows a banner at each level start, and offers the two show
// operations with their callbacks. A development build shows a fake advertisement panel instead.
//
// One manager lives for the whole run of the application: the first one created survives scene
// loads, a later copy destroys itself at creation.
#pragma once

#include <functional>
#include <string>

#include "core/action.h"
#include "core/game_flow_services.h"
#include "platform/system/ads_sdk.h"
#include "platform/objects/engine.h"
#include "platform/ui/ui.h"

class GMAdsManager : public br::Component, public IGameFlowAds {
public:
    enum class BannerPositionEnum : std::int32_t { BottomCenter = 0, TopCenter = 1 };

    // Build settings, set on the object.
    bool isNeedBanner = true;
    std::string interstitialUnitId = "brainrun-interstitial";
    std::string rewardedUnitId = "brainrun-rewarded";
    std::string bannerUnitId = "brainrun-banner";
    br::BannerPosition bannerPosition = br::BannerPosition::BottomCenter;
    bool isUsedAdsSdk = true;

    static GMAdsManager* Instance;

    // The fake advertisement panel, found under the object at creation.
    br::Ref<br::GameObject> adCanvasGO;
    br::Ref<br::Button> fakeAdevertButton;
    br::Ref<br::Text> fakeAdevertText;

    // The callbacks of the current show; each can also be subscribed to as an event.
    Action<> rewardComplited;
    Action<> rewardUnComplited;
    Action<> rewardClicked;
    Action<> interstitialCompleted;
    Action<> interstitialClicked;

    // Set when an interstitial has been shown (or faked); the player data reads and clears it.
    bool IsShowInterstitial = false;

    bool IsAvailableRewardedAds() const;
    bool IsAvailableInterstitialAds() const;
    static bool IsAvailableRewarded();
    static bool IsAvailableInterstitial();

    // Any callback may be empty. The fail panel passes (revive, restart, revive).
    void ShowRewarded(std::function<void()> completed, std::function<void()> unCompleted,
                      std::function<void()> clicked);
    void ShowInterstitial(std::function<void()> completed, std::function<void()> clicked) override;
    void ShowBanner() override;
    void CreateBanner();
    void HideBanner();
    void ShowFakeAd(const std::string& message);
    void CloseFakeAd();
    void ClearRewardEvents();
    void ClearInterstitialEvents();

    void InitAdsSdk();
    void InitializeInterstitial();
    void InitializeRewarded();
    void RequestInterstitial();
    void RequestRewarded();

    // SDK event handlers.
    void OnSdkInitialized();
    void OnInterstitialLoadedEvent(const std::string& unit);
    void OnInterstitialFailedEvent(const std::string& unit, int errorCode);
    void InterstitialFailedToDisplayEvent(const std::string& unit, int errorCode);
    void OnInterstitialDismissedEvent(const std::string& unit);
    void OnInterstitialClickedEvent(const std::string& unit);
    void OnRewardedAdLoadedEvent(const std::string& unit);
    void OnRewardedAdFailedEvent(const std::string& unit, int errorCode);
    void OnRewardedAdFailedToDisplayEvent(const std::string& unit, int errorCode);
    void OnRewardedAdDisplayedEvent(const std::string& unit);
    void OnRewardedAdDismissedEvent(const std::string& unit);
    void OnRewardedAdReceivedRewardEvent(const std::string& unit, const std::string& label, int amount);
    void OnRewardedAdClickedEvent(const std::string& unit);
    void OnRewardedInterstitialAdReceivedRewardEvent(const std::string& unit, const std::string& label, int amount);

    // The game flow's view of the flag.
    bool GetIsShowInterstitial() const override { return IsShowInterstitial; }
    void SetIsShowInterstitial(bool value) override { IsShowInterstitial = value; }

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    template <class F>
    void Reflect(F& f) {
        f("isNeedBanner", isNeedBanner);
        f("interstitialUnitId", interstitialUnitId);
        f("rewardedUnitId", rewardedUnitId);
        f("bannerUnitId", bannerUnitId);
        f("bannerPosition", bannerPosition);
        f("isUsedAdsSdk", isUsedAdsSdk);
    }

private:
    br::AdsSdk& sdk() const { return engine().GetService<br::AdsSdk>(); }
    // Runs an outcome's callback after clearing its kind, so a callback that starts a new show keeps
    // the callbacks it stores.
    static void RunAndClear(Action<>& run, std::initializer_list<Action<>*> clear);

    bool sdkSubscribed_ = false;
};
