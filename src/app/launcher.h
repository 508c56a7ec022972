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
    bool traceHash = false;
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

namespace br {
class Engine;
struct EngineOptions;
}  // namespace br

namespace app {

class PlacementTrace;

// Engine options from the command line (content, data folder, seed, development flag).
br::EngineOptions MakeEngineOptions(const LaunchOptions& options, bool headless);
// Applies the options that act on a made engine (stored level, ads profile); false with a message
// on standard error when one is broken.
bool PrepareEngine(br::Engine& engine, const LaunchOptions& options);
// True when the run has reached --frames or --seconds.
bool ShouldStop(const br::Engine& engine, const LaunchOptions& options, std::int64_t frames);
// Writes the --report file, with the run's trace hash when `trace` is given (the hash is printed
// too); false with a message on standard error when the file cannot be written.
bool WriteReport(br::Engine& engine, const LaunchOptions& options, std::int64_t frames, double simMsPerFrame,
                 const PlacementTrace* trace = nullptr);

// The windowed game (window, drawing, sound); returns the process exit code.
int RunWindowed(const LaunchOptions& options);

}  // namespace app
