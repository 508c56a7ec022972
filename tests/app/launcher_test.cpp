// The headless launcher as a user runs it: options, exit codes and the report file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/launcher.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "platform/base/json.h"
#include "platform/base/settings_store.h"

namespace test {
namespace {

using Result = ProgramRun;

// Starts the built game as a process of its own, so a test learns of the run only from the exit
// code, the output and the files in the folders it names in `args`.
Result RunGame(const std::string& args) { return RunProgram(std::string(BRAINRUN_BINARY) + " " + args); }

TEST(LauncherTest, HeadlessRunWritesTheReport) {
    TempDir dir;
    const auto report = dir.path() / "report.json";
    const Result r = RunGame("--headless --frames 60 --seed 3 --data-dir " + (dir.path() / "data").string() +
                             " --report " + report.string());
    // Stops here on a failed run, with the program's output as the message; otherwise the parse
    // below would throw on a missing report and hide the cause.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::ifstream in(report);
    const nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["frames"], 60);
    EXPECT_TRUE(j["sim_ms_per_frame"].is_number());
    EXPECT_GE(j["sim_ms_per_frame"].get<double>(), 0.0);
    EXPECT_TRUE(j["levels"].is_array());
    EXPECT_TRUE(j["screens"].is_array());
    // The test never makes the "data" folder itself, so this also shows that the run sets up its
    // own store.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "settings.db"));
}

TEST(LauncherTest, SecondsCountGameTimeAtSixtyFramesPerSecond) {
    TempDir dir;
    const auto report = dir.path() / "r.json";
    const Result r = RunGame("--headless --seconds 0.5 --data-dir " + dir.path().string() + " --report " + report.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::ifstream in(report);
    // 0.5 s at 60 frames a second is 30 frames.
    EXPECT_EQ(nlohmann::json::parse(in)["frames"], 30);
}

TEST(LauncherTest, TheFirstSceneLoadsTheStoredLevelAndLevelOptionSetsIt) {
    TempDir dir;
    const auto report = dir.path() / "r.json";
    const std::string common = " --headless --frames 5 --data-dir " + dir.path().string() + " --report " + report.string();
    ASSERT_EQ(RunGame(common).exitCode, 0);
    std::ifstream first(report);
    // With nothing stored, scene 0 is followed by scene 2, the scene of level 1. A level's scene
    // number is the level plus one, so level 5 below gives 6.
    EXPECT_EQ(nlohmann::json::parse(first)["scenes_loaded"], nlohmann::json::array({0, 2}));

    // A second folder, because the run above has already left its settings in the first one.
    TempDir fresh;
    const auto report2 = fresh.path() / "r.json";
    ASSERT_EQ(RunGame("--headless --frames 5 --level 5 --data-dir " + fresh.path().string() + " --report " +
                      report2.string())
                  .exitCode,
              0);
    std::ifstream second(report2);
    EXPECT_EQ(nlohmann::json::parse(second)["scenes_loaded"], nlohmann::json::array({0, 6}));

    // The fresh store is a first start's, at the chosen level: every key the game keeps is there,
    // so play only changes values; a stored player keeps its money when the level is chosen.
    {
        // The inner block closes this store before the game is started again on the same folder,
        // so the two do not hold it open together.
        br::SettingsStore store(fresh.path());
        for (const char* key : {"IsFirstStart", "Money", "GdprAccept", "music_on", "sound_on", "tutorialJoystick"})
            EXPECT_TRUE(store.HasKey(key)) << key;
        EXPECT_EQ(store.GetInt("Level", 0), 5);
        EXPECT_EQ(store.GetInt("LevelCompletedCount", 0), 5);
        EXPECT_EQ(store.GetInt("music_on", 0), 1);
        // A marker value: if choosing a level rebuilt the store as for a first start, the 40 would
        // be gone after the next run.
        store.SetInt("Money", 40);
    }
    ASSERT_EQ(RunGame("--headless --frames 5 --level 7 --data-dir " + fresh.path().string()).exitCode, 0);
    br::SettingsStore store(fresh.path());
    EXPECT_EQ(store.GetInt("Level", 0), 7);
    EXPECT_EQ(store.GetInt("Money", 0), 40);
}

TEST(LauncherTest, BadCommandLinesAreRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The levels 0 and 31 lie just outside the range, and 2147483647 is the largest 32-bit int,
    // where adding one to get a scene number would overflow. "2x" shows that a number with
    // trailing characters is refused as a whole. "inf" and "nan" are spellings the C library's
    // number parser accepts, so they need a check of their own. The last two rows depend on the
    // machine: /nonexistent-folder must be absent and /tmp must be a folder.
    const Case cases[] = {
        {{"--headless", "--frmes", "3"}, "unknown option \"--frmes\""},
        {{"--headless", "--frames"}, "option --frames needs a value"},
        {{"--frames", "-1"}, "--frames needs a whole number from 0, got \"-1\""},
        {{"--seconds", "soon"}, "--seconds needs a number of seconds from 0, got \"soon\""},
        {{"--level", "2x"}, "--level needs a level from 1 to 30, got \"2x\""},
        {{"--level", "0"}, "--level needs a level from 1 to 30, got \"0\""},
        {{"--level", "31"}, "--level needs a level from 1 to 30, got \"31\""},
        {{"--level", "2147483647"}, "--level needs a level from 1 to 30, got \"2147483647\""},
        {{"--seconds", "inf"}, "--seconds needs a number of seconds from 0, got \"inf\""},
        {{"--seconds", "nan"}, "--seconds needs a number of seconds from 0, got \"nan\""},
        {{"--headless", "--screenshot", "f.png"}, "--screenshot needs a window and cannot be used with --headless"},
        {{"--report", "/nonexistent-folder/r.json"}, "--report: the folder /nonexistent-folder does not exist"},
        {{"--report", "/tmp"}, "--report: /tmp is a folder, not a file"},
    };
    for (const Case& c : cases) {
        // New for each case, so a message left by the case before cannot satisfy the comparison.
        app::LaunchOptions o;
        std::string error;
        EXPECT_FALSE(app::ParseOptions(c.args, o, error));
        EXPECT_EQ(error, c.error);
    }
    // The same refusals through the whole program: exit code 2 stands for a bad command line,
    // apart from the 3 of a refused scene. The text is only searched for here, as the output may
    // hold more than the message.
    const Result r = RunGame("--headless --frmes 3");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("unknown option \"--frmes\""), std::string::npos) << r.output;
    const Result level = RunGame("--headless --frames 1 --level 31");
    EXPECT_EQ(level.exitCode, 2);
    EXPECT_NE(level.output.find("--level needs a level from 1 to 30"), std::string::npos) << level.output;
}

// Looks at the parsed options alone; no game is started and no store is opened.
TEST(LauncherTest, LevelOptionIsStoredBeforeTheFirstScene) {
    app::LaunchOptions o;
    std::string error;
    ASSERT_TRUE(app::ParseOptions({"--headless", "--level", "4", "--seed", "9", "--dev", "--autoplay"}, o, error));
    EXPECT_EQ(o.level, 4);
    EXPECT_EQ(o.seed, 9u);
    EXPECT_TRUE(o.dev && o.autoplay && o.headless);
}

}  // namespace
}  // namespace test

