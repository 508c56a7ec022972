// fuzz_author.cpp -- the authoring tool's commands: the input is a batch file run on a copy of a
// small scene, as a level designer's script would be. The tool must refuse or apply each batch
// and leave a file it can read back.
#include <sstream>

#include "fuzz_support.h"
#include "game/register.h"
#include "tools/author_tool.h"

namespace {

const char* const kScene =
    "{\n"
    "  \"name\": \"Fuzz\",\n"
    "  \"objects\": [\n"
    "    {\"name\": \"Level\", \"components\": [{\"type\": \"GenerationLevel\"}]},\n"
    "    {\"name\": \"Camera\", \"position\": [-12, 11, 0], \"components\": [{\"type\": \"CameraFollow\"}]},\n"
    "    {\"template\": \"Road\", \"name\": \"Left\", \"position\": [0, 0, -6]}\n"
    "  ]\n"
    "}\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (fuzz::Quiet(), game::RegisterGameTypes(), true);
    (void)ready;
    const std::filesystem::path dir = fuzz::TheScratch().path();
    const std::filesystem::path scene = dir / "scene.json";
    const std::filesystem::path batch = dir / "batch.txt";
    {
        std::ofstream out(scene, std::ios::binary | std::ios::trunc);
        out << kScene;
    }
    fuzz::WriteFile(batch, data, size);
    std::ostringstream out, err;
    const int code = authoring::RunAuthorTool({scene.string(), "batch", batch.string()}, out, err);
    if (code != 0 && err.str().empty()) __builtin_trap();  // a refusal always says why
    if (code == 0) {
        // Whatever the tool wrote, it reads back.
        std::ostringstream out2, err2;
        if (authoring::RunAuthorTool({scene.string(), "list"}, out2, err2) != 0) {
            std::fprintf(stderr, "the tool wrote a scene it cannot read: %s\n", err2.str().c_str());
            __builtin_trap();
        }
    }
    return 0;
}
