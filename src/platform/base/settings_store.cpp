// settings_store.cpp -- the settings file on SQLite: one autocommitted, fully synced write per change,
// an in-memory copy for reads, and recovery from unusable files by moving them aside.
#include "platform/base/settings_store.h"

#include "platform/base/log.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace br {
namespace {

// On the web the store's folder is a file system in memory mirrored to the browser's IndexedDB;
// each committed write asks the page to copy it there (web/pre.js), so a closed tab keeps it.
void MirrorToBrowserStorage() {
#if defined(__EMSCRIPTEN__)
    EM_ASM({
        if (Module["brainrunSyncStorage"]) Module["brainrunSyncStorage"]();
    });
#endif
}

namespace fs = std::filesystem;

constexpr const char* kFileName = "settings.db";
// Companion files SQLite keeps next to the database; they belong to it and move with it, since a
// stale log left beside a fresh file could be replayed into it.
constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// Why opening failed. Transient failures (the file is locked by another running copy, the disk is
// full, an I/O error) leave the file where it is: it may be perfectly fine on the next run. A sound
// file is one that passed every check and was loaded, but cannot be written. A fresh file is one
// this run was creating, so there is nothing in it to keep.
struct OpenFailure {
    std::string reason;
    bool transient = false;
    bool sound = false;
    bool fresh = false;
};

bool IsTransient(int code) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_FULL:
        case SQLITE_IOERR:
            return true;
        default:
            return false;
    }
}

OpenFailure FailureFrom(sqlite3* db, int code, std::string_view what) {
    std::string reason(what);
    reason += ": ";
    reason += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return OpenFailure{std::move(reason), IsTransient(code)};
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// Runs a statement that yields rows of one text column and returns the first, or a failure.
std::optional<std::string> FirstText(sqlite3* db, const char* sql, int* code) {
    sqlite3_stmt* stmt = nullptr;
    *code = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (*code != SQLITE_OK) return std::nullopt;
    std::optional<std::string> result;
    *code = sqlite3_step(stmt);
    if (*code == SQLITE_ROW) {
        result = ColumnText(stmt, 0);
        *code = SQLITE_OK;
    } else if (*code == SQLITE_DONE) {
        result = std::string();
        *code = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return result;
}

// Integrity reports run over several lines and name the database first; the log wants one short line.
std::string OneLine(std::string_view report) {
    constexpr std::string_view kBanner = "*** in database main ***";
    if (report.starts_with(kBanner)) report.remove_prefix(kBanner.size());
    std::string line;
    for (char c : report) {
        if (c == '\n') {
            if (!line.empty()) line += "; ";
        } else {
            line += c;
        }
    }
    constexpr std::size_t kMaxLength = 200;
    if (line.size() > kMaxLength) line = line.substr(0, kMaxLength) + "...";
    return line;
}

std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    if (std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local) == 0) return "unknown-time";
    return buffer;
}

fs::path WithSuffix(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

bool ExistsNoThrow(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// The write-ahead log's own checks, as SQLite applies them when it replays the log: a header with
// its magic number and checksum, then frames whose salts match the header and whose checksums
// chain from it. SQLite stops at the first frame that fails and drops the rest without a word;
// a crash in the middle of a write only ever tears the last frame, so a failing frame followed by
// frames of the same log means the file was damaged and committed changes are being dropped.
std::optional<std::string> WalDamage(const std::string& wal) {
    if (wal.empty()) return std::nullopt;
    auto be32 = [&](std::size_t at) {
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at])) << 24) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at + 1])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at + 2])) << 8) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at + 3]));
    };
    if (wal.size() < 32) return "its header is cut short";
    const std::uint32_t magic = be32(0);
    if (magic != 0x377f0682 && magic != 0x377f0683) return "its header is not a write-ahead log's";
    const bool bigEndian = (magic & 1) != 0;
    auto word = [&](std::size_t at) {
        if (bigEndian) return be32(at);
        return static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at + 1])) << 8) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at + 2])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(wal[at + 3])) << 24);
    };
    std::uint32_t s0 = 0, s1 = 0;
    auto sum = [&](std::size_t from, std::size_t length) {
        for (std::size_t i = from; i + 8 <= from + length; i += 8) {
            s0 += word(i) + s1;
            s1 += word(i + 4) + s0;
        }
    };
    sum(0, 24);
    if (s0 != be32(24) || s1 != be32(28)) return "its header checksum does not match";
    const std::uint32_t pageSize = be32(8);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return "its page size is invalid";
    const std::uint32_t salt1 = be32(16), salt2 = be32(20);
    const std::size_t frame = 24 + static_cast<std::size_t>(pageSize);
    std::size_t at = 32;
    for (; at + frame <= wal.size(); at += frame) {
        if (be32(at + 8) != salt1 || be32(at + 12) != salt2) break;
        sum(at, 8);
        sum(at + 24, pageSize);
        if (s0 != be32(at + 16) || s1 != be32(at + 20)) break;
    }
    // Past the first frame that fails: any later frame of this same log was meant to be replayed.
    for (std::size_t later = at + frame; later + frame <= wal.size(); later += frame) {
        if (be32(later + 8) == salt1 && be32(later + 12) == salt2)
            return "a frame in its middle fails its checksum, so the changes after it are dropped";
    }
    return std::nullopt;
}

}  // namespace

