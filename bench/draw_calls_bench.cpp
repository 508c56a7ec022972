// draw_calls_bench -- draw calls and frame time of a level scene before and after mesh combining.
//
//   xvfb-run -a -s "-screen 0 540x960x24" ./build/release/bench/draw_calls_bench
//       [--scene level30.json] [--content DIR]   (a scene file in DIR/scenes; DIR: the build's content)
//
// The level is loaded in a real window (it needs a display) from a mirror of the content folder in
// a temporary folder: every entry of content/ is linked, only content/scenes/ is a folder of its
// own, so the combined files go beside the mirrored scene and the real content stays untouched.
// The level runs a second of game time (the street is laid, the game starts), then
// BM_DrawLevel/combined:0 times frames as authored. BM_DrawLevel/combined:1 first combines the
// level: with the scene's MeshCombinerSetup when it has one, else with one made here over every
// top-level object whose subtree has no body and no skinned renderer (the street's static parts),
// then runs the two authoring commands and times the frames again. Counters: draw_calls,
// triangles, renderers (static renderers drawn), batches.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "game/register.h"
#include "platform/objects/engine.h"
#include "platform/render/mesh_combine.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/objects/scene.h"
#include "platform/render/window.h"
#include "world/authoring/authoring_commands.h"
#include "world/authoring/mesh_combiner_setup.h"

namespace {

std::string g_scene = "level30.json";
std::filesystem::path g_content;  // empty: the build's content folder

class Level {
public:
    Level() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brainrun-drawcalls-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        folder_ = pattern;
        const std::filesystem::path content = folder_ / "content";
        std::filesystem::create_directories(content / "scenes");
        std::filesystem::create_directories(folder_ / "data");
        const std::filesystem::path real =
            std::filesystem::canonical(g_content.empty() ? BuildContent(folder_ / "data") : g_content);
        for (const auto& entry : std::filesystem::directory_iterator(real)) {
            if (entry.path().filename() == "scenes") continue;
            std::filesystem::create_symlink(entry.path(), content / entry.path().filename());
        }
        for (const auto& entry : std::filesystem::directory_iterator(real / "scenes")) {
            if (entry.is_regular_file())
                std::filesystem::copy_file(entry.path(), content / "scenes" / entry.path().filename());
        }
        sceneFile_ = content / "scenes" / g_scene;

        std::string error;
        window_ = br::Window::Open(br::WindowOptions{}, error);
        if (!window_) throw std::runtime_error("no window can be opened here: " + error);
        game::RegisterGameTypes();
        authoring::RegisterAuthoringCommands();
        br::EngineOptions options;
        options.contentDir = content;
        options.dataDir = folder_ / "data";
        engine_ = std::make_unique<br::Engine>(options);
        window_->Attach(*engine_);
        renderer_ = &engine_->GetService<br::RenderService>();
        if (!renderer_->SetUp()) throw std::runtime_error(renderer_->setupError());
        if (!engine_->LoadSceneFile(sceneFile_, &error)) throw std::runtime_error(error);
        for (int i = 0; i < 60; ++i) Frame();
    }
    ~Level() {
        engine_.reset();
        window_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    void Frame() {
        window_->PumpEvents();
        engine_->Frame(1.0f / 60.0f);
        window_->Present();
    }
    const br::RenderStats& stats() const { return renderer_->lastFrame(); }

    // Combines the level once, as the designer would with the authoring tool.
    void Combine() {
        if (combined_) return;
        combined_ = true;
        auto* setup = engine_->FindObjectOfType<MeshCombinerSetup>(true);
        if (!setup) {
            br::GameObject* go = engine_->CreateObject("MeshCombiner");
            setup = go->AddComponent<MeshCombinerSetup>();
            setup->textureCombiner = go->AddComponent<br::TextureCombiner>();
            setup->meshCombiner = go->AddComponent<br::MeshCombiner>();
            setup->meshCombiner->textureCombiner = setup->textureCombiner;
            const std::vector<br::GameObject*> roots = engine_->scenes().activeScene().roots();
            for (br::GameObject* root : roots) {
                br::GameObject& g = *root;
                if (!g.GetComponentsInChildren<br::Rigidbody>(true).empty() ||
                    !g.GetComponentsInChildren<br::SkinnedMeshRenderer>(true).empty() || &g == go)
                    continue;
                setup->transformParentsObjects.emplace_back(&g);
            }
        }
        for (const char* command : {"CreatTextureCombine", "CreatMeshCombine"}) {
            authoring::CommandContext ctx{*engine_, engine_->scenes().activeScene(), sceneFile_, {}};
            authoring::FindCommand("MeshCombinerSetup", command)(*setup, ctx);
            for (const auto& line : ctx.messages) std::cerr << command << ": " << line << "\n";
        }
        for (int i = 0; i < 3; ++i) Frame();
    }

private:
    // The build's content folder, as an engine with default options finds it.
    static std::filesystem::path BuildContent(const std::filesystem::path& dataDir) {
        br::EngineOptions options;
        options.dataDir = dataDir;
        br::Engine probe(options);
        return probe.resources().contentDir();
    }

    std::filesystem::path folder_;
    std::filesystem::path sceneFile_;
    std::unique_ptr<br::Window> window_;
    std::unique_ptr<br::Engine> engine_;
    br::RenderService* renderer_ = nullptr;
    bool combined_ = false;
};

std::unique_ptr<Level> g_level;

void BM_DrawLevel(benchmark::State& state) {
    if (!g_level) {
        try {
            g_level = std::make_unique<Level>();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    if (state.range(0) == 1) g_level->Combine();
    for (auto _ : state) g_level->Frame();
    const br::RenderStats& s = g_level->stats();
    state.counters["draw_calls"] = s.drawCalls;
    state.counters["triangles"] = s.triangles;
    state.counters["renderers"] = s.meshRenderers;
    state.counters["batches"] = s.batches;
}
BENCHMARK(BM_DrawLevel)->ArgName("combined")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i + 1 < argc;) {
        const std::string option = argv[i];
        if (option != "--scene" && option != "--content") {
            ++i;
            continue;
        }
        if (option == "--scene") {
            g_scene = argv[i + 1];
        } else {
            g_content = argv[i + 1];
        }
        for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
        argc -= 2;
    }
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#ifndef NDEBUG
    benchmark::AddCustomContext("brainrun_build", "not a release build: the numbers do not count");
#endif
    benchmark::AddCustomContext("scene", g_scene);
    benchmark::RunSpecifiedBenchmarks();
    g_level.reset();
    benchmark::Shutdown();
    return 0;
}
