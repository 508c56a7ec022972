// register_ui.cpp -- the file names of the screen framework's and the screens' components.
#include "ui/register_ui.h"

#include "platform/objects/reflect_json.h"
#include "ui/framework/gui_controller.h"
#include "ui/framework/gui_screen.h"
#include "ui/framework/popup_controller.h"
#include "ui/screens/fail_panel.h"
#include "ui/screens/layout_helpers.h"
#include "ui/screens/loading_progress_bar.h"
#include "ui/screens/screen_game.h"
#include "ui/screens/screen_settings.h"
#include "ui/screens/screen_win.h"
#include "ui/screens/start_game_ui.h"
#include "ui/screens/tutorial_controller.h"

// Registers the screens' component and asset types under fixed string names, in a single pass on
// the first call.
void RegisterUiScreenTypes() {
    // A function-local static is initialised once, when control first reaches it, so the lambda
    // runs on the first call and later calls skip it.
    static const bool once = [] {
        br::RegisterComponent<GUIController>("GUIController");
        br::RegisterComponent<GUIScreen>("GUIScreen");
        // The string is independent of the C++ name: Casino::GUIPopup is registered without its
        // namespace, and renaming a class here would not change the name scene files use.
        br::RegisterComponent<Casino::GUIPopup>("GUIPopup");
        br::RegisterComponent<Casino::PopupController>("PopupController");
        br::RegisterComponent<StartGameUI>("StartGameUI");
        br::RegisterComponent<ScreenGame>("ScreenGame");
        br::RegisterComponent<ProgressLevel>("ProgressLevel");
        br::RegisterComponent<ScreenWin>("ScreenWin");
        br::RegisterComponent<FailPanel>("FailPanel");
        br::RegisterComponent<ScreenSettings>("ScreenSettings");
        br::RegisterComponent<ScreenInfo>("ScreenInfo");
        br::RegisterComponent<GDPRPopup>("GDPRPopup");
        // The one entry that is an asset rather than a component, hence the different call.
        br::RegisterAsset<LinksConfig>("LinksConfig");
        br::RegisterComponent<TutorialController>("TutorialController");
        br::RegisterComponent<GetFreeSpaceInPanel>("GetFreeSpaceInPanel");
        br::RegisterComponent<ChangeFontSize>("ChangeFontSize");
        br::RegisterComponent<LoadingProgressBar>("LoadingProgressBar");
        // The value carries no result; it only gives the static something to be initialised with.
        return true;
    }();
    (void)once;
}
