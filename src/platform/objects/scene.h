// scene.h -- scenes (sets of objects loaded together) and loading them by build index.
#pragma once

#include <array>
#include <filesystem>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/objects/game_object.h"

namespace br {

class Engine;

class Scene {
public:
    Scene(std::string name, int buildIndex) : name_(std::move(name)), buildIndex_(buildIndex) {}

    const std::string& name() const { return name_; }
    int buildIndex() const { return buildIndex_; }
    // The file the scene was read from; empty for scenes made in code. Facilities keep their own
    // data beside it (a baked navigation mesh as <stem>.navmesh).
    const std::filesystem::path& path() const { return path_; }
    // Top-level objects in sibling order.
    const std::vector<GameObject*>& roots() const { return roots_; }
    std::size_t objectCount() const { return objects_.size(); }

private:
    friend class Engine;
    friend class SceneManager;
    friend class Transform;
    friend struct SerialAccess;
    friend struct SceneAccess;

    void AddRoot(GameObject* go, int index = -1);
    void RemoveRoot(GameObject* go);
    void Adopt(std::unique_ptr<GameObject> go);
    std::unique_ptr<GameObject> Release(GameObject* go);

    std::string name_;
    int buildIndex_;
    std::filesystem::path path_;
    std::vector<GameObject*> roots_;
    std::vector<std::unique_ptr<GameObject>> objects_;  // every object of the scene, any order
};

// The progress of a background load. Done once the new scene has replaced the old ones.
struct SceneLoad {
    int buildIndex = -1;
    bool isDone = false;
    bool failed = false;
    float progress = 0.0f;  // 0 while reading, 0.9 once read, 1 when done
};

class SceneManager {
public:
    explicit SceneManager(Engine& engine) : engine_(engine) {}

    // Reads content/scenes/build.json: {"scenes": ["first.json", "loading.json", ...]}.
    bool LoadBuildList(const std::filesystem::path& scenesDir);
    int sceneCountInBuildSettings() const { return static_cast<int>(buildList_.size()); }
    const std::filesystem::path& ScenePath(int buildIndex) const { return buildList_.at(buildIndex); }
    void SetBuildList(std::vector<std::filesystem::path> paths) { buildList_ = std::move(paths); }

    // Plain load: the scene replaces the loaded scenes at the start of the next frame. An index
    // outside the build list is logged and ignored.
    void LoadScene(int buildIndex);
    // Background load: the file is read on a worker thread; the scene replaces the loaded ones at
    // the start of the first frame after it was read (headless: the next frame, for determinism).
    std::shared_ptr<SceneLoad> LoadSceneAsync(int buildIndex);

    // The scene new objects go into: the last one loaded.
    Scene& activeScene() const { return *active_; }
    // Loaded scenes, the scene of objects kept across loads included (once it holds any). The
    // view is valid until the next call.
    std::span<Scene* const> LoadedScenes() const;

    // Build indexes of the scenes loaded so far, in load order.
    const std::vector<int>& LoadHistory() const { return history_; }
    // Why each refused load was refused (an index outside the build list, a scene file that
    // cannot be read or built), in order; the launcher reports them.
    const std::vector<std::string>& RefusedLoads() const { return refused_; }

    // Immediate load of a scene file, or of a scene file's text, replacing the loaded scenes
    // (tests and tools; the game loads by build index). Refuses a broken file with a message
    // naming the file, the object and the field (logged, and into `error` when given), and keeps
    // what was loaded. A pending load is not affected.
    bool LoadNow(const std::filesystem::path& file, std::string* error = nullptr, int buildIndex = -1);
    bool LoadText(const std::string& text, const std::string& fileName, std::string* error = nullptr,
                  int buildIndex = -1);

    // Applies a pending load (step 1 of the frame order); called by the engine.
    void ApplyPendingLoad();
    bool HasPendingLoad() const { return pending_ != nullptr; }

    struct Parsed;  // a scene file read and parsed, or the reason it could not be

private:
    friend class Engine;
    // Builds a parsed scene and lets it replace the loaded ones; false (with the reason logged
    // and put into `error`) if it cannot be built or was not read.
    bool Apply(const Parsed& parsed, int buildIndex, std::string* error);

    struct Pending {
        int buildIndex;
        bool background;
        std::shared_ptr<SceneLoad> progress;
        std::future<std::shared_ptr<Parsed>> parsed;
    };

    Engine& engine_;
    std::vector<std::filesystem::path> buildList_;
    std::unique_ptr<Scene> current_;
    std::unique_ptr<Scene> persistent_;  // "DontDestroyOnLoad"
    Scene* active_ = nullptr;
    std::unique_ptr<Pending> pending_;
    std::vector<int> history_;
    mutable std::array<Scene*, 2> loaded_{};
    std::vector<std::string> refused_;
    void Refuse(std::string message);
};

}  // namespace br
