// UI layout, hit testing, buttons, pointer-down triggers, the event system and the draw list, run
// headless: rectangles are checked in screen pixels and buttons are pressed by their position.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/objects/reflect_json.h"
#include "platform/ui/ui.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using br::UiRect;
using br::Vector2;

// Compares two rectangles edge by edge with a tolerance of a thousandth of a unit, so rounding in
// the layout arithmetic does not fail a test. `what` is printed with a failing edge; table-driven
// tests pass the name of the case, since the line number is the same for all of them.
void ExpectRect(const UiRect& r, const UiRect& want, const std::string& what = "") {
    EXPECT_NEAR(r.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(r.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(r.width, want.width, 1e-3f) << what;
    EXPECT_NEAR(r.height, want.height, 1e-3f) << what;
}

// Asks for the event system in its creation step, as a component that warns about a missing one does.
class EventSystemProbe : public br::Component {
public:
    void Awake() override { found = br::EventSystem::current(); }
    // Stays null if no event system could be found during `Awake`, which is what the scene test in
    // OneEventSystemIsInCharge rules out.
    br::EventSystem* found = nullptr;
};

// Fixture with one canvas at sorting order 0 and one event system. Tests build rectangles with the
// Make helpers, feed the pointer and call `Step()` to run frames. Rectangle queries and raycasts
// answer without a step, while clicks and the draw list depend on frames having run.
class UiTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The headless screen is 540 x 960: half the reference resolution, so one canvas unit is
        // half a pixel.
        canvas = MakeCanvas("Canvas", 0);
        events = engine->CreateObject("EventSystem")->AddComponent<br::EventSystem>();
    }

    // Adds a root canvas. Canvases with equal sorting orders stack by their place in the
    // hierarchy, so the order in which a test calls this decides which one is on top.
    br::GameObject* MakeCanvas(const std::string& name, int sortingOrder) {
        br::GameObject* go = engine->CreateObject(name);
        go->AddComponent<br::Canvas>()->sortingOrder = sortingOrder;
        return go;
    }

    // A centred rectangle of `size` canvas units at `position` from the parent's centre.
    br::GameObject* MakeBox(const std::string& name, br::GameObject* parent, Vector2 position, Vector2 size,
                            bool withImage = true) {
        br::GameObject* go = engine->CreateObject(name, &parent->transform());
        auto* rt = go->AddComponent<br::RectTransform>();
        rt->anchoredPosition = position;
        rt->sizeDelta = size;
        if (withImage) go->AddComponent<br::Image>();
        return go;
    }

    // The listener keeps the raw pointer `clicks`, so the counter has to outlive the last click on
    // the button. Null is accepted only if the caller removes the listener before anything invokes
    // it, as ClickListenersCanBeAddedRemovedAndInvoked does.
    br::Button* MakeButton(const std::string& name, br::GameObject* parent, Vector2 position, Vector2 size,
                           int* clicks) {
        br::GameObject* go = MakeBox(name, parent, position, size);
        auto* b = go->AddComponent<br::Button>();
        b->onClick.AddListener([clicks] { ++*clicks; });
        return b;
    }

    br::UiService& ui() { return engine->GetService<br::UiService>(); }

    // Returns null when the object is not drawn, which several tests check for directly. The
    // result points into the draw list itself, so read it at once or copy what you need before the
    // next step or forced update. Asking for the list can itself trigger a recomputation; see
    // TheCanvasesAreRecomputedOnlyWhenSomethingReadsThem.
    const br::UiDrawItem* DrawItemOf(const br::GameObject* go) {
        for (const auto& item : ui().drawList().items) {
            if (item.object == go) return &item;
        }
        return nullptr;
    }

    br::GameObject* canvas = nullptr;
    br::EventSystem* events = nullptr;
};

// ---- layout -----------------------------------------------------------------------------------

TEST_F(UiTest, CanvasScaleFollowsTheScreenAndTheMatchSetting) {
    // The reference resolution is 1080 x 1920. Match 0 takes the width ratio and match 1 the
    // height ratio: for 1080 x 2400 these are 1.0 and 2400 / 1920 = 1.25. A match of 0.5 gives
    // their geometric mean, sqrt(1.0 x 1.25). For 2160 x 960 the ratios are 2 and 0.5, so the
    // result is sqrt(2 x 0.5) = 1, where a plain average would give 1.25.
    struct Case {
        int w, h;
        float match;
        float scale;
    };
    const Case cases[] = {
        {540, 960, 0.0f, 0.5f},   {540, 960, 1.0f, 0.5f},    {1080, 1920, 0.5f, 1.0f},
        {1080, 2400, 0.0f, 1.0f}, {1080, 2400, 1.0f, 1.25f}, {1080, 2400, 0.5f, std::sqrt(1.25f)},
        {2160, 960, 0.5f, 1.0f},  // twice as wide, half as tall: the blend is fair in log space
    };
    auto* c = canvas->GetComponent<br::Canvas>();
    br::GameObject* full = MakeBox("Full", canvas, {0, 0}, {0, 0});
    full->GetComponent<br::RectTransform>()->Stretch();
    for (const Case& k : cases) {
        c->matchWidthOrHeight = k.match;
        // The screen size is changed without running a frame, so the rectangle checks below also
        // show that the queries work from the new size straight away.
        engine->screen() = {k.w, k.h};
        EXPECT_NEAR(c->ComputeScaleFactor(k.w, k.h), k.scale, 1e-5f) << k.w << "x" << k.h << " match " << k.match;
        // A stretched child spans the screen in pixels and screen / scale in canvas units.
        ExpectRect(br::ScreenRect(*full), {0, 0, float(k.w), float(k.h)});
        EXPECT_NEAR(full->GetComponent<br::RectTransform>()->rect().width, k.w / k.scale, 1e-2f);
    }
    // With screen scaling off, the fixed factor is returned whatever size is passed in: 1080 x
    // 2400 would otherwise give a value between 1.0 and 1.25.
    c->scaleWithScreenSize = false;
    c->scaleFactor = 2.0f;
    EXPECT_FLOAT_EQ(c->ComputeScaleFactor(1080, 2400), 2.0f);
}

