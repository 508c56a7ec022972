// Fonts and text layout with the game's own TTF files: metrics, preferred sizes, wrapping,
// alignment, best fit, truncation, UTF-8, and fonts that cannot be read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/ui/ui.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using br::UiRect;
using br::Vector2;

// Checks how br::Text measures, wraps, aligns, fits and draws, largely against sizes worked out
// from the font's own metrics. TextTest starts an engine on the content folder and makes one
// canvas; MakeText hangs a text under it, WidthOf measures a string through a throwaway text, and
// Ink reduces the laid-out glyphs to one rectangle. Tests change fields on a text and ask again at
// once, so results must follow without a frame in between. Only the tests about unreadable fonts
// and about drawing call Step.
std::filesystem::path GameContent() { return std::filesystem::path(BRAINRUN_TEST_FIXTURES) / ".." / ".." / "content"; }

class TextTest : public EngineTest {
protected:
    void SetUp() override {
        // The engine has to exist first: the canvas and later the texts are created through it.
        MakeEngine(GameContent());
        canvas = engine->CreateObject("Canvas");
        canvas->AddComponent<br::Canvas>();
    }

    // A text in a centred box of `size` canvas units.
    br::Text* MakeText(const std::string& content, Vector2 size, int fontSize = 40, const char* font = "FontDejaVuSans") {
        br::GameObject* go = engine->CreateObject("Text", &canvas->transform());
        go->AddComponent<br::RectTransform>()->sizeDelta = size;
        auto* t = go->AddComponent<br::Text>();
        // A null font leaves the reference unset, for tests that supply their own font or want the
        // default one.
        if (font) {
            t->font.name = font;
            t->font.asset = engine->resources().Load<br::Font>(font);
        }
        t->text = content;
        t->fontSize = fontSize;
        return t;
    }

    // The union of the laid-out glyph boxes.
    static UiRect Ink(const br::Text& t) {
        const auto& g = t.glyphs();
        // No glyphs, for instance with empty or fully truncated text, gives a default rectangle,
        // and g[0] below is not touched.
        if (g.empty()) return {};
        // Starts from the first box and not from zero; otherwise the origin would count as ink
        // even when all glyphs lie to one side of it.
        Vector2 lo = g[0].box.min(), hi = g[0].box.max();
        for (const auto& q : g) {
            lo = glm::min(lo, q.box.min());
            hi = glm::max(hi, q.box.max());
        }
        return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
    }

    // Width in canvas units of the longest line. The box is so large that nothing wraps.
    float WidthOf(const std::string& s, int size) {
        br::Text* probe = MakeText(s, {10000, 10000}, size);
        const float w = probe->preferredWidth();
        // The probe stays under the canvas, so it is switched off to keep it out of later frames.
        probe->gameObject().SetActive(false);
        return w;
    }

    br::GameObject* canvas = nullptr;
};

TEST_F(TextTest, TheGameFontsLoadWithTheirMetrics) {
    for (const char* name : {"FontDejaVuSans", "FontDejaVuSansBold"}) {
        const br::Font* font = engine->resources().Load<br::Font>(name);
        ASSERT_NE(font, nullptr) << name;
        const br::FontFace* face = font->face();
        ASSERT_NE(face, nullptr) << name << ": " << font->error();
        // DejaVu Sans: 2048 units per em, ascender 1901, descender -483, no line gap.
        EXPECT_NEAR(face->ascent(), 1901.0f / 2048.0f, 1e-4f) << name;
        EXPECT_NEAR(face->descent(), -483.0f / 2048.0f, 1e-4f) << name;
        // Ascent 1901 plus 483 below the baseline gives 2384 font units, about 1.164 em. With no
        // line gap, that is also the distance from line to line.
        EXPECT_NEAR(face->lineHeight(), 2384.0f / 2048.0f, 1e-3f) << name;
        EXPECT_GT(face->GetGlyph(U'W').advance, face->GetGlyph(U'i').advance) << name;
        EXPECT_TRUE(face->HasGlyph(U'é'));
        EXPECT_FALSE(face->HasGlyph(0x10FFFD)) << "a private-use codepoint has no glyph";
        EXPECT_TRUE(face->GetGlyph(U' ').empty());

        br::FontFace::Bitmap bitmap;
        ASSERT_TRUE(face->Rasterize(U'H', 64.0f, bitmap));
        // The capital H stands on the baseline, about 0.73 em tall.
        EXPECT_NEAR(bitmap.height, 0.73f * 64.0f, 3.0f);
        // yoff runs downward from the baseline to the top of the bitmap, so it is negative for a
        // letter standing on the line: about 47 pixels tall, about -47.
        EXPECT_NEAR(bitmap.yoff, -bitmap.height, 1.0f);
        // One byte of coverage per pixel, with no padding at the end of rows.
        EXPECT_EQ(bitmap.pixels.size(), std::size_t(bitmap.width) * std::size_t(bitmap.height));
        EXPECT_GT(*std::max_element(bitmap.pixels.begin(), bitmap.pixels.end()), 200);
        EXPECT_FALSE(face->Rasterize(U' ', 64.0f, bitmap)) << "a blank has no bitmap";
    }
}

