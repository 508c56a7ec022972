// popup_controller.cpp -- the popup queue, the forced path and its waiting routine.
#include "ui/framework/popup_controller.h"

#include <algorithm>

namespace Casino {
namespace {
// Shows popups one at a time on the screen controller's stack. PushScreen queues by priority and
// calls ShowPopup, which takes the front of the queue when nothing is current and showing is not
// blocked. PushScreenForce can skip the queue, and forceScreen makes later forced popups wait in a
// routine. Popups should be closed through HidePopup, which updates currentPopup and forceScreen,
// the state that ShowPopup and the waiting routine test.
std::string NameOf(const br::Component* c) { return c ? c->gameObject().name() : std::string(); }
GUIController* Gui() { return GUIController::Instance(); }
}  // namespace

bool PopupController::ChechStack(GUIPopup* popup) {
    if (currentPopup.Get() == popup) return false;
    std::erase_if(popupStack, [popup](const br::Ref<GUIPopup>& p) { return p.Get() == popup; });
    return true;
}

bool PopupController::CheckStack(GUIPopup* popup) const {
    if (popupStack.empty()) return false;
    if (currentPopup.Get() == popup) return true;
    return std::any_of(popupStack.begin(), popupStack.end(),
                       [popup](const br::Ref<GUIPopup>& p) { return p.Get() == popup; });
}

void PopupController::SortByLayer() {
    // Must run before the sort, since the comparison dereferences both references.
    std::erase_if(popupStack, [](const br::Ref<GUIPopup>& p) { return !p; });
    // Stable: popups of equal priority come in the order they were queued.
    std::stable_sort(popupStack.begin(), popupStack.end(), [](const br::Ref<GUIPopup>& a, const br::Ref<GUIPopup>& b) {
        return static_cast<int>(a->PopupPriority) < static_cast<int>(b->PopupPriority);
    });
}

void PopupController::ShowPopup() {
    std::erase_if(popupStack, [](const br::Ref<GUIPopup>& p) { return !p; });
    // A current popup that was destroyed reads as empty here, so it does not hold up the queue.
    if (popupStack.empty() || blockedShow || currentPopup) return;
    GUIPopup* next = popupStack.front().Get();
    popupStack.erase(popupStack.begin());
    // The popup has left the queue and become current before PushScreen and the OnShow listeners
    // run, so a popup queued from there waits instead of opening over this one.
    currentPopup = next;
    if (GUIController* gui = Gui()) gui->PushScreen(next, true, true);
    OnShow.Invoke(next, true);
}

void PopupController::PushScreen(GUIPopup* popup, bool isShowTemporarily, PopupPriorityEnum popupType,
                                 PopupCallback openPopup, PopupCallback closePopup) {
    if (!popup) return;
    br::log::Info("add popup " + NameOf(popup) + " blockedShow: " + (blockedShow ? "True" : "False") +
                  " count popup : " + std::to_string(popupStack.size()) + " Current popup: " +
                  NameOf(currentPopup.Get()));
    // For the popup already on screen the new priority and callbacks are dropped, and those it was
    // opened with stay in force.
    if (ChechStack(popup)) {
        popup->InitPopup(popupType, isShowTemporarily, std::move(openPopup), std::move(closePopup));
        popupStack.emplace_back(popup);
        // With High A and Low B waiting, adding Medium C gives A, C, B.
        SortByLayer();
    }
    ShowPopup();
}

void PopupController::PushScreenForce(GUIPopup* popup, bool showNowForse, bool isShowTemporarily,
                                      PopupPriorityEnum popupType, PopupCallback openPopup,
                                      PopupCallback closePopup) {
    if (!popup) return;
    br::log::Info("add popup " + NameOf(popup));
    popup->InitPopup(popupType, isShowTemporarily, std::move(openPopup), std::move(closePopup));
    // Called for its side effect: a waiting copy leaves the queue, so the popup does not come up a
    // second time after being forced.
    ChechStack(popup);
    if (!showNowForse) {
        popupStack.emplace_back(popup);
        SortByLayer();
        ShowPopup();
        return;
    }
    if (forceScreen && currentPopup) {
        StartRoutine(WaintCloseForcePopup(br::Ref<GUIPopup>(popup)));
        return;
    }
    // May bring up the next queued popup by itself; the forced one then goes over it on the stack,
    // and closing the forced one returns to it.
    if (currentPopup) HidePopup();
    currentPopup = popup;
    if (GUIController* gui = Gui()) gui->PushScreen(popup, true, true);
    // Set after HidePopup, which clears the flag.
    forceScreen = true;
}

br::Routine PopupController::WaintCloseForcePopup(br::Ref<GUIPopup> popup) {
    // Checked once per frame; of several waiting routines the first to run after the forced
    // popup closed takes the screen, and the others see the new forced popup and wait on.
    while (forceScreen || currentPopup) co_await br::NextFrame();
    // A popup destroyed during the wait is dropped without touching the state.
    if (GUIPopup* p = popup.Get()) {
        currentPopup = p;
        if (GUIController* gui = Gui()) gui->PushScreen(p, true, true);
        forceScreen = true;
    }
    co_await br::NextFrame();
}

void PopupController::HidePopup() {
    forceScreen = false;
    // Raised before the pop, while currentPopup still names the popup being closed.
    OnShow.Invoke(currentPopup.Get(), false);
    GUIScreen* beneath = nullptr;
    // Pops whatever is on top without comparing it with currentPopup, so the popup must be the top
    // of the stack when this is called.
    if (GUIController* gui = Gui()) beneath = gui->PopScreen();
    currentPopup = beneath;
    // With a screen beneath, that screen becomes current and ShowPopup would return at once. For a
    // stack of Main and P, closing P makes Main current and the queue keeps waiting.
    if (!beneath) ShowPopup();
}

void PopupController::Test() const {
    GUIController* gui = Gui();
    GUIScreen* top = gui ? gui->GetTopPopupScreen() : nullptr;
    br::log::Error("GUIController.Instance.GetTopPopupScreen " + NameOf(top));
}

}  // namespace Casino
