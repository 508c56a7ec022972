// fuzz_template.cpp -- template and asset files through the resources reader, beside the real
// content (a fuzzed template may name real templates and assets). The first byte picks the kind.
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "game/register.h"
#include "platform/objects/engine.h"
#include "platform/objects/resources.h"

namespace {

struct World {
    std::filesystem::path content;
    std::unique_ptr<br::Engine> engine;
};

World& TheWorld() {
    static World* world = [] {
        fuzz::Quiet();
        game::RegisterGameTypes();
        auto* w = new World;
        w->content = fuzz::ContentWithOwnFolders();
        br::EngineOptions options;
        options.contentDir = w->content;
        options.dataDir = fuzz::TheScratch().path() / "data";
        options.authoring = true;
        w->engine = std::make_unique<br::Engine>(options);
        return w;
    }();
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    World& w = TheWorld();
    const bool asset = (data[0] & 1) != 0;
    const std::filesystem::path file = w.content / (asset ? "assets" : "templates") / "FuzzInput.json";
    fuzz::WriteFile(file, data + 1, size - 1);
    // A fresh reader for each input: the cache would answer the second time without reading.
    br::Resources resources(*w.engine, w.content);
    std::string error;
    if (asset) {
        resources.LoadAssetOrError("FuzzInput", nullptr, error);
    } else {
        resources.LoadTemplateOrError("FuzzInput", error);
    }
    return 0;
}