TEST_F(TextTest, AFontThatCannotBeReadIsNamedAndDrawsNothing) {
    const std::filesystem::path notAFont = dataDir.path() / "notes.ttf";
    std::ofstream(notAFont) << "these are not the glyphs you are looking for";
    struct Case {
        const char* assetName;
        std::string file;
        std::string message;
    };
    // The messages are compared as prefixes. The first stops before the path, because the full
    // path depends on where the content folder lies.
    const Case cases[] = {
        {"Missing", "fonts/Missing.ttf", "font \"Missing\": font file \""},
        {"Notes", notAFont.string(), "font \"Notes\": font file \"" + notAFont.string() + "\" is not a TrueType font"},
        {"Nameless", "", "font \"Nameless\" names no file"},
    };
    for (const Case& k : cases) {
        auto font = std::make_unique<br::Font>();
        font->file = k.file;
        // The engine takes ownership of the font; the plain pointer is kept to attach it to the
        // text and to read its error.
        br::Font* f = engine->resources().AddAsset(k.assetName, std::move(font));
        br::Text* text = MakeText("Brains", {400, 100}, 40, nullptr);
        text->font.name = k.assetName;
        text->font.asset = f;
        // Cleared before the font is first used. Measuring, laying out and drawing all follow, and
        // together they may log one error.
        log.Clear();
        EXPECT_EQ(text->preferredWidth(), 0.0f) << k.assetName;
        EXPECT_TRUE(text->glyphs().empty());
        Step();
        EXPECT_EQ(log.Texts(br::log::Level::Error).size(), 1u) << k.assetName << ": said once, not every frame";
        EXPECT_THAT(f->error(), ::testing::StartsWith(k.message));
        text->gameObject().SetActive(false);
    }
}

TEST_F(TextTest, PreferredSizesMeasureTheTextAtItsFontSize) {
    const float one = WidthOf("Brains", 20);
    ASSERT_GT(one, 0.0f);
    EXPECT_NEAR(WidthOf("Brains", 40), 2.0f * one, 1e-3f) << "width grows with the size";
    EXPECT_NEAR(WidthOf("Brains   ", 20), one, 1e-4f) << "trailing blanks take no width";
    EXPECT_NEAR(WidthOf("ab\nBrains\nc", 20), one, 1e-4f) << "the longest line";
    // More than twice one word, because a blank between words does take width, unlike the trailing
    // ones.
    EXPECT_GT(WidthOf("Brains Brains", 20), 2.0f * one);

    const br::FontFace& face = *engine->resources().Load<br::Font>("FontDejaVuSans")->face();
    const float lineBox = (face.ascent() - face.descent()) * 40.0f;
    const float step = face.lineHeight() * 40.0f;
    br::Text* t = MakeText("one", {1000, 1000}, 40);
    EXPECT_NEAR(t->preferredHeight(), lineBox, 1e-3f);
    t->text = "one\ntwo\nthree";
    // Three lines take one line box plus two steps from line to line. With the spacing at 1.5 the
    // two steps become three, while the box of the first line is not stretched.
    EXPECT_NEAR(t->preferredHeight(), lineBox + 2.0f * step, 1e-3f);
    t->lineSpacing = 1.5f;
    EXPECT_NEAR(t->preferredHeight(), lineBox + 3.0f * step, 1e-3f);
    t->text.clear();
    EXPECT_EQ(t->preferredHeight(), 0.0f);
    EXPECT_EQ(t->preferredWidth(), 0.0f);

    // Canvas units do not depend on the screen: the same text measures the same on any phone.
    t->text = "Brains";
    t->lineSpacing = 1.0f;
    const float w = t->preferredWidth();
    engine->screen() = {1440, 3200};
    EXPECT_FLOAT_EQ(t->preferredWidth(), w);
    EXPECT_FLOAT_EQ(br::PreferredWidth(t->gameObject()), w);
    EXPECT_FLOAT_EQ(br::PreferredHeight(t->gameObject()), t->preferredHeight());
}