TEST_F(UiTest, AnchorsPivotPositionAndSizePlaceRectangles) {
    // Size is the anchor span plus `sizeDelta`, and the position is measured from the anchors to
    // the pivot, all in canvas units and then halved. Take "partial span": the anchors cover 0.25
    // to 0.75 of 1080, or 540 units, plus 20 gives 560 units or 280 pixels. The left edge is at
    // 270 + 5 = 275 units, or 137.5 pixels. Pivot y is 1, so the 50 pixels of height hang down
    // from the middle at 480, starting at 430.
    struct Case {
        const char* what;
        Vector2 anchorMin, anchorMax, pivot, position, sizeDelta;
        UiRect pixels;  // expected on the 540 x 960 screen
    };
    const Case cases[] = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}, {220, 455, 100, 50}},
        {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 100}, {5, 10, 50, 50}},
        {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-100, -200}, {25, 50, 490, 860}},
        {"top-right corner", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {100, 50}, {485, 930, 50, 25}},
        {"bottom bar", {0, 0}, {1, 0}, {0.5f, 0}, {0, 30}, {0, 120}, {0, 15, 540, 60}},
        {"partial span, corner pivot", {0.25f, 0.5f}, {0.75f, 0.5f}, {0, 1}, {5, 0}, {20, 100}, {137.5f, 430, 280, 50}},
    };
    for (const Case& k : cases) {
        br::GameObject* go = MakeBox(k.what, canvas, {0, 0}, {0, 0});
        auto* rt = go->GetComponent<br::RectTransform>();
        rt->anchorMin = k.anchorMin;
        rt->anchorMax = k.anchorMax;
        rt->pivot = k.pivot;
        rt->anchoredPosition = k.position;
        rt->sizeDelta = k.sizeDelta;
        ExpectRect(rt->screenRect(), k.pixels, k.what);
        // The canvas scale is 0.5, so canvas units are twice the pixels. The origin of `rect()` is
        // the pivot: a width of 200 with pivot x 0.5 starts at -100.
        EXPECT_NEAR(rt->rect().width, k.pixels.width * 2, 1e-3f) << k.what << ": rect() is in canvas units";
        EXPECT_NEAR(rt->rect().x, -k.pivot.x * rt->rect().width, 1e-3f) << k.what << ": rect() is pivot-relative";
    }
}

TEST_F(UiTest, ScaleAndRotationActAboutThePivotAndCarryToChildren) {
    br::GameObject* parent = MakeBox("Parent", canvas, {0, 0}, {400, 400});
    parent->transform().SetLocalScale({2, 2, 1});
    br::GameObject* child = MakeBox("Child", parent, {0, 0}, {100, 100});
    auto* crt = child->GetComponent<br::RectTransform>();
    // Anchors and pivot all at the bottom-left pin the child's corner to the parent's corner, so
    // any error in how the parent's scale is carried down shows up in the child's position as well
    // as in its size.
    crt->anchorMin = crt->anchorMax = crt->pivot = {0, 0};
    // The parent's pivot stays at the screen centre (270, 480); its bottom-left corner moves out
    // to 200 units x 2 x 0.5 px away, and the child doubles with it.
    ExpectRect(br::ScreenRect(*parent), {70, 280, 400, 400});
    ExpectRect(crt->screenRect(), {70, 280, 100, 100});
    EXPECT_EQ(crt->screenPivot(), Vector2(70, 280));

    parent->transform().SetLocalScale({1, 1, 1});
    br::GameObject* bar = MakeBox("Bar", canvas, {0, 0}, {200, 100});
    // A quarter turn swaps the sides: 100 x 50 pixels become 50 x 100 around the centre (270,
    // 480), which gives the corner (245, 430). The bounds alone cannot tell the direction of the
    // turn, so one corner is followed too: the unrotated bottom-left offset (-50, -25) turns
    // counter-clockwise into (25, -50), which is (295, 430).
    bar->transform().SetLocalRotation(br::EulerDegrees(0, 0, 90));
    ExpectRect(br::ScreenRect(*bar), {245, 430, 50, 100});
    const auto corners = bar->GetComponent<br::RectTransform>()->screenCorners();
    EXPECT_NEAR(corners[0].x, 295, 1e-3f) << "the bottom-left corner turned a quarter to the right";
    EXPECT_NEAR(corners[0].y, 430, 1e-3f);
}

TEST_F(UiTest, SizeCanBeSetWhateverTheAnchors) {
    br::GameObject* panel = MakeBox("Panel", canvas, {0, 0}, {800, 400});
    br::GameObject* text = MakeBox("Text", panel, {0, 0}, {0, 0});
    auto* rt = text->GetComponent<br::RectTransform>();
    rt->anchorMin = {0.25f, 0};
    rt->anchorMax = {0.75f, 1};
    // The anchors alone span half of 800 by all of 400, or 400 x 400 units. To reach 300 x 50 the
    // size has to be expressed as a difference of -100 and -350 from that span, not written as an
    // absolute size.
    rt->SetSize({300, 50});
    EXPECT_NEAR(rt->rect().width, 300, 1e-3f);
    EXPECT_NEAR(rt->rect().height, 50, 1e-3f);
    EXPECT_EQ(rt->anchorMin, Vector2(0.25f, 0)) << "anchors are kept";
    // An object without a RectTransform fills its parent.
    br::GameObject* plain = engine->CreateObject("Plain", &panel->transform());
    ExpectRect(br::ScreenRect(*plain), br::ScreenRect(*panel));
}

