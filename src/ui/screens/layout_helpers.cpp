// layout_helpers.cpp -- free width for a text among its siblings, and the forced font size.
#include "ui/screens/layout_helpers.h"

#include <algorithm>

void GetFreeSpaceInPanel::Awake() { text = GetComponent<br::Text>(); }

void GetFreeSpaceInPanel::GetFreeSpace() {
    br::Transform* parent = transform().parent();
    br::RectTransform* parentRect = parent ? parent->gameObject().GetComponent<br::RectTransform>() : nullptr;
    br::RectTransform* own = GetComponent<br::RectTransform>();
    if (!parentRect || !own) return;

    float freeWidth = parentRect->rect().width;
    for (br::Transform* child : parent->children()) {
        if (child == &transform()) continue;
        if (br::RectTransform* r = child->gameObject().GetComponent<br::RectTransform>()) freeWidth -= r->rect().width;
    }
    if (!text) text = GetComponent<br::Text>();
    br::Text* t = text.Get();
    if (t) t->fontSize = textSize;

    const float preferredWidth = br::PreferredWidth(gameObject());
    const float height = sizeToParent ? parentRect->rect().height : br::PreferredHeight(gameObject());
    own->SetSize({std::min(preferredWidth, freeWidth), height});
    // Too wide: the text takes the size its best fit used, so it shrinks into the narrower box.
    if (preferredWidth > freeWidth && t) t->fontSize = t->fontSizeUsedForBestFit();
}

void ChangeFontSize::Start() {
    isChangeSize = false;
    currentText = GetComponent<br::Text>();
    if (currentText) fontSize = currentText->fontSize;
}

void ChangeFontSize::Update() {
    if (isChangeSize && currentText) currentText->fontSize = fontSize;
}