TEST_F(TextTest, WrappingBreaksBetweenWordsAndInsideWordsTooLong) {
    const float twoWords = WidthOf("one two", 40);
    struct Case {
        const char* text;
        float width;
        int lines;
    };
    // One unit more or less than a measured width puts each case clearly on one side of the limit.
    // At twoWords - 1 each word gets its own line, since "two three" is wider still than "one
    // two". The long word has 21 letters, about eight to a line, so it is broken into three.
    const Case cases[] = {
        {"one two three", twoWords + 1.0f, 2},
        {"one two three", twoWords - 1.0f, 3},
        {"one two three", 10000.0f, 1},
        {"one\n\ntwo", 10000.0f, 3},
        {"one   two", WidthOf("one", 40) + 1.0f, 2},  // the blanks at the break vanish
        {"incomprehensibilities", WidthOf("incompre", 40) + 1.0f, 3},
    };
    for (const Case& k : cases) {
        br::Text* t = MakeText(k.text, {k.width, 1000}, 40);
        EXPECT_EQ(t->lineCount(), k.lines) << k.text << " in " << k.width;
        const UiRect ink = Ink(*t);
        const UiRect box = t->GetComponent<br::RectTransform>()->rect();
        EXPECT_GE(ink.xMin(), box.xMin() - 3.0f) << k.text;  // side bearings may overhang a little
        EXPECT_LE(ink.xMax(), box.xMax() + 3.0f) << k.text;
        t->gameObject().SetActive(false);
    }
    // The same text and width that wrapped into three lines above.
    br::Text* wide = MakeText("one two three", {twoWords - 1.0f, 1000}, 40);
    wide->horizontalOverflow = br::HorizontalWrapMode::Overflow;
    EXPECT_EQ(wide->lineCount(), 1) << "overflow never wraps";
}

TEST_F(TextTest, AlignmentPlacesTheLineInTheRectangle) {
    const Vector2 box{800, 400};
    const br::FontFace& face = *engine->resources().Load<br::Font>("FontDejaVuSans")->face();
    const float lineWidth = WidthOf("Hello", 40);
    const float lineBox = (face.ascent() - face.descent()) * 40.0f;
    UiRect upperLeft;
    // Relies on the anchors being numbered row by row from the upper left: 5 is row 1, column 2,
    // the middle right.
    for (int anchor = 0; anchor < 9; ++anchor) {
        br::Text* t = MakeText("Hello", box, 40);
        t->alignment = static_cast<br::TextAnchor>(anchor);
        const UiRect ink = Ink(*t);
        if (anchor == 0) {
            upperLeft = ink;
            const UiRect r = t->GetComponent<br::RectTransform>()->rect();
            EXPECT_NEAR(ink.xMin(), r.xMin(), 4.0f) << "starts at the left edge, less the side bearing";
            EXPECT_LT(ink.yMax(), r.yMax()) << "the ascent is above the capitals";
            EXPECT_GT(ink.yMax(), r.yMax() - 0.3f * 40.0f);
        }
        const int row = anchor / 3, column = anchor % 3;
        // Column 0, 1 or 2 shifts the line by none, half or all of the free width. Rows do the
        // same with the free height, negated because y grows upward. For anchor 5 in this box, dx
        // is 800 minus the line width and dy is about -(400 - 46.6) / 2 = -176.7.
        const float dx = static_cast<float>(column) * (box.x - lineWidth) * 0.5f;
        const float dy = -static_cast<float>(row) * (box.y - lineBox) * 0.5f;
        EXPECT_NEAR(ink.xMin(), upperLeft.xMin() + dx, 1e-2f) << "anchor " << anchor;
        EXPECT_NEAR(ink.yMin(), upperLeft.yMin() + dy, 1e-2f) << "anchor " << anchor;
        t->gameObject().SetActive(false);
    }
    // Each line of a block is aligned on its own.
    br::Text* two = MakeText("Hi\nthere", box, 40);
    two->alignment = br::TextAnchor::MiddleRight;
    const UiRect r = two->GetComponent<br::RectTransform>()->rect();
    float rightmost[2] = {-1e9f, -1e9f};
    for (const auto& g : two->glyphs()) {
        // The boundary between the two lines falls at y = 0, so glyphs of the first line lie
        // wholly above it.
        const int line = g.box.yMin() > 0.0f ? 0 : 1;  // the block is centred on the pivot
        rightmost[line] = std::max(rightmost[line], g.box.xMax());
    }
    EXPECT_NEAR(rightmost[0], r.xMax(), 4.0f);
    EXPECT_NEAR(rightmost[1], r.xMax(), 4.0f);
}

