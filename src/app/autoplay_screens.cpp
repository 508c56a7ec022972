// autoplay_screens.cpp -- the bot on the game's screens: it finds the shown screen, waits for
// its button to settle where it is drawn and taps it as a finger would.
#include "app/autoplay.h"
#include "app/autoplay_world.h"

#include "platform/ui/ui.h"
#include "services/ads_manager.h"
#include "ui/framework/gui_controller.h"
#include "ui/screens/fail_panel.h"
#include "ui/screens/screen_game.h"
#include "ui/screens/screen_settings.h"
#include "ui/screens/screen_win.h"
#include "ui/screens/start_game_ui.h"

namespace app {
namespace {

// A few screen frames of a button staying put before it is tapped: a screen scaling in is not
// yet where it will be.
constexpr int kSettleFrames = 3;
constexpr int kTapCooldownFrames = 10;

// The shown screen of class T of the level's screen controller, if any.
template <class T>
T* ShownScreen() {
    if (!GUIController::IsAwake()) return nullptr;
    for (const br::Ref<GUIScreen>& ref : GUIController::Instance()->Screens()) {
        if (auto* s = br::CastComponent<T>(ref.Get()); s && s->IsShowed() && s->gameObject().activeInHierarchy()) return s;
    }
    return nullptr;
}


}  // namespace

bool AutoplayBot::IsHittable(const br::GameObject& target) const {
    if (!Active(&target)) return false;
    if (const auto* button = target.GetComponent<br::Button>(); button && !button->IsInteractable()) return false;
    const br::Vector2 c = br::ScreenCenter(target);
    const br::Screen& screen = engine_.screen();
    if (c.x < 0 || c.y < 0 || c.x >= static_cast<float>(screen.width) || c.y >= static_cast<float>(screen.height)) {
        return false;
    }
    // The event system gives the press to the top-most raycast target under the finger.
    br::GameObject* hit = engine_.GetService<br::UiService>().Raycast(c);
    return hit && hit->transform().IsChildOf(target.transform());
}

void AutoplayBot::TapAt(br::Vector2 p) {
    pointer_->Press(p);
    uiPressPending_ = true;
    uiCooldown_ = kTapCooldownFrames;
    settleFrames_ = 0;
}

bool AutoplayBot::TapObject(const br::GameObject& target) {
    const br::Vector2 c = br::ScreenCenter(target);
    if (glm::distance(c, lastTarget_) < 0.5f) {
        ++settleFrames_;
    } else {
        settleFrames_ = 0;
        lastTarget_ = c;
    }
    if (settleFrames_ < kSettleFrames || !IsHittable(target)) return false;
    TapAt(c);
    return true;
}

void AutoplayBot::ReleaseFinger() {
    if (running_ && pointer_->IsHeld()) pointer_->Release();
    running_ = false;
}

bool AutoplayBot::DriveScreens() {
    if (uiPressPending_) {
        pointer_->Release();
        uiPressPending_ = false;
        return true;
    }
    if (uiCooldown_ > 0) --uiCooldown_;
    auto tap = [&](const br::GameObject* target) {
        if (running_) {
            ReleaseFinger();
            return true;
        }
        if (uiCooldown_ > 0 || !target) return true;
        TapObject(*target);
        return true;
    };
    auto object = [](const auto& ref) -> const br::GameObject* {
        auto* c = ref.Get();
        return c && Active(&c->gameObject()) ? &c->gameObject() : nullptr;
    };

    // The development build's stand-in advertisement covers everything until closed.
    if (GMAdsManager* ads = GMAdsManager::Instance; ads && ads->adCanvasGO && Active(ads->adCanvasGO.Get())) {
        return tap(object(ads->fakeAdevertButton));
    }
    if (auto* s = ShownScreen<GDPRPopup>()) return tap(object(s->buttonAgree));
    if (auto* s = ShownScreen<ScreenSettings>()) return tap(object(s->backButton));
    if (auto* s = ShownScreen<ScreenInfo>()) return tap(object(s->closeButton));
    if (auto* s = ShownScreen<FailPanel>()) {
        if (const br::GameObject* revive = object(s->reviveButton)) {
            // Wait for the advertisement while the countdown leaves time; then decline.
            const bool available = s->reviveButton->IsInteractable();
            const float left = s->reviveProgressBar ? s->reviveProgressBar->fillAmount : 1.0f;
            if (available) return tap(revive);
            if (left > 0.35f) return tap(nullptr);
        }
        if (const br::GameObject* go = object(s->tapToContinueButton)) return tap(go);
        return tap(object(s->noThanksButton));
    }
    if (auto* s = ShownScreen<ScreenWin>()) return tap(object(s->restartButton));
    if (auto* s = ShownScreen<StartGameUI>()) return tap(object(s->startButton));
    if (auto* s = ShownScreen<ScreenGame>()) {
        if (s->startTriggerPanel && Active(s->startTriggerPanel.Get())) return tap(object(s->startTrigger));
        return false;  // the level is under way: drive
    }
    // The loading scene, or a screen the bot does not know: hands off.
    if (running_) ReleaseFinger();
    return true;
}

}  // namespace app
