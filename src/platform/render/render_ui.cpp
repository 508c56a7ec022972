// render_ui.cpp -- drawing the UI's draw list (sprites with fills and nine-slicing, plain colour
// rectangles, text glyphs from the glyph atlas) and the windowed placeholders of advertisements.
// Quads are gathered into one vertex stream and drawn in runs that share a texture, in the draw
// list's order, so later items always cover earlier ones.
#include <algorithm>
#include <cmath>

#include "platform/system/ads_sdk.h"
#include "platform/render/render_gl.h"
#include "platform/render/render_service_impl.h"
#include "platform/assets/texture.h"
#include "platform/ui/ui.h"

namespace br {
namespace {

std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

const float kNoFill[4] = {0.0f, 0.0f, 1.0f, 0.0f};

}  // namespace

void RenderService::Impl::SetupUi() {
    glGenVertexArrays(1, &uiArray);
    glBindVertexArray(uiArray);
    glBindBuffer(GL_ARRAY_BUFFER, uiVertices.id());
    const auto stride = static_cast<GLsizei>(sizeof(UiVertex));
    auto attrib = [&](GLuint slot, GLint size, GLenum type, GLboolean norm, std::size_t offset) {
        glEnableVertexAttribArray(slot);
        glVertexAttribPointer(slot, size, type, norm, stride, reinterpret_cast<const void*>(offset));
    };
    attrib(0, 2, GL_FLOAT, GL_FALSE, offsetof(UiVertex, position));
    attrib(1, 2, GL_FLOAT, GL_FALSE, offsetof(UiVertex, uv));
    attrib(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(UiVertex, color));
    attrib(3, 2, GL_FLOAT, GL_FALSE, offsetof(UiVertex, local));
    attrib(4, 4, GL_FLOAT, GL_FALSE, offsetof(UiVertex, fill));
    attrib(5, 1, GL_FLOAT, GL_FALSE, offsetof(UiVertex, mode));
    glBindVertexArray(0);
}

void RenderService::Impl::UiQuad(GLuint texture, const std::array<Vector2, 4>& corners,
                                 const std::array<Vector2, 4>& uvs, const std::array<Vector2, 4>& local,
                                 const Color& color, const float fill[4], float mode) {
    if (uiBatches.empty() || uiBatches.back().texture != texture) uiBatches.push_back({texture, uiData.size(), 0});
    const std::uint8_t c[4] = {ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a)};
    // Corners are bottom-left, top-left, top-right, bottom-right: two triangles 0 1 2, 0 2 3.
    for (int i : {0, 1, 2, 0, 2, 3}) {
        const auto k = static_cast<std::size_t>(i);
        uiData.push_back(UiVertex{{corners[k].x, corners[k].y},
                                  {uvs[k].x, uvs[k].y},
                                  {c[0], c[1], c[2], c[3]},
                                  {local[k].x, local[k].y},
                                  {fill[0], fill[1], fill[2], fill[3]},
                                  mode});
    }
    uiBatches.back().count += 6;
}

void RenderService::Impl::UiFlush() {
    if (uiData.empty()) return;
    const Screen s = engine.screen();
    uiVertices.Upload(uiData.data(), uiData.size() * sizeof(UiVertex));
    glUseProgram(uiProgram.id());
    glUniform2f(uiScreen, static_cast<float>(s.width), static_cast<float>(s.height));
    glUniform1i(uiTexture, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(uiArray);
    glActiveTexture(GL_TEXTURE0);
    for (const UiBatch& b : uiBatches) {
        glBindTexture(GL_TEXTURE_2D, b.texture);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.count));
        ++stats.drawCalls;
    }
    glBindVertexArray(0);
    uiData.clear();
    uiBatches.clear();
}