TEST_F(TextTest, BestFitTakesTheLargestSizeThatFits) {
    struct Case {
        const char* text;
        Vector2 box;
        br::HorizontalWrapMode wrap;
    };
    const Case cases[] = {
        {"Brains 12345", {300, 100}, br::HorizontalWrapMode::Overflow},
        {"You didn't rescue everyone", {500, 160}, br::HorizontalWrapMode::Wrap},
        {"Car accident!", {260, 400}, br::HorizontalWrapMode::Wrap},
    };
    for (const Case& k : cases) {
        br::Text* t = MakeText(k.text, k.box, 30);
        t->bestFit = true;
        t->bestFitMinSize = 10;
        t->bestFitMaxSize = 120;
        t->horizontalOverflow = k.wrap;
        const int used = t->fontSizeUsedForBestFit();
        // Strictly between the limits, so the box decided the size and not the minimum or maximum.
        EXPECT_GT(used, 10) << k.text;
        EXPECT_LT(used, 120) << k.text;
        // The same text at the chosen size fits without breaking a word; one size up does not.
        auto fits = [&](int size) {
            br::Text* probe = MakeText(k.text, k.box, size);
            probe->horizontalOverflow = k.wrap;
            // Keeps all lines, so a text too tall for the box is measured in full and not cut to
            // fit.
            probe->verticalOverflow = br::VerticalWrapMode::Overflow;
            bool ok = probe->preferredHeight() <= k.box.y + 1e-3f;
            // Only text that does not wrap can be too wide here; wrapped lines are held to the box
            // by the layout.
            if (k.wrap == br::HorizontalWrapMode::Overflow) ok = ok && probe->preferredWidth() <= k.box.x + 1e-3f;
            probe->gameObject().SetActive(false);
            std::istringstream words(k.text);
            // Wrapping would split a word wider than the box and might still fit in height, so
            // each word is also measured alone.
            for (std::string word; words >> word;) ok = ok && WidthOf(word, size) <= k.box.x + 1e-3f;
            return ok;
        };
        EXPECT_TRUE(fits(used)) << k.text << " at " << used;
        EXPECT_FALSE(fits(used + 1)) << k.text << " at " << used + 1;
        EXPECT_EQ(t->fontSize, 30) << "best fit leaves the font size field alone";
        t->gameObject().SetActive(false);
    }

    // No limits are set on this text, so the 10 and 40 expected below are the defaults.
    br::Text* t = MakeText("Brains", {2, 2}, 30);
    t->bestFit = true;
    EXPECT_EQ(t->fontSizeUsedForBestFit(), 10) << "nothing fits: the smallest size";
    t->GetComponent<br::RectTransform>()->sizeDelta = {5000, 5000};
    EXPECT_EQ(t->fontSizeUsedForBestFit(), 40) << "everything fits: the largest size";
    t->bestFit = false;
    EXPECT_EQ(t->fontSizeUsedForBestFit(), 30) << "without best fit, the font size";
}

