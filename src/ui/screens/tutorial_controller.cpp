// tutorial_controller.cpp -- the tutorial's hints, its close button and the once-per-install rule.
#include "ui/screens/tutorial_controller.h"

#include "core/action.h"
#include "core/observer_pattern.h"

namespace {
// Opening a hint shows its object together with the shared close button. Closing goes through
// CloseTutorial, either from that button or from Start when the key below is already stored, so
// both routes raise the same action and hide the same objects.
constexpr const char* kTutorialSeenKey = "isTutorialStart";
}

TutorialController* TutorialController::Instance = nullptr;

void TutorialController::Awake() { Instance = this; }

void TutorialController::OnDestroy() {
    // Another instance may have taken over the pointer in its Awake; only the current holder may
    // clear it.
    if (Instance == this) Instance = nullptr;
}

void TutorialController::Start() {
    if (closeTutorial) closeTutorial->onClick.AddListener(Bind(this, &TutorialController::CloseTutorial));
    // Only the key's presence counts; its value is not read.
    if (engine().settings().HasKey(kTutorialSeenKey)) CloseTutorial();
}

void TutorialController::CloseTutorial() {
    // Listeners also hear this on the automatic close from Start.
    if (ObserverPattern* hub = ObserverPattern::Instance) hub->OnOpenTapToStartAction.Invoke();
    if (tutorialButtons) tutorialButtons->SetActive(false);
    if (tutorialJoystick) tutorialJoystick->SetActive(false);
    // Seen once: later scenes close it before their first frame.
    br::SettingsStore& store = engine().settings();
    if (!store.HasKey(kTutorialSeenKey)) store.SetInt(kTutorialSeenKey, 1);
    gameObject().SetActive(false);
}

void TutorialController::OpenJoystick() {
    if (tutorialJoystick) tutorialJoystick->SetActive(true);
    if (closeTutorial) closeTutorial->gameObject().SetActive(true);
    // A separate key from kTutorialSeenKey, so opening a hint does not mark the tutorial as seen.
    engine().settings().SetInt("tutorialJoystick", 1);
    engine().settings().Save();
}

void TutorialController::OpenButtons() {
    if (tutorialButtons) tutorialButtons->SetActive(true);
    if (closeTutorial) closeTutorial->gameObject().SetActive(true);
    engine().settings().SetInt("tutorialButtons", 1);
    engine().settings().Save();
}