// The interface pass: walks the draw list in order and turns each image (plain, filled or
// nine-sliced) and each text's glyphs into quads of the running batch, flushing when the glyph
// atlas fills. The kinds share the batch and the atlas state, which is why they stay in one loop.
void RenderService::Impl::DrawUi() {
    UiService* ui = engine.FindService<UiService>();
    if (!ui) return;
    const UiDrawList& list = ui->drawList();
    uiData.clear();
    uiBatches.clear();
    const std::array<Vector2, 4> unitLocal = {Vector2(0, 0), Vector2(0, 1), Vector2(1, 1), Vector2(1, 0)};

    for (const UiDrawItem& item : list.items) {
        ++stats.uiItems;
        if (item.kind == UiDrawItem::Kind::Image) {
            GLuint texture = textures.white();
            Vector2 texSize(1.0f), offset(0.0f), size(1.0f);
            const Sprite* sprite = item.sprite;
            bool textured = false;
            if (sprite && !sprite->texture.empty()) {
                if (const Texture* t = engine.GetService<TextureLibrary>().GetFile(sprite->texture)) {
                    texture = textures.Get(*t, true);
                    texSize = Vector2(static_cast<float>(t->image.width), static_cast<float>(t->image.height));
                    offset = sprite->offset;
                    size = sprite->size.x > 0.0f && sprite->size.y > 0.0f ? sprite->size : texSize;
                    textured = true;
                }
            }
            // f: fractions of the sprite's area from its bottom-left; rows are stored top first.
            auto uvAt = [&](float fx, float fy) {
                if (!textured) return Vector2(0.5f);
                return Vector2((offset.x + fx * size.x) / texSize.x, 1.0f - (offset.y + fy * size.y) / texSize.y);
            };
            const float fill[4] = {static_cast<float>(item.fillMethod), static_cast<float>(item.fillOrigin),
                                   item.fillAmount, item.fillClockwise ? 1.0f : 0.0f};
            const Vector4 border = sprite ? sprite->border : Vector4(0.0f);
            const bool slice = item.sliced && textured && (border.x > 0 || border.y > 0 || border.z > 0 || border.w > 0);
            if (!slice) {
                UiQuad(texture, item.corners, {uvAt(0, 0), uvAt(0, 1), uvAt(1, 1), uvAt(1, 0)}, unitLocal, item.color,
                       fill, 0.0f);
                continue;
            }
            // Nine-slice: the borders keep their size in canvas units, the middle stretches.
            const Vector2 o = item.corners[0];
            const Vector2 ax = item.corners[3] - o, ay = item.corners[1] - o;
            const float w = glm::length(ax), h = glm::length(ay);
            if (w <= 0.0f || h <= 0.0f) continue;
            float l = border.x * item.pixelsPerUnit.x, r = border.z * item.pixelsPerUnit.x;
            float b = border.y * item.pixelsPerUnit.y, t = border.w * item.pixelsPerUnit.y;
            if (l + r > w) {
                const float k = w / (l + r);
                l *= k;
                r *= k;
            }
            if (b + t > h) {
                const float k = h / (b + t);
                b *= k;
                t *= k;
            }
            const float xs[4] = {0.0f, l / w, 1.0f - r / w, 1.0f};
            const float ys[4] = {0.0f, b / h, 1.0f - t / h, 1.0f};
            const float su[4] = {0.0f, border.x / size.x, 1.0f - border.z / size.x, 1.0f};
            const float sv[4] = {0.0f, border.y / size.y, 1.0f - border.w / size.y, 1.0f};
            // The stretched middle row and column stay half a texel inside their own pixels, so
            // filtering never pulls the frame's colour across the stretch.
            const float insetX = 0.5f / size.x, insetY = 0.5f / size.y;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    const float x0 = xs[i], x1 = xs[i + 1], y0 = ys[j], y1 = ys[j + 1];
                    if (x1 <= x0 || y1 <= y0) continue;
                    float u0 = su[i], u1 = su[i + 1], v0 = sv[j], v1 = sv[j + 1];
                    if (i == 1 && u1 - u0 > 2.0f * insetX) {
                        u0 += insetX;
                        u1 -= insetX;
                    }
                    if (j == 1 && v1 - v0 > 2.0f * insetY) {
                        v0 += insetY;
                        v1 -= insetY;
                    }
                    auto at = [&](float fx, float fy) { return o + ax * fx + ay * fy; };
                    UiQuad(texture, {at(x0, y0), at(x0, y1), at(x1, y1), at(x1, y0)},
                           {uvAt(u0, v0), uvAt(u0, v1), uvAt(u1, v1), uvAt(u1, v0)},
                           {Vector2(x0, y0), Vector2(x0, y1), Vector2(x1, y1), Vector2(x1, y0)}, item.color, fill, 0.0f);
                }
            }
        } else {
            if (!item.font) continue;
            const std::size_t end = std::min<std::size_t>(item.firstGlyph + item.glyphCount, list.glyphs.size());
            for (std::size_t g = item.firstGlyph; g < end; ++g) {
                const UiGlyphQuad& q = list.glyphs[g];
                gl::GlyphAtlas::Entry e;
                if (!glyphs.Find(*item.font, item.pixelSize, q.codepoint, e)) {
                    // The atlas is full: draw what uses it, then start it over.
                    UiFlush();
                    glyphs.Reset();
                    if (!glyphs.Find(*item.font, item.pixelSize, q.codepoint, e)) continue;
                }
                if (e.empty) continue;
                UiQuad(glyphs.texture(), q.corners,
                       {Vector2(e.u0, e.v1), Vector2(e.u0, e.v0), Vector2(e.u1, e.v0), Vector2(e.u1, e.v1)}, unitLocal,
                       item.color, kNoFill, 1.0f);
            }
        }
    }
    UiFlush();
}

