// The game's notifications: cleared at start, and the four kinds with their exact values.
#include <gtest/gtest.h>

#include "platform/system/notifications.h"
#include "services/notifier.h"
#include "support/engine_fixture.h"

namespace test {
namespace {

// Runs the notifier component against the engine's local notification service and reads back what
// the service holds. SetUp() lets the base fixture build the engine, then takes a pointer to the
// service, which belongs to that engine. Each test adds the component to a new object and steps
// one frame, so the clearing done at start-up is over before the results are checked or new
// notifications are sent.
class NotifierTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        service = &engine->GetService<br::LocalNotifications>();
        // The tests read Scheduled() and Delivered() instead, so nothing has to appear on the real
        // desktop.
        service->SetDesktopDelivery(false);
    }
    br::LocalNotifications* service = nullptr;
};

TEST_F(NotifierTest, StartingClearsEveryPendingNotificationTheRepeatingOneIncluded) {
    br::Notification old;
    old.id = 4;
    old.delayMs = 1000;
    old.repeatMs = 2000;
    // Scheduled before the component exists, so the clearing at start has something to remove.
    service->SendRepeating(old);
    Notifier* notifier = engine->CreateObject("Notifier")->AddComponent<Notifier>();
    Step();
    EXPECT_EQ(service->clearCount(), 1);
    EXPECT_TRUE(service->Scheduled().empty());
    // Well past the 1000 ms delay, so a notification that survived the clearing would have been
    // delivered by now.
    StepSeconds(5.0);
    EXPECT_TRUE(service->Delivered().empty());
    (void)notifier;
}

TEST_F(NotifierTest, TheFourNotificationsCarryTheirValues) {
    Notifier* n = engine->CreateObject("Notifier")->AddComponent<Notifier>();
    Step();
    n->SendSimpleMessage();
    n->SendAppIconMessage();
    n->SendCustomMessage();
    n->SendLongRepeatMessage();
    const auto& s = service->Scheduled();
    // Stops the test here on a wrong count, since the loop below indexes four entries in the order
    // they were sent.
    ASSERT_EQ(s.size(), 4u);

    struct Expected {
        int id;
        std::int64_t delay, repeat;
        const char *title, *message;
        br::NotificationColor color;
        const char *icon, *sound;
    };
    const Expected expected[] = {
        {1, 10000, 0, "title1", "message1", {255, 0, 0, 255}, "", ""},
        {2, 10000, 0, "title3", "message3", {0, 0, 255, 255}, "app_icon", ""},
        {3, 10000, 0, "title3", "message3", {0, 0, 255, 255}, "notify_icon_big", "boing"},
        {4, 600000, 1800000, "title_repeat_long", "message_repeat_long", {255, 255, 255, 255}, "", ""},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(s[i].id, e.id);
        EXPECT_EQ(s[i].delayMs, e.delay);
        EXPECT_EQ(s[i].repeatMs, e.repeat);
        EXPECT_EQ(s[i].title, e.title);
        EXPECT_EQ(s[i].message, e.message);
        EXPECT_EQ(s[i].color, e.color);
        EXPECT_EQ(s[i].bigIcon, e.icon);
        EXPECT_EQ(s[i].soundName, e.sound);
        EXPECT_TRUE(s[i].sound && s[i].vibrate && s[i].lights);
        EXPECT_EQ(s[i].channel, "default");
        EXPECT_TRUE(s[i].actions.empty());
    }
    // Just past the 10000 ms delay of the first three; the fourth waits 600000 ms, so three are
    // delivered.
    StepSeconds(10.1);
    EXPECT_EQ(service->Delivered().size(), 3u);
}

}  // namespace
}  // namespace test
