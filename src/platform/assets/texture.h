// texture.h -- pictures the renderer draws with: material textures (content/textures/<name>.png)
// and UI sprite sheets (a file under the content folder). Loaded once per file and kept for the
// run; the GPU copy is the renderer's business.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/objects/engine.h"
#include "platform/assets/image.h"

namespace br {

class Texture {
public:
    Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    std::string name;  // the file, relative to the content folder
    RgbaImage image;
    std::uint64_t id() const { return id_; }  // unique for the run

private:
    std::uint64_t id_;
};

class TextureLibrary final : public EngineService {
public:
    explicit TextureLibrary(Engine& engine);
    ~TextureLibrary() override;

    // A material texture by name: content/textures/<name>.png (a name with an extension is taken
    // as it is); a name with a leading '/' is under the content folder itself
    // ("/scenes/level05.combined/Combined_atlas0": an atlas stored beside its scene). Null with one error line per name when it is missing or broken.
    const Texture* Get(std::string_view name);
    // A picture file relative to the content folder, e.g. "sprites/button.png".
    const Texture* GetFile(std::string_view relativePath);
    const Texture* GetFileOrError(std::string_view relativePath, std::string& error);
    // A picture made in code under a file name; false when the name is taken already.
    bool Add(std::string relativePath, RgbaImage image);

    static std::string FileForName(std::string_view name);

private:
    Engine& engine_;
    std::map<std::string, std::unique_ptr<Texture>, std::less<>> textures_;
    std::map<std::string, std::string, std::less<>> failures_;
    std::map<std::string, bool, std::less<>> reported_;
};

}  // namespace br
