// font.cpp -- TrueType faces read with stb_truetype, whose implementation is compiled here (static,
// so no other copy of the library in the link can clash with it).
#include "platform/ui/font.h"

#include <fstream>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include "platform/objects/engine.h"
#include "platform/base/log.h"

namespace br {

// Loads TrueType files into faces, measures and rasterises their glyphs, and decodes the text that
// asks for them. Font::face() resolves the asset's path on first use and hands it to
// FontFace::Load, which keeps the whole file in memory because the parsed font info points into
// it. Every metric leaves here multiplied by emScale, so callers work in em units and never in
// font units. GetGlyph fills its caches from const methods without a lock, so one face must not be
// used from two threads at once.
struct FontFace::Impl {
    std::vector<unsigned char> data;  // stb_truetype reads the file in place; it must outlive `info`
    stbtt_fontinfo info{};
    float emScale = 1.0f;  // font units to em units
};

FontFace::FontFace() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete; unique_ptr cannot destroy the forward-declared type in the
// header.
FontFace::~FontFace() = default;

std::unique_ptr<FontFace> FontFace::Load(const std::filesystem::path& file, std::string& error) {
    // Opening at the end lets tellg give the file's length, so the buffer is sized once before
    // seeking back to read.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff length = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (!in || length < 0) {
        error = "font file \"" + file.string() + "\" cannot be read";
        return nullptr;
    }
    // The constructor is private, which rules out make_unique. From here on, an early return frees
    // the half-built face.
    std::unique_ptr<FontFace> face(new FontFace());
    face->file_ = file;
    auto& data = face->impl_->data;
    data.resize(static_cast<std::size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data.data()), length)) {
        error = "font file \"" + file.string() + "\" cannot be read";
        return nullptr;
    }
    // A TrueType or OpenType header is at least 12 bytes; stb_truetype trusts the tables it finds,
    // so anything shorter or unrecognised is refused before it looks.
    const int offset = data.size() >= 12 ? stbtt_GetFontOffsetForIndex(data.data(), 0) : -1;
    if (offset < 0 || !stbtt_InitFont(&face->impl_->info, data.data(), offset)) {
        error = "font file \"" + file.string() + "\" is not a TrueType font";
        return nullptr;
    }
    // One divided by the font's units per em. With 2048 units per em, an ascent of 1536 units
    // becomes 0.75 em.
    const float scale = stbtt_ScaleForMappingEmToPixels(&face->impl_->info, 1.0f);
    if (!(scale > 0.0f)) {
        error = "font file \"" + file.string() + "\" has no usable em size";
        return nullptr;
    }
    face->impl_->emScale = scale;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&face->impl_->info, &ascent, &descent, &gap);
    face->ascent_ = static_cast<float>(ascent) * scale;
    face->descent_ = static_cast<float>(descent) * scale;
    face->lineGap_ = static_cast<float>(gap) * scale;
    return face;
}

const FontFace::Glyph& FontFace::GetGlyph(char32_t codepoint) const {
    auto fill = [this](char32_t cp, Glyph& g) {
        const stbtt_fontinfo& info = impl_->info;
        const float s = impl_->emScale;
        // A codepoint the font lacks gives index 0, whose own advance and box are then stored like
        // any other glyph's.
        g.index = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
        int advance = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&info, g.index, &advance, &lsb);
        g.advance = static_cast<float>(advance) * s;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // For a blank such as a space the box stays all zero, which is what makes Glyph::empty()
        // true; the advance is still set.
        if (!stbtt_IsGlyphEmpty(&info, g.index) && stbtt_GetGlyphBox(&info, g.index, &x0, &y0, &x1, &y1)) {
            g.x0 = static_cast<float>(x0) * s;
            g.y0 = static_cast<float>(y0) * s;
            g.x1 = static_cast<float>(x1) * s;
            g.y1 = static_cast<float>(y1) * s;
        }
    };
    if (codepoint < 128) {
        if (!asciiReady_[codepoint]) {
            fill(codepoint, ascii_[codepoint]);
            asciiReady_[codepoint] = true;
        }
        return ascii_[codepoint];
    }
    auto it = others_.find(codepoint);
    if (it == others_.end()) {
        Glyph g;
        fill(codepoint, g);
        // References into an unordered_map survive rehashing, so glyphs returned earlier stay
        // valid as the cache grows.
        it = others_.emplace(codepoint, g).first;
    }
    return it->second;
}

float FontFace::Kerning(int leftGlyph, int rightGlyph) const {
    // Takes glyph indexes from GetGlyph, not codepoints. A missing glyph on either side gets no
    // kerning.
    if (leftGlyph == 0 || rightGlyph == 0) return 0.0f;
    return static_cast<float>(stbtt_GetGlyphKernAdvance(&impl_->info, leftGlyph, rightGlyph)) * impl_->emScale;
}

bool FontFace::Rasterize(char32_t codepoint, float pixelSize, Bitmap& out) const {
    out = Bitmap{};
    const Glyph& g = GetGlyph(codepoint);
    if (g.empty() || !(pixelSize > 0.0f)) return false;
    // Font units straight to pixels: at 32 pixels per em and 2048 units per em the scale is 1/64,
    // so a 1024-unit stem is 16 pixels tall.
    const float scale = impl_->emScale * pixelSize;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&impl_->info, g.index, scale, scale, &x0, &y0, &x1, &y1);
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.xoff = x0;
    out.yoff = y0;
    // On this path `out` keeps its box but has no pixels, so callers must go by the return value.
    if (out.width <= 0 || out.height <= 0) return false;
    out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0);
    stbtt_MakeGlyphBitmap(&impl_->info, out.pixels.data(), out.width, out.height, out.width, scale, scale, g.index);
    return true;
}

const FontFace* Font::face() const {
    if (tried_) return face_.get();
    // Set before loading, so a failure is logged once and not retried on each call. A later change
    // of `file` has no effect either.
    tried_ = true;
    std::filesystem::path path = file;
    if (file.empty()) {
        error_ = "font \"" + name() + "\" names no file";
    } else {
        if (path.is_relative()) {
            Engine* engine = Engine::Current();
            // Without a running engine the path is taken from "content" under the working
            // directory.
            path = (engine ? engine->resources().contentDir() : std::filesystem::path("content")) / path;
        }
        std::string why;
        face_ = FontFace::Load(path, why);
        if (!face_) error_ = "font \"" + name() + "\": " + why;
    }
    if (!face_) log::Error(error_);
    return face_.get();
}

void DecodeUtf8(const std::string& text, std::vector<char32_t>& out) {
    out.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // With E2 82 at the end of the text, extra is 2 and only one byte follows, so E2 becomes
        // U+FFFD; 82 then fails as a lead byte and gives a second one.
        if (i + static_cast<std::size_t>(extra) >= n) {  // sequence cut off by the end of the string
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = s[i + static_cast<std::size_t>(k)];
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 * 64 + 41 = 233,
            // U+00E9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Only the lead byte is skipped, so a good character after a broken sequence is kept:
            // C3 41 42 gives U+FFFD, A, B.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
}

}  // namespace br
