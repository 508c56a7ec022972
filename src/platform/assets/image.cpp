// image.cpp -- picture files through stb_image and stb_image_write. Both are compiled here with
// static linkage, so they never clash with copies other libraries carry.
#include "platform/assets/image.h"
#include "platform/base/file_read.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO  // files are read with the standard library so paths stay std::filesystem
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace br {
namespace {

// Far above any picture of the game (the largest is 320x320) and any screenshot.
constexpr int kMaxSide = 8192;
constexpr std::int64_t kMaxPixels = 4096 * 4096;

}  // namespace

std::array<std::uint8_t, 4> RgbaImage::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

void RgbaImage::Flip() {
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = pixels.data() + static_cast<std::size_t>(y) * row;
        std::uint8_t* b = pixels.data() + static_cast<std::size_t>(height - 1 - y) * row;
        std::swap_ranges(a, a + row, b);
    }
}

bool RgbaImage::Decode(const std::uint8_t* data, std::size_t size, const std::string& what, RgbaImage& out,
                       std::string& error) {
    if (size == 0) {
        error = what + ": the file is empty";
        return false;
    }
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        error = what + ": the file is too large";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    // The size is read from the header first: a file of a few dozen bytes can claim a picture of
    // gigabytes, which would be allocated before the data runs out.
    if (stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels) &&
        (w > kMaxSide || h > kMaxSide || static_cast<std::int64_t>(w) * h > kMaxPixels)) {
        error = what + ": the picture is too large (" + std::to_string(w) + "x" + std::to_string(h) + ", at most " +
                std::to_string(kMaxPixels) + " pixels)";
        return false;
    }
    stbi_uc* decoded = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
    if (!decoded) {
        // The reason is not always set (a chunk length past the end of the file leaves it null).
        const char* reason = stbi_failure_reason();
        error = what + ": not a readable picture (" + (reason ? reason : "damaged data") + ")";
        return false;
    }
    if (w <= 0 || h <= 0) {
        // Some formats' headers may say 0 wide or high; the decoder then hands back no pixels.
        stbi_image_free(decoded);
        error = what + ": the picture has no pixels (" + std::to_string(w) + "x" + std::to_string(h) + ")";
        return false;
    }
    out.width = w;
    out.height = h;
    out.pixels.assign(decoded, decoded + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(decoded);
    return true;
}

bool RgbaImage::Load(const std::filesystem::path& file, RgbaImage& out, std::string& error) {
    std::string data;
    if (!ReadTextFile(file, data, error)) return false;
    return Decode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), file.string(), out, error);
}

bool RgbaImage::WritePng(const std::filesystem::path& file, std::string& error) const {
    if (empty() || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        error = file.string() + ": nothing to write (the picture is empty)";
        return false;
    }
    std::vector<std::uint8_t> encoded;
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes->insert(bytes->end(), p, p + size);
    };
    if (!stbi_write_png_to_func(append, &encoded, width, height, 4, pixels.data(), width * 4)) {
        error = file.string() + ": the picture could not be encoded as PNG";
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = file.string() + ": cannot be written";
        return false;
    }
    out.write(reinterpret_cast<const char*>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
    if (!out) {
        error = file.string() + ": writing failed";
        return false;
    }
    return true;
}

}  // namespace br
