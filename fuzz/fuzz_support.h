// fuzz_support.h -- what the fuzz targets share: a scratch folder for inputs that loaders read
// from files, a copy of the content folder to add files to, and a quiet log.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/base/log.h"

namespace fuzz {

// A folder of this process, removed at exit. Under /dev/shm when it exists: targets that go
// through files write one per input.
class Scratch {
public:
    Scratch() {
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        path_ = base / ("brainrun-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

inline void WriteFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The content folder with its own templates/ and assets/ folders (links to the real files), so
// that a target can add a file of its own beside the real ones.
inline std::filesystem::path ContentWithOwnFolders() {
    namespace fs = std::filesystem;
    const fs::path real = BRAINRUN_CONTENT_DIR;
    const fs::path copy = TheScratch().path() / "content";
    if (fs::exists(copy)) return copy;
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(real)) {
        const std::string name = entry.path().filename().string();
        if (name == "templates" || name == "assets") {
            fs::create_directories(copy / name);
            for (const auto& file : fs::directory_iterator(entry.path()))
                fs::create_symlink(file.path(), copy / name / file.path().filename());
        } else {
            fs::create_directory_symlink(entry.path(), copy / name);
        }
    }
    return copy;
}

// The log stays silent: refusals are expected, only crashes and sanitizer reports count.
inline void Quiet() { br::log::SetConsoleEnabled(false); }

}  // namespace fuzz