// ---- hit testing ------------------------------------------------------------------------------

TEST_F(UiTest, HitTestingFindsTheTopMostTargetInDrawingOrder) {
    br::GameObject* back = MakeBox("Back", canvas, {0, 0}, {0, 0});
    back->GetComponent<br::RectTransform>()->Stretch();
    br::GameObject* a = MakeBox("A", canvas, {-100, 0}, {300, 300});
    br::GameObject* b = MakeBox("B", canvas, {100, 0}, {300, 300});
    // In pixels A covers x from 145 to 295 and B from 245 to 395. The centre of the screen, x =
    // 270, lies in both; 60 to the left of A's centre is x = 160, inside A alone. The third point
    // touches neither and falls through to the stretched background.
    const Vector2 onlyA = br::ScreenCenter(*a) - Vector2(60, 0);
    const Vector2 overlap = br::ScreenCenter(*canvas);
    const Vector2 nothing = {530, 950};

    EXPECT_EQ(ui().Raycast(overlap), b) << "the later sibling is on top";
    EXPECT_EQ(ui().Raycast(onlyA), a);
    EXPECT_EQ(ui().Raycast(nothing), back);
    EXPECT_THAT(ui().RaycastAll(overlap), ::testing::ElementsAre(b, a, back));

    // From here on one property of B is changed at a time and put back before the next, so that
    // each result has a single cause. While B is out of the way the pointer must reach A, the next
    // one down, and not the background.
    b->GetComponent<br::Image>()->raycastTarget = false;
    EXPECT_EQ(ui().Raycast(overlap), a) << "a graphic that is no raycast target lets the pointer through";
    b->GetComponent<br::Image>()->raycastTarget = true;
    b->AddComponent<br::CanvasGroup>()->blocksRaycasts = false;
    EXPECT_EQ(ui().Raycast(overlap), a) << "a canvas group that does not block raycasts";
    b->GetComponent<br::CanvasGroup>()->blocksRaycasts = true;
    b->transform().SetLocalScale({0, 0, 0});
    EXPECT_EQ(ui().Raycast(overlap), a) << "a rectangle scaled to nothing";
    b->transform().SetLocalScale({1, 1, 1});
    b->GetComponent<br::CanvasGroup>()->alpha = 0.0f;
    EXPECT_EQ(ui().Raycast(overlap), b) << "an invisible graphic still catches the pointer";

    // A child is drawn over its parent even when the parent's later sibling covers it.
    br::GameObject* child = MakeBox("ChildOfA", a, {0, 0}, {50, 50});
    EXPECT_EQ(ui().Raycast(br::ScreenCenter(*child)), child);
    // The inactive child's rectangle can still be asked for, so the same point is tested again: it
    // now belongs to the parent.
    child->SetActive(false);
    EXPECT_EQ(ui().Raycast(br::ScreenCenter(*child)), a);
}

TEST_F(UiTest, CanvasesStackBySortingOrderThenHierarchy) {
    br::GameObject* low = MakeBox("Low", canvas, {0, 0}, {200, 200});
    br::GameObject* overlay = MakeCanvas("Overlay", 0);
    br::GameObject* high = MakeBox("High", overlay, {0, 0}, {200, 200});
    const Vector2 centre = br::ScreenCenter(*low);
    EXPECT_EQ(ui().Raycast(centre), high) << "equal orders: the later canvas in the hierarchy is on top";
    // Both boxes are centred and the same size, so the stacking of the canvases alone decides the
    // hit. At -1 the overlay goes below the first canvas, although it comes later in the
    // hierarchy.
    overlay->GetComponent<br::Canvas>()->sortingOrder = -1;
    EXPECT_EQ(ui().Raycast(centre), low);
    overlay->GetComponent<br::Canvas>()->sortingOrder = 5;
    // Moves the first canvas behind the overlay in the hierarchy, where it would win a tie. The
    // overlay, at order 5, must still win, which proves that the hierarchy is consulted only
    // between equal orders.
    canvas->transform().SetAsLastSibling();
    EXPECT_EQ(ui().Raycast(centre), high) << "sorting order beats hierarchy order";
    overlay->GetComponent<br::Canvas>()->SetEnabled(false);
    EXPECT_EQ(ui().Raycast(centre), low) << "a disabled canvas shows and catches nothing";
}

// ---- buttons and the event system ---------------------------------------------------------------

