// tutorial_controller.h -- the tutorial overlay with its joystick and buttons hints. It shows once
// per installation: closing it (its button, or starting the level while it is open) stores
// "isTutorialStart", and from then on it closes itself before its first frame in every scene.
#pragma once

#include "platform/ui/ui.h"

class TutorialController : public br::Component {
public:
    static TutorialController* Instance;  // the tutorial of the current scene

    br::Ref<br::GameObject> tutorialJoystick;
    br::Ref<br::GameObject> tutorialButtons;
    br::Ref<br::Button> closeTutorial;

    void Awake() override;
    void OnDestroy() override;
    void Start() override;

    void OpenJoystick();
    void OpenButtons();
    // Raises OnOpenTapToStartAction, hides both hints and the overlay, and remembers that the
    // tutorial has been seen.
    void CloseTutorial();

    template <class F>
    void Reflect(F& f) {
        f("tutorialJoystick", tutorialJoystick);
        f("tutorialButtons", tutorialButtons);
        f("closeTutorial", closeTutorial);
    }
};
