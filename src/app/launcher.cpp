// launcher.cpp -- command line, frame loop and report of the desktop build.
#include "app/launcher.h"

#include <memory>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <iostream>

#include "app/autoplay.h"
#include "app/trace_hash.h"
#include "core/player_data.h"
#include "game/register.h"
#include "platform/system/ads_sdk.h"
#include "platform/objects/engine.h"

namespace app {
namespace {

// The levels the game has scenes for (level n is scene n + 1 of the build list).
constexpr int kLastLevel = 30;

// Succeeds only when the whole text is one number, so "12x" and the empty string are refused.
// `out` may already have changed on failure, as "12x" stores 12 before the leftover is noticed, so
// callers must look at the result first.
template <class T>
bool ParseNumber(const std::string& text, T& out) {
    if constexpr (std::is_floating_point_v<T>) {
        // std::stod reports bad or out-of-range text by throwing, which becomes a plain false
        // here. It also accepts "inf" and "nan", so a caller that needs a finite number has to
        // check for that itself.
        try {
            std::size_t used = 0;
            out = static_cast<T>(std::stod(text, &used));
            // `used` is how many characters stod consumed: for "5s" it is 1 against a size of 2,
            // so the text is refused.
            return used == text.size();
        } catch (...) {
            return false;
        }
    } else {
        // from_chars throws nothing and skips no leading spaces. For an unsigned type it takes no
        // minus sign either, so a seed of "-1" fails instead of wrapping round to a huge number.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return ec == std::errc() && end == text.data() + text.size();
    }
}

}  // namespace

// The level range in this text is written by hand and has to change together with kLastLevel,
// which ParseOptions checks against.
void PrintUsage(std::ostream& out) {
    out << "usage: brainrun [options]\n"
           "  --headless            no window, no audio device, fixed 1/60 s frames, deterministic\n"
           "  --data-dir DIR        where the settings store lives (default: the user's data folder)\n"
           "  --content-dir DIR     the content folder (default: the one the game was built with)\n"
           "  --seed N              seed of the random source\n"
           "  --level N             level to start from, 1..30; it is stored, so later runs start there too\n"
           "  --autoplay            the built-in bot holds and steers the pointer\n"
           "  --seconds T           stop after this much game time\n"
           "  --frames N            stop after this many frames\n"
           "  --report FILE         write a JSON summary of the run\n"
           "  --trace-hash          headless: print (and report) a hash of every character's and car's\n"
           "                        placement each frame and of the report, to compare runs\n"
           "  --screenshot FILE     windowed: write the last frame as a PNG\n"
           "  --dev                 development-build behaviour (fake advertisements)\n"
           "  --ads-profile FILE    how the simulated ad network and its viewer behave (JSON)\n";
}

// Walks the arguments once, checking each value as it is read; rules between options wait until
// after the loop, so the order of the options does not matter. A repeated option keeps its last
// value. After a failure `out` still holds whatever was read before the bad argument, so it should
// not be used.
bool ParseOptions(const std::vector<std::string>& args, LaunchOptions& out, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the current option and moves `i` onto it, so the loop does not
        // read the value as an option of its own. The next argument is taken as it stands, even
        // when it begins with dashes.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            out.headless = true;
        } else if (a == "--autoplay") {
            out.autoplay = true;
        } else if (a == "--dev") {
            out.dev = true;
        } else if (a == "--trace-hash") {
            out.traceHash = true;
        } else if (a == "--help" || a == "-h") {
            // Parsing goes on after a help request, so a bad argument elsewhere on the line still
            // makes the whole call fail.
            out.help = true;
        } else if (a == "--data-dir") {
            if (!value(v)) return false;
            out.dataDir = v;
        } else if (a == "--content-dir") {
            if (!value(v)) return false;
            out.contentDir = v;
        } else if (a == "--report") {
            if (!value(v)) return false;
            out.reportFile = v;
        } else if (a == "--screenshot") {
            if (!value(v)) return false;
            out.screenshotFile = v;
        } else if (a == "--ads-profile") {
            if (!value(v)) return false;
            out.adsProfile = v;
        } else if (a == "--seed") {
            if (!value(v)) return false;
            if (!ParseNumber(v, out.seed)) {
                error = "--seed needs a whole number from 0, got \"" + v + "\"";
                return false;
            }
        } else if (a == "--level") {
            if (!value(v)) return false;
            // Parsed into a local first, so `out.level` is set only by a level in range; left
            // unset, it tells PrepareEngine to keep the stored level.
            int n = 0;
            if (!ParseNumber(v, n) || n < 1 || n > kLastLevel) {
                error = "--level needs a level from 1 to " + std::to_string(kLastLevel) + ", got \"" + v + "\"";
                return false;
            }
            out.level = n;
        } else if (a == "--seconds") {
            if (!value(v)) return false;
            double s = 0;
            // Written as !(s >= 0) because every comparison with NaN is false: this form refuses
            // NaN, while s < 0 would let it through. Infinity passes that test and is caught by
            // isfinite.
            if (!ParseNumber(v, s) || !(s >= 0) || !std::isfinite(s)) {
                error = "--seconds needs a number of seconds from 0, got \"" + v + "\"";
                return false;
            }
            out.seconds = s;
        } else if (a == "--frames") {
            if (!value(v)) return false;
            std::int64_t n = 0;
            if (!ParseNumber(v, n) || n < 0) {
                error = "--frames needs a whole number from 0, got \"" + v + "\"";
                return false;
            }
            out.frames = n;
        } else {
            error = "unknown option \"" + a + "\"";
            return false;
        }
    }
    // Checked after the loop, since --headless may come later on the line than --trace-hash.
    if (out.traceHash && !out.headless) {
        error = "--trace-hash needs --headless: windowed frames follow the clock and never repeat";
        return false;
    }
    // Refused now rather than found out after the whole run.
    if (out.headless && !out.screenshotFile.empty()) {
        error = "--screenshot needs a window and cannot be used with --headless";
        return false;
    }
    if (!out.reportFile.empty()) {
        std::error_code ec;
        // A bare file name such as "run.json" has an empty parent path, which stands for the
        // current folder and is looked up as ".".
        const std::filesystem::path folder = out.reportFile.parent_path().empty() ? "." : out.reportFile.parent_path();
        // With an error code passed in, is_directory does not throw; a path that cannot be
        // examined counts as no folder and ends in the message below.
        if (!std::filesystem::is_directory(folder, ec)) {
            error = "--report: the folder " + folder.string() + " does not exist";
            return false;
        }
        if (std::filesystem::is_directory(out.reportFile, ec)) {
            error = "--report: " + out.reportFile.string() + " is a folder, not a file";
            return false;
        }
    }
    return true;
}