TEST_F(UiTest, AClickIsAPressAndAReleaseOverTheSameButton) {
    // A background over the whole screen, so that the "off" point hits a graphic that is no button
    // rather than nothing at all.
    MakeBox("Back", canvas, {0, 0}, {1080, 1920});
    int clicks = 0;
    br::Button* button = MakeButton("Play", canvas, {0, -300}, {400, 160}, &clicks);
    Step();
    const Vector2 on = button->GetComponent<br::RectTransform>()->screenCenter();
    // The button is 200 x 80 pixels, so an offset of (90, 30) is still inside its half size of
    // (100, 40).
    const Vector2 nearEdge = on + Vector2(90, 30);
    const Vector2 off = {20, 900};
    struct Case {
        const char* what;
        Vector2 down, up;
        int holdFrames;
        int clicks;
    };
    const Case cases[] = {
        {"held and released on it", on, on, 3, 1},
        {"moved within it", on, nearEdge, 2, 1},
        {"dragged off before release", on, off, 2, 0},
        {"pressed elsewhere, released on it", off, on, 2, 0},
    };
    for (const Case& k : cases) {
        clicks = 0;
        pointer().Press(k.down);
        Step();
        // A press is remembered as a button only if it began on one. Dragging off must then give
        // no click, and neither must a release over a button that was not pressed.
        EXPECT_EQ(events->pressedButton(), k.down == on ? button : nullptr) << k.what;
        pointer().MoveTo(k.up);
        Step(k.holdFrames);
        EXPECT_EQ(clicks, 0) << k.what << ": nothing before the release";
        pointer().Release();
        Step();
        EXPECT_EQ(clicks, k.clicks) << k.what;
        EXPECT_EQ(events->pressedButton(), nullptr);
    }
    clicks = 0;
    // Press and release both arrive before a single step, so the event system has to handle the
    // two in one frame; one that looked only at whether the pointer is down now would miss the
    // tap.
    pointer().Tap(on);
    Step();
    EXPECT_EQ(clicks, 1) << "a tap within one frame clicks";
}

TEST_F(UiTest, ButtonsThatCannotBeClicked) {
    int clicks = 0;
    br::Button* button = MakeButton("Play", canvas, {0, 0}, {400, 160}, &clicks);
    const Vector2 at = br::ScreenCenter(button->gameObject());
    // Runs one whole tap and returns the clicks it caused. Resetting the counter here keeps each
    // check independent of the ones before it.
    auto tap = [&] {
        clicks = 0;
        pointer().Tap(at);
        Step();
        return clicks;
    };
    // The baseline: without a tap known to work at this point, the zeros below would prove
    // nothing.
    ASSERT_EQ(tap(), 1);

    button->interactable = false;
    EXPECT_EQ(tap(), 0) << "not interactable";
    button->interactable = true;

    // The group sits on the canvas, not on the button. `IsInteractable()` therefore has to take
    // the ancestors into account, while the button's own `interactable` field is still true.
    auto* group = canvas->AddComponent<br::CanvasGroup>();
    group->interactable = false;
    EXPECT_EQ(tap(), 0) << "a canvas group above refuses interaction";
    EXPECT_FALSE(button->IsInteractable());
    group->interactable = true;

    int coverClicks = 0;
    br::Button* cover = MakeButton("Cover", canvas, {0, 0}, {1000, 1000}, &coverClicks);
    EXPECT_EQ(tap(), 0) << "covered by a later sibling";
    EXPECT_EQ(coverClicks, 1) << "the cover takes the click";
    // The cover has to go before the next case, or it would go on taking the taps and the disabled
    // button would appear to be refused for the wrong reason.
    cover->gameObject().SetActive(false);

    button->SetEnabled(false);
    EXPECT_EQ(tap(), 0) << "the button component is disabled";
    button->SetEnabled(true);

    // By now the button is enabled, interactable and uncovered again, so the missing event system
    // is the one thing left that can explain the absent click.
    engine->Destroy(&events->gameObject());
    Step();
    EXPECT_EQ(br::EventSystem::current(), nullptr);
    EXPECT_EQ(tap(), 0) << "no event system: the UI ignores the pointer";
}

