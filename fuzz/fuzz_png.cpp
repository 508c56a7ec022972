// fuzz_png.cpp -- picture bytes through the decoder the renderer and the UI use.
#include "fuzz_support.h"
#include "platform/assets/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    br::RgbaImage image;
    std::string error;
    if (br::RgbaImage::Decode(data, size, "fuzz.png", image, error)) {
        if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
            __builtin_trap();
        // A decoded picture encodes again.
        if (image.width <= 256 && image.height <= 256) {
            const std::filesystem::path out = fuzz::TheScratch().path() / "out.png";
            if (!image.WritePng(out, error)) __builtin_trap();
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
