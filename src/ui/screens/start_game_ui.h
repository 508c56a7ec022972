// start_game_ui.h -- the title screen: the start button, the money counter and the ways to the
// info and settings screens. Opening those from here does not pause the game.
#pragma once

#include "platform/ui/ui.h"
#include "ui/framework/gui_screen.h"

class StartGameUI : public GUIScreen {
public:
    br::Ref<br::Button> startButton;
    br::Ref<br::Button> infoButton;
    br::Ref<br::Button> settingsButton;
    br::Ref<br::Text> brainText;  // the stored money
    br::Ref<br::Text> levelText;  // "LEVEL N": the level the PLAY button starts

    void Start() override;
    // Shows the stored money followed by " x".
    void OnShow() override;

    template <class F>
    void Reflect(F& f) {
        GUIScreen::Reflect(f);
        f("startButton", startButton);
        f("infoButton", infoButton);
        f("settingsButton", settingsButton);
        f("brainText", brainText);
        f("levelText", levelText);
    }

private:
    void OnStart();
    void OnInfo();
    void OnSettings();
};
