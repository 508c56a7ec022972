// screen_game.h -- the in-game screen and its progress bar. The screen waits for the first touch
// to start the level, shows the money with the latest gain, opens info and settings (pausing the
// game), and turns the hub's win and fail events into the win screen and, one second later, the
// fail panel. ProgressLevel fills its bar by the share of the way already run.
#pragma once

#include <functional>
#include <vector>

#include "actors/cloud_death.h"
#include "core/action.h"
#include "platform/ui/ui.h"
#include "ui/framework/gui_screen.h"

class ScreenGame : public GUIScreen {
public:
    br::Ref<br::GameObject> progressLevelPanel;  // activated when the level starts
    br::Ref<br::EventTrigger> startTrigger;      // its first pointer-down starts the level
    br::Ref<br::GameObject> startTriggerPanel;   // the tap-to-start panel
    br::Ref<br::GameObject> tutorialPanel;       // hints, hidden when the level starts
    br::Ref<br::Text> moneyText;
    br::Ref<br::Text> changeBrainText;  // "+" and the latest gain
    br::Ref<br::Button> settingsButton;
    br::Ref<br::Button> infoButton;
    br::Ref<TargetCloud> targetCloud;  // the death cloud's on-screen warning
    std::int32_t moneyValue = 0;       // the money last shown
    Action<> startAction;              // run on each pointer-down on the start area

    // ---- feedback: what a player sees at once for each conversion, hit and death ----
    br::Ref<br::Text> gainPop;           // "+N" at a converted person: copied for each conversion
    float gainPopHeight = 2.2f;          // world units above the person's feet where it appears
    float gainPopRise = 150.0f;          // canvas units it floats up over its life
    float gainPopSeconds = 0.8f;         // its life: pops up, floats and fades out
    br::Ref<br::GameObject> moneyCounter;  // the brains counter, bumped on each gain
    float counterBumpScale = 1.3f;
    float counterBumpSeconds = 0.25f;
    br::Ref<br::Image> hitFlash;         // full-screen; flashes on a hit or a death
    float hitFlashAlpha = 0.55f;
    float hitFlashSeconds = 0.35f;

    void Start() override;
    void OnShow() override {}

    // Hides the start and tutorial panels, shows the progress bar and raises Play.
    void StartLevel();
    // Runs startAction; for binding in the scene.
    void TapToStart(const br::PointerEventData& eventData);
    void OnSetMoney(int value);
    // The fail panel comes up one second (scaled) after the open-fail-panel event.
    void FailPanel();
    void ShowFailPanel();
    void OnPlayerWin();
    // The pop of the gain at the person, once per conversion, and the counter's bump.
    void OnPersonConverted(br::Vector3 where, int amount);
    void Flash();
    // Gain pops on screen now.
    int GainPopCount() const { return static_cast<int>(pops_.size()); }

    void Update() override;

    template <class F>
    void Reflect(F& f) {
        GUIScreen::Reflect(f);
        f("progressLevelPanel", progressLevelPanel);
        f("startTrigger", startTrigger);
        f("startTriggerPanel", startTriggerPanel);
        f("tutorialPanel", tutorialPanel);
        f("moneyText", moneyText);
        f("changeBrainText", changeBrainText);
        f("settingsButton", settingsButton);
        f("infoButton", infoButton);
        f("targetCloud", targetCloud);
        f("moneyValue", moneyValue);
        f("gainPop", gainPop);
        f("gainPopHeight", gainPopHeight);
        f("gainPopRise", gainPopRise);
        f("gainPopSeconds", gainPopSeconds);
        f("moneyCounter", moneyCounter);
        f("counterBumpScale", counterBumpScale);
        f("counterBumpSeconds", counterBumpSeconds);
        f("hitFlash", hitFlash);
        f("hitFlashAlpha", hitFlashAlpha);
        f("hitFlashSeconds", hitFlashSeconds);
    }

private:
    struct GainPop {
        br::Ref<br::GameObject> object;
        br::Vector2 start;  // anchored position where it appeared
        float age = 0.0f;
    };
    std::vector<GainPop> pops_;
    std::vector<br::Ref<br::GameObject>> idlePops_;  // pops over, hidden, shown again by the next conversions
    double flashedAt_ = -10.0;  // a car death flashes at the hit, not again when its panel opens

    void OpenInfo();
    void OpenSettings();
    void WriteMoney();
};

// On the progress bar's object, which also carries the bar's background image.
class ProgressLevel : public br::Component {
public:
    // Whether the level has obstacles, read from the level descriptor (the world's side, which
    // installs this at its registration). Unset: a level without obstacles.
    static std::function<bool(br::Engine&)> IsLevelWithObstacles;

    br::Ref<br::Text> currentLevelText;
    br::Ref<br::Text> nextLevelText;
    br::Ref<br::Image> progressLevel;  // the filled bar
    br::AssetRef<br::Sprite> progressBackWithoutObstacles;
    br::AssetRef<br::Sprite> progressBackWithObstacles;
    br::AssetRef<br::Sprite> progressBarWithoutObstacles;
    br::AssetRef<br::Sprite> progressBarWithObstacles;

    void Start() override;
    // The share of the way covered: (max - current) / max.
    void ChangeProgressLevel(float currentDistance, float maxDistance);
    void ChangeSprites();

    template <class F>
    void Reflect(F& f) {
        f("currentLevelText", currentLevelText);
        f("nextLevelText", nextLevelText);
        f("progressLevel", progressLevel);
        f("progressBackWithoutObstacles", progressBackWithoutObstacles);
        f("progressBackWithObstacles", progressBackWithObstacles);
        f("progressBarWithoutObstacles", progressBarWithoutObstacles);
        f("progressBarWithObstacles", progressBarWithObstacles);
    }
};
