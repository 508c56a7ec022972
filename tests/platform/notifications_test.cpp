// Local notifications kept and delivered in real time, cleared on request; the browser opener's
// address check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/system/browser.h"
#include "platform/system/notifications.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using NotificationsTest = EngineTest;

// Delivery follows the stepped engine time: the checks fall at 0.9 s, 1.1 s and 6.1 s, around due
// times of 1 s for the single notification and 2 s plus every 3 s for the repeating one.
TEST_F(NotificationsTest, OnceAndRepeatingNotificationsAreDeliveredWhenDue) {
    auto& service = engine->GetService<br::LocalNotifications>();
    service.SetDesktopDelivery(false);
    br::Notification once;
    once.id = 1;
    once.delayMs = 1000;
    once.title = "title1";
    once.message = "message1";
    service.Send(once);
    // Copied from the first, so it keeps "message1"; that is why the log line below pairs "again"
    // with it.
    br::Notification repeat = once;
    repeat.id = 4;
    repeat.delayMs = 2000;
    repeat.repeatMs = 3000;
    repeat.title = "again";
    service.SendRepeating(repeat);

    StepSeconds(0.9);
    EXPECT_TRUE(service.Delivered().empty());
    StepSeconds(0.2);
    EXPECT_THAT(service.Delivered(), ::testing::ElementsAre("1: title1 - message1"));
    StepSeconds(5.0);  // the repeating one at 2 s and 5 s
    EXPECT_EQ(service.Delivered().size(), 3u);
    EXPECT_TRUE(log.Contains(br::log::Level::Info, "Notification 4: again - message1"));
    // The single notification left the schedule once delivered; the repeating one stays, next due
    // at 8 s.
    ASSERT_EQ(service.Scheduled().size(), 1u);

    service.ClearAll();
    EXPECT_TRUE(service.Scheduled().empty());
    // Uncleared, it would have come again at 8, 11 and 14 s within these ten seconds.
    StepSeconds(10.0);
    EXPECT_EQ(service.Delivered().size(), 3u) << "a cleared repeating notification stays cleared";
}

TEST(BrowserTest, OnlyPlainWebAddressesAreOpened) {
    // The setting is static and outlives this test, so a test that needs real launches has to
    // switch it off itself.
    br::Browser::SetDryRun(true);
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/privacy", true},
        {"http://example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///path", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--help", false},
        {"-https://example.org", false},
        {"https://example.org/\xe2\x80\xaegpj.exe", false},   // right-to-left override
        {"https://example.org/\xe2\x81\xa6x\xe2\x81\xa9", false},  // isolates
        {"https://example.org/\xe2\x80\x8f", false},  // right-to-left mark
        {"https://example.org/\xff", false},            // not UTF-8
        {"https://example.org/\xc0\xaf", false},        // overlong '/'
        {"https://example.org/\xed\xa0\x80", false},    // a surrogate
        {"https://example.org/\xc2\x85", false},        // a C1 control
        {"https://example.org/caf\xc3\xa9", true},      // plain UTF-8 stays openable
    };
    for (const auto& [url, ok] : cases) {
        EXPECT_EQ(br::Browser::OpenUrl(url), ok) << url;
    }
    // Holds because the table's last row is an accepted address; a row added after it changes the
    // expected value.
    EXPECT_EQ(br::Browser::LastOpened(), "https://example.org/caf\xc3\xa9");
}

// Helper programs in a folder put first in PATH for the test's duration.
class FakePrograms {
public:
    // The old PATH stays behind the new folder, so the scripts still find sleep and mv.
    FakePrograms() : oldPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", (dir_.path().string() + ":" + oldPath_).c_str(), 1);
    }
    // Runs before dir_ is destroyed, so PATH stops naming the folder first.
    ~FakePrograms() { ::setenv("PATH", oldPath_.c_str(), 1); }
    void Add(const std::string& name, const std::string& script) {
        const auto file = dir_.path() / name;
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it becomes executable.
        std::ofstream(file) << "#!/bin/sh\n" << script << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string oldPath_;
};

// Polls for about 4 seconds at most (400 waits of 10 ms). The condition is evaluated once more for
// the result, so it must be repeatable.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// Finished children of this process that nobody reaped.
int Zombies() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        // Skips entries of /proc that are not processes, and processes that ended since the
        // listing.
        if (!std::getline(stat, text)) continue;
        // The command name stands in parentheses and may itself hold spaces or ')', so fields are
        // counted from the last one. "812 (a) b) Z 800" leaves "Z 800": state Z, parent 800.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        // Counts every unreaped child of the test process, including any left by earlier tests.
        if (ppid == ::getpid() && state == 'Z') ++count;
    }
    return count;
}

// The notifier is started and not waited for (it blocks here until the test lets it go), and a
// title that looks like an option reaches it as a text.
TEST_F(NotificationsTest, DesktopDeliveryDoesNotWaitForTheNotifierAndEndsItsOptions) {
    FakePrograms fake;
    const auto args = fake.dir() / "args";
    const auto release = fake.dir() / "release";
    // The script blocks until the release file exists, then writes each argument followed by '|'.
    // Writing to a .tmp file and renaming it keeps the test from reading a half-written args file.
    fake.Add("notify-send", "while [ ! -f '" + release.string() + "' ]; do sleep 0.02; done\n"
                            "for a in \"$@\"; do printf '%s|' \"$a\"; done > '" + args.string() + ".tmp'\n"
                            "mv '" + args.string() + ".tmp' '" + args.string() + "'");
    const char* oldBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because setenv may invalidate the pointer from getenv; afterwards oldBus only tells
    // whether the variable was set.
    const std::string savedBus = oldBus ? oldBus : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    auto& service = engine->GetService<br::LocalNotifications>();
    service.SetDesktopDelivery(true);
    br::Notification n;
    n.id = 3;
    n.title = "--wait";
    n.message = "-u critical";
    service.Send(n);
    // The release file is written only after this step, so a delivery that waited for the notifier
    // would hang here.
    Step();  // returns although the notifier has not finished
    EXPECT_EQ(service.Delivered().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(args));
    std::ofstream(release) << "go";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(args); }));
    std::ifstream in(args);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "--" ends the options, and "-u critical" arrives as one argument, not split at the space.
    EXPECT_EQ(got, "--app-name=brainrun|--|--wait|-u critical|");
    // The args file appears before the script has exited, so reaping has to be polled for as well.
    EXPECT_TRUE(WaitFor([] { return Zombies() == 0; }));
    if (oldBus) ::setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(BrowserTest, OpenedPagesLeaveNoFinishedChildBehind) {
    FakePrograms fake;
    const auto count = fake.dir() / "count";
    fake.Add("xdg-open", "echo \"$1\" >> '" + count.string() + "'");
    // Launches are real from here, and reach the script above because its folder comes first in
    // PATH.
    br::Browser::SetDryRun(false);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(br::Browser::OpenUrl("https://example.org/" + std::to_string(i)));
    br::Browser::SetDryRun(true);
    auto lines = [&] {
        std::ifstream in(count);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    // OpenUrl may return before the script has run; until the count file exists, lines() gives 0.
    EXPECT_TRUE(WaitFor([&] { return lines() == 5; }));
    EXPECT_TRUE(WaitFor([] { return Zombies() == 0; })) << Zombies() << " zombies";
}

}  // namespace
}  // namespace test