TEST_F(UiTest, ClickListenersCanBeAddedRemovedAndInvoked) {
    std::vector<std::string> calls;
    br::Button* button = MakeButton("Play", canvas, {0, 0}, {400, 160}, nullptr);
    // Drops the counting listener that `MakeButton` added: it holds the null passed above and
    // would write through it on the first click.
    button->onClick.RemoveAllListeners();
    const int first = button->onClick.AddListener([&] { calls.push_back("first"); });
    // Adds to the listener list from inside a call made by that list. The running click must
    // neither be upset by the growth nor reach the new entry, so the first tap gives "first" and
    // "second" only.
    button->onClick.AddListener([&] {
        calls.push_back("second");
        // Added while the click runs: heard from the next click on.
        button->onClick.AddListener([&] { calls.push_back("late"); });
    });
    pointer().Tap(br::ScreenCenter(button->gameObject()));
    Step();
    EXPECT_THAT(calls, ::testing::ElementsAre("first", "second"));
    // The number returned by `AddListener` identifies one listener. Removing it a second time
    // reports false and leaves the others in place.
    EXPECT_TRUE(button->onClick.RemoveListener(first));
    EXPECT_FALSE(button->onClick.RemoveListener(first));
    calls.clear();
    // Invoking directly takes the same path as a click. "second" runs again and adds another
    // "late", which again waits for the next call, so "late" is heard once here and not twice.
    button->onClick.Invoke();
    EXPECT_THAT(calls, ::testing::ElementsAre("second", "late"));
    button->onClick.RemoveAllListeners();
    EXPECT_EQ(button->onClick.listenerCount(), 0);
    // Invoking an empty list does nothing: `calls` keeps the two entries from the previous call.
    button->onClick.Invoke();
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(UiTest, ButtonStateTintsItsGraphic) {
    int clicks = 0;
    br::Button* button = MakeButton("Play", canvas, {0, 0}, {400, 160}, &clicks);
    br::GameObject* go = &button->gameObject();
    // A green of 0.5 shows that the tint is multiplied with the graphic's colour and does not
    // replace it: pressed, red becomes 1.0 x 0.78 and green 0.5 x 0.78 = 0.39.
    go->GetComponent<br::Image>()->color = {1.0f, 0.5f, 1.0f, 1.0f};
    Step();
    ASSERT_NE(DrawItemOf(go), nullptr);
    EXPECT_EQ(DrawItemOf(go)->color, (br::Color{1.0f, 0.5f, 1.0f, 1.0f}));
    pointer().Press(br::ScreenCenter(*go));
    Step();
    EXPECT_TRUE(button->isPressed());
    EXPECT_NEAR(DrawItemOf(go)->color.r, 0.78f, 1e-5f) << "pressed tint shows in the frame of the press";
    EXPECT_NEAR(DrawItemOf(go)->color.g, 0.39f, 1e-5f);
    pointer().Release();
    Step();
    EXPECT_EQ(DrawItemOf(go)->color, (br::Color{1.0f, 0.5f, 1.0f, 1.0f}));
    button->interactable = false;
    Step();
    EXPECT_NEAR(DrawItemOf(go)->color.a, 0.5f, 1e-5f) << "disabled tint";
    // The tint is applied to the draw item alone. Writing it back to the Image would make it
    // compound from one state change to the next and lose the original colour.
    EXPECT_EQ(go->GetComponent<br::Image>()->color.a, 1.0f) << "the graphic's own colour is untouched";
}

TEST_F(UiTest, PointerDownGoesToTheNearestTriggerOnce) {
    br::GameObject* area = MakeBox("StartArea", canvas, {0, 0}, {1080, 1000});
    auto* trigger = area->AddComponent<br::EventTrigger>();
    br::GameObject* label = MakeBox("Label", area, {0, 300}, {600, 100});
    // Copies of the events are kept, so the fields can be examined after the callback has
    // returned.
    std::vector<br::PointerEventData> downs;
    trigger->onPointerDown.AddListener([&](const br::PointerEventData& e) { downs.push_back(e); });

    const Vector2 onLabel = br::ScreenCenter(*label);
    pointer().Press(onLabel);
    Step();
    ASSERT_EQ(downs.size(), 1u) << "a child without a handler passes the press up";
    EXPECT_EQ(downs[0].position, onLabel);
    // The two objects in the event differ here: `hit` is the topmost graphic under the pointer,
    // and `pointerPress` is the ancestor whose trigger handled the press.
    EXPECT_EQ(downs[0].hit, label);
    EXPECT_EQ(downs[0].pointerPress, area);
    Step(3);
    pointer().Release();
    Step();
    EXPECT_EQ(downs.size(), 1u) << "holding and releasing send nothing more";

    // A button inside the area is nearer: it takes the press, and the area hears nothing.
    int clicks = 0;
    br::Button* inner = MakeButton("Inner", area, {0, -300}, {300, 100}, &clicks);
    pointer().Tap(br::ScreenCenter(inner->gameObject()));
    Step();
    EXPECT_EQ(downs.size(), 1u);
    EXPECT_EQ(clicks, 1);

    // The area is 1000 units high, or 500 pixels around the middle, and so ends at y = 730; a tap
    // at 955 is well above it.
    pointer().Tap({5, 955});  // outside the area: nothing is under the pointer
    Step();
    EXPECT_EQ(downs.size(), 1u);
}

TEST_F(UiTest, OneEventSystemIsInCharge) {
    EXPECT_EQ(br::EventSystem::current(), events);
    br::GameObject* second = engine->CreateObject("Second");
    auto* other = second->AddComponent<br::EventSystem>();
    // The warning is expected without a step in between: a second event system finds out that it
    // is surplus while it is being added. It is passed over but not removed, which is what lets it
    // take over below.
    EXPECT_TRUE(log.Contains(br::log::Level::Warning,
                             "Event system \"Second\" is ignored: \"EventSystem\" already handles the pointer"));
    EXPECT_EQ(br::EventSystem::current(), events);
    events->gameObject().SetActive(false);
    EXPECT_EQ(br::EventSystem::current(), other) << "the next one takes over";

    int clicks = 0;
    br::Button* button = MakeButton("Play", canvas, {0, 0}, {400, 160}, &clicks);
    // The release waits until after the pointer check, so `IsPointerOverGameObject()` is asked
    // while the press is held over the button. The button covers 170 to 370 by 440 to 520 pixels,
    // which leaves (1, 1) clear of it for the later check.
    pointer().Press(br::ScreenCenter(button->gameObject()));
    Step();
    EXPECT_TRUE(other->IsPointerOverGameObject());
    pointer().Release();
    Step();
    EXPECT_EQ(clicks, 1) << "the one in charge delivers the click";
    pointer().MoveTo({1, 1});
    Step();
    EXPECT_FALSE(other->IsPointerOverGameObject());

    // In a scene's creation step, an event system further down the file already counts.
    br::RegisterComponent<EventSystemProbe>("UiTestEventSystemProbe");
    std::string error;
    ASSERT_TRUE(engine->LoadSceneText(R"({"name": "S", "objects": [
        {"name": "Probe", "components": [{"type": "UiTestEventSystemProbe"}]},
        {"name": "Events", "components": [{"type": "EventSystem"}]}]})", "s.json", &error)) << error;
    EXPECT_EQ(engine->FindObjectOfType<EventSystemProbe>()->found, engine->FindObjectOfType<br::EventSystem>());
    EXPECT_NE(br::EventSystem::current(), nullptr);
    EXPECT_EQ(log.Count("Event system \"Events\" is ignored: \"EventSystem\" already handles the pointer"), 0)
        << "the old scene's event systems are gone";
}

// ---- the draw list ----------------------------------------------------------------------------