TEST_F(TextTest, TruncationDropsTheLinesThatDoNotFit) {
    const br::FontFace& face = *engine->resources().Load<br::Font>("FontDejaVuSans")->face();
    // About 69.8 units: one line needs 46.6 and fits, two need 93.1 and do not.
    const float oneAndAHalf = 1.5f * face.lineHeight() * 40.0f;
    br::Text* t = MakeText("one\ntwo\nthree", {600, oneAndAHalf}, 40);
    EXPECT_EQ(t->lineCount(), 1);
    t->verticalOverflow = br::VerticalWrapMode::Overflow;
    EXPECT_EQ(t->lineCount(), 3);
    t->GetComponent<br::RectTransform>()->sizeDelta = {600, 1};
    t->verticalOverflow = br::VerticalWrapMode::Truncate;
    EXPECT_EQ(t->lineCount(), 0) << "not even one line fits";
    EXPECT_TRUE(t->glyphs().empty());
}

TEST_F(TextTest, Utf8IsDecodedAndBrokenBytesStayVisible) {
    struct Case {
        std::string bytes;
        std::u32string want;
    };
    // Each byte that cannot be decoded becomes one U+FFFD, so the three bytes of the surrogate
    // give three. "a\xFF" and "b" are separate literals because a hex escape would otherwise take
    // the b as another digit.
    const Case cases[] = {
        {"x", U"x"},
        {"\xC3\xA9t\xC3\xA9", U"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\xA7\xA0", U"\U0001F9E0"},
        {"a\xFF" "b", U"a\uFFFDb"},
        {"\xC3", U"\uFFFD"},                  // cut off
        {"\xC0\xAF", U"\uFFFD\uFFFD"},        // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
    };
    std::vector<char32_t> out;
    for (const Case& k : cases) {
        // The vector is reused without clearing, so DecodeUtf8 must replace its content; appending
        // would fail from the second case on.
        br::DecodeUtf8(k.bytes, out);
        EXPECT_EQ(std::u32string(out.begin(), out.end()), k.want) << k.bytes;
    }
    br::Text* t = MakeText("\xC3\xA9" "\xFF", {600, 200}, 40);
    ASSERT_EQ(t->glyphs().size(), 2u);
    EXPECT_EQ(t->glyphs()[0].codepoint, U'\u00E9');
    EXPECT_EQ(t->glyphs()[1].codepoint, U'\uFFFD');
}

TEST_F(TextTest, ATextWithoutAFontUsesTheDefaultOneAndIsDrawn) {
    br::Text* t = MakeText("Tap to start", {600, 100}, 48, nullptr);
    t->color = {1.0f, 1.0f, 0.0f, 1.0f};
    ASSERT_NE(t->activeFace(), nullptr);
    EXPECT_EQ(t->activeFace()->file().filename(), "DejaVuSans.ttf");
    Step();
    const auto& list = engine->GetService<br::UiService>().drawList();
    ASSERT_EQ(list.items.size(), 1u);
    const br::UiDrawItem& item = list.items[0];
    EXPECT_EQ(item.kind, br::UiDrawItem::Kind::Text);
    EXPECT_EQ(item.font, t->activeFace());
    EXPECT_FLOAT_EQ(item.pixelSize, 24.0f) << "48 units per em on a canvas at half scale";
    // "Tap to start" has 12 characters, two of them blanks, which leaves 10.
    EXPECT_EQ(item.glyphCount, 10u) << "the blanks are not drawn";
    EXPECT_EQ(item.color, t->color);
    const UiRect box = br::ScreenRect(t->gameObject());
    // The draw list keeps glyphs in one array, and an item refers to a run of them by first index
    // and count. Corners may stick out of the text's rectangle by up to two pixels.
    for (std::uint32_t i = item.firstGlyph; i < item.firstGlyph + item.glyphCount; ++i) {
        for (const Vector2& c : list.glyphs[i].corners) {
            EXPECT_GE(c.x, box.xMin() - 2.0f);
            EXPECT_LE(c.x, box.xMax() + 2.0f);
            EXPECT_GE(c.y, box.yMin() - 2.0f);
            EXPECT_LE(c.y, box.yMax() + 2.0f);
        }
    }
}

}  // namespace
}  // namespace test
