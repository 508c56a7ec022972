// ads_manager.cpp -- start-up, the keep-loaded cycle, the show operations and the fake panel.
#include "services/ads_manager.h"

// Runs rewarded, interstitial and banner advertisements for the game through one shared instance
// that outlives scene changes. Awake claims the instance, finds the fake panel and registers with
// the game services; Start then initialises the SDK, whose ready event subscribes the handlers and
// requests the first loads. A show stores the caller's callbacks in members, and the SDK events
// that arrive later run and clear them, then schedule the next load with Invoke. Development
// builds skip the SDK when showing: they run the completion callback at once and open the fake
// panel.
GMAdsManager* GMAdsManager::Instance = nullptr;

namespace {
constexpr float kRetryDelay = 2.0f;        // after every outcome
constexpr float kUnavailableDelay = 3.0f;  // after a show found nothing ready
// Wait between ShowBanner and the creation of the banner.
constexpr float kBannerDelay = 1.0f;
}  // namespace

// The first manager to wake becomes Instance; a later one destroys its own object and returns
// before RegisterAds, so the game services keep pointing at the first.
void GMAdsManager::Awake() {
    if (Instance == nullptr) {
        engine().DontDestroyOnLoad(gameObject());
        Instance = this;
    } else if (Instance != this) {
        engine().Destroy(&gameObject());
        return;
    }
    // A missing EventSystem is only reported; the set-up goes on without it.
    if (br::EventSystem::current() == nullptr) {
        br::log::Error("It seems that the scene doesn't have EventSystem.");
    }
    // Each part of the panel is optional. What isn't found is skipped here, and ShowFakeAd and
    // CloseFakeAd test their pointers before use.
    if (br::Transform* canvas = transform().Find("AdCanvas")) {
        adCanvasGO = &canvas->gameObject();
        if (br::Transform* text = canvas->Find("FakeMessageText")) fakeAdevertText = text->gameObject().GetComponent<br::Text>();
        if (br::Transform* button = canvas->Find("CloseButton")) {
            fakeAdevertButton = button->gameObject().GetComponent<br::Button>();
            if (fakeAdevertButton) {
                br::Ref<GMAdsManager> self(this);
                fakeAdevertButton->onClick.AddListener([self] {
                    if (self) self->CloseFakeAd();
                });
            }
        }
    }
    // Must come after the lookup above, which sets adCanvasGO; before that the call would hide
    // nothing.
    CloseFakeAd();
    IsShowInterstitial = false;
    engine().GetService<GameFlowServices>().RegisterAds(this);
}

void GMAdsManager::Start() {
    // A duplicate turned away in Awake must not initialise the SDK a second time.
    if (Instance != this) return;
    if (isUsedAdsSdk) InitAdsSdk();
}

void GMAdsManager::OnDestroy() {
    // Only the owner clears the pointer, so destroying a duplicate leaves the live manager in
    // place.
    if (Instance == this) Instance = nullptr;
}

// ---- availability -----------------------------------------------------------------------------

bool GMAdsManager::IsAvailableRewardedAds() const {
    // A development build counts as always ready and the SDK isn't asked, which matches
    // ShowRewarded completing there without it.
    return engine().isDevelopmentBuild() || sdk().IsRewardedAdReady(rewardedUnitId);
}
bool GMAdsManager::IsAvailableInterstitialAds() const {
    return engine().isDevelopmentBuild() || sdk().IsInterstitialReady(interstitialUnitId);
}
// The static forms can be called before a manager exists and then answer false.
bool GMAdsManager::IsAvailableRewarded() { return Instance && Instance->IsAvailableRewardedAds(); }
bool GMAdsManager::IsAvailableInterstitial() { return Instance && Instance->IsAvailableInterstitialAds(); }

// ---- start-up ---------------------------------------------------------------------------------

void GMAdsManager::InitAdsSdk() {
    br::AdsSdk& s = sdk();
    if (!sdkSubscribed_) {
        br::Ref<GMAdsManager> self(this);
        // Subscribed before InitializeSdk below, so the ready event can't be missed even if it is
        // raised during that call. The reference is tested on each call because the subscription
        // isn't removed in OnDestroy.
        s.OnSdkInitialized.Subscribe([self] {
            if (self) self->OnSdkInitialized();
        });
    }
    // The key is a secret setting of the installation, never part of the build or the log.
    s.SetSdkKey(br::AdsSdk::ReadConfiguredKey());
    s.InitializeSdk();
}

// The order matters: InitializeRewarded sets sdkSubscribed_, so running it first would make
// InitializeInterstitial skip its subscriptions.
void GMAdsManager::OnSdkInitialized() {
    InitializeInterstitial();
    InitializeRewarded();
}