TEST_F(UiTest, TheDrawListHoldsWhatToDrawInOrder) {
    // One canvas with a case of each kind: a plain panel, a partly filled bar, an icon that keeps
    // its aspect, a disabled image and a transparent one. The panel's group alpha of 0.5 applies
    // to its children as well, so the bar's 0.8 is drawn as 0.4.
    br::GameObject* panel = MakeBox("Panel", canvas, {0, 0}, {800, 600});
    panel->AddComponent<br::CanvasGroup>()->alpha = 0.5f;
    br::GameObject* bar = MakeBox("Bar", panel, {0, 100}, {400, 40});
    auto* image = bar->GetComponent<br::Image>();
    ASSERT_TRUE(image->SetSprite("UiBar"));
    image->color = {1.0f, 0.0f, 0.0f, 0.8f};
    image->fillMethod = br::FillMethod::Horizontal;
    image->fillAmount = 0.25f;
    br::GameObject* icon = MakeBox("Icon", panel, {0, -100}, {200, 200});
    icon->GetComponent<br::Image>()->SetSprite("UiIcon");
    icon->GetComponent<br::Image>()->preserveAspect = true;
    br::GameObject* hidden = MakeBox("Hidden", panel, {0, 0}, {10, 10});
    hidden->GetComponent<br::Image>()->SetEnabled(false);
    br::GameObject* clear = MakeBox("Clear", panel, {300, 0}, {10, 10});
    clear->GetComponent<br::Image>()->color.a = 0.0f;
    br::GameObject* top = MakeBox("Top", MakeCanvas("Top canvas", 1), {0, 0}, {10, 10});
    // Puts the lower canvas last in the hierarchy, so that "Top" can come last in the list only
    // because of its sorting order of 1.
    canvas->transform().SetAsLastSibling();
    Step();

    const auto& items = ui().drawList().items;
    std::vector<const br::GameObject*> order;
    for (const auto& item : items) order.push_back(item.object);
    EXPECT_THAT(order, ::testing::ElementsAre(panel, bar, icon, top))
        << "hidden and fully transparent graphics are left out; the higher canvas comes last";
    EXPECT_EQ(ui().drawList().screenWidth, 540);

    const br::UiDrawItem& b = *DrawItemOf(bar);
    EXPECT_EQ(b.sprite, engine->resources().Load<br::Sprite>("UiBar"));
    EXPECT_EQ(b.fillMethod, br::FillMethod::Horizontal);
    EXPECT_FLOAT_EQ(b.fillAmount, 0.25f);
    EXPECT_NEAR(b.color.a, 0.4f, 1e-6f) << "colour alpha times the group's";
    ExpectRect(b.bounds, br::ScreenRect(*bar));
    EXPECT_EQ(b.pixelsPerUnit, Vector2(0.5f, 0.5f));
    // A 2:1 sprite in a square keeps its aspect about the pivot: full width, half height.
    ExpectRect(DrawItemOf(icon)->bounds, {220, 405, 100, 50});

    EXPECT_EQ(ui().Raycast(br::ScreenCenter(*clear)), clear) << "transparent, yet still a target";
    // The object stays active and its colour opaque; a fill of 0 on its own is enough to leave it
    // out of the list.
    image->fillAmount = 0.0f;
    Step();
    EXPECT_EQ(DrawItemOf(bar), nullptr) << "an empty fill draws nothing";
}

