// layout_helpers.h -- two small components for the screens' texts. GetFreeSpaceInPanel gives a
// text only the width its siblings leave free in their parent and lets it shrink when it does not
// fit; ChangeFontSize forces a font size every frame while its switch is on, so that an animation
// setting its two fields can animate the size.
#pragma once

#include "platform/ui/ui.h"

class GetFreeSpaceInPanel : public br::Component {
public:
    bool sizeToParent = true;  // the parent's full height instead of the text's preferred height
    std::int32_t textSize = 30;
    br::Ref<br::Text> text;

    void Awake() override;
    void Update() override { GetFreeSpace(); }
    void GetFreeSpace();

    template <class F>
    void Reflect(F& f) {
        f("sizeToParent", sizeToParent);
        f("textSize", textSize);
    }
};

class ChangeFontSize : public br::Component {
public:
    std::int32_t fontSize = 68;  // replaced by the text's own size at start
    bool isChangeSize = false;
    br::Ref<br::Text> currentText;

    void Start() override;
    void Update() override;

    template <class F>
    void Reflect(F& f) {
        f("fontSize", fontSize);
        f("isChangeSize", isChangeSize);
    }
};
