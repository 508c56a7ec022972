// launcher.h -- the desktop launcher: reads the command line, runs the engine's frame loop and
// writes the run report. The game itself reads no options.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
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
// The run report as JSON text, as WriteReport writes it (without a trace hash).
std::string ReportJson(br::Engine& engine, std::int64_t frames, double simMsPerFrame);

// The web build's options come from the page's address: "?autoplay=1&level=5&seed=3" becomes
// {"--autoplay", "--level", "5", "--seed", "3"}, for ParseOptions to check like a command line.
// A switch is on for "1", "true", "yes" or no value, off for "0", "false" or "no". Only the options
// that make sense in a browser are taken (autoplay, dev, headless, level, seed, seconds, frames);
// folders and files are the page's own, so an address naming one, or anything else, is refused
// with a message in `error`.
bool ArgsFromPageAddress(std::string_view query, std::vector<std::string>& args, std::string& error);

// The windowed game (window, drawing, sound); returns the process exit code.
int RunWindowed(const LaunchOptions& options);

}  // namespace app