// The headless setting comes from the parameter alone; options.headless is not read here, so the
// caller decides which kind of engine it makes.
br::EngineOptions MakeEngineOptions(const LaunchOptions& options, bool headless) {
    br::EngineOptions eo;
    eo.contentDir = options.contentDir;
    eo.dataDir = options.dataDir;
    eo.seed = options.seed;
    eo.headless = headless;
    eo.development = options.dev;
    return eo;
}

bool PrepareEngine(br::Engine& engine, const LaunchOptions& options) {
    if (!engine.settings().IsPersistent()) {
        br::log::Warning("Settings will not be kept after this run");
    }
    // Without --level the stored level is left untouched. The level has to be in the store before
    // scene 0 is loaded, which is why Run calls this first.
    if (options.level) {
        // A fresh store would be reset to level 1 by the game's first start; the first start's
        // values written here with the chosen level keep it, and leave the store as a player's
        // (every key there, so play changes values and adds none).
        if (!engine.settings().HasKey("IsFirstStart")) {
            PlayerData::WriteFirstStart(engine.settings(), *options.level);
        } else {
            engine.settings().SetInt("Level", *options.level);
        }
    }
    if (!options.adsProfile.empty()) {
        // The profile is loaded into a local and handed to the ads service only once it has been
        // read successfully, so a broken file ends the start before the service sees any of it.
        br::AdsProfile profile;
        std::string error;
        if (!br::AdsProfile::Load(options.adsProfile, profile, error)) {
            std::cerr << "brainrun: " << error << "\n";
            return false;
        }
        engine.GetService<br::AdsSdk>().SetProfile(profile);
    }
    // Both headless loops load scene 0 straight after this function, so an empty build list is
    // refused here, with the path of the list in the message.
    if (engine.scenes().sceneCountInBuildSettings() == 0) {
        std::cerr << "brainrun: no scenes in " << (engine.resources().contentDir() / "scenes" / "build.json").string()
                  << "\n";
        return false;
    }
    return true;
}

