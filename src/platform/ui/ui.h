// ui.h -- the user-interface facility: canvases, rectangles, images, texts, buttons, pointer-down
// triggers, canvas groups and the event system. Layout and hit testing run every frame at step 8,
// headless and windowed alike; the windowed renderer draws the read-only list built there.
//
// Coordinates. A canvas has its own units: the reference resolution (1080 x 1920, portrait) scaled
// to the window, so a layout made for the reference looks the same on any screen. Screen points
// are window pixels, origin bottom-left, y up, as the pointer reports them. A rectangle is placed
// in its parent's rectangle by anchors (fractions of the parent), a pivot (fraction of itself), an
// anchored position (pivot offset from the anchors, canvas units) and a size delta (size beyond
// the anchors' span). The object's Transform adds its scale and its rotation about z, around the
// pivot; its position is not used by the UI.
//
// Drawing order is hierarchy order: canvases by sortingOrder, then scene and sibling order; under
// a canvas a parent is drawn before its children and later siblings over earlier ones. The event
// system hit-tests the same order from the top.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/objects/component.h"
#include "platform/objects/engine.h"
#include "platform/ui/font.h"
#include "platform/base/math.h"
#include "platform/objects/reflect.h"

namespace br {

class UiService;
class Button;
class EventSystem;

// An axis-aligned rectangle: (x, y) is its bottom-left corner.
struct UiRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;

    float xMin() const { return x; }
    float yMin() const { return y; }
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    Vector2 min() const { return {x, y}; }
    Vector2 max() const { return {x + width, y + height}; }
    Vector2 size() const { return {width, height}; }
    Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    // Min edges inside, max edges outside, so two touching rectangles never share a point.
    bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool operator==(const UiRect&) const = default;
};

// A picture for images: an area of a texture file under content/ (PNG), with nine-slice borders.
// Its size in pixels is also its natural size in canvas units.
class Sprite : public Asset {
public:
    std::string texture;     // file under the content folder, e.g. "sprites/button.png"
    Vector2 size{0.0f};      // pixels of the texture the sprite covers
    Vector2 offset{0.0f};    // bottom-left corner of that area in the texture, pixels
    Vector4 border{0.0f};    // nine-slice borders in pixels: left, bottom, right, top

    template <class F>
    void Reflect(F& f) {
        f("texture", texture);
        f("size", size);
        f("offset", offset);
        f("border", border);
    }
};

// Listeners of a UI event. AddListener returns an id for RemoveListener. A listener added or
// removed while the event runs takes effect from the next Invoke.
template <class... Args>
class UiEvent {
public:
    using Listener = std::function<void(Args...)>;

    int AddListener(Listener listener) {
        entries_.push_back({++nextId_, std::move(listener)});
        return nextId_;
    }
    bool RemoveListener(int id) {
        return std::erase_if(entries_, [id](const Entry& e) { return e.id == id; }) > 0;
    }
    void RemoveAllListeners() { entries_.clear(); }
    int listenerCount() const { return static_cast<int>(entries_.size()); }
    void Invoke(Args... args) const {
        if (entries_.empty()) return;
        const std::vector<Entry> snapshot = entries_;
        for (const Entry& e : snapshot) {
            if (e.listener) e.listener(args...);
        }
    }

private:
    struct Entry {
        int id;
        Listener listener;
    };
    std::vector<Entry> entries_;
    int nextId_ = 0;
};

// The base of every UI component: the layout pass finds an object's UI parts in one walk over its
// components.
class UiElement : public Component {
public:
    enum class Kind : std::uint8_t { Rect, Group, Canvas, Image, Text, Button, Trigger, EventSystem };
    Kind uiKind() const { return kind_; }

protected:
    explicit UiElement(Kind kind) : kind_(kind) {}

private:
    Kind kind_;
};

class RectTransform : public UiElement {
public:
    RectTransform() : UiElement(Kind::Rect) {}

    Vector2 anchorMin{0.5f};
    Vector2 anchorMax{0.5f};
    Vector2 pivot{0.5f};
    Vector2 anchoredPosition{0.0f};
    Vector2 sizeDelta{100.0f};

