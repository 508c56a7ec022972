// screen_win.h -- the win screen: the completed level's number, the money the level brought, and
// the button that goes on to the next level.
#pragma once

#include "platform/ui/ui.h"
#include "ui/framework/gui_screen.h"

class ScreenWin : public GUIScreen {
public:
    br::Ref<br::Button> restartButton;  // goes on to the next level (it does not replay)
    br::Ref<br::Text> brainText;
    br::Ref<br::Text> levelCompletedText;

    void Start() override;
    void OnShow() override;
    void NextLevel();

    template <class F>
    void Reflect(F& f) {
        GUIScreen::Reflect(f);
        f("restartButton", restartButton);
        f("brainText", brainText);
        f("levelCompletedText", levelCompletedText);
    }

private:
    bool leaving_ = false;  // the next level is on its way; a second press does nothing
};