// Asked before each frame, so --frames 0 or --seconds 0 ends the run without playing one. When
// both limits are given, the first one reached stops it.
bool ShouldStop(const br::Engine& engine, const LaunchOptions& options, std::int64_t frames) {
    if (engine.quitRequested()) return true;
    if (options.frames && frames >= *options.frames) return true;
    // The small margin absorbs rounding in the summed frame times: with a limit of 2, a clock at
    // 1.9999999995 already counts as there, where a bare comparison would play one more frame.
    if (options.seconds && engine.time().unscaledTime + 1e-9 >= *options.seconds) return true;
    return false;
}

namespace {

// The launcher's own entries of the report: the scenes loaded and the ad counters.
void AddLauncherEntries(br::Engine& engine) {
    br::RunReport& report = engine.report();
    const auto& history = engine.scenes().LoadHistory();
    report.Set("scenes_loaded", std::vector<std::int64_t>(history.begin(), history.end()));
    for (const std::string& why : engine.scenes().RefusedLoads()) report.AppendName("refused_scenes", why);
    // A run in which no ads service exists gets no "ads" entry at all, rather than one filled with
    // zeros.
    if (const br::AdsSdk* ads = engine.FindService<br::AdsSdk>()) {
        const br::AdsCounters& c = ads->counters();
        report.SetObject("ads", {{"banners_created", std::int64_t{c.bannersCreated}},
                                 {"interstitials_shown", std::int64_t{c.interstitialsShown}},
                                 {"rewarded_shown", std::int64_t{c.rewardedShown}}});
    }
}

}  // namespace

std::string ReportJson(br::Engine& engine, std::int64_t frames, double simMsPerFrame) {
    AddLauncherEntries(engine);
    return engine.report().ToJson(frames, simMsPerFrame);
}

bool WriteReport(br::Engine& engine, const LaunchOptions& options, std::int64_t frames, double simMsPerFrame,
                 const PlacementTrace* trace) {
    // A trace alone is reason enough to go on: its hash is printed even when no report file was
    // asked for.
    if (options.reportFile.empty() && !trace) return true;
    br::RunReport& report = engine.report();
    AddLauncherEntries(engine);
    if (trace) {
        // The report is hashed without the measured time per frame, the one figure that differs
        // between two runs of the same simulation.
        const std::string hash = HashText(trace->Finish(report.ToJson(frames, 0.0)));
        // Set after the hash has been computed, so the hash does not cover itself; the JSON built
        // below for the file does contain it.
        report.Set("trace_hash", hash);
        std::cout << "trace-hash " << hash << std::endl;
    }
    if (options.reportFile.empty()) return true;
    const std::string json = report.ToJson(frames, simMsPerFrame);
    // Binary mode keeps line ends the same on every platform, and an existing report is replaced
    // rather than added to.
    std::ofstream out(options.reportFile, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "brainrun: cannot write the report to " << options.reportFile.string() << "\n";
        return false;
    }
    out << json;
    if (!out) {
        std::cerr << "brainrun: writing the report to " << options.reportFile.string() << " failed\n";
        return false;
    }
    return true;
}

// Exit codes: 0 for a completed run, 1 when the report cannot be written, 2 when the engine cannot
// be prepared, 3 when a scene was refused. Windowed runs return whatever RunWindowed gives. The
// game types are registered before either path starts.
int Run(const LaunchOptions& options) {
    game::RegisterGameTypes();
    br::log::SetConsoleEnabled(true);
    if (!options.headless) return RunWindowed(options);

    br::Engine engine(MakeEngineOptions(options, true));
    if (!PrepareEngine(engine, options)) return 2;
    engine.scenes().LoadScene(0);
    std::unique_ptr<AutoplayBot> bot;
    if (options.autoplay) bot = std::make_unique<AutoplayBot>(engine);

    // Headless frames are a fixed 1/60 s whatever the machine does, so runs repeat exactly.
    constexpr float kFrame = 1.0f / 60.0f;
    std::int64_t frames = 0;
    using Clock = std::chrono::steady_clock;
    Clock::duration spent{};
    std::unique_ptr<PlacementTrace> trace;
    if (options.traceHash) trace = std::make_unique<PlacementTrace>();
    while (!ShouldStop(engine, options, frames)) {
        // The timed span covers the bot and the engine's frame but not the hashing in AfterFrame,
        // so turning on the trace adds nothing to the reported milliseconds per frame.
        const auto t0 = Clock::now();
        // The bot acts before the engine's frame, so its choice is in place for the frame about to
        // be simulated.
        if (bot) bot->BeforeFrame();
        engine.Frame(kFrame);
        spent += Clock::now() - t0;
        if (trace) trace->AfterFrame(engine);
        ++frames;
    }
    // The bot finishes and the engine quits before the report is built, so anything they record at
    // the end is still included.
    if (bot) bot->Finish();
    engine.Quit();
    // A run stopped before its first frame reports 0 instead of dividing by zero.
    const double msPerFrame =
        frames > 0 ? std::chrono::duration<double, std::milli>(spent).count() / static_cast<double>(frames) : 0.0;
    // Written before the refused scenes are checked, so a run that fails for that reason still
    // leaves a report naming them. If both go wrong, the exit code is 1.
    if (!WriteReport(engine, options, frames, msPerFrame, trace.get())) return 1;
    // A refused scene leaves the player without the level: a failed run, not a finished one.
    if (!engine.scenes().RefusedLoads().empty()) {
        std::cerr << "brainrun: a scene was refused: " << engine.scenes().RefusedLoads().front() << "\n";
        return 3;
    }
    return 0;
}

}  // namespace app

