// screen_win.cpp -- the win screen's texts and its next-level button.
#include "ui/screens/screen_win.h"

#include <string>

#include "core/action.h"
#include "core/game_controller.h"
#include "core/player_data.h"

void ScreenWin::Start() {
    if (restartButton) restartButton->onClick.AddListener(Bind(this, &ScreenWin::NextLevel));
}

void ScreenWin::OnShow() {
    const std::int32_t gain = GameController::Instance ? GameController::Instance->CurrentBrainScore : 0;
    // Read before the count advances: the number of the level just played.
    const std::int32_t level = PlayerData::Instance ? PlayerData::Instance->LevelCompletedCount : 1;
    if (brainText) brainText->text = std::to_string(gain) + " x";
    if (levelCompletedText) levelCompletedText->text = "Level " + std::to_string(level) + " Completed";
}

void ScreenWin::NextLevel() {
    // The scene changes at the start of the next frame; a second tap before then would skip a level.
    if (leaving_ || !PlayerData::Instance) return;
    leaving_ = true;
    PlayerData::Instance->NextLevel();
}