struct SettingsStore::Impl {
    fs::path dir;
    fs::path file;  // empty while the store lives in memory only
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* removeAll = nullptr;
    std::map<std::string, std::int32_t, std::less<>> values;
    // After a failed write the cache holds values the file lacks, so unchanged values must still be
    // written again.
    bool writeFailed = false;

    ~Impl() { Close(); }

    void Close() {
        for (sqlite3_stmt** stmt : {&upsert, &remove, &removeAll}) {
            sqlite3_finalize(*stmt);
            *stmt = nullptr;
        }
        if (db != nullptr) {
            if (sqlite3_close(db) != SQLITE_OK) {
                log::Warning("Settings file '" + file.string() +
                             "' did not close cleanly: " + sqlite3_errmsg(db));
                sqlite3_close_v2(db);
            }
            db = nullptr;
        }
    }

    // Built by appending: GCC 12 at -O3 misreads the one-expression form as an overlapping copy.
    std::string Name() const {
        std::string name = file.string();
        name.insert(name.begin(), '\'');
        name.push_back('\'');
        return name;
    }

    void Open(const fs::path& dataDir);
    std::optional<OpenFailure> OpenFile();
    std::optional<OpenFailure> Validate(bool* needsTable);
    std::optional<OpenFailure> PrepareForWriting(bool needsTable);
    std::optional<OpenFailure> CheckSchema(bool* needsTable);
    std::optional<OpenFailure> LoadValues();
    std::optional<std::string> MoveAside(fs::path* movedTo);
    // Reads the values of a file this run cannot use for writing, changing nothing; true when
    // the file passed its checks and its values are loaded.
    bool LoadReadOnly();
    // Closes the file; `keepValues` keeps what was loaded from a sound file for this run.
    void StayInMemory(bool keepValues) {
        Close();
        if (!keepValues) values.clear();
        file.clear();
    }
    bool HasCompanions() const;
    // A damaged write-ahead log beside the file is copied aside and reported before SQLite, which
    // drops what it cannot replay, opens it.
    void KeepDamagedWal();
    // Runs a prepared write; on failure logs "cannot <verb>" (and " key '<key>'" when given). The
    // message is made only then, so a write that succeeds allocates nothing of its own.
    bool Step(sqlite3_stmt* stmt, std::string_view verb, std::string_view key = {});
    // Writes `entries` (after deleting every row when `deleteAll`) in one transaction.
    bool WriteTogether(std::span<const Entry> entries, bool deleteAll);
};

