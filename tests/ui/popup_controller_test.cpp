// The popup controller over the screen controller's stack: the priority queue, pushes of the
// popup on screen, the blocked flag, the forced path with its waiting routine, and closing back
// to the popup beneath.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/framework/popup_controller.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using ::testing::ElementsAre;
using Casino::GUIPopup;
using Casino::PopupController;
using Casino::PopupPriorityEnum;

// Drives a PopupController by hand and checks which popup is on screen, which ones wait and in
// what order they are announced. Each popup is an empty class of its own, so that it can be looked
// up by type, and PopupMissing is never registered. The fixture lists the other four with the
// screen controller before the popup controller is used. Tests then push and hide popups, and
// compare the current name, the queue and the recorded events.
class PopupA : public GUIPopup {};
class PopupB : public GUIPopup {};
class PopupC : public GUIPopup {};
class PopupD : public GUIPopup {};
class PopupMissing : public GUIPopup {};

class PopupControllerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        PopupController::OnShow = nullptr;  // a static event: nothing from an earlier test
        root = engine->CreateObject("Canvas");
        root->AddComponent<br::Canvas>();
        // The canvas stays inactive while it is filled and is switched on once the controller and
        // its four popups are all in place.
        root->SetActive(false);
        gui = root->AddComponent<GUIController>();
        a = Add<PopupA>("A");
        b = Add<PopupB>("B");
        c = Add<PopupC>("C");
        d = Add<PopupD>("D");
        popups = engine->CreateObject("Popups")->AddComponent<PopupController>();
        root->SetActive(true);
        Step();
        // Subscribed after the first step, so events holds just what the test itself causes. The
        // screen may be null, which is recorded as "none".
        PopupController::OnShow += [this](GUIScreen* s, bool shown) {
            events.push_back((shown ? "+" : "-") + (s ? s->gameObject().name() : std::string("none")));
        };
    }
    void TearDown() override {
        // The handler captures this fixture while the event is static and outlives it, so it is
        // dropped before anything is torn down.
        PopupController::OnShow = nullptr;
        UiTest::TearDown();
    }
    template <class T>
    T* Add(const char* name) {
        br::GameObject* go = engine->CreateObject(name, &root->transform());
        T* p = go->AddComponent<T>();
        p->guiLayer = ScreenLayer::Popup;
        // Registers the popup with the screen controller by hand, since these popups come from no
        // scene or template.
        gui->currentScreens.emplace_back(p);
        return p;
    }
    void Push(GUIPopup* p, PopupPriorityEnum priority) { popups->PushScreen(p, false, priority, {}, {}); }
    std::string Current() { return popups->CurrentPopup() ? popups->CurrentPopup()->gameObject().name() : "none"; }
    // Names of the waiting popups, next one first. The popup on screen is not among them.
    std::vector<std::string> Queue() {
        std::vector<std::string> names;
        for (const auto& p : popups->Queue()) names.push_back(p->gameObject().name());
        return names;
    }

    br::GameObject* root = nullptr;
    GUIController* gui = nullptr;
    PopupController* popups = nullptr;
    PopupA* a = nullptr;
    PopupB* b = nullptr;
    PopupC* c = nullptr;
    PopupD* d = nullptr;
    std::vector<std::string> events;
};

TEST_F(PopupControllerTest, QueuedPopupsComeUpByPriorityOneAtATime) {
    // Even the lowest priority comes up at once on an empty screen, and the higher ones pushed
    // later wait for it to close.
    Push(a, PopupPriorityEnum::Lowest);
    EXPECT_EQ(Current(), "A");
    EXPECT_TRUE(a->IsShowed());
    Push(b, PopupPriorityEnum::Low);
    Push(c, PopupPriorityEnum::Highest);
    Push(d, PopupPriorityEnum::Medium);
    EXPECT_THAT(Queue(), ElementsAre("C", "D", "B"));
    EXPECT_EQ(popups->PopupStackCount(), 3);
    // The count in the message is taken before D joins the queue: B and C make 2, though the stack
    // count afterwards is 3.
    EXPECT_TRUE(log.Contains(br::log::Level::Info, "add popup D blockedShow: False count popup : 2 Current popup: A"));

    popups->HidePopup();
    EXPECT_EQ(Current(), "C");
    EXPECT_FALSE(a->IsShowed());
    popups->HidePopup();
    popups->HidePopup();
    EXPECT_EQ(Current(), "B");
    popups->HidePopup();
    EXPECT_EQ(Current(), "none");
    EXPECT_THAT(events, ElementsAre("+A", "-A", "+C", "-C", "+D", "-D", "+B", "-B"));
}

