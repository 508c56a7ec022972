// game_flow_services.h -- what the game flow asks of the screen controller and the ads manager,
// before and after those exist.
//
// StartGame shows the first screen and asks for the banner; the player data
// requests interstitials and reads and clears the ads manager's IsShowInterstitial flag. The game
// core reaches both through the engine service GameFlowServices:
//
//   auto& flow = engine().GetService<GameFlowServices>();
//   flow.screens().ShowFlowScreen(GameFlowScreen::StartGameUI, true);
//   flow.ads().ShowBanner();
//
// The screen controller (GUIController) and the ads manager (GMAdsManager)
// implement the interfaces and register themselves at creation:
//
//   engine().GetService<GameFlowServices>().RegisterScreens(this);
//
// The registration holds a checked reference to the component, so a destroyed controller counts
// as absent without unregistering. While none is registered, the service answers with its own
// recorders, which show nothing and record every request.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/objects/engine.h"

// The screens the game flow shows by class (the names are the screen classes).
enum class GameFlowScreen : std::int32_t {
    GDPRPopup = 0,    // consent screen
    ScreenGame = 1,   // in-game screen
    StartGameUI = 2,  // start screen
};
std::string_view GameFlowScreenName(GameFlowScreen screen);

class IGameFlowScreens {
public:
    virtual ~IGameFlowScreens() = default;
    // The screen controller's ShowScreen<T>(hideAll) for the screen class named by `screen`.
    virtual void ShowFlowScreen(GameFlowScreen screen, bool hideAll) = 0;
};

class IGameFlowAds {
public:
    virtual ~IGameFlowAds() = default;
    virtual void ShowBanner() = 0;
    // Either callback may be empty.
    virtual void ShowInterstitial(std::function<void()> interstitialCompleted,
                                  std::function<void()> interstitialClicked) = 0;
    // The ads manager's IsShowInterstitial flag: set when an interstitial has been shown.
    virtual bool GetIsShowInterstitial() const = 0;
    virtual void SetIsShowInterstitial(bool value) = 0;
};

// Records screen requests; shows nothing.
class RecordingGameFlowScreens final : public IGameFlowScreens {
public:
    struct Request {
        GameFlowScreen screen;
        bool hideAll;
        bool operator==(const Request&) const = default;
    };
    void ShowFlowScreen(GameFlowScreen screen, bool hideAll) override { requests.push_back({screen, hideAll}); }
    std::vector<Request> requests;
};

// Records ad requests; shows nothing, so the flag is only changed by SetIsShowInterstitial, as a
// manager that had nothing ready to show would leave it.
class RecordingGameFlowAds final : public IGameFlowAds {
public:
    void ShowBanner() override { ++bannerRequests; }
    void ShowInterstitial(std::function<void()>, std::function<void()>) override { ++interstitialRequests; }
    bool GetIsShowInterstitial() const override { return isShowInterstitial; }
    void SetIsShowInterstitial(bool value) override { isShowInterstitial = value; }

    int bannerRequests = 0;
    int interstitialRequests = 0;
    bool isShowInterstitial = false;
};

class GameFlowServices final : public br::EngineService {
public:
    explicit GameFlowServices(br::Engine&) {}

    // The registered implementation while its component exists, else the recorder.
    IGameFlowScreens& screens();
    IGameFlowAds& ads();

    // `owner` is a component implementing the interface.
    template <class C>
    void RegisterScreens(C* owner) {
        static_assert(std::is_base_of_v<br::Component, C> && std::is_base_of_v<IGameFlowScreens, C>);
        screensOwner_ = owner;
        screens_ = owner;
    }
    template <class C>
    void RegisterAds(C* owner) {
        static_assert(std::is_base_of_v<br::Component, C> && std::is_base_of_v<IGameFlowAds, C>);
        adsOwner_ = owner;
        ads_ = owner;
    }

    // Back to the recorders.
    void ClearScreens() { screensOwner_.Reset(); screens_ = nullptr; }
    void ClearAds() { adsOwner_.Reset(); ads_ = nullptr; }

    RecordingGameFlowScreens& screenRecorder() { return screenRecorder_; }
    RecordingGameFlowAds& adsRecorder() { return adsRecorder_; }

private:
    br::Ref<br::Component> screensOwner_;
    IGameFlowScreens* screens_ = nullptr;
    br::Ref<br::Component> adsOwner_;
    IGameFlowAds* ads_ = nullptr;
    RecordingGameFlowScreens screenRecorder_;
    RecordingGameFlowAds adsRecorder_;
};
