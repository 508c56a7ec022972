// game_flow_services.cpp -- the lookup of the registered screen controller and ads manager.
#include "core/game_flow_services.h"

// Names the flow's screens and chooses, at each call, between a registered implementation and the
// built-in recorder.
std::string_view GameFlowScreenName(GameFlowScreen screen) {
    switch (screen) {
        case GameFlowScreen::GDPRPopup: return "GDPRPopup";
        case GameFlowScreen::ScreenGame: return "ScreenGame";
        case GameFlowScreen::StartGameUI: return "StartGameUI";
    }
    return "?";
}

IGameFlowScreens& GameFlowServices::screens() {
    // The raw pointer stays non-null after its component is destroyed; the checked owner reference
    // reveals that.
    if (screens_ && screensOwner_) return *screens_;
    return screenRecorder_;
}

IGameFlowAds& GameFlowServices::ads() {
    if (ads_ && adsOwner_) return *ads_;
    return adsRecorder_;
}
