// The game's own content as the game core needs it (content/scenes, content/assets), and the
// headless game from the command line: a fresh start goes from scene 0 to scene 2 and leaves
// exactly the first-start keys.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "actors/skins_config.h"
#include "core/game_controller.h"
#include "core/observer_pattern.h"
#include "core/player_data.h"
#include "core/sound_config.h"
#include "core_fixture.h"
#include "support/run_program.h"
#include "world/camera_follow.h"
#include "world/car_container.h"
#include "platform/animation/particles.h"
#include "platform/render/camera.h"
#include "platform/base/json.h"

namespace core_test {
namespace {

// A file that cannot be opened leaves the stream failed, and parse then throws, as it does for
// malformed text. A wrong path therefore fails the test with an exception instead of handing back
// an empty value that a later count would misread.
nlohmann::json ReadJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in);
}

// Component type names of every object of a scene file, children and placed templates
// included. A placed template counts its template's components once, plus any components the
// placement adds of a type the template does not have.
void CollectComponentTypes(const nlohmann::json& objects, std::multiset<std::string>& types);

// The object's types gather in a set of its own and join the caller's at the end, so the duplicate
// check compares with this object and its template, not with objects read before it. With a
// template holding A and B and a placement listing A and C, the object adds A, B and C once each.
void CollectObject(const nlohmann::json& o, std::multiset<std::string>& types) {
    std::multiset<std::string> own;
    if (o.contains("template")) {
        // The template goes through this same function, so a template built on another template is
        // followed down too. The chain has to end: a template that led back to itself would
        // recurse without limit.
        const auto file = GameContent() / "templates" / (o["template"].get<std::string>() + ".json");
        CollectObject(ReadJson(file), own);
    }
    if (o.contains("components"))
        for (const auto& c : o["components"]) {
            const auto type = c["type"].get<std::string>();
            // An object without a template may list a type twice and have it counted twice. With a
            // template, a type already in the set is taken as an override of the template's
            // component and adds nothing.
            if (!o.contains("template") || own.count(type) == 0) own.insert(type);
        }
    // Children come after the component loop. Were they collected first, a type found on a child
    // would make the check above drop the same type on the placed object itself.
    if (o.contains("children")) CollectComponentTypes(o["children"], own);
    types.insert(own.begin(), own.end());
}

void CollectComponentTypes(const nlohmann::json& objects, std::multiset<std::string>& types) {
    for (const auto& o : objects) CollectObject(o, types);
}

std::multiset<std::string> ComponentTypes(const nlohmann::json& scene) {
    std::multiset<std::string> types;
    CollectComponentTypes(scene["objects"], types);
    return types;
}

class GameContentTest : public CoreTest {
protected:
    // This replaces the base SetUp without calling it, so the engine made here runs on the game's
    // real content.
    void SetUp() override {
        RegisterCoreTestTypes();
        MakeEngine(GameContent());
    }
};

TEST_F(GameContentTest, TheBuildHasTheFirstTheLoadingAndOneSceneForEachLevel) {
    // Levels sit behind the two fixed scenes, at indices 2 to levelMax + 1. With 30 levels that
    // makes 32 scenes, the last at index 31.
    const int levelMax = PlayerData().LevelMax;
    ASSERT_EQ(engine->scenes().sceneCountInBuildSettings(), levelMax + 2);
    EXPECT_EQ(engine->scenes().ScenePath(0).filename(), "first.json");
    EXPECT_EQ(engine->scenes().ScenePath(1).filename(), "loading.json");
    EXPECT_EQ(ComponentTypes(ReadJson(engine->scenes().ScenePath(0))).count("FirstGame"), 1u);
    EXPECT_EQ(ComponentTypes(ReadJson(engine->scenes().ScenePath(1))).count("LoadLevels"), 1u);
    // The per-scene checks would also pass if two indices named the same file; the set of paths is
    // what catches a level listed twice.
    std::set<std::filesystem::path> distinct;
    for (int i = 2; i < levelMax + 2; ++i) {
        const auto path = engine->scenes().ScenePath(i);
        distinct.insert(path);
        const auto types = ComponentTypes(ReadJson(path));
        EXPECT_EQ(types.count("ObserverPattern"), 1u) << path;
        EXPECT_EQ(types.count("GameController"), 1u) << path;
        EXPECT_EQ(types.count("ObjectsPool"), 1u) << path;
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(levelMax));
}

TEST_F(GameContentTest, TheFirstAndLastLevelScenesLoadWithTheirController) {
    // The last index is written out, so it has to follow when the number of levels changes: it is
    // LevelMax + 1.
    for (int index : {2, 31}) {
        std::string error;
        // No frame is stepped after the load, so the controller, its pool and its configuration
        // must be in place by the time LoadSceneFile returns. The second pass does the same with a
        // level already loaded.
        ASSERT_TRUE(engine->LoadSceneFile(engine->scenes().ScenePath(index), &error, index)) << error;
        ASSERT_NE(GameController::Instance, nullptr);
        EXPECT_NE(GameController::Instance->GetObjectsPool(), nullptr);
        EXPECT_NE(ObserverPattern::Instance, nullptr);
        EXPECT_NE(GameController::Instance->GetSkinsPeople, nullptr);
        EXPECT_NE(GameController::Instance->GetSkinsZombie, nullptr);
        EXPECT_NE(GameController::Instance->GetCarContainer, nullptr);
        ASSERT_NE(GameController::Instance->SoundInfoConfig, nullptr);
    }
    // The log covers both loads. The text after the check is evaluated on failure alone, so
    // front() is not reached with an empty list.
    EXPECT_TRUE(log.Texts(br::log::Level::Error).empty()) << log.Texts(br::log::Level::Error).front();
}

