// The screen controller and the screen base on screens made in code: show with and without
// hiding the others, the effects and their pending completions, the stack and its offsets, the
// drawing order, the warnings for missing screens, and the shared click sound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/tween.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using ::testing::ElementsAre;

// A screen that counts its hooks.
class ProbeScreen : public GUIScreen {
public:
    void OnShow() override { ++shows; }
    void OnHide() override { ++hides; }
    int shows = 0;
    int hides = 0;
};
// The controller finds screens by class, so screens used side by side in a test need separate
// types.
class ProbeScreenA : public ProbeScreen {};
class ProbeScreenB : public ProbeScreen {};
class ProbeScreenC : public ProbeScreen {};
// Also a ProbeScreenA by inheritance, which lets a test tell an exact class match from a cast.
class ProbeScreenADerived : public ProbeScreenA {};

// Builds a canvas with a controller in code and leaves the root inactive. Tests add their screens
// and set fields in that state, then call Begin(), because the controller reads its lists and
// settings when it starts. Objects made after Begin() miss the start-up wiring.
class GuiControllerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        engine->CreateObject("EventSystem")->AddComponent<br::EventSystem>();
        root = engine->CreateObject("Canvas");
        root->AddComponent<br::Canvas>();
        root->SetActive(false);  // fields first, then the creation step
        controller = root->AddComponent<GUIController>();
        clip.file = "sounds/click.wav";
        // The controller gets the address of a fixture member, so the clip has to stay alive for
        // as long as a click may play it.
        controller->_clickSound.asset = &clip;
    }
    template <class T>
    T* AddScreen(const char* name, ScreenLayer layer = ScreenLayer::Main) {
        br::GameObject* go = engine->CreateObject(name, &root->transform());
        go->AddComponent<br::RectTransform>()->Stretch();
        go->AddComponent<br::Image>();
        T* s = go->AddComponent<T>();
        // The root is normally still inactive here, so the layer is set before the screen's
        // creation step.
        s->guiLayer = layer;
        // Being a child of the root is not enough; the test enters the screen in the controller's
        // list itself.
        controller->currentScreens.emplace_back(s);
        return s;
    }
    br::Button* AddButton(GUIScreen& screen, const char* name) {
        br::GameObject* go = engine->CreateObject(name, &screen.transform());
        auto* r = go->AddComponent<br::RectTransform>();
        r->sizeDelta = {200, 200};
        go->AddComponent<br::Image>();
        return go->AddComponent<br::Button>();
    }
    // Activates the controller: creation step now, start-up wiring in the next frame.
    void Begin() {
        root->SetActive(true);
        Step();
    }
    // The count is a running total of recorded play requests, so tests compare it with the
    // previous value: 1, still 1 after a silent click, then 2.
    int clicks() {
        return static_cast<int>(engine->GetService<br::SoundManager>().recording()->Requests(br::AudioRequest::Kind::PlaySound).size());
    }

    br::GameObject* root = nullptr;
    GUIController* controller = nullptr;
    br::AudioClip clip;
};

TEST_F(GuiControllerTest, StartUpHidesEveryScreenAndShowScreenHidesTheOthers) {
    auto* a = AddScreen<ProbeScreenA>("A");
    auto* b = AddScreen<ProbeScreenB>("B");
    Begin();
    EXPECT_FALSE(a->gameObject().activeSelf());
    EXPECT_FALSE(b->gameObject().activeSelf());
    EXPECT_EQ(GUIController::Instance(), controller);

    controller->ShowScreen<ProbeScreenA>(true);
    EXPECT_TRUE(a->IsShowed());
    EXPECT_TRUE(a->gameObject().activeSelf());
    EXPECT_EQ(a->shows, 0) << "OnShow comes one frame later";
    EXPECT_EQ(b->hides, 1) << "hidden screens are hidden again";
    Step();
    EXPECT_EQ(a->shows, 1);

    // Showing the shown screen again restarts it; the other one is hidden once more.
    controller->ShowScreen<ProbeScreenA>(true);
    Step();
    EXPECT_EQ(a->shows, 2);
    // Start-up deactivated this screen as well, yet the count is 0, so that first hide does not
    // reach OnHide(). The two hides of the other screen therefore come from the two ShowScreen
    // calls.
    EXPECT_EQ(a->hides, 0);
    EXPECT_EQ(b->hides, 2);

    controller->ShowScreen<ProbeScreenB>(false);
    EXPECT_TRUE(a->IsShowed()) << "without hideAll the others stay";
    EXPECT_TRUE(b->IsShowed());
}

