// scene.cpp -- the build list and plain and background scene loads.
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/objects/engine.h"
#include "platform/objects/json_text.h"
#include "platform/objects/serialization.h"

namespace br {

// Loads scenes in two stages: reading and parsing a file, which may run on a worker thread, and
// applying it, which builds the objects and swaps them in. A request by build index fills the
// single pending slot with a future of the parsed file, and ApplyPendingLoad empties that slot at
// the start of a frame. LoadNow and LoadText bypass the slot and apply at once. A read or parse
// failure travels inside the parsed result as text, so all these paths report it through Apply.
struct SceneManager::Parsed {
    Json doc;
    std::string file;
    std::string error;
};

namespace {

std::shared_ptr<SceneManager::Parsed> ReadAndParse(const std::filesystem::path& file);
std::shared_ptr<SceneManager::Parsed> Parse(const std::string& text, const std::string& file);

}  // namespace

// Entries gather in a local list that replaces buildList_ only after the last one passes, so a bad
// file leaves the earlier list in force.
bool SceneManager::LoadBuildList(const std::filesystem::path& scenesDir) {
    const auto file = scenesDir / "build.json";
    Json j;
    std::string error;
    if (!ReadJsonFile(file, j, error)) {
        log::Error(error);
        return false;
    }
    if (!j.is_object() || !j.contains("scenes") || !j["scenes"].is_array()) {
        log::Error(file.string() + ": expected {\"scenes\": [\"file.json\", ...]}");
        return false;
    }
    std::vector<std::filesystem::path> list;
    for (const Json& e : j["scenes"]) {
        if (!e.is_string()) {
            log::Error(file.string() + ": every entry of \"scenes\" must be a file name");
            return false;
        }
        const std::filesystem::path p(e.get<std::string>());
        // Normalising first catches paths that climb out midway: "a/../../b.json" becomes
        // "../b.json" and is refused, while "a/../b.json" becomes "b.json" and passes.
        if (p.is_absolute() || p.lexically_normal().string().starts_with("..")) {
            log::Error(file.string() + ": scene \"" + p.string() + "\" lies outside the scenes folder");
            return false;
        }
        list.push_back(scenesDir / p);
    }
    buildList_ = std::move(list);
    return true;
}

std::span<Scene* const> SceneManager::LoadedScenes() const {
    std::size_t n = 0;
    // The returned view points into the mutable loaded_ array, which each call refills from the
    // front; n is both the count and the next free slot.
    if (current_) loaded_[n++] = current_.get();
    if (persistent_ && !persistent_->roots().empty()) loaded_[n++] = persistent_.get();
    return {loaded_.data(), n};
}

namespace {

std::shared_ptr<SceneManager::Parsed> ReadAndParse(const std::filesystem::path& file) {
    auto parsed = std::make_shared<SceneManager::Parsed>();
    parsed->file = file.string();
    std::string text;
    if (!ReadTextFile(file, text, parsed->error)) return parsed;
    return Parse(text, parsed->file);
}

std::shared_ptr<SceneManager::Parsed> Parse(const std::string& text, const std::string& file) {
    auto parsed = std::make_shared<SceneManager::Parsed>();
    parsed->file = file;
    ParseJsonText(text, file, parsed->doc, parsed->error);
    return parsed;
}

}  // namespace

void SceneManager::LoadScene(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= sceneCountInBuildSettings()) {
        Refuse("Scene with build index " + std::to_string(buildIndex) + " is not in the build list (" +
               std::to_string(sceneCountInBuildSettings()) + " scenes)");
        return;
    }
    auto progress = std::make_shared<SceneLoad>();
    progress->buildIndex = buildIndex;
    std::promise<std::shared_ptr<Parsed>> ready;
    // The file is read here, on the calling thread. Fulfilling the promise at once gives a plain
    // load the same form as a background one, so ApplyPendingLoad handles both.
    ready.set_value(ReadAndParse(buildList_[static_cast<std::size_t>(buildIndex)]));
    pending_ = std::make_unique<Pending>(Pending{buildIndex, false, progress, ready.get_future()});
}

std::shared_ptr<SceneLoad> SceneManager::LoadSceneAsync(int buildIndex) {
    auto progress = std::make_shared<SceneLoad>();
    progress->buildIndex = buildIndex;
    if (buildIndex < 0 || buildIndex >= sceneCountInBuildSettings()) {
        Refuse("Scene with build index " + std::to_string(buildIndex) + " is not in the build list (" +
               std::to_string(sceneCountInBuildSettings()) + " scenes)");
        // The caller still gets a non-null object, already finished and failed, so code polling
        // isDone does not wait for a load that was never queued.
        progress->failed = true;
        progress->isDone = true;
        return progress;
    }
    const std::filesystem::path file = buildList_[static_cast<std::size_t>(buildIndex)];
#if defined(__EMSCRIPTEN__)
    // The web build has no threads: the file is read now, and the load lands at the next frame.
    std::promise<std::shared_ptr<Parsed>> ready;
    ready.set_value(ReadAndParse(file));
    pending_ = std::make_unique<Pending>(Pending{buildIndex, true, progress, ready.get_future()});
#else
    // The path is captured by value because the worker may outlive this call. A future from
    // std::async blocks in its destructor, so replacing a pending load that is still being read
    // waits for that read.
    pending_ = std::make_unique<Pending>(
        Pending{buildIndex, true, progress, std::async(std::launch::async, [file] { return ReadAndParse(file); })});
#endif
    return progress;
}

void SceneManager::Refuse(std::string message) {
    log::Error(message);
    refused_.push_back(std::move(message));
}

void SceneManager::ApplyPendingLoad() {
    if (!pending_) return;
    if (pending_->background && !engine_.isHeadless()) {
        // Windowed, a background load lands once it is read; headless waits, for determinism.
        if (pending_->parsed.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    }
    // The slot is emptied before the scene is applied, so a load requested during Apply stays in
    // pending_ for a later call.
    std::unique_ptr<Pending> p = std::move(pending_);
    std::shared_ptr<Parsed> parsed = p->parsed.get();
    p->progress->progress = 0.9f;
    std::string why;
    if (!Apply(*parsed, p->buildIndex, &why)) {
        // Apply has already logged the reason, so it is stored directly; Refuse would log it
        // twice.
        refused_.push_back(why);
        p->progress->failed = true;
        p->progress->isDone = true;
        return;
    }
    p->progress->progress = 1.0f;
    p->progress->isDone = true;
}

bool SceneManager::Apply(const Parsed& parsed, int buildIndex, std::string* error) {
    if (!parsed.error.empty()) {
        log::Error(parsed.error);
        if (error) *error = parsed.error;
        return false;
    }
    try {
        serial::BuiltScene built = serial::BuildScene(engine_, parsed.doc, parsed.file, buildIndex);
        // Set while the scene is still owned here, before it moves into the engine. After LoadText
        // this is the name the caller passed.
        built.scene->path_ = parsed.file;
        engine_.ReplaceScene(std::move(built.scene), built.roots);
    } catch (const LoadError& e) {
        // The game never starts a half-built scene: what is loaded stays.
        log::Error(e.message);
        if (error) *error = e.message;
        return false;
    }
    return true;
}

bool SceneManager::LoadNow(const std::filesystem::path& file, std::string* error, int buildIndex) {
    return Apply(*ReadAndParse(file), buildIndex, error);
}

bool SceneManager::LoadText(const std::string& text, const std::string& fileName, std::string* error,
                            int buildIndex) {
    return Apply(*Parse(text, fileName), buildIndex, error);
}

}  // namespace br
