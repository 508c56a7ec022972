// ui_types.cpp -- registers the user-interface facility's component and asset types with the scene files.
#include "platform/ui/font.h"
#include "platform/objects/reflect_json.h"
#include "platform/ui/ui.h"

namespace br {

void RegisterUiTypes() {
    RegisterComponent<RectTransform>("RectTransform");
    RegisterComponent<Canvas>("Canvas");
    RegisterComponent<CanvasGroup>("CanvasGroup");
    RegisterComponent<Image>("Image");
    RegisterComponent<Text>("Text");
    RegisterComponent<Button>("Button");
    RegisterComponent<EventTrigger>("EventTrigger");
    RegisterComponent<EventSystem>("EventSystem");
    RegisterAsset<Sprite>("Sprite");
    RegisterAsset<Font>("Font");
}

}  // namespace br
