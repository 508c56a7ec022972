// font.h -- TrueType fonts for UI texts: glyph metrics for layout and glyph bitmaps for drawing.
//
// A Font asset (content/assets/<Name>.json, {"type": "Font", "fields": {"file": "fonts/X.ttf"}})
// names a TTF file under the content folder. The file is read on first use and kept for the run.
// Metrics are in em units (multiply by a font size to get canvas units), y up, so layout does not
// depend on the pixel size a text is finally drawn at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/objects/reflect.h"

namespace br {

// One loaded TrueType face. The font library's types stay inside font.cpp.
class FontFace {
public:
    struct Glyph {
        int index = 0;         // 0: the face has no glyph for the codepoint (drawn as its "missing" box)
        float advance = 0.0f;  // em units
        // Ink box relative to the pen on the baseline, em units, y up; empty for blanks.
        float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
        bool empty() const { return x1 <= x0 || y1 <= y0; }
    };

    // A glyph rasterised at a pixel size: 8-bit coverage, rows top to bottom. (xoff, yoff) place
    // its top-left corner relative to the pen, in pixels, y down (the usual bitmap convention).
    struct Bitmap {
        int width = 0, height = 0, xoff = 0, yoff = 0;
        std::vector<std::uint8_t> pixels;
    };

    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Reads and checks a TTF file; null with `error` set when it is missing or not a font.
    static std::unique_ptr<FontFace> Load(const std::filesystem::path& file, std::string& error);

    float ascent() const { return ascent_; }    // em units above the baseline (positive)
    float descent() const { return descent_; }  // em units below the baseline (negative)
    float lineGap() const { return lineGap_; }
    // Distance between two baselines at size 1.
    float lineHeight() const { return ascent_ - descent_ + lineGap_; }

    // Cached per codepoint after the first request.
    const Glyph& GetGlyph(char32_t codepoint) const;
    bool HasGlyph(char32_t codepoint) const { return GetGlyph(codepoint).index != 0; }
    // Extra advance between two glyph indexes, em units (usually negative or zero).
    float Kerning(int leftGlyph, int rightGlyph) const;

    // Coverage bitmap of one glyph at `pixelSize` pixels per em; false for blanks.
    bool Rasterize(char32_t codepoint, float pixelSize, Bitmap& out) const;

    const std::filesystem::path& file() const { return file_; }

private:
    struct Impl;
    FontFace();

    std::unique_ptr<Impl> impl_;
    std::filesystem::path file_;
    float ascent_ = 0.0f, descent_ = 0.0f, lineGap_ = 0.0f;
    mutable Glyph ascii_[128];
    mutable bool asciiReady_[128] = {};
    mutable std::unordered_map<char32_t, Glyph> others_;
};

// The asset texts name. `file` is relative to the content folder (an absolute path is used as is).
class Font : public Asset {
public:
    std::string file;

    template <class F>
    void Reflect(F& f) {
        f("file", file);
    }

    // The face, read on first use; null (with one error line in the log) when it cannot be read.
    const FontFace* face() const;
    const std::string& error() const { return error_; }

private:
    mutable std::unique_ptr<FontFace> face_;
    mutable bool tried_ = false;
    mutable std::string error_;
};

// Decodes UTF-8; malformed bytes become U+FFFD so a bad string still lays out.
void DecodeUtf8(const std::string& text, std::vector<char32_t>& out);

}  // namespace br