// The win's confetti as a level shows it: drawn over the win panel, spread over the screen while
// it flies, and some of it above the panel (the panel covers the middle of a portrait screen).
// Where particles fly is the drawing's business: this one runs as a windowed engine.
class DrawnGameContentTest : public GameContentTest {
protected:
    // The flag is set in the constructor because the test framework calls SetUp after
    // construction, and SetUp is where the engine is made. Set any later, it would come after
    // that.
    DrawnGameContentTest() { headless = false; }
};

TEST_F(DrawnGameContentTest, TheWinConfettiFliesOverTheScreenInFrontOfTheWinPanel) {
    std::string error;
    ASSERT_TRUE(engine->LoadSceneFile(engine->scenes().ScenePath(2), &error, 2)) << error;
    Step();
    const br::Camera* camera = br::Camera::Main(*engine);
    ASSERT_NE(camera, nullptr);
    const auto* follow = camera->gameObject().GetComponent<CameraFollow>();
    ASSERT_NE(follow, nullptr);
    const br::ParticleSystem* confetti = follow->confettiEffect.Get();
    ASSERT_NE(confetti, nullptr);
    EXPECT_TRUE(confetti->drawOverUi);
    // The effect is started through the hub's event, not on the particle system directly, so the
    // link from the event to the camera's confetti is covered as well.
    ObserverPattern::Instance->onConfettiShowAction.Invoke();

    const float width = static_cast<float>(engine->screen().width);
    const float height = static_cast<float>(engine->screen().height);
    const double start = engine->time().time;
    // The times are offsets from the raise and belong to one flight. The second pass steps on from
    // 2.6 s to 3.6 s, it does not start the effect again.
    for (double at : {2.6, 3.6, 5.2}) {
        while (engine->time().time - start < at) Step();
        const auto positions = confetti->particles().positions;
        // A share of very few particles would say little, and the shares below divide by this
        // count, so it must not be zero.
        ASSERT_GT(positions.size(), 10u) << "at " << at << " s";
        int onScreen = 0, abovePanel = 0;
        for (const br::Vector3& p : positions) {
            const br::Vector3 s = camera->WorldToScreenPoint(p);
            // A point behind the camera can still project to x and y inside the screen, so depth
            // is checked along with the four edges.
            if (s.z <= 0.0f || s.x < 0.0f || s.x > width || s.y < 0.0f || s.y > height) continue;
            ++onScreen;
            // Screen y grows upwards here, so this counts the top fifth: on a screen 1000 high,
            // particles above 800.
            if (s.y > 0.8f * height) ++abovePanel;
        }
        // The count is a double so that the divisions are not integer ones. Particles off the
        // screen stay in it: of 200, at least 141 must be visible and at least 21 in the top
        // fifth.
        const auto n = static_cast<double>(positions.size());
        EXPECT_GT(onScreen / n, 0.7) << "at " << at << " s";
        EXPECT_GT(abovePanel / n, 0.1) << "at " << at << " s";
    }
}

TEST_F(GameContentTest, TheBackgroundMusicNamesAFileThatExists) {
    auto* config = engine->resources().Load<SoundConfig>("SoundConfig");
    ASSERT_NE(config, nullptr);
    br::AudioClip* clip = config->GetAudioClip(SoundTypeEnum::Music, SoundNameEnum::BackMusic);
    ASSERT_NE(clip, nullptr);
    // The clip's file is relative to the content folder, so it is joined to that folder before the
    // disk is asked.
    EXPECT_TRUE(std::filesystem::exists(GameContent() / clip->file)) << clip->file;
}

TEST(HeadlessGameTest, AFreshStartLoadsSceneZeroThenSceneTwoAndStoresTheFirstStartKeys) {
    test::TempDir dir;
    // The data folder is named but not created here, so the program finds no earlier settings and
    // has to take the first-start path.
    const auto data = dir.path() / "EMPTY";
    const auto report = dir.path() / "R.json";
    const std::string command = std::string(BRAINRUN_BINARY) + " --headless --data-dir " + data.string() +
                                " --frames 30 --report " + report.string();
    const test::ProgramRun run = test::RunProgram(command);
    // A failed run stops the test here and shows the program's output, since the report read next
    // may not have been written.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const nlohmann::json j = ReadJson(report);
    // The list has to match in full and in order, so a visit to scene 1 on the way would fail it.
    EXPECT_EQ(j["scenes_loaded"], nlohmann::json::array({0, 2}));
    EXPECT_EQ(j["frames"], 30);
    EXPECT_EQ(StoredKeys(data / "settings.db"), FirstStartKeys());
}

}  // namespace
}  // namespace core_test
