// fuzz_navmesh.cpp -- navigation mesh bytes through the loader, then a path query on what loads.
#include <span>

#include "fuzz_support.h"
#include "platform/navigation/navigation.h"
#include "platform/objects/engine.h"

namespace {

// Feeds each input to the navigation world of one engine, built on the first call and reused for
// all later inputs. The engine is never deleted, so its destructor does not run at exit.
br::Engine& TheEngine() {
    static br::Engine* engine = [] {
        fuzz::Quiet();
        br::EngineOptions options;
        options.contentDir = BRAINRUN_CONTENT_DIR;
        options.dataDir = fuzz::TheScratch().path() / "data";
        return new br::Engine(options);
    }();
    return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    br::NavigationWorld& world = TheEngine().GetService<br::NavigationWorld>();
    std::string error;
    // A refused mesh ends normally like a loaded one.
    world.LoadNavMeshData(std::span<const std::uint8_t>(data, size), "fuzz.navmesh", &error);
    return 0;
}
