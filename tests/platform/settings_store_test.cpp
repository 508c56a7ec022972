// Tests for the settings store: values survive reopening and a killed process, keys are stored
// literally, and unusable files are reported, kept aside byte for byte and replaced.
#include "platform/base/settings_store.h"

#include "platform/base/log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace br {
namespace {

namespace fs = std::filesystem;

// Runs SettingsStore against real SQLite files, kept in scratch folders that TempDir deletes
// afterwards. A disk test usually prepares the folder with a store, WriteBytes or RawExec, opens a
// store on it, checks its values and the messages gathered by log::Capture, then reopens to see
// what reached the disk. Inner braces matter: they close a store before its file is read back or
// opened again. A capture has to exist before the store it watches, because loading and its
// messages happen in the constructor. SettingsStoreCorruptTest runs one body over a table of
// functions that each spoil the file differently.
class TempDir {
public:
    TempDir() {
        // The process id keeps test programs running side by side apart, and the counter does so
        // for several folders in one process: process 1234 gets names ending in "1234-0", then
        // "1234-1".
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("brainrun-settings-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process ids are reused, so a folder left by a killed run may have this name. The folder
        // is not created here: a store makes its own, but a test that puts a file in first must
        // call create_directories itself.
        fs::remove_all(path_);
    }
    ~TempDir() {
        // With an error_code, remove_all reports failure instead of throwing; an exception leaving
        // a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would delete the folder while the first object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path db() const { return path_ / "settings.db"; }

private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string without any failure, so tests that depend
// on a file being there check fs::exists separately.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content. The parent folder must exist already, otherwise nothing is written
// and no failure is reported.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Edits a settings file behind the store's back, the way a user or a broken tool might.
void RawExec(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // sqlite3_open creates a file that is not there yet, which the Make functions below use to
    // build databases from nothing. ASSERT_EQ leaves only this function; a caller that must not go
    // on after a failure has to ask HasFatalFailure.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // sqlite3_exec runs the statements between semicolons in turn and stops at the first that
    // fails, so one call can create a table and fill it.
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(code, SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Gives the first row of SQLite's own check, which is "ok" for a sound file. If the file cannot be
// opened or the check yields no row, the text stays "cannot open", so comparing with "ok" fails in
// those cases too.
std::string RawIntegrityCheck(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    // Read-only, so the check cannot create a file where there was none.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            // The text belongs to the statement and dies with sqlite3_finalize, so it is copied
            // into the result first.
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

// Matches by prefix, so the "-wal" and "-shm" companions of a moved file are in the list as well.
// Callers that want main files alone have to filter them out.
std::vector<fs::path> CorruptCopies(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with("settings.db.corrupt-"))
            found.push_back(entry.path());
    }
    // A directory listing has no fixed order. Sorting puts a moved file ahead of its own
    // companions, since a name sorts before the same name with "-wal" added; the corruption test
    // relies on this when it takes front().
    std::sort(found.begin(), found.end());
    return found;
}

// Errors and warnings count as problems; messages of other levels do not make a test fail.
bool LoggedProblems(const log::Capture& capture) {
    return !capture.Texts(log::Level::Error).empty() || !capture.Texts(log::Level::Warning).empty();
}

TEST(SettingsStoreTest, ValuesPersistAcrossReopen) {
    TempDir temp;
    // Neither "nested" nor "data" exists yet, so the store has to create the whole chain of
    // folders.
    const fs::path dir = temp.path() / "nested" / "data";
    log::Capture capture;
    {
        SettingsStore store(dir);
        EXPECT_TRUE(store.IsPersistent());
        EXPECT_EQ(store.FilePath(), dir / "settings.db");
        EXPECT_EQ(store.GetInt("missing"), 0);
        EXPECT_EQ(store.GetInt("missing", -7), -7);
        store.SetInt("volume", 80);
        // The two ends of the 32-bit range must come back unchanged; a narrower or unsigned
        // conversion on the way to the file or back would show here.
        store.SetInt("min", std::numeric_limits<std::int32_t>::min());
        store.SetInt("max", std::numeric_limits<std::int32_t>::max());
        store.SetInt("zero", 0);
        // A second write to the same key replaces the first: 80 becomes 65, both now and after
        // reopening.
        store.SetInt("volume", 65);
        EXPECT_EQ(store.GetInt("volume"), 65);
    }
    // A clean close folds the write-ahead log into the file.
    EXPECT_FALSE(fs::exists(dir / "settings.db-wal"));

    SettingsStore store(dir);
    EXPECT_EQ(store.GetInt("volume"), 65);
    EXPECT_EQ(store.GetInt("min"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(store.GetInt("max"), std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(store.HasKey("zero"));
    // A stored zero is a value, not an absence. With 5 as the fallback, a store that took 0 for
    // "not set" would return 5.
    EXPECT_EQ(store.GetInt("zero", 5), 0);
    EXPECT_FALSE(store.HasKey("missing"));
    EXPECT_FALSE(LoggedProblems(capture)) << ::testing::PrintToString(capture.Texts());
}

TEST(SettingsStoreTest, DeletionsPersist) {
    TempDir temp;
    {
        SettingsStore store(temp.path());
        store.SetInt("a", 1);
        store.SetInt("b", 2);
        store.SetInt("c", 3);
        store.DeleteKey("b");
        // Deleting a key that was never set must be harmless.
        store.DeleteKey("never-set");
        EXPECT_FALSE(store.HasKey("b"));
        EXPECT_EQ(store.GetInt("b", -1), -1);
    }
    {
        SettingsStore store(temp.path());
        EXPECT_TRUE(store.HasKey("a"));
        EXPECT_FALSE(store.HasKey("b"));
        EXPECT_TRUE(store.HasKey("c"));
        store.DeleteAll();
        EXPECT_FALSE(store.HasKey("a"));
        // Written after DeleteAll, so "d" must survive the reopening below. A store that carried
        // out the deletion later than this write would lose it.
        store.SetInt("d", 4);
    }
    SettingsStore store(temp.path());
    EXPECT_FALSE(store.HasKey("a"));
    EXPECT_FALSE(store.HasKey("c"));
    EXPECT_EQ(store.GetInt("d"), 4);
}

TEST(SettingsStoreTest, KeysAreStoredLiterally) {
    // The list mixes quotes, SQL fragments, a parameter marker, line breaks, non-Latin letters and
    // an embedded NUL, then adds pairs that differ in one respect: "nul" against the longer key
    // that continues after a NUL byte, and "Volume" against "volume".
    const std::vector<std::string> keys = {
        "it's",
        "\"quoted\"",
        "'); DROP TABLE settings; --",
        "a' OR '1'='1",
        "?1",
        "",
        "with spaces and\nnewline",
        "ключ 鍵",
        std::string("nul\0inside", 10),
        "nul",
        "Volume",
        "volume",
    };
    TempDir temp;
    {
        SettingsStore store(temp.path());
        // Values are index plus 100, so each key has its own. "Volume" gets 110 and "volume" gets
        // 111; if the store folded case, the second write would replace the first and "Volume"
        // would read 111.
        for (std::size_t i = 0; i < keys.size(); ++i)
            store.SetInt(keys[i], static_cast<std::int32_t>(i) + 100);
    }
    log::Capture capture;
    SettingsStore store(temp.path());
    EXPECT_FALSE(LoggedProblems(capture));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(store.GetInt(keys[i], -1), static_cast<std::int32_t>(i) + 100) << keys[i];
    }
    // A lone quote was never stored, so finding it would mean that some key had been cut or
    // altered.
    EXPECT_FALSE(store.HasKey("'"));
}

TEST(SettingsStoreTest, SaveFoldsTheWriteAheadLog) {
    TempDir temp;
    SettingsStore store(temp.path());
    store.SetInt("a", 1);
    const fs::path wal = temp.path() / "settings.db-wal";
    // The store is still open, so its latest write is expected in the log and not yet folded into
    // the main file.
    ASSERT_TRUE(fs::exists(wal));
    EXPECT_GT(fs::file_size(wal), 0u);
    store.Save();
    // Save empties the log but leaves the file in place while the store is open; file_size would
    // throw if it were gone.
    EXPECT_EQ(fs::file_size(wal), 0u);
    store.SetInt("a", 2);
    // Opened while the first store is still running and without another Save, so the value 2 has
    // to be visible to a second connection as soon as SetInt returns.
    SettingsStore second(temp.path());
    EXPECT_EQ(second.GetInt("a"), 2);
}

TEST(SettingsStoreTest, EmptyFileBecomesAStore) {
    TempDir temp;
    fs::create_directories(temp.path());
    WriteBytes(temp.db(), "");
    log::Capture capture;
    {
        SettingsStore store(temp.path());
        EXPECT_TRUE(store.IsPersistent());
        store.SetInt("a", 1);
    }
    EXPECT_FALSE(LoggedProblems(capture));
    // No moved copy means the file was taken into use where it stood instead of being treated as
    // damaged.
    EXPECT_TRUE(CorruptCopies(temp.path()).empty());
    EXPECT_EQ(SettingsStore(temp.path()).GetInt("a"), 1);
}

struct CorruptCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    // Leaves an unusable settings.db (and maybe companions) in the folder.
    void (*make)(const TempDir&);
    const char* reason;  // expected inside the error text
};

// Cases print as their names in test listings and failure messages.
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

void MakeGarbage(const TempDir& temp) {
    fs::create_directories(temp.path());
    std::string garbage;
    // A fixed formula instead of random numbers, so a failure repeats exactly. The bytes start 13,
    // 252, 235, which is not how an SQLite file begins.
    for (int i = 0; i < 5000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
    WriteBytes(temp.db(), garbage);
    // A log beside the bad file lets the test check that companions are moved along with it and
    // not left for the new database to pick up.
    WriteBytes(temp.path() / "settings.db-wal", "stale log bytes");
}

void MakeWrongColumns(const TempDir& temp) {
    fs::create_directories(temp.path());
    // This is a sound SQLite database with a table of the right name, so it passes opening and the
    // integrity check; the column names and types alone give it away. The row 'a' is what the test
    // later expects not to find.
    RawExec(temp.db(),
            "CREATE TABLE settings(name TEXT, value REAL); INSERT INTO settings VALUES('a', 1.5);");
}

void MakeDamagedPages(const TempDir& temp) {
    fs::create_directories(temp.path());
    // The recursive query counts i from 0 to 1999 and so inserts 2000 rows, 'key-0' to 'key-1999',
    // enough to spread the table over many pages.
    RawExec(temp.db(),
            "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
            "INSERT INTO settings SELECT 'key-' || i, i FROM n;");
    // Scribble over the middle of the b-tree pages while leaving the header valid.
    std::string bytes = ReadBytes(temp.db());
    // Besides proving there are pages to damage, this protects the loop bound below: the size is
    // unsigned, so subtracting 4096 from a smaller one would wrap to a huge number.
    ASSERT_GT(bytes.size(), 16384u);
    // Changes offsets 4104, 4201, 4298 and so on, stopping 4096 bytes before the end. The first
    // 4096 bytes stay whole, so the file still opens as a database and the damage is left for the
    // integrity check to find.
    for (std::size_t i = 4096 + 8; i < bytes.size() - 4096; i += 97) bytes[i] = static_cast<char>(0xA5);
    WriteBytes(temp.db(), bytes);
}

class SettingsStoreCorruptTest : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(SettingsStoreCorruptTest, IsReportedMovedAsideIntactAndReplaced) {
    TempDir temp;
    GetParam().make(temp);
    // An ASSERT inside make returns from make alone; without this line the test would go on with a
    // half-prepared file.
    if (HasFatalFailure()) return;
    const std::string original = ReadBytes(temp.db());
    // Read before any store opens the folder. The optional keeps "there was no log" apart from
    // "there was an empty log"; of the three cases, Garbage is the one that leaves a log.
    const std::optional<std::string> originalWal =
        fs::exists(temp.path() / "settings.db-wal")
            ? std::optional(ReadBytes(temp.path() / "settings.db-wal"))
            : std::nullopt;

    log::Capture capture;
    {
        SettingsStore store(temp.path());
        const std::vector<std::string> errors = capture.Texts(log::Level::Error);
        // Has to be fatal, because errors[0] is read right after it.
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(capture.Texts());
        EXPECT_NE(errors[0].find(temp.db().string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(GetParam().reason), std::string::npos) << errors[0];

        EXPECT_TRUE(store.IsPersistent());
        // 'a' was a row in the WrongColumns file and 'key-1' one in the DamagedPages file. Nothing
        // may be carried over from a rejected file into the new one.
        EXPECT_FALSE(store.HasKey("a"));
        EXPECT_FALSE(store.HasKey("key-1"));
        store.SetInt("fresh", 9);
    }

    const std::vector<fs::path> copies = CorruptCopies(temp.path());
    ASSERT_FALSE(copies.empty());
    const fs::path moved = copies.front();
    // The same single error has to tell the user where the old file went, not merely that it was
    // bad.
    EXPECT_NE(capture.Texts(log::Level::Error)[0].find(moved.string()), std::string::npos);
    EXPECT_EQ(ReadBytes(moved), original);
    if (originalWal) {
        const fs::path movedWal = fs::path(moved.string() + "-wal");
        ASSERT_TRUE(fs::exists(movedWal));
        EXPECT_EQ(ReadBytes(movedWal), *originalWal);
    }

    // The error from the first opening is still recorded and would otherwise count against the
    // reopening.
    capture.Clear();
    SettingsStore reopened(temp.path());
    EXPECT_FALSE(LoggedProblems(capture)) << ::testing::PrintToString(capture.Texts());
    EXPECT_EQ(reopened.GetInt("fresh"), 9);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsStoreCorruptTest,
    ::testing::Values(CorruptCase{"Garbage", MakeGarbage, "not a database"},
                      CorruptCase{"WrongColumns", MakeWrongColumns, "unexpected columns"},
                      CorruptCase{"DamagedPages", MakeDamagedPages, "integrity check failed"}),
    [](const ::testing::TestParamInfo<CorruptCase>& param) { return std::string(param.param.name); });

TEST(SettingsStoreTest, SecondCorruptionKeepsTheFirstCopy) {
    TempDir temp;
    MakeGarbage(temp);
    const std::string first = ReadBytes(temp.db());
    { SettingsStore store(temp.path()); }
    const std::string second = "second garbage file, long enough to be read as a header.............";
    WriteBytes(temp.db(), second);
    { SettingsStore store(temp.path()); }

    // Both runs may fall within the same second and so want the same name.
    std::vector<std::string> moved;
    // Main files are picked out because the first garbage file came with a log, whose moved copy
    // has the same prefix. If the second move had overwritten the first, one entry would be left
    // here instead of two.
    for (const fs::path& copy : CorruptCopies(temp.path())) {
        const std::string name = copy.filename().string();
        if (!name.ends_with("-wal") && !name.ends_with("-shm")) moved.push_back(ReadBytes(copy));
    }
    // The names depend on when the moves happened, so both lists are sorted by content and
    // compared without regard to order.
    std::sort(moved.begin(), moved.end());
    std::vector<std::string> expected = {first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(moved, expected);
}

TEST(SettingsStoreTest, InvalidRowsAreSkippedWithAWarning) {
    TempDir temp;
    { SettingsStore store(temp.path()); }
    // Four bad rows and one good one. 1099511627776 is far above the 32-bit maximum, -2147483649
    // is one below the minimum, 'abc' cannot become a number and so stays text, and x'00ff' is a
    // blob where a text key belongs. Hence the four warnings expected below.
    RawExec(temp.db(),
            "INSERT INTO settings VALUES('big', 1099511627776);"
            "INSERT INTO settings VALUES('low', -2147483649);"
            "INSERT INTO settings VALUES('text', 'abc');"
            "INSERT INTO settings VALUES(x'00ff', 1);"
            "INSERT INTO settings VALUES('ok', 5);");
    log::Capture capture;
    {
        SettingsStore store(temp.path());
        EXPECT_TRUE(capture.Texts(log::Level::Error).empty());
        const std::vector<std::string> warnings = capture.Texts(log::Level::Warning);
        ASSERT_EQ(warnings.size(), 4u) << ::testing::PrintToString(warnings);
        EXPECT_TRUE(capture.Contains(
            log::Level::Warning,
            "Settings file '" + temp.db().string() +
                "': ignored key 'big', its value 1099511627776 is outside the 32-bit range."));
        EXPECT_EQ(store.GetInt("ok"), 5);
        EXPECT_FALSE(store.HasKey("big"));
        EXPECT_EQ(store.GetInt("low", -1), -1);
        // Both calls act on keys the store skipped while loading. Setting 'big' must overwrite the
        // bad row, and deleting 'text' must reach the file even though the store shows no such
        // key; 4 minus 2 leaves the two warnings at the next opening.
        store.SetInt("big", 3);
        store.DeleteKey("text");
    }
    // Bad rows cost only themselves; the file as a whole stays in use.
    EXPECT_TRUE(CorruptCopies(temp.path()).empty());
    capture.Clear();
    SettingsStore store(temp.path());
    EXPECT_EQ(capture.Texts(log::Level::Warning).size(), 2u);  // 'low' and the blob key remain
    EXPECT_EQ(store.GetInt("big"), 3);
}

// A second running copy of the game holding the file is no reason to move it aside.
TEST(SettingsStoreTest, LockedFileIsLeftUntouched) {
    TempDir temp;
    {
        SettingsStore store(temp.path());
        store.SetInt("a", 1);
    }
    // Taken after a clean close, when the log has been folded in, so these bytes are the complete
    // state of the file.
    const std::string before = ReadBytes(temp.db());
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(temp.db().c_str(), &holder), SQLITE_OK);
    // The open transaction holds the exclusive lock until the COMMIT further down, so the store in
    // between meets a locked file for its whole life.
    ASSERT_EQ(
        sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
        SQLITE_OK);

    log::Capture capture;
    {
        SettingsStore store(temp.path());
        EXPECT_FALSE(store.IsPersistent());
        // What the file holds is shown for this run; that it cannot be saved is said once.
        EXPECT_EQ(store.GetInt("a"), 1);
        ASSERT_EQ(capture.Texts(log::Level::Error).size(), 1u);
        EXPECT_NE(capture.Texts(log::Level::Error)[0].find("changes will not persist this run"), std::string::npos);
        // Changes the value for this run alone; the last line of the test still finds 1 in the
        // file.
        store.SetInt("a", 2);
        EXPECT_EQ(store.GetInt("a"), 2);
    }
    // The holder changed nothing, so this ends an empty transaction. Closing the connection gives
    // up the lock before the final store opens the file.
    sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    EXPECT_TRUE(CorruptCopies(temp.path()).empty());
    EXPECT_EQ(ReadBytes(temp.db()), before);
    EXPECT_EQ(SettingsStore(temp.path()).GetInt("a"), 1);
}

// A sound file whose companion files cannot be made (a read-only folder, a full disk: here the
// write-ahead log's name is taken by a folder) is read as it is, kept where it is, and the run
// goes on in memory with the stored values.
TEST(SettingsStoreTest, ASoundFileThatCannotBeWrittenShowsItsValues) {
    TempDir temp;
    {
        SettingsStore store(temp.path());
        store.SetInt("Level", 17);
        store.SetInt("Money", 250);
        store.Save();
    }
    const std::string before = ReadBytes(temp.db());
    // Possible only because the store above has closed and its log file is gone; the name is free
    // for a folder.
    fs::create_directories(temp.path() / "settings.db-wal");
    log::Capture capture;
    {
        SettingsStore store(temp.path());
        EXPECT_FALSE(store.IsPersistent());
        EXPECT_EQ(store.GetInt("Level"), 17);
        EXPECT_EQ(store.GetInt("Money"), 250);
        const std::vector<std::string> errors = capture.Texts(log::Level::Error);
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(capture.Texts());
        EXPECT_NE(errors[0].find(temp.db().string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("changes will not persist this run"), std::string::npos) << errors[0];
        store.SetInt("Level", 18);
        EXPECT_EQ(store.GetInt("Level"), 18);
    }
    EXPECT_TRUE(CorruptCopies(temp.path()).empty()) << "a sound file is never moved aside";
    EXPECT_EQ(ReadBytes(temp.db()), before);
    // Removes the empty folder so that the last store can open normally. It finds 17, which shows
    // that the 18 set above never reached the file.
    fs::remove(temp.path() / "settings.db-wal");
    EXPECT_EQ(SettingsStore(temp.path()).GetInt("Level"), 17);
}

// The write-ahead log of a running store, copied as a crash would leave it, then damaged in the
// middle: the store says so and keeps a copy; a log only cut short at its end is a normal crash.
TEST(SettingsStoreTest, ADamagedWriteAheadLogIsReportedAndKept) {
    TempDir live;
    // Stays open for the whole test, since closing it would fold the log away. It is declared
    // after its folder, so it is destroyed first and the folder is removed once nothing uses it.
    SettingsStore running(live.path());
    // Six separate writes, each appending to the log, so that there is valid content after the
    // spot damaged below.
    for (int i = 0; i < 6; ++i) running.SetInt("key" + std::to_string(i), i);
    const std::string wal = ReadBytes(live.path() / "settings.db-wal");
    ASSERT_GT(wal.size(), 3 * 4096u);
    struct Case {
        const char* name;
        std::string bytes;
        bool reported;
    };
    std::string middle = wal;
    // A log starts with a 32-byte header, and each page in it follows a 24-byte frame header, so
    // offset 156 is byte 100 of the first page. XOR with a non-zero number is certain to change
    // the byte, and the frame's checksum no longer matches.
    middle[32 + 24 + 100] = static_cast<char>(middle[32 + 24 + 100] ^ 0x5a);  // inside the first frame's page
    std::string header = wal;
    header[0] = 'X';
    // The last case drops 1000 bytes, less than one 4096-byte page, so only the final frame is
    // incomplete, as after an append that was interrupted.
    const Case cases[] = {
        {"damaged in the middle", middle, true},
        {"damaged header", header, true},
        {"cut short at the end", wal.substr(0, wal.size() - 1000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir copy;
        fs::create_directories(copy.path());
        fs::copy_file(live.db(), copy.db());
        WriteBytes(copy.path() / "settings.db-wal", c.bytes);
        log::Capture capture;
        SettingsStore store(copy.path());
        const std::vector<std::string> warnings = capture.Texts(log::Level::Warning);
        std::vector<fs::path> kept;
        for (const auto& e : fs::directory_iterator(copy.path()))
            if (e.path().filename().string().starts_with("settings.db-wal.damaged-")) kept.push_back(e.path());
        if (!c.reported) {
            EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
            EXPECT_TRUE(kept.empty());
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(capture.Texts());
        EXPECT_NE(warnings[0].find("write-ahead log is damaged"), std::string::npos) << warnings[0];
        ASSERT_EQ(kept.size(), 1u);
        // The kept copy must hold the damaged log exactly as it was found, so it has to be made
        // before SQLite resets or rewrites that log.
        EXPECT_EQ(ReadBytes(kept[0]), c.bytes);
        EXPECT_NE(warnings[0].find(kept[0].string()), std::string::npos) << warnings[0];
    }
}

// A file with tables of its own but none for the settings is kept and given one.
TEST(SettingsStoreTest, AFileWithOnlyOtherTablesGetsASettingsTable) {
    TempDir temp;
    fs::create_directories(temp.path());
    RawExec(temp.db(), "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('kept');");
    log::Capture capture;
    {
        SettingsStore store(temp.path());
        EXPECT_TRUE(store.IsPersistent());
        store.SetInt("a", 3);
    }
    EXPECT_FALSE(LoggedProblems(capture)) << ::testing::PrintToString(capture.Texts());
    // The file was extended in place; finding no table for settings does not make it a damaged
    // file.
    EXPECT_TRUE(CorruptCopies(temp.path()).empty());
    EXPECT_EQ(SettingsStore(temp.path()).GetInt("a"), 3);
}

TEST(SettingsStoreTest, UnwritableFolderKeepsValuesInMemory) {
    TempDir temp;
    fs::create_directories(temp.path());
    WriteBytes(temp.path() / "a-file", "x");
    const fs::path dir = temp.path() / "a-file" / "data";  // cannot be created under a plain file

    log::Capture capture;
    SettingsStore store(dir);
    ASSERT_EQ(capture.Texts(log::Level::Error).size(), 1u);
    EXPECT_NE(capture.Texts(log::Level::Error)[0].find("will not persist"), std::string::npos);
    EXPECT_NE(capture.Texts(log::Level::Error)[0].find(dir.string()), std::string::npos);
    EXPECT_FALSE(store.IsPersistent());
    // With no file behind the store there is no path to report.
    EXPECT_TRUE(store.FilePath().empty());

    store.SetInt("a", 1);
    store.SetInt("b", 2);
    store.DeleteKey("b");
    store.Save();
    EXPECT_EQ(store.GetInt("a"), 1);
    EXPECT_FALSE(store.HasKey("b"));
    store.DeleteAll();
    EXPECT_FALSE(store.HasKey("a"));
    // Still the one error from opening: the writes, deletions and Save since then must not repeat
    // it.
    EXPECT_EQ(capture.Texts(log::Level::Error).size(), 1u);
}

// A child process writes keys until it is killed with SIGKILL mid-stream. Every write it reported
// as finished must be in the file, and the file must be sound.
TEST(SettingsStoreTest, FinishedWritesSurviveKill9) {
    TempDir temp;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never leaves this block. It ends through _exit or SIGKILL, so it neither runs the
    // rest of the tests nor the TempDir destructor, which would delete the folder the parent is
    // about to inspect.
    if (child == 0) {
        ::close(fds[0]);
        // Opened after the fork, because an SQLite connection must not be carried from one process
        // into another.
        SettingsStore store(temp.path());
        for (std::int32_t i = 0;; ++i) {
            store.SetInt("k" + std::to_string(i), i);
            // The index is sent only once SetInt has returned, so an index in the pipe is a
            // promise that its key is stored. So small a pipe write is never split or mixed.
            if (::write(fds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) ::_exit(1);
        }
    }
    ::close(fds[1]);

    // Everything read from the pipe was written after its SetInt returned, including what is still
    // buffered when the child dies.
    std::int32_t finished = -1;
    bool killed = false;
    std::string pending;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // read returns 0 when no writing end is left open. That is why the parent closed its own
        // copy above; otherwise it would wait here forever after the child's death.
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        // A read may end in the middle of a number: 10 bytes give two indexes and leave 2 bytes in
        // pending for the next round.
        while (pending.size() >= sizeof(std::int32_t)) {
            std::int32_t index;
            std::memcpy(&index, pending.data(), sizeof index);
            pending.erase(0, sizeof index);
            EXPECT_EQ(index, finished + 1);
            finished = index;
        }
        // Kills after at least 301 confirmed writes, numbered 0 to 300, then keeps reading until
        // the pipe is drained, so later confirmed writes are checked as well.
        if (!killed && finished >= 300) {
            ::kill(child, SIGKILL);
            killed = true;
        }
    }
    ::close(fds[0]);
    int status = 0;
    // Waiting makes sure the child is gone and its file locks are released before the store below
    // opens the same file.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(killed) << "the child stopped on its own after " << finished + 1 << " writes";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    log::Capture capture;
    SettingsStore store(temp.path());
    EXPECT_FALSE(LoggedProblems(capture)) << ::testing::PrintToString(capture.Texts());
    EXPECT_TRUE(CorruptCopies(temp.path()).empty());
    // Stops at the last confirmed index. The child may have died between a SetInt and its report,
    // so one further key may or may not be there, and either is correct.
    for (std::int32_t i = 0; i <= finished; ++i) {
        ASSERT_EQ(store.GetInt("k" + std::to_string(i), -1), i) << "k" << i;
    }
    EXPECT_EQ(RawIntegrityCheck(temp.db()), "ok");
}

// Sets an environment variable, or removes it when value is null, and puts the old state back at
// the end of the scope. The name is kept as a pointer and must outlive the object, as a string
// literal does.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied before the change, because setenv may invalidate the text that getenv points to.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // A variable that was not set before is removed again rather than left empty.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SettingsStoreTest, DefaultDataDirFollowsTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    // An absolute XDG_DATA_HOME wins over HOME. A relative one is ignored: "relative/xdg" with
    // "/home/u" gives "/home/u/.local/share/brainrun". With neither variable set, the folder lies
    // under the current one.
    const Case cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg/brainrun"},
        {"relative/xdg", "/home/u", "/home/u/.local/share/brainrun"},
        {"", "/home/u", "/home/u/.local/share/brainrun"},
        {nullptr, "/home/u", "/home/u/.local/share/brainrun"},
        {nullptr, nullptr, fs::path(".") / "brainrun-data"},
        {nullptr, "", fs::path(".") / "brainrun-data"},
    };
    for (const Case& c : cases) {
        // Both variables are set or removed in each round, so the environment of the person
        // running the tests has no influence.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(SettingsStore::DefaultDataDir(), c.expected)
            << "XDG_DATA_HOME=" << (c.xdg ? c.xdg : "(unset)") << " HOME=" << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
}  // namespace br