    template <class F>
    void Reflect(F& f) {
        f("anchorMin", anchorMin);
        f("anchorMax", anchorMax);
        f("pivot", pivot);
        f("anchoredPosition", anchoredPosition);
        f("sizeDelta", sizeDelta);
    }

    // Computed from the current values of the whole parent chain on each call, so they are never
    // a frame behind.
    // The own rectangle in canvas units, relative to the pivot (x = -pivot.x * width).
    UiRect rect() const;
    // Bounds on the screen in pixels (the exact quad when rotated is screenCorners()).
    UiRect screenRect() const;
    Vector2 screenCenter() const;
    Vector2 screenPivot() const;
    // Bottom-left, top-left, top-right, bottom-right, in pixels.
    std::array<Vector2, 4> screenCorners() const;

    enum class Axis { Horizontal, Vertical };
    // Sets the size along one axis (canvas units) by changing sizeDelta, keeping the anchors.
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    void SetSize(Vector2 size);
    // Anchors and size that fill the parent exactly.
    void Stretch();
};

// A UI root: its rectangle is the whole screen in canvas units. A canvas inside another canvas is
// laid out like any rectangle of its parent and drawn in its parent's order.
class Canvas : public UiElement {
public:
    Canvas() : UiElement(Kind::Canvas) {}

    int sortingOrder = 0;                     // higher is drawn over lower
    bool scaleWithScreenSize = true;          // false: a fixed scaleFactor
    Vector2 referenceResolution{1080.0f, 1920.0f};
    float matchWidthOrHeight = 0.5f;          // 0 follows the width, 1 the height, between: a blend
    float scaleFactor = 1.0f;                 // pixels per canvas unit when not scaling with the screen

    template <class F>
    void Reflect(F& f) {
        f("sortingOrder", sortingOrder);
        f("scaleWithScreenSize", scaleWithScreenSize);
        f("referenceResolution", referenceResolution);
        f("matchWidthOrHeight", matchWidthOrHeight);
        f("scaleFactor", scaleFactor);
    }

    // Pixels per canvas unit on a screen of this size.
    float ComputeScaleFactor(int screenWidth, int screenHeight) const;
    // No enabled canvas above it.
    bool isRootCanvas() const;
    // Recomputes every canvas of the engine of this run now (rectangles, texts, draw and hit lists).
    static void ForceUpdateCanvases();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
};

// Opacity and input for a subtree: alphas multiply down the hierarchy, and either flag being off
// anywhere above switches it off below.
class CanvasGroup : public UiElement {
public:
    CanvasGroup() : UiElement(Kind::Group) {}

    float alpha = 1.0f;
    bool interactable = true;    // buttons below can be clicked
    bool blocksRaycasts = true;  // graphics below can be hit at all

    template <class F>
    void Reflect(F& f) {
        f("alpha", alpha);
        f("interactable", interactable);
        f("blocksRaycasts", blocksRaycasts);
    }
};

// Something drawn: a colour, and whether the pointer can hit it.
class Graphic : public UiElement {
public:
    Color color;
    bool raycastTarget = true;

    template <class F>
    void Reflect(F& f) {
        f("color", color);
        f("raycastTarget", raycastTarget);
    }

    // The colour a button puts over it (white when none does).
    const Color& tint() const { return tint_; }

protected:
    explicit Graphic(Kind kind) : UiElement(kind) {}

private:
    friend class Button;
    friend class UiService;
    Color tint_;
};

enum class FillMethod : std::int32_t { None = 0, Horizontal = 1, Vertical = 2, Radial360 = 3 };

// fillOrigin per method: Horizontal 0 left, 1 right; Vertical 0 bottom, 1 top; Radial360 0 bottom,
// 1 right, 2 top, 3 left.
class Image : public Graphic {
public:
    Image() : Graphic(Kind::Image) {}

    AssetRef<Sprite> sprite;  // none: a plain coloured rectangle
    FillMethod fillMethod = FillMethod::None;
    int fillOrigin = 0;
    float fillAmount = 1.0f;  // 0..1, the share shown (progress and countdown bars)
    bool fillClockwise = true;
    bool preserveAspect = false;  // draw the sprite at its aspect inside the rectangle, about the pivot
    bool sliced = false;          // nine-slice by the sprite's borders