bool SettingsStore::Impl::WriteTogether(std::span<const Entry> entries, bool deleteAll) {
    auto fail = [&](const std::string& action) {
        writeFailed = true;
        log::Error("Settings file " + Name() + ": cannot " + action + " (" + sqlite3_errmsg(db) +
                   "); the change holds for this run only.");
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("start a write");
    if (deleteAll) {
        const int code = sqlite3_step(removeAll);
        sqlite3_reset(removeAll);
        if (code != SQLITE_DONE) return fail("delete all settings");
    }
    for (const auto& [key, value] : entries) {
        sqlite3_bind_text(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(upsert, 2, value);
        const int code = sqlite3_step(upsert);
        sqlite3_reset(upsert);
        sqlite3_clear_bindings(upsert);
        if (code != SQLITE_DONE) return fail("save key '" + std::string(key) + "'");
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("commit a write");
    MirrorToBrowserStorage();
    return true;
}

std::optional<OpenFailure> SettingsStore::Impl::OpenFile() {
    // Anything in the way other than an empty file (even a folder) is something to keep.
    std::error_code ec;
    const bool empty = fs::is_regular_file(file, ec) && fs::file_size(file, ec) == 0 && !ec;
    const bool existing = ExistsNoThrow(file) && !empty;
    if (!existing && HasCompanions()) {
        // Logs without their database: SQLite would delete or misapply them, so they are kept aside.
        return OpenFailure{"the database is missing or empty but its log files remain", false};
    }

    if (existing) KeepDamagedWal();
    const int flags = SQLITE_OPEN_READWRITE | (existing ? 0 : SQLITE_OPEN_CREATE);
    int code = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        OpenFailure failure = FailureFrom(db, code, "cannot open the file");
        failure.fresh = !existing;
        return failure;
    }
    // Until the file has passed its checks nothing may change it: closing normally would fold the
    // write-ahead log into a file that may be garbage and delete the log.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Another running copy of the game may hold the write lock for a moment.
    sqlite3_busy_timeout(db, 2000);

    bool needsTable = true;
    if (existing) {
        if (auto failure = Validate(&needsTable)) return failure;
    }
    if (auto failure = PrepareForWriting(needsTable)) {
        failure->sound = existing;
        failure->fresh = !existing;
        return failure;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return std::nullopt;
}

// Read-only checks of an existing file, then loading its values.
std::optional<OpenFailure> SettingsStore::Impl::Validate(bool* needsTable) {
    int code = SQLITE_OK;
    std::optional<std::string> check = FirstText(db, "PRAGMA quick_check(1)", &code);
    if (!check) return FailureFrom(db, code, "cannot read the file");
    if (*check != "ok") return OpenFailure{"integrity check failed: " + OneLine(*check), false};
    if (auto failure = CheckSchema(needsTable)) return failure;
    // A file with other tables but no settings table is kept and given one: nothing to load yet.
    if (*needsTable) return std::nullopt;
    return LoadValues();
}

std::optional<OpenFailure> SettingsStore::Impl::PrepareForWriting(bool needsTable) {
    if (sqlite3_db_readonly(db, "main") == 1) return OpenFailure{"the file is read-only", false};
    int code = SQLITE_OK;
    std::optional<std::string> mode = FirstText(db, "PRAGMA journal_mode=WAL", &code);
    if (!mode) return FailureFrom(db, code, "cannot switch to write-ahead logging");
    if (!EqualsNoCase(*mode, "wal")) {
        return OpenFailure{"cannot switch to write-ahead logging (mode is '" + *mode + "')", false};
    }
    // FULL makes each commit reach the disk before SetInt returns; WAL keeps that to one sync of an
    // appended log rather than rewriting pages in place.
    code = sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return FailureFrom(db, code, "cannot set synchronous writes");
    if (needsTable) {
        code = sqlite3_exec(
            db, "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL)", nullptr,
            nullptr, nullptr);
        if (code != SQLITE_OK) return FailureFrom(db, code, "cannot create the settings table");
    }

    const std::pair<sqlite3_stmt**, const char*> statements[] = {
        {&upsert,
         "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
         "excluded.value"},
        {&remove, "DELETE FROM settings WHERE key = ?1"},
        {&removeAll, "DELETE FROM settings"},
    };
    for (const auto& [stmt, sql] : statements) {
        code = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
        if (code != SQLITE_OK) return FailureFrom(db, code, "cannot prepare the settings statements");
    }
    return std::nullopt;
}

std::optional<OpenFailure> SettingsStore::Impl::CheckSchema(bool* needsTable) {
    struct Column {
        std::string name;
        std::string type;
        bool notNull;
        int primaryKey;
    };
    std::vector<Column> columns;
    sqlite3_stmt* stmt = nullptr;
    int code = sqlite3_prepare_v2(db, "PRAGMA table_info(settings)", -1, &stmt, nullptr);
    while (code == SQLITE_OK && (code = sqlite3_step(stmt)) == SQLITE_ROW) {
        columns.push_back({ColumnText(stmt, 1), ColumnText(stmt, 2), sqlite3_column_int(stmt, 3) != 0,
                           sqlite3_column_int(stmt, 5)});
        code = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    if (code != SQLITE_DONE) return FailureFrom(db, code, "cannot read the table layout");

    // A file holding no settings table (or only unrelated tables) gets one once it is writable.
    *needsTable = columns.empty();
    if (columns.empty()) return std::nullopt;
    const bool expected = columns.size() == 2 && EqualsNoCase(columns[0].name, "key") &&
                          EqualsNoCase(columns[0].type, "TEXT") && columns[0].primaryKey == 1 &&
                          EqualsNoCase(columns[1].name, "value") &&
                          EqualsNoCase(columns[1].type, "INTEGER") && columns[1].notNull &&
                          columns[1].primaryKey == 0;
    if (!expected) {
        std::string layout;
        for (const Column& column : columns) {
            if (!layout.empty()) layout += ", ";
            layout += column.name + " " + column.type;
        }
        return OpenFailure{"the settings table has unexpected columns (" + layout + ")", false};
    }
    return std::nullopt;
}

std::optional<OpenFailure> SettingsStore::Impl::LoadValues() {
    std::map<std::string, std::int32_t, std::less<>> loaded;
    sqlite3_stmt* stmt = nullptr;
    int code = sqlite3_prepare_v2(db, "SELECT key, value FROM settings", -1, &stmt, nullptr);
    while (code == SQLITE_OK && (code = sqlite3_step(stmt)) == SQLITE_ROW) {
        code = SQLITE_OK;
        // SQLite does not enforce column types, so a hand-edited file can hold anything here. A bad
        // row costs only that one setting; it stays in the file until it is overwritten or deleted.
        if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT) {
            log::Warning("Settings file " + Name() + ": ignored an entry whose key is not text.");
            continue;
        }
        std::string key = ColumnText(stmt, 0);
        if (sqlite3_column_type(stmt, 1) != SQLITE_INTEGER) {
            log::Warning("Settings file " + Name() + ": ignored key '" + key +
                         "', its value is not an integer.");
            continue;
        }
        const sqlite3_int64 value = sqlite3_column_int64(stmt, 1);
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            log::Warning("Settings file " + Name() + ": ignored key '" + key + "', its value " +
                         std::to_string(value) + " is outside the 32-bit range.");
            continue;
        }
        loaded.insert_or_assign(std::move(key), static_cast<std::int32_t>(value));
    }
    sqlite3_finalize(stmt);
    if (code != SQLITE_DONE) return FailureFrom(db, code, "cannot read the settings");
    values = std::move(loaded);
    return std::nullopt;
}

std::optional<std::string> SettingsStore::Impl::MoveAside(fs::path* movedTo) {
    const std::string stem = std::string(kFileName) + ".corrupt-" + Timestamp();
    fs::path target = dir / stem;
    // Two failures within one second must not overwrite the first file moved aside.
    for (int n = 2; ExistsNoThrow(target); ++n) target = dir / (stem + "-" + std::to_string(n));

    std::error_code ec;
    movedTo->clear();
    if (ExistsNoThrow(file)) {
        fs::rename(file, target, ec);
        if (ec) return ec.message();
        *movedTo = target;
    }
    for (const char* suffix : kCompanionSuffixes) {
        const fs::path companion = WithSuffix(file, suffix);
        if (!ExistsNoThrow(companion)) continue;
        fs::rename(companion, WithSuffix(target, suffix), ec);
        if (ec) return "cannot move " + companion.string() + ": " + ec.message();
        if (movedTo->empty()) *movedTo = WithSuffix(target, suffix);
    }
    return std::nullopt;
}

namespace {

// A path as an SQLite URI: the characters that would start a query or an escape are escaped.
std::string FileUri(const fs::path& path) {
    std::string uri = "file:";
    for (char c : fs::absolute(path).string()) {
        if (c == '?' || c == '#' || c == '%') {
            static const char* const hex = "0123456789ABCDEF";
            uri += '%';
            uri += hex[(static_cast<unsigned char>(c) >> 4) & 15];
            uri += hex[static_cast<unsigned char>(c) & 15];
        } else {
            uri += c;
        }
    }
    return uri;
}

}  // namespace

// A read-only folder, a full disk or another copy holding the lock can keep a sound file from
// being opened for writing, and even SQLite's usual read path needs to create its shared-memory
// file. The file is read through that path when it can be, else as an immutable file: the main
// file alone, which holds everything up to the last Save.
bool SettingsStore::Impl::LoadReadOnly() {
    for (const char* mode : {"?mode=ro", "?immutable=1"}) {
        sqlite3* handle = nullptr;
        const std::string uri = FileUri(file) + mode;
        if (sqlite3_open_v2(uri.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            sqlite3_close(handle);
            continue;
        }
        db = handle;
        bool needsTable = false;
        const bool ok = !Validate(&needsTable).has_value();
        sqlite3_close(handle);
        db = nullptr;
        if (ok) return true;
        values.clear();
    }
    return false;
}

void SettingsStore::Impl::Open(const fs::path& dataDir) {
    dir = dataDir;
    file = dir / kFileName;

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        log::Error("Settings folder '" + dir.string() + "' cannot be created (" + ec.message() +
                   "); settings will not persist this run.");
        StayInMemory(false);
        return;
    }

    std::optional<OpenFailure> failure = OpenFile();
    if (!failure) return;
    Close();

    if (failure->sound) {
        log::Error("Settings file " + Name() + " cannot be written (" + failure->reason +
                   "); its settings are loaded but changes will not persist this run.");
        StayInMemory(true);
        return;
    }
    values.clear();
    // A sound file that only cannot be written now keeps its place and shows its values.
    if (!failure->fresh && ExistsNoThrow(file) && LoadReadOnly()) {
        log::Error("Settings file " + Name() + " cannot be written (" + failure->reason +
                   "); its settings are loaded but changes will not persist this run.");
        StayInMemory(true);
        return;
    }
    if (failure->fresh) {
        // Nothing there to recover from: the folder or the disk refuses a new file.
        log::Error("Settings file " + Name() + " cannot be created (" + failure->reason +
                   "); settings will not persist this run.");
        StayInMemory(false);
        return;
    }
    if (failure->transient) {
        log::Error("Settings file " + Name() + " cannot be used now (" + failure->reason +
                   "); it was left untouched and settings will not persist this run.");
        StayInMemory(false);
        return;
    }

    fs::path movedTo;
    if (std::optional<std::string> moveError = MoveAside(&movedTo)) {
        log::Error("Settings file " + Name() + " is unusable (" + failure->reason +
                   ") and cannot be moved aside (" + *moveError + "); settings will not persist this run.");
        StayInMemory(false);
        return;
    }
    log::Error("Settings file " + Name() + " is unusable (" + failure->reason + "); it was moved to '" +
               movedTo.string() + "' and settings start empty.");

    if (std::optional<OpenFailure> retry = OpenFile()) {
        Close();
        log::Error("Settings file " + Name() + " cannot be created (" + retry->reason +
                   "); settings will not persist this run.");
        StayInMemory(false);
    }
}

void SettingsStore::Impl::KeepDamagedWal() {
    const fs::path wal = WithSuffix(file, "-wal");
    std::error_code ec;
    if (!fs::is_regular_file(wal, ec) || fs::file_size(wal, ec) == 0) return;
    std::ifstream in(wal, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return;
    const std::optional<std::string> damage = WalDamage(bytes);
    if (!damage) return;
    fs::path copy = WithSuffix(wal, ".damaged-" + Timestamp());
    for (int n = 2; ExistsNoThrow(copy); ++n) copy = WithSuffix(wal, ".damaged-" + Timestamp() + "-" + std::to_string(n));
    fs::copy_file(wal, copy, ec);
    log::Warning("Settings file " + Name() + ": its write-ahead log is damaged (" + *damage + "); " +
                 (ec ? "it could not be copied aside (" + ec.message() + ")" : "a copy was kept as '" + copy.string() + "'") +
                 ", and changes it held after the damage are missing.");
}

bool SettingsStore::Impl::HasCompanions() const {
    return std::any_of(std::begin(kCompanionSuffixes), std::end(kCompanionSuffixes),
                       [&](const char* suffix) { return ExistsNoThrow(WithSuffix(file, suffix)); });
}

bool SettingsStore::Impl::Step(sqlite3_stmt* stmt, std::string_view verb, std::string_view key) {
    const int code = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (code == SQLITE_DONE) {
        MirrorToBrowserStorage();
        return true;
    }
    writeFailed = true;
    std::string action(verb);
    if (!key.empty()) action += " key '" + std::string(key) + "'";
    log::Error("Settings file " + Name() + ": cannot " + action + " (" + sqlite3_errmsg(db) +
               "); the change holds for this run only.");
    return false;
}

SettingsStore::SettingsStore(const fs::path& dataDir) : impl_(std::make_unique<Impl>()) {
    impl_->Open(dataDir);
}

SettingsStore::~SettingsStore() = default;

std::int32_t SettingsStore::GetInt(std::string_view key, std::int32_t defaultValue) const {
    auto it = impl_->values.find(key);
    return it != impl_->values.end() ? it->second : defaultValue;
}

bool SettingsStore::HasKey(std::string_view key) const {
    return impl_->values.find(key) != impl_->values.end();
}

void SettingsStore::SetInt(std::string_view key, std::int32_t value) {
    auto it = impl_->values.find(key);
    if (it != impl_->values.end()) {
        // Each write costs a disk sync, and callers may set the same value every frame.
        if (it->second == value && !impl_->writeFailed) return;
        it->second = value;
    } else {
        impl_->values.emplace(std::string(key), value);
    }
    if (impl_->db == nullptr) return;
    sqlite3_stmt* stmt = impl_->upsert;
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 2, value);
    impl_->Step(stmt, "save", key);
}

void SettingsStore::SetInts(std::span<const Entry> entries) {
    bool changed = impl_->writeFailed;
    for (const auto& [key, value] : entries) {
        auto it = impl_->values.find(key);
        if (it == impl_->values.end()) {
            impl_->values.emplace(std::string(key), value);
            changed = true;
        } else if (it->second != value) {
            it->second = value;
            changed = true;
        }
    }
    if (!changed || impl_->db == nullptr) return;
    impl_->WriteTogether(entries, false);
}

void SettingsStore::ReplaceAll(std::span<const Entry> entries) {
    impl_->values.clear();
    for (const auto& [key, value] : entries) impl_->values.insert_or_assign(std::string(key), value);
    if (impl_->db == nullptr) return;
    impl_->WriteTogether(entries, true);
}

void SettingsStore::DeleteKey(std::string_view key) {
    auto it = impl_->values.find(key);
    if (it != impl_->values.end()) impl_->values.erase(it);
    if (impl_->db == nullptr) return;
    // Runs even for keys missing from memory: a row ignored at load time as invalid goes too.
    sqlite3_stmt* stmt = impl_->remove;
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    impl_->Step(stmt, "delete", key);
}

void SettingsStore::DeleteAll() {
    impl_->values.clear();
    if (impl_->db == nullptr) return;
    impl_->Step(impl_->removeAll, "delete all settings");
}

void SettingsStore::Save() {
    if (impl_->db == nullptr) return;
    const int code =
        sqlite3_wal_checkpoint_v2(impl_->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (code != SQLITE_OK) {
        // Nothing is lost: every value is already in the write-ahead log.
        log::Warning("Settings file " + impl_->Name() + ": cannot fold the write-ahead log into the file (" +
                     sqlite3_errmsg(impl_->db) + ").");
    }
}

const fs::path& SettingsStore::FilePath() const {
    return impl_->file;
}

bool SettingsStore::IsPersistent() const {
    return impl_->db != nullptr;
}

fs::path SettingsStore::DefaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && fs::path(xdg).is_absolute()) {
        return fs::path(xdg) / "brainrun";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home) / ".local" / "share" / "brainrun";
    }
    return fs::path(".") / "brainrun-data";
}

}  // namespace br
