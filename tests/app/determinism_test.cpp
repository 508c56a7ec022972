// A whole bot run repeats exactly: the same seed, level and frame count give the same placements of
// every character and car on every frame, and the same report, on every build of the same sources.
// The committed hash changes only on purpose, when a change is meant to alter the simulation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/base/json.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace test {
namespace {

// Level 4 has armed people who shoot, two crossings of traffic, explosion and freezing bombs and a
// pick-up; 3 600 frames (60 s) take the bot through its win and into the next level's start.
constexpr const char* kRun = "--headless --autoplay --seed 11 --level 4 --frames 3600 --trace-hash";
constexpr const char* kUpdateVariable = "BRAINRUN_UPDATE_TRACE_HASH";

struct BotRun {
    int exitCode = -1;
    std::string log;
    std::string hash;
    nlohmann::json report;
};

BotRun RunBot(const std::filesystem::path& dir) {
    const auto report = dir / "report.json";
    const ProgramRun program = RunProgram(std::string(BRAINRUN_BINARY) + " " + kRun + " --data-dir " +
                                          (dir / "data").string() + " --report " + report.string());
    BotRun run;
    run.exitCode = program.exitCode;
    run.log = program.output;
    std::ifstream in(report);
    if (in) run.report = nlohmann::json::parse(in, nullptr, false);
    if (run.report.is_object() && run.report["trace_hash"].is_string()) run.hash = run.report["trace_hash"];
    return run;
}

// The committed value: the first line of the file that is not a comment.
std::string CommittedHash() {
    std::ifstream in(BRAINRUN_TRACE_HASH_FILE);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') return line;
    }
    return {};
}

void WriteCommittedHash(const std::string& hash) {
    std::ofstream out(BRAINRUN_TRACE_HASH_FILE, std::ios::trunc);
    out << "# The trace hash of the bot run in determinism_test.cpp (brainrun " << kRun << ").\n"
        << "# Written by the test with " << kUpdateVariable
        << "=1 when a change alters the simulation on purpose.\n"
        << hash << "\n";
}

TEST(DeterminismTest, ABotRunThroughALevelWithShotsCarsAndBombsMatchesTheCommittedHash) {
    // Two runs at once: they must agree with each other whatever the committed value says, which
    // shows a run that depends on something other than its inputs (memory addresses, the clock).
    TempDir first, second;
    auto other = std::async(std::launch::async, [&] { return RunBot(second.path()); });
    const BotRun run = RunBot(first.path());
    const BotRun again = other.get();
    ASSERT_EQ(run.exitCode, 0) << run.log;
    ASSERT_EQ(again.exitCode, 0) << again.log;
    ASSERT_EQ(run.hash.size(), 16u) << "no trace_hash in the report\n" << run.log;
    ASSERT_EQ(run.hash, again.hash) << "two runs with the same inputs differ";

    // The run played the chosen level to its end.
    ASSERT_TRUE(run.report["levels"].is_array() && !run.report["levels"].empty()) << run.report.dump(2);
    EXPECT_EQ(run.report["levels"][0]["level"], 4);

    if (const char* update = std::getenv(kUpdateVariable); update && std::string(update) == "1") {
        WriteCommittedHash(run.hash);
        std::cout << "wrote " << run.hash << " to " << BRAINRUN_TRACE_HASH_FILE << "\n";
    }
    EXPECT_EQ(run.hash, CommittedHash())
        << "The simulation no longer repeats the committed run. If the change is meant to alter what happens "
           "in "
           "a level, write the new value with\n  "
        << kUpdateVariable << "=1 ctest --preset debug -R DeterminismTest\n"
        << "and commit " << BRAINRUN_TRACE_HASH_FILE << " with the change that explains it.";
}

}  // namespace
}  // namespace test
