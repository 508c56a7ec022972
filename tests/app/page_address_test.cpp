// The web build's options from the page's address, turned into the launcher's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/launcher.h"

namespace test {
namespace {

using Args = std::vector<std::string>;

TEST(PageAddressTest, OptionsBecomeTheSameCommandLineAsOnTheDesktop) {
    const struct {
        const char* query;
        Args args;
    } cases[] = {
        {"", {}},
        {"?", {}},
        {"?autoplay=1&level=5&seed=3", {"--autoplay", "--level", "5", "--seed", "3"}},
        {"autoplay", {"--autoplay"}},                        // no '?', a switch without a value
        {"?autoplay=0&dev=false&headless=no", {}},           // switches turned off
        {"?dev=true&headless=yes", {"--dev", "--headless"}},
        {"?seconds=2.5&&frames=90&", {"--seconds", "2.5", "--frames", "90"}},  // empty parts skipped
        {"?level=%33#top", {"--level", "3"}},                // escapes decoded, the fragment dropped
        {"?seed=1&seed=2", {"--seed", "1", "--seed", "2"}},  // the last one wins, as on a command line
    };
    for (const auto& c : cases) {
        Args args{"stale"};
        std::string error;
        EXPECT_TRUE(app::ArgsFromPageAddress(c.query, args, error)) << c.query << ": " << error;
        EXPECT_EQ(args, c.args) << c.query;
    }
}

TEST(PageAddressTest, RefusesWhatTheWebBuildDoesNotTakeWithTheReason) {
    const struct {
        const char* query;
        const char* reason;
    } cases[] = {
        {"?data-dir=/tmp", "\"data-dir\", which is not an option of the web build"},  // folders are the page's
        {"?report=%2Fetc%2Fpasswd", "\"report\", which is not an option"},
        {"?help", "\"help\", which is not an option"},
        {"?level", "level needs a value"},
        {"?seed=", "seed needs a value"},
        {"?autoplay=maybe", "autoplay is a switch (1 or 0), got \"maybe\""},
        {"?level=%3", "broken %-escape"},
        {"?level=%zz", "broken %-escape"},
    };
    for (const auto& c : cases) {
        Args args;
        std::string error;
        EXPECT_FALSE(app::ArgsFromPageAddress(c.query, args, error)) << c.query;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.query << ": " << error;
    }
}

TEST(PageAddressTest, ValuesAreCheckedByTheCommandLineParser) {
    Args args;
    std::string error;
    ASSERT_TRUE(app::ArgsFromPageAddress("?level=-2", args, error)) << error;
    app::LaunchOptions options;
    EXPECT_FALSE(app::ParseOptions(args, options, error));
    EXPECT_NE(error.find("--level needs a level from 1 to 30"), std::string::npos) << error;
}

}  // namespace
}  // namespace test
