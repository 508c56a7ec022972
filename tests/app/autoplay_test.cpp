// The --autoplay bot as a user runs it: the headless game plays fixture streets made of the game's
// own templates, and the run report tells what happened in each level.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "platform/base/json.h"

namespace test {
namespace {

std::filesystem::path Fixture(const char* name) {
    return std::filesystem::path(BRAINRUN_TEST_FIXTURES) / "autoplay" / name;
}

struct GameRun {
    int exitCode = -1;
    std::string output;
    nlohmann::json report;
};

GameRun Autoplay(const std::filesystem::path& content, const std::string& args, const TempDir& dir) {
    const auto reportFile = dir.path() / "report.json";
    const std::string command = std::string(BRAINRUN_BINARY) + " --headless --autoplay --content-dir " +
                                content.string() + " --data-dir " + (dir.path() / "data").string() + " --report " +
                                reportFile.string() + " " + args;
    GameRun run;
    const ProgramRun program = RunProgram(command);
    run.exitCode = program.exitCode;
    run.output = program.output;
    std::ifstream in(reportFile);
    if (in) run.report = nlohmann::json::parse(in, nullptr, false);
    return run;
}

// A throwaway key of the SDK's form, made for this run only and handed over in the environment.
std::string ThrowawayKey() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::random_device rd;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof alphabet) - 2);
    std::string key;
    for (int i = 0; i < 86; ++i) key += alphabet[pick(rd)];
    return key;
}

