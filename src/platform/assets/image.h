// image.h -- 8-bit RGBA pictures in memory, read from PNG (and the other formats stb_image knows)
// and written as PNG. Rows run top to bottom, as image files store them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/math.h"

namespace br {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, row 0 at the top

    bool empty() const { return width <= 0 || height <= 0; }
    // Pixel (x, y) with y counted from the top row; {0,0,0,0} outside the picture.
    std::array<std::uint8_t, 4> At(int x, int y) const;
    void Flip();  // swaps rows top to bottom (GL reads back bottom-up)

    // Reads a picture file; false with `error` naming the file and the reason.
    static bool Load(const std::filesystem::path& file, RgbaImage& out, std::string& error);
    // Decodes a picture held in memory; `what` names it in the error.
    static bool Decode(const std::uint8_t* data, std::size_t size, const std::string& what, RgbaImage& out,
                       std::string& error);
    // Writes a PNG; false with `error` naming the file when it cannot be written.
    bool WritePng(const std::filesystem::path& file, std::string& error) const;
};

}  // namespace br
