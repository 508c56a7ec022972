// popup_controller.h -- popups: screens shown on top of the current view and closed again, queued
// by priority and shown one at a time through the screen controller's stack, or forced on screen
// at once. The game's own screens do not go through it; it serves popup classes derived from
// GUIPopup.
//
//   Casino::PopupController::Instance()->PushPopup<RatePopup>(false, PopupPriorityEnum::High, {}, {});
//   // the popup's close button: PopupController::Instance()->HidePopup();
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/action.h"
#include "core/singleton.h"
#include "ui/framework/gui_controller.h"

namespace Casino {

// A lower number is shown first.
enum class PopupPriorityEnum : std::int32_t { Highest = 0, High = 1, Medium = 2, Low = 3, Lowest = 4 };

using PopupCallback = std::function<void()>;

class IPopup {
public:
    virtual ~IPopup() = default;
    virtual void InitPopup(PopupPriorityEnum popupPriority, bool isShowTemporarily, PopupCallback openPopup,
                           PopupCallback closePopup) = 0;
    virtual PopupPriorityEnum GetPopupPriority() const = 0;
    virtual void SetPopupPriority(PopupPriorityEnum value) = 0;
};

class GUIPopup : public GUIScreen, public IPopup {
public:
    PopupPriorityEnum PopupPriority = PopupPriorityEnum::Highest;
    PopupCallback OpenPopupAction;   // run by OnShow
    PopupCallback ClosePopupAction;  // run by OnHide

    void OnShow() override {
        if (OpenPopupAction) OpenPopupAction();
    }
    void OnHide() override {
        if (ClosePopupAction) ClosePopupAction();
    }
    void InitPopup(PopupPriorityEnum popupPriority, bool showTemporarily, PopupCallback openPopup,
                   PopupCallback closePopup) override {
        PopupPriority = popupPriority;
        isShowTemporarily = showTemporarily;
        OpenPopupAction = std::move(openPopup);
        ClosePopupAction = std::move(closePopup);
    }
    PopupPriorityEnum GetPopupPriority() const override { return PopupPriority; }
    void SetPopupPriority(PopupPriorityEnum value) override { PopupPriority = value; }
    bool IsShowTemporarily() const { return isShowTemporarily; }

    template <class F>
    void Reflect(F& f) {
        GUIScreen::Reflect(f);
        f("PopupPriority", PopupPriority);
    }

protected:
    bool isShowTemporarily = false;  // for derived popups
};

class PopupController : public Singleton<PopupController> {
public:
    // Raised with true when a queued popup comes up, with false when the current one is closed.
    // The screen may be a plain screen that lay beneath the closed popup on the stack.
    inline static Action<GUIScreen*, bool> OnShow;

    int PopupStackCount() const { return static_cast<int>(popupStack.size()); }
    const std::vector<br::Ref<GUIPopup>>& Queue() const { return popupStack; }
    GUIScreen* CurrentPopup() const { return currentPopup.Get(); }
    void SetCurrentPopup(GUIScreen* value) { currentPopup = value; }
    bool BlockedShow() const { return blockedShow; }
    void SetBlockedShow(bool value) { blockedShow = value; }
    bool IsForceScreen() const { return forceScreen; }

    // The first registered screen of the screen controller whose class is exactly T.
    template <class T>
    T* FoundPopup() const {
        GUIController* gui = GUIController::Instance();
        return gui ? gui->FoundScreen<T>() : nullptr;
    }
    template <class T>
    void PushPopup(bool isShowTemporarily, PopupPriorityEnum popupType, PopupCallback openPopup,
                   PopupCallback closePopup) {
        if (GUIPopup* p = FoundWithWarning<T>())
            PushScreen(p, isShowTemporarily, popupType, std::move(openPopup), std::move(closePopup));
    }
    template <class T>
    void PushPopupForce(bool showNowForse, bool isShowTemporarily, PopupPriorityEnum popupType,
                        PopupCallback openPopup, PopupCallback closePopup) {
        if (GUIPopup* p = FoundWithWarning<T>())
            PushScreenForce(p, showNowForse, isShowTemporarily, popupType, std::move(openPopup),
                            std::move(closePopup));
    }

    // Queues a popup (a waiting one moves to its new place; the one on screen is left alone) and
    // shows the next one if nothing blocks it.
    void PushScreen(GUIPopup* popup, bool isShowTemporarily, PopupPriorityEnum popupType, PopupCallback openPopup,
                    PopupCallback closePopup);
    // With showNowForse, puts the popup on screen now (closing the current one), or once the
    // forced popup on screen has closed; without, queues it.
    void PushScreenForce(GUIPopup* popup, bool showNowForse, bool isShowTemporarily, PopupPriorityEnum popupType,
                         PopupCallback openPopup, PopupCallback closePopup);
    void ShowPopup();
    void HidePopup();
    // False for the popup on screen; otherwise removes a waiting copy and answers true.
    bool ChechStack(GUIPopup* popup);
    // True when the queue is not empty and holds the popup or the popup is on screen.
    bool CheckStack(GUIPopup* popup) const;
    void SortByLayer();
    // Diagnostic: logs the top of the screen stack.
    void Test() const;

    template <class F>
    void Reflect(F&) {}

private:
    template <class T>
    GUIPopup* FoundWithWarning() const {
        GUIPopup* p = FoundPopup<T>();
        if (!p) br::log::Warning("Popup " + type_name::Full<T>() + " not found!");
        return p;
    }
    br::Routine WaintCloseForcePopup(br::Ref<GUIPopup> popup);

    std::vector<br::Ref<GUIPopup>> popupStack;
    br::Ref<GUIScreen> currentPopup;
    bool blockedShow = false;
    bool forceScreen = false;
};

}  // namespace Casino
