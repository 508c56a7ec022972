// resources.h -- templates and configuration assets loaded by name from the content folder.
//
//   content/templates/<Name>.json   an object tree that game code copies (Engine::Instantiate)
//   content/assets/<Name>.json      {"type": "SoundConfig", "fields": {...}}
// Each is read once and kept for the run. A missing or broken file is logged with the reason and
// yields null.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/objects/reflect.h"

namespace br {

class Engine;
class GameObject;
class Scene;

class Resources {
public:
    Resources(Engine& engine, std::filesystem::path contentDir);
    ~Resources();

    const std::filesystem::path& contentDir() const { return contentDir_; }

    // The root of a loaded template; never active, never updated, only copied.
    GameObject* LoadTemplate(std::string_view name);
    // The name of a template root, or empty for any other object.
    const std::string* TemplateName(const GameObject* root) const;

    template <class T>
    T* Load(std::string_view name) {
        Asset* a = LoadAsset(name, &TypeOf<T>());
        return static_cast<T*>(a);
    }
    // Loads an asset of any registered type; with `expected`, refuses another type.
    Asset* LoadAsset(std::string_view name, const TypeInfo* expected = nullptr);
    // Like LoadAsset/LoadTemplate, but reports the failure to the caller instead of the log.
    Asset* LoadAssetOrError(std::string_view name, const TypeInfo* expected, std::string& error);
    GameObject* LoadTemplateOrError(std::string_view name, std::string& error);

    // Templates and assets made in code (tests, tools) under a name.
    void AddTemplate(std::string name, GameObject* root);
    template <class T>
    T* AddAsset(std::string name, std::unique_ptr<T> asset) {
        T* raw = asset.get();
        AddAssetOfType(std::move(name), std::move(asset), TypeOf<T>());
        return raw;
    }
    void AddAssetOfType(std::string name, std::unique_ptr<Asset> asset, const TypeInfo& type);

    Scene& templateScene() { return *templates_; }

private:
    Engine& engine_;
    std::filesystem::path contentDir_;
    std::unique_ptr<Scene> templates_;
    std::map<std::string, GameObject*, std::less<>> templateByName_;
    std::map<const GameObject*, std::string> nameByTemplate_;
    std::map<std::string, std::unique_ptr<Asset>, std::less<>> assets_;
    std::vector<std::string> loading_;  // templates being read, to refuse a template inside itself
};

}  // namespace br
