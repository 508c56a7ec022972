// ui_internal.h -- layout arithmetic shared by the UI's source files (not for game code).
#pragma once

#ifndef BRAINRUN_BUILDING_UI
#error "ui_internal.h is internal to the user-interface facility; include platform/ui/ui.h instead"
#endif

#include <array>

#include "platform/ui/ui.h"

namespace br::ui_detail {

using Frame = UiService::Frame;

// The whole screen in canvas units of `canvas`.
Frame CanvasFrame(const Canvas& canvas, int screenWidth, int screenHeight);
// A rectangle placed in its parent's frame; `rect` null means the defaults of an object without
// one: stretched over the parent, pivot in the middle.
Frame ChildFrame(const Frame& parent, const RectTransform* rect, const Transform& transform);
// The frame of any object, computed down from its top-most canvas (or from the screen in pixels
// when it is on no canvas).
Frame ComputeFrame(const GameObject& object);
std::array<Vector2, 4> Corners(const Frame& frame, const UiRect& rect);
UiRect Bounds(const std::array<Vector2, 4>& corners);

template <class T>
T* FindUi(const GameObject& go, UiElement::Kind kind, bool enabledOnly) {
    for (const auto& c : go.components()) {
        auto* e = dynamic_cast<UiElement*>(c.get());
        if (e && e->uiKind() == kind && (!enabledOnly || e->enabled())) return static_cast<T*>(e);
    }
    return nullptr;
}

}  // namespace br::ui_detail