TEST_F(PopupControllerTest, PushingThePopupOnScreenChangesNothingButTheForcedQueueingPushesItAgain) {
    std::vector<std::string> opened;
    popups->PushScreen(a, false, PopupPriorityEnum::Low, [&opened] { opened.push_back("first"); }, {});
    Step();
    // This push is dropped whole: the priority stays Low, nothing is queued and its callback never
    // runs, so "second" is absent from the list at the end.
    popups->PushScreen(a, true, PopupPriorityEnum::High, [&opened] { opened.push_back("second"); }, {});
    EXPECT_EQ(a->PopupPriority, PopupPriorityEnum::Low) << "the popup on screen is left alone";
    EXPECT_EQ(popups->PopupStackCount(), 0);
    EXPECT_FALSE(popups->CheckStack(a)) << "false for the popup on screen with an empty queue";
    // The two similarly named checks differ: this one is true for B, which is neither shown nor
    // waiting, and false for A on screen.
    EXPECT_TRUE(popups->ChechStack(b));
    EXPECT_FALSE(popups->ChechStack(a));

    // With the first flag false the forced call queues the popup instead of showing it, and unlike
    // PushScreen it accepts the one already on screen.
    popups->PushScreenForce(a, false, false, PopupPriorityEnum::Medium, [&opened] { opened.push_back("again"); }, {});
    EXPECT_EQ(popups->PopupStackCount(), 1);
    EXPECT_TRUE(popups->CheckStack(a));
    popups->HidePopup();
    Step();
    EXPECT_EQ(Current(), "A") << "it comes up once more";
    EXPECT_THAT(opened, ElementsAre("first", "again"));
}

TEST_F(PopupControllerTest, AWaitingPopupMovesToItsNewPlace) {
    Push(a, PopupPriorityEnum::Highest);
    Push(b, PopupPriorityEnum::Low);
    Push(c, PopupPriorityEnum::Medium);
    // B is moved, not added twice: High puts it ahead of C, and its old Low entry is gone.
    Push(b, PopupPriorityEnum::High);
    EXPECT_THAT(Queue(), ElementsAre("B", "C"));
}

TEST_F(PopupControllerTest, BlockedShowOnlyQueuesUntilTheNextShow) {
    popups->SetBlockedShow(true);
    Push(a, PopupPriorityEnum::Medium);
    Push(b, PopupPriorityEnum::High);
    EXPECT_EQ(popups->PopupStackCount(), 2);
    EXPECT_EQ(Current(), "none");
    popups->SetBlockedShow(false);
    EXPECT_EQ(Current(), "none") << "unblocking shows nothing by itself";
    popups->ShowPopup();
    EXPECT_EQ(Current(), "B");
}

TEST_F(PopupControllerTest, AForcedPushClosesTheQueuedPopupFirst) {
    Push(a, PopupPriorityEnum::High);
    Push(b, PopupPriorityEnum::Low);
    popups->PushScreenForce(c, true, false, PopupPriorityEnum::Highest, {}, {});
    EXPECT_TRUE(popups->IsForceScreen());
    EXPECT_EQ(Current(), "C");
    EXPECT_FALSE(a->IsShowed());
    EXPECT_TRUE(b->IsShowed()) << "closing A brought up B beneath the forced popup";
    EXPECT_THAT(events, ElementsAre("+A", "-A", "+B")) << "the forced path raises no OnShow";

    // Closing the forced popup shows the one beneath it again and makes it current.
    Step();
    // B's first OnShow has passed by now, so the counter sees just the one that follows the
    // closing of C.
    int bOpened = 0;
    b->OpenPopupAction = [&bOpened] { ++bOpened; };
    popups->HidePopup();
    EXPECT_EQ(Current(), "B");
    EXPECT_TRUE(b->IsShowed());
    Step();
    EXPECT_EQ(bOpened, 1) << "its OnShow runs again";
    EXPECT_FALSE(popups->IsForceScreen());
}

TEST_F(PopupControllerTest, AForcedPopupWaitsForTheForcedOneOnScreen) {
    popups->PushScreenForce(a, true, false, PopupPriorityEnum::Highest, {}, {});
    popups->PushScreenForce(b, true, false, PopupPriorityEnum::Highest, {}, {});
    popups->PushScreenForce(c, true, false, PopupPriorityEnum::Highest, {}, {});
    // B and C each wait in a routine of their own. Three frames go by without either taking the
    // screen from A.
    Step(3);
    EXPECT_EQ(Current(), "A");
    EXPECT_FALSE(b->IsShowed());
    popups->HidePopup();
    Step();
    EXPECT_EQ(Current(), "B") << "the first waiting routine takes the screen";
    EXPECT_FALSE(c->IsShowed()) << "the other one waits on";
    popups->HidePopup();
    Step();
    EXPECT_EQ(Current(), "C");
}

TEST_F(PopupControllerTest, MissingPopupsWarnAndChangeNothing) {
    popups->PushPopup<PopupMissing>(false, PopupPriorityEnum::High, {}, {});
    popups->PushPopupForce<PopupMissing>(true, false, PopupPriorityEnum::High, {}, {});
    // One warning from each of the two paths. The push of A below shows that the failed forced
    // call has not blocked the controller.
    EXPECT_EQ(log.Count("Popup " + type_name::Full<PopupMissing>() + " not found!"), 2);
    EXPECT_EQ(Current(), "none");
    popups->PushPopup<PopupA>(false, PopupPriorityEnum::High, {}, {});
    EXPECT_EQ(Current(), "A");
}

}  // namespace
}  // namespace ui_test
