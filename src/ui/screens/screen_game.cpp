// screen_game.cpp -- tap to start, the money counter and gain, the pausing info and settings
// buttons, the win and fail handlers, and the level progress bar.
#include "ui/screens/screen_game.h"

#include <algorithm>
#include <limits>
#include <string>

#include "actors/entity_base.h"
#include "actors/player_controller.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "core/player_data.h"
#include "ui/framework/gui_controller.h"
#include "ui/screens/fail_panel.h"
#include "ui/screens/screen_settings.h"
#include "ui/screens/screen_win.h"
#include "ui/screens/tutorial_controller.h"

std::function<bool(br::Engine&)> ProgressLevel::IsLevelWithObstacles;

namespace {
void Require(bool isSet, const br::Component& owner, const char* field) {
    if (!isSet) br::log::Error("ScreenGame on \"" + owner.gameObject().name() + "\": field \"" + field + "\" is not set");
}
}  // namespace

void ScreenGame::Start() {
    Require(static_cast<bool>(progressLevelPanel), *this, "progressLevelPanel");
    Require(static_cast<bool>(startTrigger), *this, "startTrigger");
    Require(static_cast<bool>(changeBrainText), *this, "changeBrainText");
    Require(static_cast<bool>(targetCloud), *this, "targetCloud");

    if (startTrigger) startTrigger->onPointerDown.AddListener(Bind(this, &ScreenGame::TapToStart));
    if (infoButton) infoButton->onClick.AddListener(Bind(this, &ScreenGame::OpenInfo));
    if (settingsButton) settingsButton->onClick.AddListener(Bind(this, &ScreenGame::OpenSettings));
    startAction += Bind(this, &ScreenGame::StartLevel);

    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->OnSetMoneyAction += Bind(this, &ScreenGame::OnSetMoney);
        hub->OnOpenFailPanelAction += Bind(this, &ScreenGame::FailPanel);
        hub->OnPlayerWinAction += Bind(this, &ScreenGame::OnPlayerWin);
    }

    moneyValue = PlayerData::Instance ? PlayerData::Instance->GetMoney() : 0;
    WriteMoney();
    engine().time().timeScale = 1.0f;

    if (targetCloud) {
        GameController* gc = GameController::Instance;
        br::GameObject* cloud = gc ? gc->GetDeathCloud() : nullptr;
        PlayerController* player = gc ? gc->Player.Get() : nullptr;
        targetCloud->Init(cloud, player ? &player->gameObject() : nullptr);
    }
}

void ScreenGame::TapToStart(const br::PointerEventData&) {
    if (startAction) startAction.Invoke();
}

void ScreenGame::StartLevel() {
    if (startTriggerPanel) startTriggerPanel->SetActive(false);
    // A tutorial still open when play begins counts as seen: it closes (and is remembered) here.
    TutorialController* tutorial = TutorialController::Instance;
    if (tutorial && tutorial->gameObject().activeInHierarchy()) tutorial->CloseTutorial();
    if (tutorialPanel) tutorialPanel->SetActive(false);
    if (progressLevelPanel) progressLevelPanel->SetActive(true);
    br::Canvas::ForceUpdateCanvases();
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->onSetGameStateAction.Invoke(GameStateEnum::Play);
}

void ScreenGame::OnSetMoney(int value) {
    if (GameController* gc = GameController::Instance) {
        gc->CurrentBrainScore = br::AddSaturated(gc->CurrentBrainScore, value);
    }
    if (PlayerData::Instance) {
        PlayerData::Instance->SetMoney(value);
        moneyValue = PlayerData::Instance->GetMoney();
    }
    WriteMoney();
    if (changeBrainText) {
        changeBrainText->text = "+" + std::to_string(value);
        changeBrainText->gameObject().SetActive(true);
    }
}

void ScreenGame::WriteMoney() {
    if (moneyText) moneyText->text = std::to_string(moneyValue);
}

void ScreenGame::FailPanel() { Invoke(&ScreenGame::ShowFailPanel, 1.0f); }

void ScreenGame::ShowFailPanel() { GUIController::Instance()->ShowScreen<::FailPanel>(true); }

void ScreenGame::OnPlayerWin() {
    GUIController::Instance()->ShowScreen<ScreenWin>(true);
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->OnPlayerStateIdleAction.Invoke();
    if (GameController* gc = GameController::Instance) {
        auto& entities = gc->GetEntityList();
        for (std::size_t i = 0; i < entities.size(); ++i) {
            if (EntityBase* e = entities[i].Get()) e->FinishZone();
        }
    }
}

void ScreenGame::OpenInfo() {
    engine().time().timeScale = 0.0f;
    GUIController* gui = GUIController::Instance();
    if (ScreenInfo* info = gui->FoundScreen<ScreenInfo>()) info->Init(this);
    gui->ShowScreen<ScreenInfo>(true);
}

void ScreenGame::OpenSettings() {
    engine().time().timeScale = 0.0f;
    GUIController* gui = GUIController::Instance();
    if (ScreenSettings* settings = gui->FoundScreen<ScreenSettings>()) settings->Init(this);
    gui->ShowScreen<ScreenSettings>(true);
}

// ---- ProgressLevel ------------------------------------------------------------------------------

void ProgressLevel::Start() {
    if (ObserverPattern* hub = ObserverPattern::Instance) {
        hub->OnChangeProgressLevelAction += Bind(this, &ProgressLevel::ChangeProgressLevel);
    }
    ChangeSprites();
    const std::int32_t count = PlayerData::Instance ? PlayerData::Instance->LevelCompletedCount : 1;
    if (currentLevelText) currentLevelText->text = std::to_string(count);
    if (nextLevelText) nextLevelText->text = std::to_string(static_cast<std::int64_t>(count) + 1);
    if (progressLevel) progressLevel->fillAmount = 0.0f;
}

void ProgressLevel::ChangeSprites() {
    const bool withObstacles = IsLevelWithObstacles && IsLevelWithObstacles(engine());
    if (br::Image* back = GetComponent<br::Image>()) {
        back->sprite = withObstacles ? progressBackWithObstacles : progressBackWithoutObstacles;
    }
    if (progressLevel) progressLevel->sprite = withObstacles ? progressBarWithObstacles : progressBarWithoutObstacles;
}

void ProgressLevel::ChangeProgressLevel(float currentDistance, float maxDistance) {
    if (!progressLevel) return;
    // A level without a way to run (no finish) shows an empty bar instead of dividing by zero.
    if (!(maxDistance > 0.0f)) {
        progressLevel->fillAmount = 0.0f;
        return;
    }
    progressLevel->fillAmount = std::clamp((maxDistance - currentDistance) / maxDistance, 0.0f, 1.0f);
}