    template <class F>
    void Reflect(F& f) {
        Graphic::Reflect(f);
        f("sprite", sprite);
        f("fillMethod", fillMethod);
        f("fillOrigin", fillOrigin);
        f("fillAmount", fillAmount);
        f("fillClockwise", fillClockwise);
        f("preserveAspect", preserveAspect);
        f("sliced", sliced);
    }

    // Puts the sprite asset of this name on the image; false (and an error line) when it cannot
    // be loaded, leaving the image as it was.
    bool SetSprite(std::string_view spriteName);
    float preferredWidth() const { return sprite ? sprite->size.x : 0.0f; }
    float preferredHeight() const { return sprite ? sprite->size.y : 0.0f; }

    void Awake() override;
};

enum class TextAnchor : std::int32_t {
    UpperLeft = 0, UpperCenter = 1, UpperRight = 2,
    MiddleLeft = 3, MiddleCenter = 4, MiddleRight = 5,
    LowerLeft = 6, LowerCenter = 7, LowerRight = 8
};
enum class HorizontalWrapMode : std::int32_t { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode : std::int32_t { Truncate = 0, Overflow = 1 };

// Plain text in one font, size and colour. Sizes are in canvas units per em.
class Text : public Graphic {
public:
    Text() : Graphic(Kind::Text) {}

    AssetRef<Font> font;  // none: the UI's default font
    std::string text;     // UTF-8; "\n" starts a new line
    int fontSize = 36;
    TextAnchor alignment = TextAnchor::UpperLeft;
    // Best fit: the largest size in [bestFitMinSize, bestFitMaxSize] at which the text fits its
    // rectangle (without breaking a word when wrapping); fontSize is not used then.
    bool bestFit = false;
    int bestFitMinSize = 10;
    int bestFitMaxSize = 40;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    float lineSpacing = 1.0f;  // multiplies the distance between baselines

    template <class F>
    void Reflect(F& f) {
        Graphic::Reflect(f);
        f("font", font);
        f("text", text);
        f("fontSize", fontSize);
        f("alignment", alignment);
        f("bestFit", bestFit);
        f("bestFitMinSize", bestFitMinSize);
        f("bestFitMaxSize", bestFitMaxSize);
        f("horizontalOverflow", horizontalOverflow);
        f("verticalOverflow", verticalOverflow);
        f("lineSpacing", lineSpacing);
    }

    // Width of the longest line at fontSize without wrapping, canvas units.
    float preferredWidth() const;
    // Height of the text at fontSize, wrapped at the current width when wrapping is on.
    float preferredHeight() const;
    // The size the last layout used: the best-fit size when best fit is on, else fontSize.
    int fontSizeUsedForBestFit() const;

    // The text laid out in its rectangle as it is now: glyph boxes in the object's own canvas
    // units (relative to the pivot), blanks left out.
    struct LaidGlyph {
        char32_t codepoint = 0;
        UiRect box;
    };
    const std::vector<LaidGlyph>& glyphs() const;
    int lineCount() const;
    // The face in use: the font's, or the default font's; null when neither can be read.
    const FontFace* activeFace() const;

    void Awake() override;

private:
    friend class UiService;
    struct Line {
        std::uint32_t begin = 0, end = 0;
        float width = 0.0f;
    };
    struct LayoutKey {
        const FontFace* face = nullptr;
        int fontSize = 0, minSize = 0, maxSize = 0;
        bool bestFit = false;
        TextAnchor alignment = TextAnchor::UpperLeft;
        HorizontalWrapMode hwrap = HorizontalWrapMode::Wrap;
        VerticalWrapMode vwrap = VerticalWrapMode::Truncate;
        float lineSpacing = 1.0f;
        float width = -1.0f, height = -1.0f;
        bool operator==(const LayoutKey&) const = default;
    };
    // Lays the text out for a rectangle (canvas units) unless nothing changed since the last time.
    void EnsureLayout(const UiRect& rect) const;
    UiRect currentRect() const;
    const std::vector<char32_t>& codepoints() const;
    bool BreakLines(const FontFace& face, float size, float maxWidth, std::vector<Line>& lines) const;
    float BlockHeight(const FontFace& face, float size, std::size_t lines) const;

