// fuzz_scene.cpp -- scene files through the engine's reader (as the authoring tool loads them: no
// game code runs), then written back and read again.
#include <string>

#include "fuzz_support.h"
#include "game/register.h"
#include "platform/objects/engine.h"
#include "platform/objects/scene_writer.h"

namespace {

br::Engine& TheEngine() {
    static br::Engine* engine = [] {
        fuzz::Quiet();
        game::RegisterGameTypes();
        br::EngineOptions options;
        options.contentDir = BRAINRUN_CONTENT_DIR;
        options.dataDir = fuzz::TheScratch().path() / "data";
        options.authoring = true;
        return new br::Engine(options);
    }();
    return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    br::Engine& engine = TheEngine();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!engine.LoadSceneText(text, "fuzz.json", &error)) return 0;
    // What loads must write back into text that loads again.
    const std::string written = br::WriteSceneFileText(engine.scenes().activeScene(), engine.resources());
    if (!engine.LoadSceneText(written, "fuzz-written.json", &error)) {
        std::fprintf(stderr, "a loaded scene wrote text that does not load: %s\n", error.c_str());
        __builtin_trap();
    }
    return 0;
}
