// Crash consistency of the stored progress: a child process plays the player data's own writes
// (a first start, then the level and its shown count saved after each win) and is killed with
// SIGKILL at a random moment, many times over. After every kill the file must hold a whole first
// start or none, a level and count that were saved together, and nothing older than the last save
// the child saw acknowledged.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "core/player_data.h"
#include "core_fixture.h"  // also SQLite, to read the file as it is on disk

namespace core_test {
namespace {

// Every row of the settings file as it is on disk (the write-ahead log applied by SQLite).
std::optional<std::map<std::string, std::int64_t>> ReadStore(const std::filesystem::path& db) {
    if (!std::filesystem::exists(db)) return std::map<std::string, std::int64_t>{};
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return std::nullopt;
    }
    std::map<std::string, std::int64_t> rows;
    sqlite3_stmt* stmt = nullptr;
    int code = sqlite3_prepare_v2(handle, "SELECT key, value FROM settings", -1, &stmt, nullptr);
    if (code != SQLITE_OK) {
        // A kill before the table was made leaves a file without it: nothing was stored yet.
        sqlite3_close(handle);
        return rows;
    }
    while ((code = sqlite3_step(stmt)) == SQLITE_ROW)
        rows[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] = sqlite3_column_int64(stmt, 1);
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    if (code != SQLITE_DONE) return std::nullopt;
    return rows;
}

constexpr std::int64_t PairedLevel(std::int64_t count) { return 1 + (count - 1) % 30; }

// The child: the game's player data on a fresh engine, saving one win after another and writing
// each acknowledged count to `ackFd` once Save has returned.
[[noreturn]] void PlayAndSave(const std::filesystem::path& dataDir, int ackFd) {
    br::log::SetConsoleEnabled(false);
    br::EngineOptions o;
    o.contentDir = CoreContent();
    o.dataDir = dataDir;
    br::Engine engine(o);
    br::GameObject* go = engine.CreateObject("PlayerData");
    PlayerData* data = go->AddComponent<PlayerData>();  // loads, or writes the first start
    for (;;) {
        const std::int32_t saved = data->LevelCompletedCount;
        if (::write(ackFd, &saved, sizeof saved) != sizeof saved) ::_exit(3);
        // The shown count grows for ever while the level runs 1..30 round again: each pair is
        // recognisable, and the player data's repairs on load leave it alone.
        ++data->LevelCompletedCount;
        data->Level = PairedLevel(data->LevelCompletedCount);
        data->Save();
    }
}

TEST(PlayerDataKillTest, ProgressKilledAtRandomMomentsIsNeverTornNorLost) {
    RegisterCoreTestTypes();
    std::mt19937 random(20261225);
    constexpr int kKills = 150;
    int firstStartsCut = 0, checkedPairs = 0;
    std::int64_t highest = 0;
    test::TempDir root;
    std::filesystem::path dir;
    for (int kill = 0; kill < kKills; ++kill) {
        // Every tenth run starts from nothing, so first starts are cut too.
        if (kill % 10 == 0) {
            dir = root.path() / ("store" + std::to_string(kill));
            std::filesystem::create_directories(dir);
        }
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            PlayAndSave(dir, fds[1]);
        }
        ::close(fds[1]);
        // A quarter of the kills fall anywhere from the start (first starts included, however long
        // the engine takes to come up on a loaded machine); the rest among the saves.
        std::optional<std::int32_t> acknowledged;
        if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random)));
        } else {
            std::int32_t first = 0;
            if (::read(fds[0], &first, sizeof first) == sizeof first) acknowledged = first;
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
        for (std::int32_t level = 0; ::read(fds[0], &level, sizeof level) == sizeof level;) acknowledged = level;
        ::close(fds[0]);

        SCOPED_TRACE("kill " + std::to_string(kill));
        const auto rows = ReadStore(dir / "settings.db");
        ASSERT_TRUE(rows.has_value()) << "the settings file cannot be read after the kill";
        if (!rows->contains("IsFirstStart")) {
            EXPECT_TRUE(rows->empty()) << "a first start left keys without its marker";
            EXPECT_FALSE(acknowledged.has_value()) << "a level was acknowledged before the first start was stored";
            ++firstStartsCut;
            continue;
        }
        std::vector<std::string> keys;
        for (const auto& [key, value] : *rows) keys.push_back(key);
        EXPECT_EQ(keys, FirstStartKeys()) << "the first start is stored whole";
        ASSERT_TRUE(rows->contains("Level") && rows->contains("LevelCompletedCount"));
        EXPECT_EQ(rows->at("Level"), PairedLevel(rows->at("LevelCompletedCount"))) << "level and count saved together";
        if (acknowledged) {
            EXPECT_GE(rows->at("LevelCompletedCount"), *acknowledged) << "an acknowledged save was lost";
        }
        highest = std::max(highest, rows->at("LevelCompletedCount"));
        ++checkedPairs;
    }
    std::printf("%d kills: %d pairs checked, %d first starts cut before their marker, highest count %lld\n", kKills,
                checkedPairs, firstStartsCut, static_cast<long long>(highest));
    EXPECT_GT(checkedPairs, kKills / 2) << "most kills land after the first start";
}

}  // namespace
}  // namespace core_test
