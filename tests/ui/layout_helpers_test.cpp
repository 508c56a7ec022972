// The two layout helpers on texts among siblings, and the loading scene's bar.
#include <gtest/gtest.h>

#include "core/scene_start.h"
#include "ui/screens/layout_helpers.h"
#include "ui/screens/loading_progress_bar.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

// Builds a small row by hand, steps the engine a frame or two and reads back the rectangles and
// font sizes that the helpers left behind. MakeRow stores the label's parts in rect and text, so
// it has to run before a test reads either. The font size and loading bar tests set up objects of
// their own and leave both pointers null.
class LayoutHelpersTest : public UiTest {
protected:
    // A 600 x 100 row holding a 200-wide icon and a text with the helper.
    GetFreeSpaceInPanel* MakeRow(const std::string& label, bool withParentRect = true) {
        br::GameObject* canvas = engine->CreateObject("Canvas");
        canvas->AddComponent<br::Canvas>();
        br::GameObject* row = engine->CreateObject("Row", &canvas->transform());
        // Without this rectangle the row is still the label's parent, but it has no width or
        // height to share out.
        if (withParentRect) row->AddComponent<br::RectTransform>()->sizeDelta = {600, 100};
        br::GameObject* icon = engine->CreateObject("Icon", &row->transform());
        // The icon takes 200 of the row's 600, which leaves the 400 that the tests use as the free
        // width.
        icon->AddComponent<br::RectTransform>()->sizeDelta = {200, 100};
        br::GameObject* go = engine->CreateObject("Label", &row->transform());
        rect = go->AddComponent<br::RectTransform>();
        rect->sizeDelta = {50, 50};
        text = go->AddComponent<br::Text>();
        text->text = label;
        text->bestFit = true;
        text->bestFitMinSize = 8;
        text->bestFitMaxSize = 30;
        return go->AddComponent<GetFreeSpaceInPanel>();
    }
    br::RectTransform* rect = nullptr;
    br::Text* text = nullptr;
};

TEST_F(LayoutHelpersTest, ATextThatFitsTakesItsPreferredWidthAndKeepsItsSize) {
    GetFreeSpaceInPanel* helper = MakeRow("Brains");
    Step();
    const float preferred = text->preferredWidth();
    ASSERT_LT(preferred, 400.0f);
    EXPECT_FLOAT_EQ(rect->rect().width, preferred);
    EXPECT_FLOAT_EQ(rect->rect().height, 100.0f) << "the parent's height";
    EXPECT_EQ(text->fontSize, 30);
    helper->sizeToParent = false;
    Step();
    EXPECT_FLOAT_EQ(rect->rect().height, text->preferredHeight());
}

TEST_F(LayoutHelpersTest, ATextTooWideTakesTheFreeWidthAndShrinksToItsBestFit) {
    MakeRow("Averyveryverylongsinglewordlabel that cannot fit into the row");
    Step(2);
    EXPECT_FLOAT_EQ(rect->rect().width, 400.0f);
    EXPECT_LT(text->fontSize, 30);
    EXPECT_EQ(text->fontSize, text->fontSizeUsedForBestFit());
}

TEST_F(LayoutHelpersTest, WithoutAParentRectangleNothingChanges) {
    MakeRow("Brains", false);
    Step(2);
    EXPECT_EQ(rect->sizeDelta, br::Vector2(50, 50));
    // MakeRow never sets fontSize, so 36 is the untouched value; a helper that had run would have
    // left at most the 30 of bestFitMaxSize.
    EXPECT_EQ(text->fontSize, 36);
}

TEST_F(LayoutHelpersTest, ChangeFontSizeForcesTheSizeOnlyWhileSwitchedOn) {
    br::GameObject* go = engine->CreateObject("Label");
    br::Text* t = go->AddComponent<br::Text>();
    t->fontSize = 44;
    auto* change = go->AddComponent<ChangeFontSize>();
    // The first step clears this flag and copies the text's 44 into fontSize. Had the flag stayed
    // on, the 20 set below would be forced back to 44.
    change->isChangeSize = true;  // switched off at start
    Step();
    EXPECT_EQ(change->fontSize, 44);
    t->fontSize = 20;
    Step();
    EXPECT_EQ(t->fontSize, 20) << "off: the text is never touched";
    change->isChangeSize = true;
    change->fontSize = 60;
    Step();
    EXPECT_EQ(t->fontSize, 60);
    t->fontSize = 10;
    Step();
    EXPECT_EQ(t->fontSize, 60) << "on: forced every frame";
}

TEST_F(LayoutHelpersTest, LoadingBarShowsTheShareOfTheBackgroundLoad) {
    struct Case {
        float progress, share;
    };
    // The share is measured against 0.9, so 0.45 gives 0.5, and 1.0 is held at a full bar.
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.45f, 0.5f}, Case{0.9f, 1.0f}, Case{1.0f, 1.0f}}) {
        EXPECT_FLOAT_EQ(LoadingProgressBar::ShareOf(c.progress), c.share) << c.progress;
    }

    // The loading scene as the game has it: its loader and the bar's canvas.
    engine->CreateObject("LoadLevels")->AddComponent<LoadLevels>();
    br::GameObject* canvas = engine->Instantiate(*engine->resources().LoadTemplate("UI_LoadingCanvas"));
    auto* bar = canvas->GetComponentInChildren<LoadingProgressBar>();
    ASSERT_NE(bar, nullptr);
    Step();
    EXPECT_FLOAT_EQ(bar->bar->fillAmount, 0.0f);
    EXPECT_EQ(bar->percentText->text, "0%");
    // Before the loader's own request (one frame after it starts), a load in progress.
    auto load = std::make_shared<br::SceneLoad>();
    load->progress = 0.45f;
    // The bar reads its progress from the loader's asyncLoad, so a hand-made load is enough to
    // move it: 0.45 shows as 50%.
    engine->FindObjectOfType<LoadLevels>()->asyncLoad = load;
    Step();
    EXPECT_FLOAT_EQ(bar->bar->fillAmount, 0.5f);
    EXPECT_EQ(bar->percentText->text, "50%");
}

}  // namespace
}  // namespace ui_test