// The SDK key the game reads, for the runs of one test: `key` in the environment (none when empty)
// and a configuration folder of the test's own, so that no key of the machine is found.
class ScopedKey {
public:
    ScopedKey(const std::string& key, const std::filesystem::path& configDir) {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
        if (key.empty()) {
            ::unsetenv("BRAINRUN_ADS_SDK_KEY");
        } else {
            ::setenv("BRAINRUN_ADS_SDK_KEY", key.c_str(), 1);
        }
    }
    ~ScopedKey() {
        ::unsetenv("BRAINRUN_ADS_SDK_KEY");
        if (oldConfig_) {
            ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

private:
    std::optional<std::string> oldConfig_;
};

TEST(AutoplayTest, WinsEachOfTheFirstThreeFixtureLevels) {
    TempDir dir;
    const GameRun run = Autoplay(Fixture("street"), "--seconds 200 --seed 1", dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const nlohmann::json& levels = run.report["levels"];
    // Levels are played in order, a failed one again until it is won; one death on the way at most.
    int next = 1, fails = 0, conversions = 0;
    for (const nlohmann::json& l : levels) {
        if (next > 3) break;
        SCOPED_TRACE(l.dump());
        EXPECT_EQ(l["level"], next);
        EXPECT_EQ(l["money_gained"], 5 * l["conversions"].get<int>());
        conversions += l["conversions"].get<int>();
        if (l["outcome"] == "win") {
            EXPECT_GT(l["seconds"].get<double>(), 10.0);
            ++next;
        } else {
            EXPECT_EQ(l["outcome"], "fail");
            EXPECT_NE(l["cause"], "none");
            EXPECT_EQ(l["deaths"], 1);
            ++fails;
        }
    }
    EXPECT_EQ(next, 4) << "levels 1 to 3 won: " << levels.dump(1);
    EXPECT_LE(fails, 1);
    EXPECT_GE(conversions, 10) << "the bot goes for the people on its way";
    // Through the screens as a person goes: consent, start, tap to start, and the win's button.
    const nlohmann::json& screens = run.report["screens"];
    ASSERT_GE(screens.size(), 4u);
    EXPECT_EQ(screens[0], "GDPRPopup");
    EXPECT_EQ(screens[1], "StartGameUI");
    EXPECT_EQ(screens[2], "ScreenGame");
    EXPECT_EQ(screens[3], "ScreenWin");
}

TEST(AutoplayTest, ALevelStillRunningWhenTimeIsUpIsATimeout) {
    TempDir dir;
    const GameRun run = Autoplay(Fixture("street"), "--seconds 6 --seed 2", dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const nlohmann::json& levels = run.report["levels"];
    ASSERT_EQ(levels.size(), 1u) << run.report.dump(1);
    EXPECT_EQ(levels[0]["level"], 1);
    EXPECT_EQ(levels[0]["outcome"], "timeout");
    EXPECT_EQ(levels[0]["revives"], 0);
    // The consent and start screens and the tap to start take a few seconds of the six.
    EXPECT_GT(levels[0]["seconds"].get<double>(), 1.0);
    EXPECT_LT(levels[0]["seconds"].get<double>(), 6.0);
}

// The revive through a rewarded advertisement, on the simulated network with a viewer who watches
// to the end (not --dev, which would pay out at once): the fixture level's cloud sets off at once
// at twice the runner's speed, so the first run is lost whatever the bot does; the fail panel
// offers the revive, the bot presses it, the advertisement plays to its end, and the revived
// runner, with the cloud put back, reaches the finish.
TEST(AutoplayTest, DiesRevivesThroughAWatchedAdvertisementAndPlaysOn) {
    TempDir dir;
    const auto profile = dir.path() / "viewer.json";
    std::ofstream(profile) << R"({"viewer": "watch", "adDuration": 3, "loadLatency": 0.5, "fillRate": 1})";
    const std::string key = ThrowawayKey();
    GameRun run;
    {
        ScopedKey scoped(key, dir.path() / "config");
        run = Autoplay(Fixture("revive"), "--seconds 40 --seed 4 --ads-profile " + profile.string(), dir);
    }
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find(key), std::string::npos) << "the key is never written";
    EXPECT_EQ(run.report.dump().find(key), std::string::npos);

    const nlohmann::json& levels = run.report["levels"];
    ASSERT_GE(levels.size(), 1u) << run.report.dump(1);
    const nlohmann::json& first = levels[0];
    SCOPED_TRACE(first.dump());
    EXPECT_EQ(first["level"], 1);
    EXPECT_EQ(first["outcome"], "win") << "played on after the revive";
    EXPECT_GE(first["revives"].get<int>(), 1);
    EXPECT_GE(first["deaths"].get<int>(), 1);
    EXPECT_EQ(first["cause"], "DeathFromZombie");
    EXPECT_EQ(first["killed_by"], "cloud");
    EXPECT_GE(run.report["ads"]["rewarded_shown"].get<int>(), 1);

    // The fail panel came and went without a reload: the in-game screen came back, then the win.
    std::vector<std::string> screens = run.report["screens"];
    const auto panel = std::find(screens.begin(), screens.end(), "FailPanel");
    ASSERT_NE(panel, screens.end());
    ASSERT_NE(panel + 1, screens.end());
    EXPECT_EQ(*(panel + 1), "ScreenGame");
    EXPECT_NE(std::find(panel, screens.end(), "ScreenWin"), screens.end());
    // Until the win sends the game through the loading scene (to the fixture's only level, again),
    // the level scene was loaded once.
    const std::vector<int> loaded = run.report["scenes_loaded"];
    const auto untilWin = std::find(loaded.begin(), loaded.end(), 1);
    EXPECT_EQ(std::count(loaded.begin(), untilWin, 2), 1) << "the level was not started again";
}

TEST(AutoplayTest, WithoutAnAdvertisementTheFailedLevelStartsAgain) {
    TempDir dir;
    // No key: the network never starts, so the revive button cannot be pressed.
    GameRun run;
    {
        ScopedKey none("", dir.path() / "config");
        run = Autoplay(Fixture("revive"), "--seconds 20 --seed 4", dir);
    }
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const nlohmann::json& levels = run.report["levels"];
    ASSERT_GE(levels.size(), 2u) << run.report.dump(1);
    EXPECT_EQ(levels[0]["outcome"], "fail");
    EXPECT_EQ(levels[0]["cause"], "DeathFromZombie");
    EXPECT_EQ(levels[0]["revives"], 0);
    EXPECT_EQ(levels[1]["level"], 1) << "the same level again";
}

}  // namespace
}  // namespace test