namespace app {
namespace {

// Decodes %XX escapes and '+' (a space in a form-encoded address); false on a broken escape.
bool DecodeAddressPart(std::string_view text, std::string& out) {
    out.clear();
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        // -1 marks a character that is no hex digit; the same value stands for a digit missing at
        // the end of the text.
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            const int hi = i + 1 < text.size() ? hex(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hex(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) return false;
            // "%41" gives 4 * 16 + 1 = 65, the letter A. Each escape yields one byte, so a
            // character of several UTF-8 bytes is rebuilt from several escapes in a row.
            out.push_back(static_cast<char>(hi * 16 + lo));
            // Skips the two digits; the loop's own step then passes the percent sign.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

}  // namespace

bool ArgsFromPageAddress(std::string_view query, std::vector<std::string>& args, std::string& error) {
    // Each name is an option of ParseOptions without its dashes, because the argument is built by
    // putting "--" in front. A name added here must exist there too.
    static constexpr std::string_view kSwitches[] = {"autoplay", "dev", "headless"};
    static constexpr std::string_view kValued[] = {"level", "seed", "seconds", "frames"};
    args.clear();
    // Anything from '#' on is the page fragment and not part of the query, so it is cut off before
    // the splitting.
    if (const std::size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    if (!query.empty() && query.front() == '?') query.remove_prefix(1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        // Moves on to the text after the '&', or to nothing after the last part, which ends the
        // loop. Doubled or trailing '&' signs give empty parts, skipped below.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty()) continue;
        const std::size_t eq = part.find('=');
        const bool hasValue = eq != std::string_view::npos;
        std::string key, value;
        // Decoding comes after the splitting, so an escaped "%26" or "%3D" becomes an ordinary
        // character of the name or value and cannot separate parts. Only the first '=' splits, so
        // a value may contain more of them.
        if (!DecodeAddressPart(part.substr(0, eq), key) ||
            (hasValue && !DecodeAddressPart(part.substr(eq + 1), value))) {
            error = "the page address has a broken %-escape in \"" + std::string(part) + "\"";
            return false;
        }
        const auto is = [&](const auto& names) {
            return std::find(std::begin(names), std::end(names), key) != std::end(names);
        };
        if (is(kSwitches)) {
            if (!hasValue || value.empty() || value == "1" || value == "true" || value == "yes") {
                args.push_back("--" + key);
            } else if (value != "0" && value != "false" && value != "no") {
                error = "the page address option " + key + " is a switch (1 or 0), got \"" + value + "\"";
                return false;
            }
        } else if (is(kValued)) {
            if (!hasValue || value.empty()) {
                error = "the page address option " + key + " needs a value (" + key + "=...)";
                return false;
            }
            // Name and value go in as two arguments, the form ParseOptions expects. The value
            // itself is not checked here: "level=99" passes this function and is refused there by
            // the range check.
            args.push_back("--" + key);
            args.push_back(value);
        } else {
            error = "the page address names \"" + key +
                    "\", which is not an option of the web build (autoplay, dev, headless, level, seed, seconds, "
                    "frames)";
            return false;
        }
    }
    return true;
}

}  // namespace app
