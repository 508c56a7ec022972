// Local notifications kept and delivered in real time, cleared on request; the browser opener's
// address check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/system/browser.h"
#include "platform/system/notifications.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

using NotificationsTest = EngineTest;

TEST_F(NotificationsTest, OnceAndRepeatingNotificationsAreDeliveredWhenDue) {
    auto& service = engine->GetService<br::LocalNotifications>();
    service.SetDesktopDelivery(false);
    br::Notification once;
    once.id = 1;
    once.delayMs = 1000;
    once.title = "title1";
    once.message = "message1";
    service.Send(once);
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
    ASSERT_EQ(service.Scheduled().size(), 1u);

    service.ClearAll();
    EXPECT_TRUE(service.Scheduled().empty());
    StepSeconds(10.0);
    EXPECT_EQ(service.Delivered().size(), 3u) << "a cleared repeating notification stays cleared";
}

TEST(BrowserTest, OnlyPlainWebAddressesAreOpened) {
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
    };
    for (const auto& [url, ok] : cases) {
        EXPECT_EQ(br::Browser::OpenUrl(url), ok) << url;
    }
    EXPECT_EQ(br::Browser::LastOpened(), "http://example.org");
}

}  // namespace
}  // namespace test
