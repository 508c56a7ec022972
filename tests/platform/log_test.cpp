// Tests for the engine log: captured lines keep their level and exact text, captures nest, and
// texts reach the console verbatim.
#include "platform/base/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace br::log {
namespace {

// Runs `body` with file descriptor 2 pointed at a temporary file and returns what reached it.
std::string StderrOf(const std::function<void()>& body) {
    // The process id keeps test processes running at the same time from sharing a file. Calls
    // within one process reuse the path, which works because each call removes the file before
    // returning.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("brainrun-log-test-" + std::to_string(::getpid()));
    // Anything still buffered for the real console has to leave now, or it would be flushed into
    // the file and counted as output of `body`.
    std::fflush(stderr);
    FILE* sink = std::fopen(path.c_str(), "w");
    if (sink == nullptr) {
        ADD_FAILURE() << "cannot create " << path;
        return {};
    }
    // The duplicate remembers where descriptor 2 pointed, so it can be put back once `body` has
    // run.
    const int saved = ::dup(2);
    ::dup2(::fileno(sink), 2);
    body();
    // Flushed while descriptor 2 still points at the file; after the switch back, leftover text
    // would go to the console and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(sink);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::filesystem::remove(path);
    return text.str();
}

TEST(LogTest, CaptureRecordsLevelsAndExactTexts) {
    Capture capture;
    Info("starting");
    Warning("low memory: 12 MB");
    // An empty text still counts as a line, so it must show up in the lists below.
    Error("");
    Write(Level::Info, "starting");

    const std::vector<Line> expected = {{Level::Info, "starting"},
                                        {Level::Warning, "low memory: 12 MB"},
                                        {Level::Error, ""},
                                        {Level::Info, "starting"}};
    EXPECT_EQ(capture.Lines(), expected);
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"starting", "low memory: 12 MB", "", "starting"}));
    EXPECT_EQ(capture.Texts(Level::Info), (std::vector<std::string>{"starting", "starting"}));
    EXPECT_TRUE(capture.Contains(Level::Warning, "low memory: 12 MB"));
    // Level and text must match together, and the text as a whole: the right text under Error
    // fails, and so does the prefix "low memory" under Warning.
    EXPECT_FALSE(capture.Contains(Level::Error, "low memory: 12 MB"));
    EXPECT_FALSE(capture.Contains(Level::Warning, "low memory"));
    // Both ways of logging count, `Info` and `Write` with Level::Info, giving 2.
    EXPECT_EQ(capture.Count("starting"), 2);
    EXPECT_EQ(capture.Count("start"), 0);

    capture.Clear();
    EXPECT_TRUE(capture.Lines().empty());
    // Clearing drops the stored lines but leaves the capture recording.
    Info("after clear");
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"after clear"});
}

TEST(LogTest, NestedCapturesSeeOnlyTheirOwnLifetime) {
    auto outer = std::make_unique<Capture>();
    Info("one");
    auto inner = std::make_unique<Capture>();
    Info("two");
    {
        Capture innermost;
        Info("three");
        EXPECT_EQ(innermost.Texts(), std::vector<std::string>{"three"});
    }
    // The outer capture ends first: the inner one must go on recording on its own.
    EXPECT_EQ(outer->Texts(), (std::vector<std::string>{"one", "two", "three"}));
    outer.reset();
    Info("four");
    // "one" is absent because it was logged before this capture existed.
    EXPECT_EQ(inner->Texts(), (std::vector<std::string>{"two", "three", "four"}));
}

TEST(LogTest, TextsAreNeverTreatedAsFormatStrings) {
    const std::string texts[] = {"{0}", "{}", "{:>10}", "100% {", "%s %d %n"};
    Capture capture;
    const std::string console = StderrOf([&] {
        for (const std::string& text : texts) Warning(text);
    });
    std::vector<std::string> expected(std::begin(texts), std::end(texts));
    EXPECT_EQ(capture.Texts(Level::Warning), expected);
    // The leading "] " and the newline pin both ends of the text, so for "{}" the search is for "]
    // {}\n" and a padded, cut or substituted text fails.
    for (const std::string& text : texts)
        EXPECT_NE(console.find("] " + text + "\n"), std::string::npos) << text;
}

TEST(LogTest, ConsoleCanBeSwitchedOffWhileCapturesGoOn) {
    Capture capture;
    const std::string silent = StderrOf([] {
        SetConsoleEnabled(false);
        Error("quiet line");
        // Switched back on inside the body, since the setting outlives this call and the next one
        // expects output.
        SetConsoleEnabled(true);
    });
    // Without this counterpart, the silent check would also pass if the redirection caught nothing
    // at all.
    const std::string loud = StderrOf([] { Error("loud line"); });
    EXPECT_EQ(silent.find("quiet line"), std::string::npos);
    EXPECT_NE(loud.find("loud line"), std::string::npos);
    EXPECT_EQ(capture.Texts(Level::Error), (std::vector<std::string>{"quiet line", "loud line"}));
}

}  // namespace
}  // namespace br::log
