// gui_controller.h -- the screen controller: owns every screen of the level scene, creates the
// ones that come as templates, shows and hides them one at a time or as a stack, keeps their
// drawing order by layer and offset, and plays one shared click sound for every button.
//
//   GUIController::Instance()->ShowScreen<ScreenWin>(true);   // hide the others, show one
//   GUIController::Instance()->PushScreen<SomePopup>(true);    // on top of the stack
//
// It is the game flow's screen service: StartGame's first screen comes through ShowFlowScreen.
#pragma once

#include <string>
#include <typeinfo>
#include <vector>

#include "core/game_flow_services.h"
#include "core/singleton.h"
#include "core/type_name.h"
#include "platform/audio/audio.h"
#include "platform/ui/font.h"
#include "ui/framework/gui_screen.h"

class GUIController : public Singleton<GUIController>, public IGameFlowScreens {
public:
    // Parent of the screens made from templates; unset: this controller's own object.
    br::Ref<br::GameObject> screensRoot;
    // Screens already placed in the scene.
    std::vector<br::Ref<GUIScreen>> currentScreens;
    // Screens to create at start; each template carries a GUIScreen.
    std::vector<br::Ref<br::GameObject>> screenTemplates;
    br::AssetRef<br::AudioClip> _clickSound;  // the shared button click
    bool isUsedClickSound = true;
    br::AssetRef<br::Font> defaultFont;  // when set, given to every text of every screen at start
    // Template of a full-screen cover in the loading scene's look, shown from the start until the
    // first screen is shown, so the level is never seen without its screens. Unset: no cover.
    br::Ref<br::GameObject> startCover;

    // Every registered screen, in drawing order after each sort. Destroyed screens read as empty
    // until the next sort drops them.
    const std::vector<br::Ref<GUIScreen>>& Screens() const { return screens; }

    // The first registered screen whose class is exactly T (a derived class does not match).
    template <class T>
    T* FoundScreen() const {
        return static_cast<T*>(FoundScreen(typeid(T)));
    }
    GUIScreen* FoundScreen(const std::type_info& type) const;

    template <class T>
    void ShowScreen(bool hideAll) {
        if (GUIScreen* s = FoundWithWarning(typeid(T))) ShowScreen(s, hideAll);
    }
    // Shows one screen; with hideAll every screen of another class is hidden and the stack emptied.
    void ShowScreen(GUIScreen* screen, bool hideAll);

    template <class T>
    void PushScreen(bool isPopup) {
        if (GUIScreen* s = FoundWithWarning(typeid(T))) PushScreen(s, isPopup, true);
    }
    // Pushes a screen on the stack; unless isPopup, the screens on the stack are hidden first.
    void PushScreen(GUIScreen* screen, bool isPopup, bool showNow);
    // Hides the top of the stack and shows the new top, which it returns (null when none).
    GUIScreen* PopScreen();
    GUIScreen* GetTopPopupScreen() const;
    int StackCount() const { return static_cast<int>(screenStack.size()); }

    template <class T>
    void HideScreen() {
        if (GUIScreen* s = FoundWithWarning(typeid(T))) {
            s->Hide();
            SortByLayer();
        }
    }
    void HideAll();
    // Sorts the screens by layer + offsetZ / 100 and applies that as their sibling order.
    void SortByLayer();

    void OnButtonClick();
    // Switches the click sound off for one second of scaled time.
    void UnusedClickSound();
    void UsedClickSound();

    // IGameFlowScreens: the screen named by its class, as ShowScreen<T>(hideAll).
    void ShowFlowScreen(GameFlowScreen screen, bool hideAll) override;

    void Awake() override;
    void Start() override;

    template <class F>
    void Reflect(F& f) {
        f("screensRoot", screensRoot);
        f("currentScreens", currentScreens);
        f("screenTemplates", screenTemplates);
        f("_clickSound", _clickSound);
        f("isUsedClickSound", isUsedClickSound);
        f("defaultFont", defaultFont);
        f("startCover", startCover);
    }

private:
    // FoundScreen, with the "Screen <class> not found!" warning when there is none.
    GUIScreen* FoundWithWarning(const std::type_info& type) const;

    // Takes the start cover away; called by every operation that shows a screen.
    void RemoveStartCover();

    std::vector<br::Ref<GUIScreen>> screens;
    std::vector<br::Ref<GUIScreen>> screenStack;  // back = top
    br::Ref<br::GameObject> cover_;  // the copy of startCover until the first screen shows
};