void RenderService::Impl::DrawAdPlaceholder() {
    const AdsSdk* ads = engine.FindService<AdsSdk>();
    if (!ads) return;
    const Screen s = engine.screen();
    const auto W = static_cast<float>(s.width), H = static_cast<float>(s.height);
    const std::array<Vector2, 4> unitLocal = {Vector2(0, 0), Vector2(0, 1), Vector2(1, 1), Vector2(1, 0)};
    const std::array<Vector2, 4> noUv = {Vector2(0.5f), Vector2(0.5f), Vector2(0.5f), Vector2(0.5f)};
    auto rect = [&](float x, float y, float w, float h, const Color& c) {
        UiQuad(textures.white(), {Vector2(x, y), Vector2(x, y + h), Vector2(x + w, y + h), Vector2(x + w, y)}, noUv,
               unitLocal, c, kNoFill, 0.0f);
    };
    if (ads->VisibleBanner()) {
        // A phone banner is 50 points tall across the bottom edge.
        const float h = std::max(40.0f, std::round(H * 0.06f));
        rect(0, 0, W, h, Color{0.12f, 0.12f, 0.14f, 1.0f});
        rect(6, 6, W - 12, h - 12, Color{0.32f, 0.33f, 0.38f, 1.0f});
    }
    if (ads->IsShowingFullScreen()) {
        // The advertisement covers the game; a bar shows how much of it has played.
        rect(0, 0, W, H, Color{0.06f, 0.06f, 0.08f, 1.0f});
        rect(W * 0.1f, H * 0.3f, W * 0.8f, H * 0.4f, Color{0.22f, 0.23f, 0.28f, 1.0f});
        const double duration = std::max(ads->profile().adDuration, 0.001);
        const auto played = static_cast<float>(std::clamp(1.0 - ads->FullScreenSecondsLeft() / duration, 0.0, 1.0));
        rect(W * 0.1f, H * 0.25f, W * 0.8f, 8.0f, Color{0.3f, 0.3f, 0.34f, 1.0f});
        rect(W * 0.1f, H * 0.25f, W * 0.8f * played, 8.0f, Color{0.95f, 0.75f, 0.2f, 1.0f});
        const float box = std::max(28.0f, W * 0.07f);
        rect(W - box - 12.0f, H - box - 12.0f, box, box, Color{0.8f, 0.8f, 0.82f, 1.0f});
    }
    UiFlush();
}

}  // namespace br
