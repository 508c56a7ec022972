// start_game_ui.cpp -- the title screen's buttons and money counter.
#include "ui/screens/start_game_ui.h"

#include <string>

#include "core/player_data.h"
#include "ui/framework/gui_controller.h"
#include "ui/screens/screen_game.h"
#include "ui/screens/screen_settings.h"

void StartGameUI::Start() {
    if (startButton) startButton->onClick.AddListener(Bind(this, &StartGameUI::OnStart));
    if (infoButton) infoButton->onClick.AddListener(Bind(this, &StartGameUI::OnInfo));
    if (settingsButton) settingsButton->onClick.AddListener(Bind(this, &StartGameUI::OnSettings));
}

void StartGameUI::OnShow() {
    // The level as the in-game progress bar numbers it: levels completed so far, plus one.
    if (levelText) {
        const std::int32_t count = PlayerData::Instance ? PlayerData::Instance->LevelCompletedCount : 1;
        levelText->text = "LEVEL " + std::to_string(count);
    }
    if (!brainText) return;
    const std::int32_t money = PlayerData::Instance ? PlayerData::Instance->GetMoney() : 0;
    brainText->text = std::to_string(money) + " x";
}

void StartGameUI::OnStart() {
    GUIController::Instance()->ShowScreen<ScreenGame>(true);
    // From now on, every level load of this application run goes straight to the in-game screen.
    if (PlayerData::Instance) PlayerData::Instance->IsStartPlay = true;
}

void StartGameUI::OnInfo() {
    GUIController* gui = GUIController::Instance();
    if (ScreenInfo* info = gui->FoundScreen<ScreenInfo>()) info->Init(this);
    gui->ShowScreen<ScreenInfo>(true);
}

void StartGameUI::OnSettings() {
    GUIController* gui = GUIController::Instance();
    if (ScreenSettings* settings = gui->FoundScreen<ScreenSettings>()) settings->Init(this);
    gui->ShowScreen<ScreenSettings>(true);
}