void GMAdsManager::InitializeInterstitial() {
    br::AdsSdk& s = sdk();
    br::Ref<GMAdsManager> self(this);
    if (!sdkSubscribed_) {
        s.OnInterstitialLoaded.Subscribe([self](const std::string& u) { if (self) self->OnInterstitialLoadedEvent(u); });
        s.OnInterstitialLoadFailed.Subscribe([self](const std::string& u, int e) { if (self) self->OnInterstitialFailedEvent(u, e); });
        s.OnInterstitialDisplayFailed.Subscribe(
            [self](const std::string& u, int e) { if (self) self->InterstitialFailedToDisplayEvent(u, e); });
        s.OnInterstitialHidden.Subscribe([self](const std::string& u) { if (self) self->OnInterstitialDismissedEvent(u); });
        s.OnInterstitialClicked.Subscribe([self](const std::string& u) { if (self) self->OnInterstitialClickedEvent(u); });
    }
    RequestInterstitial();
}

void GMAdsManager::InitializeRewarded() {
    br::AdsSdk& s = sdk();
    br::Ref<GMAdsManager> self(this);
    if (!sdkSubscribed_) {
        s.OnRewardedLoaded.Subscribe([self](const std::string& u) { if (self) self->OnRewardedAdLoadedEvent(u); });
        s.OnRewardedLoadFailed.Subscribe([self](const std::string& u, int e) { if (self) self->OnRewardedAdFailedEvent(u, e); });
        s.OnRewardedDisplayFailed.Subscribe(
            [self](const std::string& u, int e) { if (self) self->OnRewardedAdFailedToDisplayEvent(u, e); });
        s.OnRewardedDisplayed.Subscribe([self](const std::string& u) { if (self) self->OnRewardedAdDisplayedEvent(u); });
        s.OnRewardedHidden.Subscribe([self](const std::string& u) { if (self) self->OnRewardedAdDismissedEvent(u); });
        s.OnRewardedReceivedReward.Subscribe([self](const std::string& u, const std::string& l, int a) {
            if (self) self->OnRewardedAdReceivedRewardEvent(u, l, a);
        });
        s.OnRewardedClicked.Subscribe([self](const std::string& u) { if (self) self->OnRewardedAdClickedEvent(u); });
        s.OnRewardedInterstitialReceivedReward.Subscribe([self](const std::string& u, const std::string& l, int a) {
            if (self) self->OnRewardedInterstitialAdReceivedRewardEvent(u, l, a);
        });
    }
    // Set only here, after both groups have subscribed. If the SDK reports ready again, the
    // handlers aren't added twice and only the loads are requested.
    sdkSubscribed_ = true;
    RequestRewarded();
}

void GMAdsManager::RequestInterstitial() { sdk().LoadInterstitial(interstitialUnitId); }
void GMAdsManager::RequestRewarded() { sdk().LoadRewardedAd(rewardedUnitId); }

// ---- SDK events: every outcome asks for the next advertisement --------------------------------

void GMAdsManager::OnInterstitialLoadedEvent(const std::string&) {}

void GMAdsManager::OnInterstitialFailedEvent(const std::string&, int) {
    Invoke(&GMAdsManager::RequestInterstitial, kRetryDelay);
}

void GMAdsManager::InterstitialFailedToDisplayEvent(const std::string&, int) {
    Invoke(&GMAdsManager::RequestInterstitial, kRetryDelay);
}

void GMAdsManager::OnInterstitialDismissedEvent(const std::string&) {
    // The completion callback runs when the advertisement closes; the click callback is dropped
    // with it.
    RunAndClear(interstitialCompleted, {&interstitialCompleted, &interstitialClicked});
    Invoke(&GMAdsManager::RequestInterstitial, kRetryDelay);
}

void GMAdsManager::OnInterstitialClickedEvent(const std::string&) {
    // Nothing is cleared on a click, because the completion callback is still due when the
    // advertisement closes.
    interstitialClicked.Invoke();
    Invoke(&GMAdsManager::RequestInterstitial, kRetryDelay);
}

void GMAdsManager::OnRewardedAdLoadedEvent(const std::string&) {}

void GMAdsManager::OnRewardedAdFailedEvent(const std::string&, int) {
    Invoke(&GMAdsManager::RequestRewarded, kRetryDelay);
}

void GMAdsManager::OnRewardedAdFailedToDisplayEvent(const std::string&, int) {
    Invoke(&GMAdsManager::RequestRewarded, kRetryDelay);
}

// The next load is scheduled while this one is still on screen, without waiting for it to close.
void GMAdsManager::OnRewardedAdDisplayedEvent(const std::string&) { Invoke(&GMAdsManager::RequestRewarded, kRetryDelay); }

