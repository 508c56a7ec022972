// ui_text.cpp -- text layout: line breaking, best fit, alignment and the preferred sizes. A text is
// laid out again only when something it depends on changed (string, font, sizes, rectangle).
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/base/log.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"

namespace br {
namespace {

constexpr float kNoWrap = std::numeric_limits<float>::infinity();
// Slack for comparing widths and heights in canvas units, so a text measured to fit exactly still
// fits after float rounding.
constexpr float kFitSlack = 1e-3f;

bool IsBlank(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000; }

const FontFace::Glyph& GlyphOf(const FontFace& face, char32_t c) {
    // Tabs advance like a space; carriage returns of "\r\n" line ends take no room.
    if (c == U'\t') return face.GetGlyph(U' ');
    return face.GetGlyph(c);
}

int ClampAnchor(TextAnchor a) {
    const int v = static_cast<int>(a);
    return v >= 0 && v <= 8 ? v : 0;
}

}  // namespace

const FontFace* Text::activeFace() const {
    if (font) return font->face();
    const Font* fallback = engine().GetService<UiService>().defaultFont();
    return fallback ? fallback->face() : nullptr;
}

const std::vector<char32_t>& Text::codepoints() const {
    if (!decoded_ || decodedText_ != text) {
        decodedText_ = text;
        DecodeUtf8(text, codepoints_);
        decoded_ = true;
    }
    return codepoints_;
}

UiRect Text::currentRect() const { return ui_detail::ComputeFrame(gameObject()).rect; }

float Text::BlockHeight(const FontFace& face, float size, std::size_t lines) const {
    if (lines == 0) return 0.0f;
    return (face.ascent() - face.descent()) * size +
           static_cast<float>(lines - 1) * face.lineHeight() * size * lineSpacing;
}

// Greedy breaking: a line ends at "\n", or before the word that would cross maxWidth; a word wider
// than a whole line is broken between characters. Returns whether a word had to be broken.
bool Text::BreakLines(const FontFace& face, float size, float maxWidth, std::vector<Line>& lines) const {
    lines.clear();
    const std::vector<char32_t>& cps = codepoints();
    const auto n = static_cast<std::uint32_t>(cps.size());
    if (n == 0) return false;
    bool brokeWord = false;

    std::uint32_t lineStart = 0;
    float x = 0.0f;          // pen after the last character placed on the line
    int prev = 0;            // glyph index before the pen, for kerning
    std::uint32_t contentEnd = 0;  // one past the last visible character of the line
    float contentWidth = 0.0f;
    // The last place the line could end: after the visible text before a run of blanks.
    std::uint32_t breakAt = 0, breakEnd = 0;
    float breakWidth = 0.0f;
    bool haveBreak = false;

    auto startLine = [&](std::uint32_t at) {
        lineStart = at;
        x = 0.0f;
        prev = 0;
        contentEnd = at;
        contentWidth = 0.0f;
        haveBreak = false;
    };
    startLine(0);

    std::uint32_t i = 0;
    while (i < n) {
        const char32_t c = cps[i];
        if (c == U'\n') {
            lines.push_back({lineStart, contentEnd, contentWidth});
            startLine(i + 1);
            ++i;
            continue;
        }
        if (c == U'\r') {
            ++i;
            continue;
        }
        const FontFace::Glyph& g = GlyphOf(face, c);
        const float kern = prev ? face.Kerning(prev, g.index) * size : 0.0f;
        const float advance = g.advance * size;
        if (IsBlank(c)) {
            if (contentEnd > lineStart) {
                if (!haveBreak || breakEnd != contentEnd) {
                    breakEnd = contentEnd;
                    breakWidth = contentWidth;
                }
                breakAt = i + 1;
                haveBreak = true;
            }
            x += kern + advance;
            prev = g.index;
            ++i;
            continue;
        }
        const float next = x + kern + advance;
        if (next > maxWidth + kFitSlack && contentEnd > lineStart) {
            if (haveBreak) {
                lines.push_back({lineStart, breakEnd, breakWidth});
                i = breakAt;  // measure the word again from the start of the new line
                startLine(breakAt);
            } else {
                brokeWord = true;
                lines.push_back({lineStart, contentEnd, contentWidth});
                startLine(i);
            }
            continue;
        }
        x = next;
        prev = g.index;
        ++i;
        contentEnd = i;
        contentWidth = x;
    }
    lines.push_back({lineStart, contentEnd, contentWidth});
    return brokeWord;
}

// Lays text out for its rectangle, cached by what it depends on: the size (fixed, or the largest
// that fits, by binary search over the line breaking), the lines that fit the height, then each
// glyph's place by the alignment. One pass that the cache key guards as a whole.
void Text::EnsureLayout(const UiRect& rect) const {
    const FontFace* face = activeFace();
    LayoutKey key;
    key.face = face;
    key.fontSize = fontSize;
    key.minSize = bestFitMinSize;
    key.maxSize = bestFitMaxSize;
    key.bestFit = bestFit;
    key.alignment = alignment;
    key.hwrap = horizontalOverflow;
    key.vwrap = verticalOverflow;
    key.lineSpacing = lineSpacing;
    key.width = rect.width;
    key.height = rect.height;
    if (laidOut_ && key == layoutKey_ && rect == layoutRect_ && layoutText_ == text) return;
    layoutKey_ = key;
    layoutRect_ = rect;
    layoutText_ = text;
    laidOut_ = true;

    glyphs_.clear();
    lines_.clear();
    sizeUsed_ = fontSize;
    if (!face) return;

    const bool wrap = horizontalOverflow != HorizontalWrapMode::Overflow;
    const float maxWidth = wrap ? std::max(rect.width, 0.0f) : kNoWrap;
    if (bestFit) {
        const int lo = std::max(1, bestFitMinSize);
        const int hi = std::max(lo, bestFitMaxSize);
        auto fits = [&](int size) {
            const auto s = static_cast<float>(size);
            if (BreakLines(*face, s, maxWidth, scratch_)) return false;
            if (BlockHeight(*face, s, scratch_.size()) > rect.height + kFitSlack) return false;
            if (!wrap) {
                for (const Line& l : scratch_) {
                    if (l.width > rect.width + kFitSlack) return false;
                }
            }
            return true;
        };
        // Fitting shrinks monotonically with the size (fewer, shorter lines), so a binary search
        // finds the largest fitting size; when none fits, the smallest size is used.
        int best = lo;
        int a = lo, b = hi;
        while (a <= b) {
            const int mid = a + (b - a) / 2;
            if (fits(mid)) {
                best = mid;
                a = mid + 1;
            } else {
                b = mid - 1;
            }
        }
        sizeUsed_ = best;
    }
    if (sizeUsed_ <= 0) return;
    const auto size = static_cast<float>(sizeUsed_);
    BreakLines(*face, size, maxWidth, lines_);
    std::size_t keep = lines_.size();
    if (verticalOverflow == VerticalWrapMode::Truncate) {
        while (keep > 0 && BlockHeight(*face, size, keep) > rect.height + kFitSlack) --keep;
    }
    lines_.resize(keep);

    const int anchor = ClampAnchor(alignment);
    const int row = anchor / 3, column = anchor % 3;
    const float block = BlockHeight(*face, size, keep);
    const float top = row == 0 ? rect.yMax() : row == 1 ? rect.yMin() + (rect.height + block) * 0.5f : rect.yMin() + block;
    float baseline = top - face->ascent() * size;
    const float step = face->lineHeight() * size * lineSpacing;
    const std::vector<char32_t>& cps = codepoints();
    for (const Line& line : lines_) {
        float x = column == 0   ? rect.xMin()
                  : column == 1 ? rect.xMin() + (rect.width - line.width) * 0.5f
                                : rect.xMax() - line.width;
        int prev = 0;
        for (std::uint32_t i = line.begin; i < line.end; ++i) {
            const char32_t c = cps[i];
            if (c == U'\r') continue;
            const FontFace::Glyph& g = GlyphOf(*face, c);
            if (prev) x += face->Kerning(prev, g.index) * size;
            if (!g.empty() && !IsBlank(c)) {
                glyphs_.push_back({c, {x + g.x0 * size, baseline + g.y0 * size, (g.x1 - g.x0) * size, (g.y1 - g.y0) * size}});
            }
            x += g.advance * size;
            prev = g.index;
        }
        baseline -= step;
    }
}

float Text::preferredWidth() const {
    const FontFace* face = activeFace();
    if (!face || fontSize <= 0) return 0.0f;
    LayoutKey key;
    key.face = face;
    key.fontSize = fontSize;
    if (!(key == preferredKey_) || preferredText_ != text) {
        preferredKey_ = key;
        preferredText_ = text;
        BreakLines(*face, static_cast<float>(fontSize), kNoWrap, scratch_);
        preferredWidth_ = 0.0f;
        for (const Line& l : scratch_) preferredWidth_ = std::max(preferredWidth_, l.width);
    }
    return preferredWidth_;
}

float Text::preferredHeight() const {
    const FontFace* face = activeFace();
    if (!face || fontSize <= 0) return 0.0f;
    const bool wrap = horizontalOverflow != HorizontalWrapMode::Overflow;
    const float maxWidth = wrap ? std::max(currentRect().width, 0.0f) : kNoWrap;
    const auto size = static_cast<float>(fontSize);
    BreakLines(*face, size, maxWidth, scratch_);
    return BlockHeight(*face, size, scratch_.size());
}

int Text::fontSizeUsedForBestFit() const {
    EnsureLayout(currentRect());
    return sizeUsed_;
}

const std::vector<Text::LaidGlyph>& Text::glyphs() const {
    EnsureLayout(currentRect());
    return glyphs_;
}

int Text::lineCount() const {
    EnsureLayout(currentRect());
    return static_cast<int>(lines_.size());
}

void Text::Awake() {
    // The message's head is made only for an error: a text is woken in the middle of play (a
    // pooled pop shown again) and a name longer than a short string would be a heap block.
    const auto where = [this] { return "Text \"" + name() + "\": "; };
    if (ClampAnchor(alignment) != static_cast<int>(alignment)) {
        log::Error(where() + "alignment " + std::to_string(static_cast<int>(alignment)) +
                   " is not between 0 (upper left) and 8 (lower right); using upper left");
        alignment = TextAnchor::UpperLeft;
    }
    const int h = static_cast<int>(horizontalOverflow), v = static_cast<int>(verticalOverflow);
    if (h != 0 && h != 1) {
        log::Error(where() + "horizontalOverflow " + std::to_string(h) + " is not 0 (wrap) or 1 (overflow); using wrap");
        horizontalOverflow = HorizontalWrapMode::Wrap;
    }
    if (v != 0 && v != 1) {
        log::Error(where() + "verticalOverflow " + std::to_string(v) + " is not 0 (truncate) or 1 (overflow); using truncate");
        verticalOverflow = VerticalWrapMode::Truncate;
    }
    if (fontSize <= 0) log::Error(where() + "fontSize " + std::to_string(fontSize) + " must be positive");
    if (bestFit && bestFitMinSize > bestFitMaxSize) {
        log::Error(where() + "bestFitMinSize " + std::to_string(bestFitMinSize) + " is above bestFitMaxSize " +
                   std::to_string(bestFitMaxSize) + "; using " + std::to_string(bestFitMinSize) + " for both");
        bestFitMaxSize = bestFitMinSize;
    }
}

}  // namespace br