namespace test {
namespace {

// A level scene that cannot be read leaves the run without its level: the report names the file
// and the headless run fails instead of ending well.
TEST(LauncherTest, ARefusedLevelSceneIsReportedAndFailsTheRun) {
    TempDir dir;
    const auto content = dir.path() / "content";
    // The fixture is copied because the test damages a level file, and the shared one must stay
    // whole for the other tests. The copy is recursive to bring the scenes subfolder along.
    std::filesystem::copy(std::filesystem::path(BRAINRUN_TEST_FIXTURES) / "autoplay" / "revive", content,
                          std::filesystem::copy_options::recursive);
    const auto level = content / "scenes" / "level01.json";
    // Cuts the JSON off inside the "objects" array. The unnamed stream is destroyed at the end of
    // this statement, which writes and closes the file before the game reads it.
    std::ofstream(level, std::ios::trunc) << "{\"name\": \"Level01\", \"objects\": [";
    const auto report = dir.path() / "r.json";
    const Result r = RunGame("--headless --frames 10 --content-dir " + content.string() + " --data-dir " +
                             (dir.path() / "data").string() + " --report " + report.string());
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("a scene was refused: " + level.string() + ": not valid JSON"), std::string::npos) << r.output;
    // The report is expected even though the run failed, since it is what names the refused file.
    std::ifstream in(report);
    const br::Json j = br::Json::parse(in);
    ASSERT_EQ(j["refused_scenes"].size(), 1u) << j.dump(1);
    // Searching backwards from position 0 can match only at the start, so 0 means the entry begins
    // with the path and the reason; the parser's own details may follow.
    EXPECT_EQ(j["refused_scenes"][0].get<std::string>().rfind(level.string() + ": not valid JSON", 0), 0u);
}

}  // namespace
}  // namespace test
