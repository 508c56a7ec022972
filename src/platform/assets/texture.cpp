// texture.cpp -- the picture cache behind material textures and UI sprites.
#include "platform/assets/texture.h"

#include <atomic>

#include "platform/base/log.h"

namespace br {
namespace {
// Resolves picture names to paths, decodes each path at most once and hands out raw pointers to
// textures the library owns. Get builds the path, GetFile adds logging, and GetFileOrError does
// the lookup and loading. Successes and failures are remembered under the path text as given, so
// two spellings of one file are separate entries. Add puts pictures made in code into the same
// map.
std::atomic<std::uint64_t> g_nextTextureId{1};
}  // namespace

Texture::Texture() : id_(g_nextTextureId++) {}

TextureLibrary::TextureLibrary(Engine& engine) : engine_(engine) {}
TextureLibrary::~TextureLibrary() = default;

std::string TextureLibrary::FileForName(std::string_view name) {
    // A leading '/' names a picture under the content folder itself (atlases beside a scene).
    const bool fromContent = !name.empty() && name.front() == '/';
    if (fromContent) name.remove_prefix(1);
    std::string file = (fromContent ? "" : "textures/") + std::string(name);
    // Only the last path component counts: "/scenes/level05.combined/Combined_atlas0" gains
    // ".png", while "wall.v2" keeps ".v2" and gains nothing.
    if (std::filesystem::path(name).extension().empty()) file += ".png";
    return file;
}

const Texture* TextureLibrary::Get(std::string_view name) { return GetFile(FileForName(name)); }

const Texture* TextureLibrary::GetFile(std::string_view relativePath) {
    std::string error;
    const Texture* t = GetFileOrError(relativePath, error);
    // Kept apart from failures_, since a direct GetFileOrError call may have stored the failure
    // without logging it.
    if (!t && !reported_.contains(relativePath)) {
        reported_.emplace(std::string(relativePath), true);
        log::Error(error);
    }
    return t;
}

const Texture* TextureLibrary::GetFileOrError(std::string_view relativePath, std::string& error) {
    if (auto it = textures_.find(relativePath); it != textures_.end()) return it->second.get();
    if (auto it = failures_.find(relativePath); it != failures_.end()) {
        error = it->second;
        return nullptr;
    }
    const std::filesystem::path rel(relativePath);
    const std::filesystem::path file = rel.is_absolute() ? rel : engine_.resources().contentDir() / rel;
    auto texture = std::make_unique<Texture>();
    std::string why;
    if (relativePath.empty()) {
        why = "no file named";
    } else if (!std::filesystem::exists(file)) {
        why = file.string() + " not found";
    } else {
        RgbaImage::Load(file, texture->image, why);
    }
    // The picture itself tells success: Decode sets the size only once decoding has worked, so a
    // failed load leaves it at 0x0.
    if (texture->image.empty()) {
        error = "Texture \"" + std::string(relativePath) + "\": " + why;
        failures_.emplace(std::string(relativePath), error);
        return nullptr;
    }
    texture->name = std::string(relativePath);
    const Texture* raw = texture.get();
    textures_.emplace(std::string(relativePath), std::move(texture));
    return raw;
}

bool TextureLibrary::Add(std::string relativePath, RgbaImage image) {
    if (image.empty() || textures_.contains(relativePath)) return false;
    auto texture = std::make_unique<Texture>();
    texture->name = relativePath;
    texture->image = std::move(image);
    // Keeps a path out of both maps at once.
    failures_.erase(relativePath);
    textures_.emplace(std::move(relativePath), std::move(texture));
    return true;
}

}  // namespace br
