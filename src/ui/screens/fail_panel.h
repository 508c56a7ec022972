// fail_panel.h -- the panel after a failed run: the cause's message in its colour and, for a
// death, one revive per scene for a rewarded advertisement under a countdown; otherwise, or when
// declined or run out, the level starts again through the loading scene.
#pragma once

#include <string>

#include "core/game_state.h"
#include "platform/ui/ui.h"
#include "ui/framework/gui_screen.h"

class FailPanel : public GUIScreen {
public:
    br::Ref<br::GameObject> iconHead;  // shown only when no revive is left
    br::Ref<br::Button> reviveButton;
    br::Ref<br::Button> noThanksButton;
    br::Ref<br::Image> reviveProgressBar;  // the countdown
    br::Ref<br::GameObject> noVideoText;   // under the revive button while no video can be shown
    float reviveTimer = 5.0f;              // seconds of the countdown
    br::Ref<br::Button> tapToContinueButton;
    br::Ref<br::Text> failText;
    br::Color deathFormZombieColor{0.55f, 0.85f, 0.25f, 1.0f};
    std::string deathFromZombie = "You became a zombie!";
    br::Color deathFormCarColor{0.95f, 0.3f, 0.25f, 1.0f};
    std::string deathFromCar = "Car accident!";
    br::Color savedNotAllColor{0.95f, 0.75f, 0.2f, 1.0f};
    std::string savedNotAll = "You didn't rescue everyone";
    std::int32_t reviveCount = 1;  // revives still allowed in this scene

    void Start() override;
    // Each activation by Show sets the panel up for the current fail cause.
    void OnEnable() override;
    // The revive button can be pressed exactly while a rewarded advertisement is available; while
    // it is offered and cannot be, the no-video line says why.
    void Update() override;

    void SetFail(FailTypeEnum type);
    void ReviveShow();
    void StartReviveTimer();
    // Asks for the rewarded advertisement: its reward (or a click on it) revives, no reward restarts.
    void RequestRevive();
    void Revive();
    void Restart();

    template <class F>
    void Reflect(F& f) {
        GUIScreen::Reflect(f);
        f("iconHead", iconHead);
        f("reviveButton", reviveButton);
        f("noThanksButton", noThanksButton);
        f("reviveProgressBar", reviveProgressBar);
        f("noVideoText", noVideoText);
        f("reviveTimer", reviveTimer);
        f("tapToContinueButton", tapToContinueButton);
        f("failText", failText);
        f("deathFormZombieColor", deathFormZombieColor);
        f("deathFromZombie", deathFromZombie);
        f("deathFormCarColor", deathFormCarColor);
        f("deathFromCar", deathFromCar);
        f("savedNotAllColor", savedNotAllColor);
        f("savedNotAll", savedNotAll);
        f("reviveCount", reviveCount);
    }

private:
    br::Routine reviveRoutine();
    void OnRewardCompleted();
    void OnRewardUnCompleted();
    static void SetActive(const br::Ref<br::Button>& button, bool active);

    // The advertisement of the current offer has answered (reward, click or no reward); its
    // later answers are ignored, so one offer revives at most once and never restarts after it.
    bool offerAnswered_ = false;
    bool restarting_ = false;  // Restart has run; the scene is being replaced
};