TEST_F(GuiControllerTest, AScreenDeactivatedBeforeTheNextFrameGetsNoOnShow) {
    auto* a = AddScreen<ProbeScreenA>("A");
    Begin();
    controller->ShowScreen<ProbeScreenA>(true);
    // Falls in the gap between the show and the OnShow() that follows one frame later.
    a->gameObject().SetActive(false);
    // One frame more than OnShow() normally needs, so a call that was merely late would be
    // noticed.
    Step(2);
    EXPECT_EQ(a->shows, 0);
}

TEST_F(GuiControllerTest, FoundScreenMatchesTheExactClassAndMissingScreensOnlyWarn) {
    // Listed before its base class, so a lookup that accepted derived screens would return this
    // one for ProbeScreenA.
    auto* derived = AddScreen<ProbeScreenADerived>("Derived");
    auto* a = AddScreen<ProbeScreenA>("A");
    Begin();
    EXPECT_EQ(controller->FoundScreen<ProbeScreenA>(), a);
    EXPECT_EQ(controller->FoundScreen<ProbeScreenADerived>(), derived);

    const std::string warning = "Screen " + type_name::Full<ProbeScreenC>() + " not found!";
    controller->ShowScreen<ProbeScreenC>(true);
    controller->PushScreen<ProbeScreenC>(false);
    controller->HideScreen<ProbeScreenC>();
    // One warning from each of the three calls: show, push and hide.
    EXPECT_EQ(log.Count(warning), 3);
    // The expected text above is built with the same type name helper, so this literal pins the
    // spelling of the name itself.
    EXPECT_EQ(warning, "Screen ui_test.(anonymous namespace).ProbeScreenC not found!");
    // The failed push must not leave an empty entry on the stack.
    EXPECT_EQ(controller->StackCount(), 0);
}