    mutable std::string decodedText_;
    mutable std::vector<char32_t> codepoints_;
    mutable bool decoded_ = false;
    mutable LayoutKey layoutKey_;
    mutable std::string layoutText_;
    mutable bool laidOut_ = false;
    mutable UiRect layoutRect_;
    mutable std::vector<LaidGlyph> glyphs_;
    mutable std::vector<Line> lines_;
    mutable std::vector<Line> scratch_;
    mutable int sizeUsed_ = 0;
    mutable LayoutKey preferredKey_;
    mutable std::string preferredText_;
    mutable float preferredWidth_ = 0.0f;
};

// A clickable element. A click is a press and a release over the same button while it is
// interactable; the press tints the target graphic.
class Button : public UiElement {
public:
    Button() : UiElement(Kind::Button) {}

    bool interactable = true;
    Ref<Graphic> targetGraphic;  // none: the graphic on the button's own object
    Color normalColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1.0f};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    UiEvent<> onClick;

    template <class F>
    void Reflect(F& f) {
        f("interactable", interactable);
        f("targetGraphic", targetGraphic);
        f("normalColor", normalColor);
        f("pressedColor", pressedColor);
        f("disabledColor", disabledColor);
    }

    // Its own flag, active and enabled, and no canvas group above it refusing interaction.
    bool IsInteractable() const;
    // Held down by the pointer right now.
    bool isPressed() const;
    Graphic* graphic() const;

    void OnEnable() override;
    void OnDisable() override;
};

// What the event system tells listeners about the pointer.
struct PointerEventData {
    Vector2 position{0.0f};       // where the pointer is, screen pixels
    Vector2 pressPosition{0.0f};  // where it went down
    GameObject* hit = nullptr;    // the top-most raycast target under it
    GameObject* pointerPress = nullptr;  // the object that received the press
};

// Listeners for the pointer going down over its object (or over a child without a nearer
// handler). Needs a raycast-target graphic on the object or below it to be hit.
class EventTrigger : public UiElement {
public:
    EventTrigger() : UiElement(Kind::Trigger) {}

    UiEvent<const PointerEventData&> onPointerDown;
};

// Turns the pointer into UI events; one per scene. Without one the UI is laid out and drawn but
// ignores the pointer.
class EventSystem : public UiElement {
public:
    EventSystem() : UiElement(Kind::EventSystem) {}

    // The event system in charge (of the engine of this run), or null when no loaded scene has an
    // enabled one. Also right during a scene's creation step, before the event system's own.
    static EventSystem* current();

    // The pointer is over a raycast target now (the game ignores such touches for steering).
    bool IsPointerOverGameObject() const;
    // The button being held down, or null.
    Button* pressedButton() const { return pressedButton_.Get(); }

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class UiService;
    // Delivers this frame's pointer-down and release; true when anything was delivered.
    bool Process(UiService& ui);

    Ref<Button> pressedButton_;
    Vector2 pressPosition_{0.0f};
};

// One element of the draw list, in drawing order. Positions are screen pixels.
struct UiDrawItem {
    enum class Kind : std::uint8_t { Image, Text };
    Kind kind = Kind::Image;
    const GameObject* object = nullptr;
    std::array<Vector2, 4> corners{};  // bottom-left, top-left, top-right, bottom-right
    UiRect bounds;                     // axis-aligned bounds of the corners
    Vector2 pixelsPerUnit{1.0f};       // canvas-unit to pixel scale along the element's axes
    Color color;                       // graphic colour x button tint, alpha x canvas groups
    // Image
    const Sprite* sprite = nullptr;    // null: a plain colour
    FillMethod fillMethod = FillMethod::None;
    int fillOrigin = 0;
    float fillAmount = 1.0f;
    bool fillClockwise = true;
    bool sliced = false;
    // Text: glyphs [firstGlyph, firstGlyph + glyphCount) of UiDrawList::glyphs, rasterised from
    // `font` at `pixelSize` pixels per em.
    const FontFace* font = nullptr;
    float pixelSize = 0.0f;
    std::uint32_t firstGlyph = 0;
    std::uint32_t glyphCount = 0;
};

struct UiGlyphQuad {
    char32_t codepoint = 0;
    std::array<Vector2, 4> corners{};  // the glyph's ink box on the screen, pixels
};

