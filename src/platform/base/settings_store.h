// settings_store.h -- persistent 32-bit integers under text keys, on SQLite.
// Every write goes through at once, so a crash at any moment loses no value already set and never
// leaves a corrupt file. A store that cannot be opened or is corrupt is reported in the log, moved
// aside (never deleted) and replaced by an empty one, so the game always starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace br {

class SettingsStore {
public:
    // Opens or creates `dataDir`/settings.db, creating the folder when needed. When even an empty
    // replacement cannot be created (a read-only folder), the store keeps its values in memory for
    // this run and says so in the log.
    explicit SettingsStore(const std::filesystem::path& dataDir);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const;
    void SetInt(std::string_view key, std::int32_t value);
    // Values that belong together, written in one transaction: after a crash the file holds all of
    // them or none of them.
    using Entry = std::pair<std::string_view, std::int32_t>;
    void SetInts(std::span<const Entry> entries);
    // Every key deleted and `entries` written, in one transaction (a first start is all or nothing).
    void ReplaceAll(std::span<const Entry> entries);
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();
    // Values are already on disk after each write; this folds the write-ahead log into the file.
    void Save();

    // The file in use, or empty when the store lives in memory only.
    const std::filesystem::path& FilePath() const;
    bool IsPersistent() const;

    // $XDG_DATA_HOME/brainrun, else $HOME/.local/share/brainrun, else ./brainrun-data.
    static std::filesystem::path DefaultDataDir();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace br