// Needs no engine: `UiFillTriangles` is called directly, and its triangles lie in a unit square
// with the origin at the bottom-left. Each case checks the total area and two points, because the
// right area could still lie at the wrong end of the shape.
TEST(UiFill, FilledShapesCoverTheShareAskedFor) {
    using br::FillMethod;
    // `origin` selects the starting edge, so horizontal with origin 1 and 0.3 covers x from 0.7 to
    // 1. Method None ignores the amount and fills the square, and an amount of 1.7 is cut to 1.
    // Radial origin 2 starts at the middle of the top edge: an eighth clockwise ends at the
    // top-right corner, a triangle of 0.5 x 0.5 x 0.5 = 0.125.
    struct Case {
        FillMethod method;
        int origin;
        float amount;
        bool clockwise;
        float area;
        Vector2 inside, outside;
    };
    const Case cases[] = {
        {FillMethod::None, 0, 0.3f, true, 1.0f, {0.9f, 0.9f}, {1.5f, 0.5f}},
        {FillMethod::Horizontal, 0, 0.3f, true, 0.3f, {0.2f, 0.5f}, {0.4f, 0.5f}},
        {FillMethod::Horizontal, 1, 0.3f, true, 0.3f, {0.8f, 0.5f}, {0.6f, 0.5f}},
        {FillMethod::Vertical, 1, 0.25f, true, 0.25f, {0.5f, 0.9f}, {0.5f, 0.7f}},
        {FillMethod::Vertical, 0, 1.7f, true, 1.0f, {0.5f, 0.99f}, {0.5f, 1.1f}},
        // From the middle of the bottom edge a clockwise quarter turn covers the bottom-left.
        {FillMethod::Radial360, 0, 0.25f, true, 0.25f, {0.1f, 0.1f}, {0.9f, 0.1f}},
        {FillMethod::Radial360, 0, 0.25f, false, 0.25f, {0.9f, 0.1f}, {0.1f, 0.1f}},
        {FillMethod::Radial360, 2, 0.125f, true, 0.125f, {0.7f, 0.95f}, {0.3f, 0.95f}},
        {FillMethod::Radial360, 3, 0.5f, false, 0.5f, {0.5f, 0.1f}, {0.5f, 0.9f}},
        {FillMethod::Radial360, 1, 0.75f, true, 0.75f, {0.1f, 0.9f}, {0.9f, 0.9f}},
        {FillMethod::Radial360, 0, 1.0f, true, 1.0f, {0.99f, 0.01f}, {1.01f, 0.5f}},
    };
    // Twice the signed area of the triangle a, b, c: positive when c lies to the left of the line
    // from a to b, negative to the right. It serves both the point test and the area sum.
    auto cross = [](Vector2 a, Vector2 b, Vector2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
    // Shared by all cases, so the function has to replace the old contents: triangles left over
    // from an earlier case would add to the area and cover points they should not.
    std::vector<Vector2> tris;
    for (const Case& k : cases) {
        br::UiFillTriangles(k.method, k.origin, k.amount, k.clockwise, tris);
        // Has to stop the test rather than just report, since the loops below read three points at
        // a time and would run past the end of an incomplete triangle.
        ASSERT_EQ(tris.size() % 3, 0u);
        float area = 0.0f;
        auto covers = [&](Vector2 p) {
            for (std::size_t i = 0; i < tris.size(); i += 3) {
                const float d1 = cross(tris[i], tris[i + 1], p), d2 = cross(tris[i + 1], tris[i + 2], p),
                            d3 = cross(tris[i + 2], tris[i], p);
                // Accepts a point that is on the same side of all three edges, whichever way the
                // triangle is wound; points exactly on an edge count as covered.
                if ((d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0)) return true;
            }
            return false;
        };
        // Areas are added without regard to winding. Overlapping triangles would be counted twice
        // and push the sum over the expected share.
        for (std::size_t i = 0; i < tris.size(); i += 3) area += std::fabs(cross(tris[i], tris[i + 1], tris[i + 2])) * 0.5f;
        const std::string what = std::to_string(int(k.method)) + "/" + std::to_string(k.origin) + " at " + std::to_string(k.amount);
        EXPECT_NEAR(area, k.area, 1e-4f) << what;
        EXPECT_TRUE(covers(k.inside)) << what;
        EXPECT_FALSE(covers(k.outside)) << what;
    }
    // `tris` still holds the full square of the last case, so an empty result also shows that the
    // old contents were cleared.
    br::UiFillTriangles(FillMethod::Radial360, 0, 0.0f, true, tris);
    EXPECT_TRUE(tris.empty()) << "nothing shows at 0";
}

TEST_F(UiTest, ForcingAnUpdateRecomputesAtOnce) {
    br::GameObject* box = MakeBox("Box", canvas, {0, 0}, {100, 100});
    Step();
    // Copied by value, because the item in the list is about to be recomputed.
    const UiRect before = DrawItemOf(box)->bounds;
    // 200 units are 100 pixels. The move is seen at three moments: the draw list still has the old
    // place, a direct rectangle query has the new one, and after the forced update the list agrees
    // without a frame having run.
    box->GetComponent<br::RectTransform>()->anchoredPosition = {200, 0};
    EXPECT_EQ(DrawItemOf(box)->bounds, before) << "the list is what the last layout made";
    EXPECT_NEAR(box->GetComponent<br::RectTransform>()->screenRect().x, before.x + 100, 1e-3f)
        << "queries are always current";
    br::Canvas::ForceUpdateCanvases();
    EXPECT_NEAR(DrawItemOf(box)->bounds.x, before.x + 100, 1e-3f);
}

TEST_F(UiTest, TheCanvasesAreRecomputedOnlyWhenSomethingReadsThem) {
    int clicks = 0;
    br::Button* button = MakeButton("Play", canvas, {0, 0}, {400, 160}, &clicks);
    br::GameObject* box = MakeBox("Box", canvas, {0, 300}, {100, 100});
    Step();
    // The counter is the measure for the whole test. Reading it must not cause a recomputation
    // itself, or the comparison after the 30 idle frames would fail.
    const std::uint64_t start = ui().rebuildCount();
    Step(30);
    EXPECT_EQ(ui().rebuildCount(), start) << "frames that nothing reads (headless, no touch) recompute nothing";

    box->GetComponent<br::RectTransform>()->anchoredPosition = {200, 300};
    Step();
    EXPECT_NEAR(DrawItemOf(box)->bounds.x, br::ScreenRect(*box).x, 1e-3f) << "the list read shows the frame's changes";
    DrawItemOf(box);
    // The expected difference of one also covers the `ScreenRect` query above: asking for a
    // rectangle does not count as rebuilding the canvases.
    EXPECT_EQ(ui().rebuildCount(), start + 1) << "read twice in a frame: recomputed once";

    // The event system needs the targets on a press and a release, even headless.
    pointer().Press(br::ScreenCenter(button->gameObject()));
    Step();
    pointer().Release();
    Step();
    EXPECT_EQ(clicks, 1);
    // A lower bound on purpose: the test asks that a press and a release cause fresh work, without
    // fixing how many recomputations they take.
    EXPECT_GT(ui().rebuildCount(), start + 1);
}

// ---- screens as scene files ---------------------------------------------------------------------

TEST_F(UiTest, AScreenLaidOutInASceneFileWorks) {
    // An "id" names a component and a "ref" points at it, so the button's `targetGraphic` must
    // resolve to the Image with id 2. "Shade" has no RectTransform and therefore fills its parent,
    // which places its centre exactly on the button's.
    const std::string scene = R"({
      "name": "Menu",
      "objects": [
        {"name": "EventSystem", "components": [{"type": "EventSystem"}]},
        {"name": "Canvas", "components": [{"type": "Canvas", "fields": {"sortingOrder": 2, "matchWidthOrHeight": 0}}],
         "children": [
           {"name": "Progress", "components": [
              {"type": "RectTransform", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
                                                   "anchoredPosition": [0, -40], "sizeDelta": [-80, 60]}},
              {"type": "Image", "fields": {"sprite": "UiBar", "fillMethod": 1, "fillAmount": 0.5, "sliced": true}}]},
           {"name": "StartButton", "id": 1, "components": [
              {"type": "RectTransform", "fields": {"anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pivot": [0.5, 0],
                                                   "anchoredPosition": [0, 200], "sizeDelta": [600, 180]}},
              {"type": "Image", "id": 2, "fields": {"color": [0.2, 0.8, 0.2, 1]}},
              {"type": "Button", "fields": {"targetGraphic": {"ref": 2}, "pressedColor": [0.5, 0.5, 0.5, 1]}}],
            "children": [
              {"name": "Shade", "components": [{"type": "CanvasGroup", "fields": {"alpha": 0.5}},
                                               {"type": "Image", "fields": {"raycastTarget": false}}]}]}
         ]}
      ]
    })";
    std::string error;
    ASSERT_TRUE(engine->LoadSceneText(scene, "menu.json", &error)) << error;
    Step();
    br::GameObject* start = engine->Find("StartButton");
    ASSERT_NE(start, nullptr);
    auto* button = start->GetComponent<br::Button>();
    EXPECT_EQ(button->targetGraphic.Get(), start->GetComponent<br::Image>());
    // The button is 600 x 180 units, or 300 x 90 pixels, centred on x = 270 and 100 pixels up. The
    // progress bar is 1080 - 80 = 1000 units wide, or 500 pixels, and hangs 20 pixels below the
    // top: 960 - 20 - 30 = 910.
    ExpectRect(br::ScreenRect(*start), {120, 100, 300, 90});
    ExpectRect(br::ScreenRect(*engine->Find("Progress")), {20, 910, 500, 30});
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    pointer().Tap(br::ScreenCenter(*engine->Find("Shade")));
    Step();
    EXPECT_EQ(clicks, 1) << "the shade is no raycast target, so the button gets the tap";

    // A copy of the screen is a working screen of its own.
    br::GameObject* copy = engine->Instantiate(*engine->Find("Canvas"));
    ASSERT_NE(copy, nullptr);
    // Looked up below the copy, since the scene now has two objects of this name and a search by
    // name through the engine could return the original.
    br::GameObject* copiedStart = &copy->transform().Find("StartButton")->gameObject();
    // References inside the copied tree must point to the copy's own components; a button still
    // tied to the original's Image would tint the wrong screen.
    EXPECT_EQ(copiedStart->GetComponent<br::Button>()->targetGraphic.Get(), copiedStart->GetComponent<br::Image>());
    EXPECT_EQ(ui().Raycast(br::ScreenCenter(*copiedStart)), copiedStart) << "the later copy is on top";
}

