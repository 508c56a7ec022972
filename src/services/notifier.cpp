// notifier.cpp -- the four notifications with their identifiers, delays, texts, colours, icons and sounds.
#include "services/notifier.h"

#include "platform/system/notifications.h"

namespace {

// Clears the engine's local notifications when the component starts, then hands over one fixed
// notification per call of a Send method. Make fills in what the four have in common, such as
// sound, lights and the default channel, and each sender passes its own id from 1 to 4 with its
// own texts and colour.
br::Notification Make(int id, std::int64_t delayMs, const char* title, const char* message, br::NotificationColor color,
                      const char* bigIcon, const char* soundName) {
    br::Notification n;
    n.id = id;
    n.delayMs = delayMs;
    n.title = title;
    n.message = message;
    n.color = color;
    n.sound = true;
    n.vibrate = true;
    n.lights = true;
    n.bigIcon = bigIcon;
    n.soundName = soundName;
    n.channel = "default";
    return n;
}

br::LocalNotifications& Service(const br::Component& c) { return c.engine().GetService<br::LocalNotifications>(); }

}  // namespace

void Notifier::Start() { Service(*this).ClearAll(); }

void Notifier::SendSimpleMessage() {
    Service(*this).Send(Make(1, 10000, "title1", "message1", {255, 0, 0, 255}, "", ""));
}

void Notifier::SendAppIconMessage() {
    Service(*this).Send(Make(2, 10000, "title3", "message3", {0, 0, 255, 255}, "app_icon", ""));
}

void Notifier::SendCustomMessage() {
    Service(*this).Send(Make(3, 10000, "title3", "message3", {0, 0, 255, 255}, "notify_icon_big", "boing"));
}

void Notifier::SendLongRepeatMessage() {
    br::Notification n = Make(4, 600000, "title_repeat_long", "message_repeat_long", {255, 255, 255, 255}, "", "");
    // The interval is no parameter of Make, so it is set before the notification is handed over:
    // first delay 600000 ms (10 minutes), interval 1800000 ms (30 minutes).
    n.repeatMs = 1800000;
    Service(*this).SendRepeating(n);
}
