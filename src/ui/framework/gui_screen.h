// gui_screen.h -- the base of every full-screen view: its drawing layer and order, the show and
// hide effects (scale with an exponential ease-out, or opacity), and the two hooks a screen
// overrides: OnShow one frame after it is shown, OnHide at once when it is hidden.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/objects/engine.h"
#include "platform/ui/ui.h"

// Drawing layer of a screen; a higher layer is drawn over a lower one.
enum class ScreenLayer : std::int32_t { None = 0, Bottom = 1, Main = 2, Top = 3, Popup = 4 };

class GUIScreen : public br::Component {
public:
    enum class EffectType : std::int32_t { Scale = 0, Alpha = 1, None = 2 };

    // Length of every show and hide tween, seconds of scaled time.
    static constexpr float kEffectSeconds = 0.2f;

    ScreenLayer guiLayer = ScreenLayer::None;
    std::int32_t offsetZ = 0;  // order within the layer; the screen stack rewrites it
    // Buttons under this screen that never play the shared click sound.
    std::vector<br::Ref<br::Button>> _ignoreForPlayClickSoundButtons;
    EffectType appearEffect = EffectType::None;
    EffectType fadeEffect = EffectType::None;
    // When set, the opacity effect fades this panel and the scale effect is skipped.
    br::Ref<br::RectTransform> panelScreenTransform;
    // When set, the effects act on it instead of the screen's own rectangle.
    br::Ref<br::RectTransform> tutorialBackground;
    float maxAlpha = 1.0f;  // opacity reached by the opacity appear effect

    ScreenLayer GetScreenLayer() const { return guiLayer; }
    std::int32_t OffsetZ() const { return offsetZ; }
    void SetOffsetZ(std::int32_t value) { offsetZ = value; }
    bool IsShowed() const { return showed; }
    const std::vector<br::Ref<br::Button>>& IgnoreForPlayClickSoundButtons() const {
        return _ignoreForPlayClickSoundButtons;
    }

    // Marks the screen shown, runs the appear effect and calls OnShow one frame later (unless the
    // object is deactivated before then).
    void Show();
    // Marks the screen hidden, runs the hide effect and calls OnHide at once.
    void Hide();
    // The appear effect (true) or the hide effect (false).
    void ApplyEffect(bool isAppear);

    virtual void OnShow() {}
    virtual void OnHide() {}
    virtual void EndEffect() {}

    template <class F>
    void Reflect(F& f) {
        f("guiLayer", guiLayer);
        f("offsetZ", offsetZ);
        f("_ignoreForPlayClickSoundButtons", _ignoreForPlayClickSoundButtons);
        f("appearEffect", appearEffect);
        f("fadeEffect", fadeEffect);
        f("panelScreenTransform", panelScreenTransform);
        f("tutorialBackground", tutorialBackground);
        f("maxAlpha", maxAlpha);
    }

private:
    br::Routine OnShowNextFrame();
    // tutorialBackground's object when set, else the screen's own object.
    br::GameObject& EffectTarget() const;

    bool showed = false;
};