TEST_F(UiTest, BrokenUiValuesAreNamed) {
    // Puts the given fields into the Image of an object "Bar" inside an otherwise valid scene, so
    // a refusal can only come from those fields.
    auto sceneWith = [](const std::string& imageFields) {
        return R"({"name": "Bad", "objects": [{"name": "Canvas", "components": [{"type": "Canvas"}],
                   "children": [{"name": "Bar", "components": [{"type": "Image", "fields": )" +
               imageFields + "}]}]}]}";
    };
    struct Case {
        const char* fields;
        const char* message;
    };
    // A wrong type, a sprite name that does not exist or cannot be used as a sprite, and an
    // unknown field name all make the load fail. The misspelt "colour" is included so that typing
    // errors are reported and not silently skipped.
    const Case refused[] = {
        {R"({"fillMethod": "radial"})",
         "bad.json: object \"Bar\", component \"Image\", field \"fillMethod\": expected an integer, got a string"},
        {R"({"sprite": "NoSuchSprite"})", "NoSuchSprite"},
        {R"({"sprite": "Tuning"})", "Tuning"},
        {R"({"colour": [1, 1, 1, 1]})", "colour"},
    };
    for (const Case& k : refused) {
        // A fresh string for each case, so a message left from the previous one cannot satisfy the
        // checks.
        std::string error;
        EXPECT_FALSE(engine->LoadSceneText(sceneWith(k.fields), "bad.json", &error)) << k.fields;
        EXPECT_THAT(error, ::testing::HasSubstr(k.message));
        EXPECT_THAT(error, ::testing::HasSubstr("\"Bar\"")) << "names the object";
    }
    // Values of the right type but out of range load, are named in the log and replaced.
    std::string error;
    // The method is corrected before the origin is judged: 9 becomes none, for which 0 and 1 are
    // the valid origins, so 3 is refused too. With a radial fill an origin of 3 would be valid.
    ASSERT_TRUE(engine->LoadSceneText(sceneWith(R"({"fillMethod": 9, "fillOrigin": 3})"), "odd.json", &error)) << error;
    EXPECT_TRUE(log.Contains(br::log::Level::Error,
                             "Image \"Bar\": fillMethod 9 is not one of 0 (none), 1 (horizontal), 2 (vertical), "
                             "3 (radial 360); using none"));
    EXPECT_TRUE(log.Contains(br::log::Level::Error, "Image \"Bar\": fillOrigin 3 is not between 0 and 1; using 0"));
    EXPECT_EQ(engine->Find("Bar")->GetComponent<br::Image>()->fillMethod, br::FillMethod::None);
    Step();  // and the frame runs
}

}  // namespace
}  // namespace test