// Each case hides a shown screen and reads its active state after the tweens are over. Showing
// again cancels a pending opacity hide, but a pending scale hide still completes and switches the
// screen off. A screen with a panel stays active after a scale hide.
TEST_F(GuiControllerTest, EffectsAndTheirPendingCompletions) {
    using E = GUIScreen::EffectType;
    struct Case {
        const char* what;
        E appear, fade;
        bool panel;
        bool showAgainWithin;  // shown again 0.1 s after the hide
        bool activeAfter;      // active once every tween has ended
    };
    const Case cases[] = {
        {"opacity hide, shown again: stays", E::Alpha, E::Alpha, false, true, true},
        {"opacity hide: goes", E::Alpha, E::Alpha, false, false, false},
        {"scale hide, shown again: the pending hide still deactivates", E::Scale, E::Scale, false, true, false},
        {"panel with scale: stays active when hidden", E::Scale, E::Scale, true, false, true},
        {"no effect: off at once", E::None, E::None, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDevEngine();
        // Called again by hand so that root and controller belong to this case's engine and not to
        // the previous one.
        SetUp();
        auto* a = AddScreen<ProbeScreenA>("A");
        if (c.panel) {
            br::GameObject* panel = engine->CreateObject("Panel", &a->transform());
            a->panelScreenTransform = panel->AddComponent<br::RectTransform>();
        }
        a->appearEffect = c.appear;
        a->fadeEffect = c.fade;
        Begin();
        controller->ShowScreen<ProbeScreenA>(true);
        // Lets the appear effect finish first; the next test shows that 0.25 s is enough for scale
        // and opacity.
        StepSeconds(0.3);
        EXPECT_TRUE(a->gameObject().activeSelf());
        controller->HideScreen<ProbeScreenA>();
        if (c.showAgainWithin) {
            // Short enough to land in the middle of the fade, while its completion is still
            // pending.
            StepSeconds(0.1);
            controller->ShowScreen<ProbeScreenA>(true);
        }
        // Ends 0.4 s after the hide when the screen was shown again and 0.3 s after it otherwise,
        // so the completion of the hide has had its turn in both cases.
        StepSeconds(0.3);
        EXPECT_EQ(a->gameObject().activeSelf(), c.activeAfter);
    }
}

TEST_F(GuiControllerTest, ScaleAppearGrowsFromNothingAndOpacityHoldsWhileTimeStands) {
    auto* a = AddScreen<ProbeScreenA>("A");
    auto* b = AddScreen<ProbeScreenB>("B");
    a->appearEffect = GUIScreen::EffectType::Scale;
    b->appearEffect = GUIScreen::EffectType::Alpha;
    b->maxAlpha = 0.8f;
    Begin();
    controller->ShowScreen<ProbeScreenA>(false);
    // Read before any frame runs: the show itself sets the scale to zero, so the screen is not
    // seen at full size first.
    EXPECT_EQ(a->transform().localScale(), br::Vector3(0.0f));
    StepSeconds(0.25);
    EXPECT_EQ(a->transform().localScale(), br::Vector3(1.0f));

    engine->time().timeScale = 0.0f;
    controller->ShowScreen<ProbeScreenB>(false);
    // This wait can end only because StepSeconds() measures unscaled time; scaled time stands
    // still here.
    StepSeconds(0.5);
    // AddScreen() adds no CanvasGroup, so it has to come from the opacity effect's own
    // preparation, and the pointer is checked before use.
    auto* group = b->GetComponent<br::CanvasGroup>();
    ASSERT_NE(group, nullptr);
    EXPECT_FLOAT_EQ(group->alpha, 0.0f) << "no progress at time scale 0";
    engine->time().timeScale = 1.0f;
    StepSeconds(0.25);
    // The opacity ends at the screen's maxAlpha of 0.8, not at 1.
    EXPECT_FLOAT_EQ(group->alpha, 0.8f);
}

TEST_F(GuiControllerTest, TheStackHidesBeneathAndPopShowsItAgain) {
    auto* a = AddScreen<ProbeScreenA>("A");
    auto* b = AddScreen<ProbeScreenB>("B");
    Begin();
    controller->PushScreen<ProbeScreenA>(false);
    // With false the push hides the screen beneath, which keeps its place on the stack.
    controller->PushScreen<ProbeScreenB>(false);
    EXPECT_FALSE(a->IsShowed());
    EXPECT_TRUE(b->IsShowed());
    EXPECT_EQ(controller->StackCount(), 2);
    // Offsets count down from 99 at the top of the stack, so with two entries the upper gets 99
    // and the lower 98.
    EXPECT_EQ(b->OffsetZ(), 99);
    EXPECT_EQ(a->OffsetZ(), 98);
    EXPECT_EQ(controller->GetTopPopupScreen(), b);
    EXPECT_TRUE(log.Contains(br::log::Level::Info, "A")) << "the hidden screen is named";

    // The return value is the screen that is now on top, not the one that was removed.
    EXPECT_EQ(controller->PopScreen(), a);
    EXPECT_TRUE(a->IsShowed());
    EXPECT_FALSE(b->IsShowed());
    EXPECT_EQ(b->OffsetZ(), 99) << "a popped screen keeps its offset";
    // Removes the last entry, so no screen is left to return.
    EXPECT_EQ(controller->PopScreen(), nullptr);
    EXPECT_EQ(controller->PopScreen(), nullptr) << "an empty stack changes nothing";
    EXPECT_EQ(controller->GetTopPopupScreen(), nullptr);
}

TEST_F(GuiControllerTest, APopupPushHidesNothingAndTheSameScreenTwiceKeepsItsLowerPlace) {
    auto* a = AddScreen<ProbeScreenA>("A");
    auto* b = AddScreen<ProbeScreenB>("B");
    Begin();
    controller->PushScreen<ProbeScreenA>(true);
    controller->PushScreen<ProbeScreenB>(true);
    EXPECT_TRUE(a->IsShowed()) << "popups go on top";
    EXPECT_TRUE(b->IsShowed());
    // Empties the stack, so the two pushes below start from the bottom.
    controller->HideAll();
    controller->PushScreen(a, true, true);
    controller->PushScreen(a, true, true);
    // The screen fills both places. The upper one stands for 99 and the lower for 98, and the
    // lower value is the one that remains.
    EXPECT_EQ(a->OffsetZ(), 98);
    // Removes one entry only; the other entry of the same screen is now the top, so the result is
    // not null.
    EXPECT_NE(controller->PopScreen(), nullptr);
    EXPECT_EQ(controller->StackCount(), 1);
    EXPECT_EQ(controller->PopScreen(), nullptr);
    EXPECT_EQ(controller->StackCount(), 0);
}

TEST_F(GuiControllerTest, ShowScreenAndHideAllEmptyTheStackAndHideAllAlwaysLogs) {
    AddScreen<ProbeScreenA>("A");
    AddScreen<ProbeScreenB>("B");
    Begin();
    controller->HideAll();
    EXPECT_EQ(log.Count("HideAll"), 1) << "also with nothing shown";
    controller->PushScreen<ProbeScreenA>(false);
    // The pushed screen is dropped from the stack as well as hidden, so a later pop cannot bring
    // it back.
    controller->ShowScreen<ProbeScreenB>(true);
    EXPECT_EQ(controller->StackCount(), 0);
    controller->PushScreen<ProbeScreenA>(false);
    controller->HideAll();
    EXPECT_EQ(controller->StackCount(), 0);
    // The two direct calls account for both lines, so ShowScreen with hiding does not write this
    // one.
    EXPECT_EQ(log.Count("HideAll"), 2);
}

TEST_F(GuiControllerTest, DrawingOrderFollowsLayerThenOffset) {
    // The screens are added in exactly the reverse of the expected order, so an unsorted list
    // would fail.
    auto* top = AddScreen<ProbeScreenA>("Top", ScreenLayer::Top);
    auto* mainHigh = AddScreen<ProbeScreenB>("MainHigh", ScreenLayer::Main);
    auto* mainLow = AddScreen<ProbeScreenC>("MainLow", ScreenLayer::Main);
    auto* bottom = AddScreen<ProbeScreenADerived>("Bottom", ScreenLayer::Bottom);
    mainHigh->offsetZ = 50;
    mainLow->offsetZ = 10;
    Begin();
    controller->SortByLayer();
    std::vector<std::string> order;
    // The order of the root's children is the drawing order, with later children on top.
    for (br::Transform* t : root->transform().children()) order.push_back(t->gameObject().name());
    EXPECT_THAT(order, ElementsAre("Bottom", "MainLow", "MainHigh", "Top"));
    // The controller's own list is sorted too: the screen added first is now last.
    EXPECT_EQ(controller->Screens().back().Get(), top);
    (void)bottom;

    // The stack's offsets put a Main screen over the others of its layer, not over a higher layer.
    controller->PushScreen(mainLow, true, true);
    // No SortByLayer() call is needed, since the push sorts by itself. The offset of mainLow goes
    // from 10 to 99, which passes the 50 of mainHigh but not the higher layer.
    order.clear();
    for (br::Transform* t : root->transform().children()) order.push_back(t->gameObject().name());
    EXPECT_THAT(order, ElementsAre("Bottom", "MainHigh", "MainLow", "Top"));
}

TEST_F(GuiControllerTest, ScreenTemplatesAreCreatedUnderTheRootAndABrokenOneIsNamed) {
    br::GameObject* holder = engine->CreateObject("Screens", &root->transform());
    // With screensRoot set, screens made from templates go under this object and not directly
    // under the canvas.
    controller->screensRoot = holder;
    br::GameObject* plain = engine->CreateObject("NotAScreen");
    br::GameObject* zombie = engine->CreateObject("Zombie");
    // Registered as a template, so its error is expected to name a file; the plain object is not,
    // and its error gives the name alone.
    engine->resources().AddTemplate("Zombie", zombie);
    // One usable template and three bad ones: no screen component, an empty reference, and a
    // registered template without a screen. A bad entry is reported and skipped, and the rest are
    // still handled.
    controller->screenTemplates = {br::Ref<br::GameObject>(engine->resources().LoadTemplate("ScreenInfo")),
                                   br::Ref<br::GameObject>(plain), br::Ref<br::GameObject>(),
                                   br::Ref<br::GameObject>(zombie)};
    Begin();
    ASSERT_EQ(controller->Screens().size(), 1u);
    EXPECT_EQ(controller->Screens()[0]->transform().parent(), &holder->transform());
    // Each refusal names the scene and object of the controller, and the template's file.
    const br::Scene& scene = *controller->gameObject().scene();
    const std::string where = (scene.path().empty() ? "scene \"" + scene.name() + "\"" : scene.path().string()) +
                              ": GUIController on \"" + controller->gameObject().name() + "\": ";
    EXPECT_TRUE(log.Contains(br::log::Level::Error, where + "screen template \"NotAScreen\" has no GUIScreen component"))
        << ::testing::PrintToString(log.Texts());
    // The position counts from zero, so 2 is the third entry, the empty reference.
    EXPECT_TRUE(log.Contains(br::log::Level::Error, where + "screen template 2 (field \"screenTemplates\") is not set"));
    const std::string zombieFile = (engine->resources().contentDir() / "templates" / "Zombie.json").string();
    EXPECT_TRUE(log.Contains(br::log::Level::Error,
                             where + "screen template \"Zombie\" (" + zombieFile + ") has no GUIScreen component"));
}

TEST_F(GuiControllerTest, ClickSoundForWiredButtonsOnly) {
    auto* a = AddScreen<ProbeScreenA>("A");
    br::Button* wired = AddButton(*a, "Wired");
    br::Button* silent = AddButton(*a, "Silent");
    br::Button* inactive = AddButton(*a, "Inactive");
    // Switched off before start-up, to show that the wiring also reaches inactive buttons.
    inactive->gameObject().SetActive(false);
    // Has to be listed before Begin(), because the ignore list is applied when the buttons are
    // wired.
    a->_ignoreForPlayClickSoundButtons.emplace_back(silent);
    Begin();
    // Added after the start-up wiring has run, so it gets no click sound.
    br::Button* late = AddButton(*a, "Late");
    wired->onClick.Invoke();
    EXPECT_EQ(clicks(), 1);
    silent->onClick.Invoke();
    late->onClick.Invoke();
    EXPECT_EQ(clicks(), 1) << "ignored and later buttons are silent";
    inactive->onClick.Invoke();
    EXPECT_EQ(clicks(), 2) << "inactive buttons were wired too";

    // Off for one second after the first of two calls.
    controller->UnusedClickSound();
    StepSeconds(0.5);
    controller->UnusedClickSound();
    wired->onClick.Invoke();
    EXPECT_EQ(clicks(), 2);
    // Now 1.05 s after the first call but only 0.55 s after the second. The sound is back, so the
    // second call did not extend the silence.
    StepSeconds(0.55);
    wired->onClick.Invoke();
    EXPECT_EQ(clicks(), 3);

    controller->_clickSound = {};
    wired->onClick.Invoke();
    EXPECT_EQ(clicks(), 3) << "no clip, no sound";
}

TEST_F(GuiControllerTest, DefaultFontGoesToEveryTextOfEveryScreen) {
    auto* a = AddScreen<ProbeScreenA>("A");
    br::GameObject* label = engine->CreateObject("Label", &a->transform());
    // Inactive on purpose: the font has to reach texts that are not shown yet.
    label->SetActive(false);
    br::Text* text = label->AddComponent<br::Text>();
    controller->defaultFont.name = "FontDejaVuSansBold";
    controller->defaultFont.asset = engine->resources().Load<br::Font>("FontDejaVuSansBold");
    // Without this check a font that failed to load could let the comparison below pass with two
    // null pointers.
    ASSERT_NE(controller->defaultFont.asset, nullptr);
    Begin();
    EXPECT_EQ(text->font.Get(), controller->defaultFont.Get());
}

TEST_F(GuiControllerTest, TheGameFlowShowsItsFirstScreenThroughTheController) {
    auto* a = AddScreen<ProbeScreenA>("A");
    Begin();
    // Asks for a screen the controller does not have. The controller's warning shows that the
    // request reached it, and the empty recorder shows that it was not recorded there instead.
    engine->GetService<GameFlowServices>().screens().ShowFlowScreen(GameFlowScreen::StartGameUI, true);
    EXPECT_TRUE(log.Contains(br::log::Level::Warning, "Screen StartGameUI not found!"));
    EXPECT_FALSE(a->IsShowed());
    EXPECT_TRUE(engine->GetService<GameFlowServices>().screenRecorder().requests.empty()) << "the controller took it";
}

}  // namespace
}  // namespace ui_test
