// ui_layout.cpp -- rectangles, canvas scaling, the per-frame layout pass that builds the draw and
// hit lists, and the layout queries.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/base/log.h"
#include "platform/ui/tween.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"

namespace br {
namespace ui_detail {
namespace {

Frame ScreenFrame(const Screen& screen) {
    Frame f;
    f.rect = {0.0f, 0.0f, static_cast<float>(screen.width), static_cast<float>(screen.height)};
    return f;
}

// The top-most enabled canvas at or above `go`, or null.
const Canvas* TopCanvas(const GameObject& go) {
    const Canvas* top = nullptr;
    for (const Transform* t = &go.transform(); t; t = t->parent()) {
        // A match higher up replaces the one before it, so a nested canvas gives way to the
        // enabled canvas above it. Disabled canvases are passed over.
        if (const auto* c = FindUi<Canvas>(t->gameObject(), UiElement::Kind::Canvas, true)) top = c;
    }
    return top;
}

// Recurses up to `top`, then builds the frames on the way back down. With `top` null it runs to
// the root object, which is placed in the screen in pixels. A disabled RectTransform still counts
// here, as it does in Visit; the two must agree or queries would differ from what is drawn.
Frame FrameBelow(const GameObject& go, const Canvas* top) {
    const Screen& screen = go.engine().screen();
    // The canvas fills the screen whatever its own RectTransform, scale or rotation say, so none
    // of them is read.
    if (top && &top->gameObject() == &go) return CanvasFrame(*top, screen.width, screen.height);
    const Transform* parent = go.transform().parent();
    const Frame base = parent ? FrameBelow(parent->gameObject(), top) : ScreenFrame(screen);
    return ChildFrame(base, FindUi<RectTransform>(go, UiElement::Kind::Rect, false), go.transform());
}

}  // namespace

Frame CanvasFrame(const Canvas& canvas, int screenWidth, int screenHeight) {
    const float s = canvas.ComputeScaleFactor(screenWidth, screenHeight);
    Frame f;
    // The matrix turns canvas units into pixels and the rectangle shrinks to match: at scale 2 a
    // 2160 x 3840 screen is 1080 x 1920 units, and the far corner still lands on pixel (2160,
    // 3840).
    f.m = glm::mat2(s);
    f.rect = {0.0f, 0.0f, static_cast<float>(screenWidth) / s, static_cast<float>(screenHeight) / s};
    return f;
}

Frame ChildFrame(const Frame& parent, const RectTransform* rect, const Transform& transform) {
    Vector2 anchorMin{0.0f}, anchorMax{1.0f}, pivot{0.5f}, position{0.0f}, delta{0.0f};
    if (rect) {
        anchorMin = rect->anchorMin;
        anchorMax = rect->anchorMax;
        pivot = rect->pivot;
        position = rect->anchoredPosition;
        delta = rect->sizeDelta;
    }
    const UiRect& p = parent.rect;
    // The anchors are fractions of the parent. In a 1000 x 500 parent starting at (0, 0), both
    // anchors at 0.5, delta (200, 100), position (50, 0) and a centred pivot give a0 = a1 = (500,
    // 250), size (200, 100) and the pivot at (550, 250).
    const Vector2 a0 = p.min() + anchorMin * p.size();
    const Vector2 a1 = p.min() + anchorMax * p.size();
    const Vector2 size = (a1 - a0) + delta;
    const Vector2 pivotInParent = a0 + (a1 - a0) * pivot + position;

    Frame f;
    // The child's own coordinates have their zero at the pivot, so the matrix below scales and
    // turns about it with no extra shift. The 200 x 100 example becomes a rectangle from (-100,
    // -50) to (100, 50).
    f.rect = {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
    const Vector3& s = transform.localScale();
    glm::mat2 local(s.x, 0.0f, 0.0f, s.y);
    const Quaternion& q = transform.localRotation();
    if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f) {
        // A flat UI only turns about z: take the angle the rotation gives the x axis in the plane.
        const Vector3 axis = q * Vector3(1.0f, 0.0f, 0.0f);
        const float angle = std::atan2(axis.y, axis.x);
        const float c = std::cos(angle), sn = std::sin(angle);
        // glm fills matrices by column, so this is a counter-clockwise turn for y up. Scale stands
        // on the right and acts first, along the object's own axes; swapped, an uneven scale would
        // skew a turned object.
        local = glm::mat2(c, sn, -sn, c) * local;
    }
    f.m = parent.m * local;
    // The pivot is measured in the parent's units and so goes through the parent's matrix, not
    // `local`. With a parent matrix of scale 2 and origin zero, (550, 250) lands on (1100, 500).
    f.origin = parent.origin + parent.m * pivotInParent;
    return f;
}

Frame ComputeFrame(const GameObject& object) { return FrameBelow(object, TopCanvas(object)); }

// Goes round the edge from (xMin, yMin) by way of (xMin, yMax). Draw items and glyph boxes both
// use this order.
std::array<Vector2, 4> Corners(const Frame& f, const UiRect& r) {
    return {f.origin + f.m * Vector2(r.xMin(), r.yMin()), f.origin + f.m * Vector2(r.xMin(), r.yMax()),
            f.origin + f.m * Vector2(r.xMax(), r.yMax()), f.origin + f.m * Vector2(r.xMax(), r.yMin())};
}

// Takes in all four corners because a turn can make any of them the extreme one. A unit square
// turned by 45 degrees gets bounds about 1.41 wide and high.
UiRect Bounds(const std::array<Vector2, 4>& c) {
    Vector2 lo = c[0], hi = c[0];
    for (const Vector2& p : c) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

}  // namespace ui_detail

using ui_detail::ComputeFrame;
using ui_detail::FindUi;

// ---- rectangles -------------------------------------------------------------------------------

UiRect RectTransform::rect() const { return ComputeFrame(gameObject()).rect; }

// Like the other rectangle queries, this computes the frame afresh from the current transforms and
// does not read the draw list, so a change made a moment ago already counts.
std::array<Vector2, 4> RectTransform::screenCorners() const {
    const auto f = ComputeFrame(gameObject());
    return ui_detail::Corners(f, f.rect);
}

UiRect RectTransform::screenRect() const { return ui_detail::Bounds(screenCorners()); }

Vector2 RectTransform::screenCenter() const {
    const auto f = ComputeFrame(gameObject());
    // The centre is an offset from the pivot, and is zero only when the pivot is in the middle.
    return f.origin + f.m * f.rect.center();
}

Vector2 RectTransform::screenPivot() const { return ComputeFrame(gameObject()).origin; }

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    const Transform* parent = transform().parent();
    const Vector2 parentSize = parent ? ComputeFrame(parent->gameObject()).rect.size()
                                      : Vector2(static_cast<float>(engine().screen().width),
                                                static_cast<float>(engine().screen().height));
    const int i = axis == Axis::Horizontal ? 0 : 1;
    // Solves ChildFrame's size = anchor span + delta for the delta. For a width of 300 in a parent
    // 1000 wide, anchors 0 and 1 need -700, while two equal anchors need 300.
    sizeDelta[i] = size - parentSize[i] * (anchorMax[i] - anchorMin[i]);
}

void RectTransform::SetSize(Vector2 size) {
    SetSizeWithCurrentAnchors(Axis::Horizontal, size.x);
    SetSizeWithCurrentAnchors(Axis::Vertical, size.y);
}

// The pivot can stay as it is: with no delta or offset, it moves the origin and the rectangle's
// start by opposite amounts. Local scale and rotation are kept and still apply.
void RectTransform::Stretch() {
    anchorMin = Vector2(0.0f);
    anchorMax = Vector2(1.0f);
    anchoredPosition = Vector2(0.0f);
    sizeDelta = Vector2(0.0f);
}

UiRect ScreenRect(const GameObject& object) {
    const auto f = ComputeFrame(object);
    return ui_detail::Bounds(ui_detail::Corners(f, f.rect));
}

Vector2 ScreenCenter(const GameObject& object) {
    const auto f = ComputeFrame(object);
    return f.origin + f.m * f.rect.center();
}

// An object with both an enabled text and an enabled image gets the larger of the two widths; with
// neither, the result is 0.
float PreferredWidth(const GameObject& object) {
    float w = 0.0f;
    if (const auto* t = FindUi<Text>(object, UiElement::Kind::Text, true)) w = std::max(w, t->preferredWidth());
    if (const auto* i = FindUi<Image>(object, UiElement::Kind::Image, true)) w = std::max(w, i->preferredWidth());
    return w;
}

float PreferredHeight(const GameObject& object) {
    float h = 0.0f;
    if (const auto* t = FindUi<Text>(object, UiElement::Kind::Text, true)) h = std::max(h, t->preferredHeight());
    if (const auto* i = FindUi<Image>(object, UiElement::Kind::Image, true)) h = std::max(h, i->preferredHeight());
    return h;
}

// ---- canvases ---------------------------------------------------------------------------------

float Canvas::ComputeScaleFactor(int screenWidth, int screenHeight) const {
    if (!scaleWithScreenSize) return scaleFactor > 0.0f ? scaleFactor : 1.0f;
    // The negated comparisons also catch NaN. Awake repairs the reference, but the field can be
    // changed later, and a zero or negative size has no usable logarithm.
    if (screenWidth <= 0 || screenHeight <= 0 || !(referenceResolution.x > 0.0f) || !(referenceResolution.y > 0.0f))
        return 1.0f;
    // Blending in log space keeps the result fair: a screen twice as wide and half as tall as the
    // reference, matched halfway, gets scale 1.
    const float logW = std::log2(static_cast<float>(screenWidth) / referenceResolution.x);
    const float logH = std::log2(static_cast<float>(screenHeight) / referenceResolution.y);
    const float match = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    // With a 1080 x 1920 reference, a 2160 x 1920 screen has logW 1 and logH 0: match 0 gives
    // scale 2, match 1 gives 1, and 0.5 gives about 1.41.
    return std::exp2(logW + (logH - logW) * match);
}

// Starts at the parent, so the canvas does not count itself. A disabled canvas above does not stop
// this one from being a root, which agrees with TopCanvas.
bool Canvas::isRootCanvas() const {
    for (const Transform* t = transform().parent(); t; t = t->parent()) {
        if (FindUi<Canvas>(t->gameObject(), Kind::Canvas, true)) return false;
    }
    return true;
}

void Canvas::ForceUpdateCanvases() {
    if (Engine* e = Engine::Current()) {
        if (UiService* ui = e->FindService<UiService>()) ui->ForceUpdateCanvases();
    }
}

void Canvas::Awake() {
    const std::string where = "Canvas \"" + name() + "\": ";
    if (!(referenceResolution.x > 0.0f) || !(referenceResolution.y > 0.0f)) {
        log::Error(where + "referenceResolution must be positive; using 1080 x 1920");
        referenceResolution = {1080.0f, 1920.0f};
    }
    if (!(matchWidthOrHeight >= 0.0f && matchWidthOrHeight <= 1.0f)) {
        log::Error(where + "matchWidthOrHeight must be between 0 and 1; using 0.5");
        matchWidthOrHeight = 0.5f;
    }
    if (!(scaleFactor > 0.0f)) {
        log::Error(where + "scaleFactor must be positive; using 1");
        scaleFactor = 1.0f;
    }
}

void Canvas::OnEnable() {
    auto& list = engine().GetService<UiService>().canvases_;
    // Rebuild walks this list, so a canvas entered twice would be drawn twice.
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Canvas::OnDisable() {
    if (UiService* ui = engine().FindService<UiService>()) std::erase(ui->canvases_, this);
}

// ---- images -----------------------------------------------------------------------------------

bool Image::SetSprite(std::string_view spriteName) {
    Sprite* s = engine().resources().Load<Sprite>(spriteName);
    // Returns before touching the field, so a name that cannot be loaded leaves the former sprite
    // showing.
    if (!s) return false;
    sprite.name = std::string(spriteName);
    sprite.asset = s;
    return true;
}

void Image::Awake() {
    const std::string where = "Image \"" + name() + "\": ";
    const int method = static_cast<int>(fillMethod);
    if (method < 0 || method > 3) {
        log::Error(where + "fillMethod " + std::to_string(method) +
                   " is not one of 0 (none), 1 (horizontal), 2 (vertical), 3 (radial 360); using none");
        fillMethod = FillMethod::None;
    }
    // The method has to be repaired first, since it sets the range of origins. A method of 7 with
    // origin 3 becomes none, which allows only 0 and 1, so the origin falls back to 0 as well.
    const int origins = fillMethod == FillMethod::Radial360 ? 4 : 2;
    if (fillOrigin < 0 || fillOrigin >= origins) {
        log::Error(where + "fillOrigin " + std::to_string(fillOrigin) + " is not between 0 and " +
                   std::to_string(origins - 1) + "; using 0");
        fillOrigin = 0;
    }
    if (sprite && !(sprite->size.x > 0.0f && sprite->size.y > 0.0f)) {
        log::Error(where + "sprite \"" + sprite.name + "\" has no size; give it \"size\": [width, height]");
    }
}

// ---- the layout pass --------------------------------------------------------------------------

UiService::UiService(Engine& engine) : engine_(engine) {
    // Screens start tweens from click listeners, which run inside the engine's pass over its
    // systems; making the tween service now keeps that pass from gaining a system midway.
    engine.GetService<TweenService>();
}
UiService::~UiService() = default;

const Font* UiService::defaultFont() {
    if (!defaultFontTried_) {
        // Set before the attempt, so a failed load is logged once and later calls return null
        // without trying again.
        defaultFontTried_ = true;
        std::string error;
        Asset* a = engine_.resources().LoadAssetOrError(defaultFontName, &TypeOf<Font>(), error);
        if (!a) log::Error("the UI's default font cannot be loaded: " + error);
        defaultFont_ = static_cast<const Font*>(a);
    }
    return defaultFont_;
}

void UiService::Layout() {
    // Anything may have changed since the last recompute: the frame's game code ran.
    stale_ = true;
    EventSystem* events = currentEventSystem();
    if (events && events->isActiveAndEnabled()) events->Process(*this);
}

namespace {

// Depth-first position of an object among all loaded objects: the active scene first, then the
// scene of kept objects; then sibling indexes from the root down.
void OrderKey(const GameObject& go, const Scene& activeScene, std::vector<int>& key) {
    // Pushed from the leaf up and then reversed, so the scene number leads. The first child of the
    // third root in the active scene gets {0, 2, 0}; its parent's {0, 2} is a prefix and sorts
    // before it.
    key.clear();
    for (const Transform* t = &go.transform(); t; t = t->parent()) key.push_back(t->GetSiblingIndex());
    key.push_back(go.scene() == &activeScene ? 0 : 1);
    std::reverse(key.begin(), key.end());
}

Color Multiply(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

}  // namespace

void UiService::Rebuild() {
    stale_ = false;
    ++rebuilds_;
    drawList_.items.clear();
    drawList_.glyphs.clear();
    hits_.clear();
    const Screen& screen = engine_.screen();
    drawList_.screenWidth = screen.width;
    drawList_.screenHeight = screen.height;
    // Must come before the walk, because EmitImage and EmitText multiply by the tint.
    ApplyButtonTints();
    if (screen.width <= 0 || screen.height <= 0) return;

    roots_.clear();
    for (Canvas* c : canvases_) {
        // Nested canvases are left out because Visit reaches them from their root and lays them
        // out as ordinary children. Their sortingOrder therefore has no effect.
        if (c->isActiveAndEnabled() && c->isRootCanvas()) roots_.push_back(c);
    }
    // Only ever grows, so the inner vectors keep their storage between passes. Keys beyond the
    // current number of roots are stale, but order_ never points at them.
    if (orderKeys_.size() < roots_.size()) orderKeys_.resize(roots_.size());
    order_.resize(roots_.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    const Scene& active = engine_.scenes().activeScene();
    for (std::size_t i = 0; i < roots_.size(); ++i) OrderKey(roots_[i]->gameObject(), active, orderKeys_[i]);
    // A handful of root canvases: an insertion sort keeps equal ones in place like a stable sort,
    // without the buffer std::stable_sort takes from the heap every frame.
    auto before = [this](std::size_t a, std::size_t b) {
        if (roots_[a]->sortingOrder != roots_[b]->sortingOrder) return roots_[a]->sortingOrder < roots_[b]->sortingOrder;
        return orderKeys_[a] < orderKeys_[b];
    };
    // Sorting orders 5, 1, 3 take order_ from 0, 1, 2 to 1, 0, 2 and then to 1, 2, 0. The lowest
    // is drawn first, so the highest ends up in front.
    for (std::size_t i = 1; i < order_.size(); ++i) {
        const std::size_t item = order_[i];
        std::size_t j = i;
        for (; j > 0 && before(item, order_[j - 1]); --j) order_[j] = order_[j - 1];
        order_[j] = item;
    }
    for (std::size_t i : order_) {
        Canvas& c = *roots_[i];
        Visit(c.gameObject(), ui_detail::CanvasFrame(c, screen.width, screen.height), Group{}, true);
    }
}

// An object's graphics are listed before its children's, so children draw over it and are hit
// first. `group` is passed by value: what a CanvasGroup changes reaches its descendants but not
// its siblings.
void UiService::Visit(GameObject& go, const Frame& parent, Group group, bool isCanvasRoot) {
    const RectTransform* rt = nullptr;
    // A pass of its own, because a CanvasGroup may stand after the image it has to fade. Nested
    // alphas multiply, so 0.5 inside 0.5 gives 0.25, and once raycasts are blocked nothing below
    // can allow them again.
    for (const auto& c : go.components()) {
        auto* e = dynamic_cast<UiElement*>(c.get());
        if (!e) continue;
        if (e->uiKind() == UiElement::Kind::Rect && !rt) {
            rt = static_cast<const RectTransform*>(e);
        } else if (e->uiKind() == UiElement::Kind::Group && e->enabled()) {
            const auto* g = static_cast<const CanvasGroup*>(e);
            group.alpha *= std::clamp(g->alpha, 0.0f, 1.0f);
            group.blocksRaycasts = group.blocksRaycasts && g->blocksRaycasts;
        }
    }
    const Frame f = isCanvasRoot ? parent : ui_detail::ChildFrame(parent, rt, go.transform());
    const Vector2 pivot = rt ? rt->pivot : Vector2(0.5f);

    for (const auto& c : go.components()) {
        auto* e = dynamic_cast<UiElement*>(c.get());
        if (!e || !e->enabled()) continue;
        if (e->uiKind() != UiElement::Kind::Image && e->uiKind() != UiElement::Kind::Text) continue;
        const auto* graphic = static_cast<const Graphic*>(e);
        if (e->uiKind() == UiElement::Kind::Image) {
            EmitImage(go, *static_cast<const Image*>(e), f, pivot, group);
        } else {
            EmitText(go, *static_cast<const Text*>(e), f, group);
        }
        // Does not depend on whether anything was drawn: a fully transparent image still takes the
        // pointer, over its whole rectangle even when fill or aspect shrinks the picture.
        if (graphic->raycastTarget && group.blocksRaycasts) {
            const float det = glm::determinant(f.m);
            // A scale of zero on either axis flattens the object and leaves no inverse for TopHit
            // to use.
            if (std::fabs(det) > 1e-12f) hits_.push_back({&go, f.origin, glm::inverse(f.m), f.rect});
        }
    }
    for (Transform* child : go.transform().children()) {
        GameObject& cg = child->gameObject();
        if (cg.activeSelf()) Visit(cg, f, group, false);
    }
}

void UiService::EmitImage(const GameObject& go, const Image& image, const Frame& f, Vector2 pivot, const Group& group) {
    Color color = Multiply(image.color, image.tint_);
    color.a *= group.alpha;
    const int method = static_cast<int>(image.fillMethod);
    const FillMethod fill = method >= 0 && method <= 3 ? image.fillMethod : FillMethod::None;
    const float amount = std::isnan(image.fillAmount) ? 0.0f : std::clamp(image.fillAmount, 0.0f, 1.0f);
    // Amount counts only for a real fill; an unfilled image with amount 0 is still drawn. The
    // negated test drops a NaN alpha too.
    if (!(color.a > 0.0f) || (fill != FillMethod::None && amount <= 0.0f)) return;

    UiRect r = f.rect;
    const Sprite* sprite = image.sprite.Get();
    if (image.preserveAspect && sprite && sprite->size.x > 0.0f && sprite->size.y > 0.0f && r.width > 0.0f &&
        r.height > 0.0f) {
        const float aspect = sprite->size.x / sprite->size.y;
        // The spare space is split by the pivot. A square sprite in a 200 x 100 rectangle becomes
        // 100 wide: a centred pivot moves x from -100 to -50, while a pivot of 0 keeps it at the
        // left edge.
        if (r.width / r.height > aspect) {
            const float w = r.height * aspect;
            r.x += (r.width - w) * pivot.x;
            r.width = w;
        } else {
            const float h = r.width / aspect;
            r.y += (r.height - h) * pivot.y;
            r.height = h;
        }
    }
    UiDrawItem item;
    item.kind = UiDrawItem::Kind::Image;
    item.object = &go;
    item.corners = ui_detail::Corners(f, r);
    item.bounds = ui_detail::Bounds(item.corners);
    // The length of a matrix column is the pixels per unit along that local axis, whatever the
    // rotation.
    item.pixelsPerUnit = {glm::length(f.m[0]), glm::length(f.m[1])};
    item.color = color;
    item.sprite = sprite;
    item.fillMethod = fill;
    item.fillOrigin = image.fillOrigin;
    item.fillAmount = fill == FillMethod::None ? 1.0f : amount;
    item.fillClockwise = image.fillClockwise;
    item.sliced = image.sliced;
    drawList_.items.push_back(item);
}

void UiService::EmitText(const GameObject& go, const Text& text, const Frame& f, const Group& group) {
    // Comes before the face, glyphs and size are read, so that they belong to this rectangle.
    text.EnsureLayout(f.rect);
    const FontFace* face = text.activeFace();
    if (!face || text.glyphs_.empty()) return;
    Color color = Multiply(text.color, text.tint_);
    color.a *= group.alpha;
    if (!(color.a > 0.0f)) return;
    UiDrawItem item;
    item.kind = UiDrawItem::Kind::Text;
    item.object = &go;
    item.corners = ui_detail::Corners(f, f.rect);
    item.bounds = ui_detail::Bounds(item.corners);
    item.pixelsPerUnit = {glm::length(f.m[0]), glm::length(f.m[1])};
    item.color = color;
    item.font = face;
    item.pixelSize = static_cast<float>(text.sizeUsed_) * item.pixelsPerUnit.y;
    // Has to be taken before the glyphs are added. With 10 glyphs already listed, a text of 5 gets
    // first 10 and count 5.
    item.firstGlyph = static_cast<std::uint32_t>(drawList_.glyphs.size());
    for (const Text::LaidGlyph& g : text.glyphs_) {
        drawList_.glyphs.push_back({g.codepoint, ui_detail::Corners(f, g.box)});
    }
    item.glyphCount = static_cast<std::uint32_t>(text.glyphs_.size());
    drawList_.items.push_back(item);
}

GameObject* UiService::TopHit(Vector2 p) {
    EnsureCurrent();
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it) {
        // Takes the point back into the object's own units, so turned objects are tested exactly.
        // With origin (1100, 500) and scale 2, pixel (1200, 540) becomes (50, 20).
        if (it->rect.Contains(it->inverse * (p - it->origin))) return it->object;
    }
    return nullptr;
}

GameObject* UiService::Raycast(Vector2 screenPoint) {
    // Rebuilds every time, so changes made since the last pass count, at the price of a full
    // layout for each call.
    Rebuild();
    return TopHit(screenPoint);
}

std::vector<GameObject*> UiService::RaycastAll(Vector2 screenPoint) {
    Rebuild();
    std::vector<GameObject*> out;
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it) {
        // Front-most first. An object whose image and text are both raycast targets has two
        // entries and appears twice.
        if (it->rect.Contains(it->inverse * (screenPoint - it->origin))) out.push_back(it->object);
    }
    return out;
}

}  // namespace br