struct UiDrawList {
    int screenWidth = 0;
    int screenHeight = 0;
    std::vector<UiDrawItem> items;
    std::vector<UiGlyphQuad> glyphs;
};

// The UI of an engine. Its Layout step (frame step 8) lets the event system deliver this frame's
// pointer state. The canvases are recomputed (the draw list and the raycast targets) only when
// something reads them after they may have changed: the event system on a press or a release, a
// raycast, the renderer asking for the draw list. A headless run that nothing taps does no UI work,
// and the draw list, read after the frame's last change, always shows the frame's final state.
class UiService final : public EngineService, public EngineSystem {
public:
    explicit UiService(Engine& engine);
    ~UiService() override;

    void Layout() override;
    // The canvases may have changed: the next read recomputes them.
    void ForceUpdateCanvases() { stale_ = true; }

    // The top-most raycast target under a screen point (recomputed first), or null.
    GameObject* Raycast(Vector2 screenPoint);
    // Every raycast target under the point, top-most first.
    std::vector<GameObject*> RaycastAll(Vector2 screenPoint);

    // The draw list of the canvases as they are now (recomputed first if they may have changed).
    const UiDrawList& drawList() {
        EnsureCurrent();
        return drawList_;
    }
    // How often the canvases were recomputed since the service was made.
    std::uint64_t rebuildCount() const { return rebuilds_; }
    EventSystem* currentEventSystem() const { return eventSystems_.empty() ? nullptr : eventSystems_.front(); }

    // Used by texts without a font; loaded on first use.
    std::string defaultFontName = "FontDejaVuSans";
    const Font* defaultFont();

    Engine& engine() const { return engine_; }

    // Internal: a transform of canvas units to screen pixels, and the rectangle it applies to.
    struct Frame {
        Vector2 origin{0.0f};
        glm::mat2 m{1.0f};
        UiRect rect;
    };

private:
    friend class Canvas;
    friend class Button;
    friend class EventSystem;

    struct Hit {
        GameObject* object;
        Vector2 origin;
        glm::mat2 inverse;
        UiRect rect;
    };
    struct Group {
        float alpha = 1.0f;
        bool blocksRaycasts = true;
    };

    void Rebuild();
    void EnsureCurrent() {
        if (stale_) Rebuild();
    }
    void Visit(GameObject& go, const Frame& parent, Group group, bool isCanvasRoot);
    void EmitImage(const GameObject& go, const Image& image, const Frame& f, Vector2 pivot, const Group& group);
    void EmitText(const GameObject& go, const Text& text, const Frame& f, const Group& group);
    void ApplyButtonTints();
    // The top-most raycast target under a point, of the canvases as they are now.
    GameObject* TopHit(Vector2 screenPoint);

    Engine& engine_;
    std::vector<Canvas*> canvases_;
    std::vector<Button*> buttons_;
    std::vector<EventSystem*> eventSystems_;
    std::vector<Canvas*> roots_;
    std::vector<std::vector<int>> orderKeys_;
    std::vector<std::size_t> order_;
    std::vector<Hit> hits_;
    UiDrawList drawList_;
    const Font* defaultFont_ = nullptr;
    bool defaultFontTried_ = false;
    bool stale_ = true;  // the draw list and the raycast targets may not show the canvases as they are
    std::uint64_t rebuilds_ = 0;
};

// The visible part of a filled image as triangles (three points each) in the unit square of its
// quad: (0, 0) is the bottom-left corner, (1, 1) the top-right; the renderer maps them onto the
// quad's corners and the sprite's texture area. No fill gives the whole square in two triangles.
// A radial fill sweeps from the middle of the origin's edge around the centre, clockwise as on a
// clock face when `clockwise` is set.
void UiFillTriangles(FillMethod method, int origin, float amount, bool clockwise, std::vector<Vector2>& triangles);

// Query helpers for game code and tests; an object without a RectTransform fills its parent.
UiRect ScreenRect(const GameObject& object);
Vector2 ScreenCenter(const GameObject& object);
// Preferred size of an element: its text's, else its image's sprite size, else 0.
float PreferredWidth(const GameObject& object);
float PreferredHeight(const GameObject& object);

// Registers the user-interface component and asset types with the scene files.
void RegisterUiTypes();

}  // namespace br
