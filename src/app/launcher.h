// launcher.h -- the desktop launcher: reads the command line, runs the engine's frame loop and
// writes the run report. The game itself reads no options.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace app {

struct LaunchOptions {
    bool headless = false;
    bool autoplay = false;
    bool dev = false;
    std::filesystem::path dataDir;
    std::filesystem::path contentDir;
    std::filesystem::path reportFile;
    std::filesystem::path screenshotFile;
    std::filesystem::path adsProfile;
    std::uint64_t seed = 1;
    std::optional<int> level;
    std::optional<double> seconds;
    std::optional<std::int64_t> frames;
    bool help = false;
};

// Parses argv; false with a message in `error` for an unknown option or a bad value.
bool ParseOptions(const std::vector<std::string>& args, LaunchOptions& out, std::string& error);
void PrintUsage(std::ostream& out);

// Runs the game; returns the process exit code.
int Run(const LaunchOptions& options);

}  // namespace app
