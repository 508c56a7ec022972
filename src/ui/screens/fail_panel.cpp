// fail_panel.cpp -- the fail message by cause, the revive offer under its countdown, the revive
// through a rewarded advertisement and the restart through the loading scene.
#include "ui/screens/fail_panel.h"

#include "core/action.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "core/player_data.h"
#include "core/scene_start.h"
#include "services/ads_manager.h"
#include "ui/framework/gui_controller.h"
#include "ui/screens/screen_game.h"

void FailPanel::SetActive(const br::Ref<br::Button>& button, bool active) {
    if (button) button->gameObject().SetActive(active);
}

void FailPanel::Start() {
    if (reviveButton) reviveButton->onClick.AddListener(Bind(this, &FailPanel::RequestRevive));
    if (noThanksButton) noThanksButton->onClick.AddListener(Bind(this, &FailPanel::Restart));
    if (tapToContinueButton) tapToContinueButton->onClick.AddListener(Bind(this, &FailPanel::Restart));
}

void FailPanel::OnEnable() {
    // Only an activation by Show counts: a panel left active in its scene or template by mistake
    // must not use up the revive before the player has failed.
    if (!IsShowed() || !failText) return;
    SetFail(GameController::Instance ? GameController::Instance->FailType : FailTypeEnum::DeathFromZombie);
}

void FailPanel::Update() {
    const bool available = GMAdsManager::IsAvailableRewarded();
    if (reviveButton) reviveButton->interactable = available;
    if (br::GameObject* line = noVideoText.Get()) {
        const bool offered = reviveButton && reviveButton->gameObject().activeSelf();
        const bool show = offered && !available;
        if (line->activeSelf() != show) line->SetActive(show);
    }
}

void FailPanel::SetFail(FailTypeEnum type) {
    if (failText) {
        failText->text = deathFromZombie;
        failText->color = deathFormZombieColor;
    }
    SetActive(tapToContinueButton, false);
    SetActive(noThanksButton, false);
    SetActive(reviveButton, false);
    if (br::GameObject* line = noVideoText.Get()) line->SetActive(false);
    switch (type) {
        case FailTypeEnum::DeathFromZombie:
            ReviveShow();
            break;
        case FailTypeEnum::DeathFromCar:
            if (failText) {
                failText->text = deathFromCar;
                failText->color = deathFormCarColor;
            }
            ReviveShow();
            break;
        case FailTypeEnum::SavedNotAll:
            if (failText) {
                failText->text = savedNotAll;
                failText->color = savedNotAllColor;
            }
            SetActive(tapToContinueButton, true);
            break;
        default:
            // An unknown cause keeps the zombie message; the way on is offered anyway, so the
            // player is never left without a button.
            SetActive(tapToContinueButton, true);
            break;
    }
}

void FailPanel::ReviveShow() {
    if (iconHead) iconHead->SetActive(reviveCount <= 0);
    if (reviveCount <= 0) {
        SetActive(tapToContinueButton, true);
        return;
    }
    StartReviveTimer();
}

void FailPanel::StartReviveTimer() {
    if (!reviveButton) return;
    --reviveCount;  // used the moment it is offered
    SetActive(reviveButton, true);
    offerAnswered_ = false;
    StartRoutine(reviveRoutine());
}

br::Routine FailPanel::reviveRoutine() {
    float elapsed = 0.0f;
    bool declineShown = false;
    for (;;) {
        if (!(elapsed < reviveTimer)) {
            Restart();
            co_return;
        }
        elapsed += engine().time().deltaTime;
        if (elapsed >= 1.0f && !declineShown) {
            SetActive(noThanksButton, true);
            declineShown = true;
        }
        if (reviveProgressBar && reviveTimer > 0.0f) reviveProgressBar->fillAmount = (reviveTimer - elapsed) / reviveTimer;
        co_await br::NextFrame();
    }
}

void FailPanel::RequestRevive() {
    GMAdsManager* ads = GMAdsManager::Instance;
    if (!ads) {
        OnRewardUnCompleted();
        return;
    }
    // A click on the advertisement counts as the reward, as the reward itself does.
    ads->ShowRewarded(Bind(this, &FailPanel::OnRewardCompleted), Bind(this, &FailPanel::OnRewardUnCompleted),
                      Bind(this, &FailPanel::OnRewardCompleted));
}

void FailPanel::OnRewardCompleted() {
    if (offerAnswered_) return;
    offerAnswered_ = true;
    Revive();
}

void FailPanel::OnRewardUnCompleted() {
    if (offerAnswered_) return;
    offerAnswered_ = true;
    Restart();
}

void FailPanel::Revive() {
    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->OnRevivePlayerAction.Invoke();
        hub->OnShowUIAction.Invoke();
        hub->OnRestartAgentAction.Invoke();
        hub->onRemoveCarInPoolAction.Invoke();
        hub->ReSpawnCloudAction.Invoke();
    }
    GUIController::Instance()->ShowScreen<ScreenGame>(true);
}

void FailPanel::Restart() {
    // The countdown, a button and a late advertisement answer may all ask; the level restarts once.
    if (restarting_) return;
    restarting_ = true;
    if (PlayerData::Instance) PlayerData::Instance->CheckShowInterstitial();
    engine().scenes().LoadScene(scenes::kLoadingScene);
}