void GMAdsManager::OnRewardedAdDismissedEvent(const std::string&) {
    // Reached with or without a reward. If the reward came first, its handler has already emptied
    // all three callbacks, so the caller's not-completed callback doesn't run; if the viewer
    // closed early, it is still stored and runs here.
    RunAndClear(rewardUnComplited, {&rewardComplited, &rewardUnComplited, &rewardClicked});
    Invoke(&GMAdsManager::RequestRewarded, kRetryDelay);
}

void GMAdsManager::OnRewardedAdReceivedRewardEvent(const std::string&, const std::string&, int) {
    RunAndClear(rewardComplited, {&rewardComplited, &rewardUnComplited, &rewardClicked});
    Invoke(&GMAdsManager::RequestRewarded, kRetryDelay);
}

void GMAdsManager::OnRewardedAdClickedEvent(const std::string&) {
    rewardClicked.Invoke();
    Invoke(&GMAdsManager::RequestRewarded, kRetryDelay);
}

void GMAdsManager::OnRewardedInterstitialAdReceivedRewardEvent(const std::string& unit, const std::string& label,
                                                                int amount) {
    OnRewardedAdReceivedRewardEvent(unit, label, amount);
}

// Runs one callback after emptying the listed ones. The copy is needed because run is itself in
// the list at the calls here and would be emptied before use. Clearing comes before invoking so
// that a callback may start another show: the callbacks it stores would otherwise be wiped on
// return.
void GMAdsManager::RunAndClear(Action<>& run, std::initializer_list<Action<>*> clear) {
    Action<> callback = run;
    for (Action<>* a : clear) *a = nullptr;
    callback.Invoke();
}

// ---- shows ------------------------------------------------------------------------------------

void GMAdsManager::ShowRewarded(std::function<void()> completed, std::function<void()> unCompleted,
                                std::function<void()> clicked) {
    // One set of callbacks is held at a time, so a new show replaces any still waiting.
    rewardComplited = std::move(completed);
    rewardUnComplited = std::move(unCompleted);
    rewardClicked = std::move(clicked);
    if (engine().isDevelopmentBuild()) {
        // The reward is granted before the panel appears; closing the panel later only hides it
        // and runs no callback.
        RunAndClear(rewardComplited, {&rewardComplited, &rewardUnComplited, &rewardClicked});
        ShowFakeAd("Rewarded Video Ads");
        return;
    }
    if (IsAvailableRewarded()) {
        // The callbacks stay stored until the SDK reports a reward or the closing.
        sdk().ShowRewardedAd(rewardedUnitId);
        return;
    }
    // With nothing ready the caller hears at once through the not-completed callback, and another
    // load is asked for after the longer delay.
    RunAndClear(rewardUnComplited, {&rewardComplited, &rewardUnComplited, &rewardClicked});
    Invoke(&GMAdsManager::RequestRewarded, kUnavailableDelay);
}

void GMAdsManager::ShowInterstitial(std::function<void()> completed, std::function<void()> clicked) {
    interstitialCompleted = std::move(completed);
    interstitialClicked = std::move(clicked);
    if (engine().isDevelopmentBuild()) {
        RunAndClear(interstitialCompleted, {&interstitialCompleted, &interstitialClicked});
        ShowFakeAd("Interstitial Ads");
        // Set after the completion callback has run, so that callback still sees the earlier
        // value.
        IsShowInterstitial = true;
        return;
    }
    if (IsAvailableInterstitial()) {
        sdk().ShowInterstitial(interstitialUnitId);
        IsShowInterstitial = true;
        return;
    }
    // Unlike ShowRewarded, this drops the callbacks without running any, and IsShowInterstitial
    // keeps its value.
    ClearInterstitialEvents();
    Invoke(&GMAdsManager::RequestInterstitial, kUnavailableDelay);
}

void GMAdsManager::ShowBanner() {
    if (!isNeedBanner) return;
    Invoke(&GMAdsManager::CreateBanner, kBannerDelay);
}

void GMAdsManager::CreateBanner() {
    sdk().CreateBanner(bannerUnitId, bannerPosition);
    sdk().ShowBanner(bannerUnitId);
}

// Destroys the banner instead of hiding it; ShowBanner goes through CreateBanner again, so a later
// show builds a new one.
void GMAdsManager::HideBanner() { sdk().DestroyBanner(bannerUnitId); }

void GMAdsManager::ShowFakeAd(const std::string& message) {
    if (adCanvasGO) adCanvasGO->SetActive(true);
    if (fakeAdevertText) fakeAdevertText->text = message;
}

void GMAdsManager::CloseFakeAd() {
    if (adCanvasGO) adCanvasGO->SetActive(false);
}

// Forgets the callbacks without running them, unlike RunAndClear.
void GMAdsManager::ClearRewardEvents() {
    rewardComplited = nullptr;
    rewardUnComplited = nullptr;
    rewardClicked = nullptr;
}

void GMAdsManager::ClearInterstitialEvents() {
    interstitialCompleted = nullptr;
    interstitialClicked = nullptr;
}
