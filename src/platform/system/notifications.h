// notifications.h -- the phone's local-notification service, on a desktop.
//
// Scheduled notifications are kept while the game runs and delivered when due (real time): as a
// desktop notification where a session bus and notify-send are there (started without waiting for
// it; a failure is logged by a later frame), else as a log line. Every call is also recorded, so
// tests can check what was asked.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/objects/engine.h"

namespace br {

struct NotificationColor {
    int r = 255, g = 255, b = 255, a = 255;
    bool operator==(const NotificationColor&) const = default;
};

struct Notification {
    int id = 0;
    std::int64_t delayMs = 0;
    std::int64_t repeatMs = 0;  // 0: once
    std::string title;
    std::string message;
    NotificationColor color;
    bool sound = true;
    bool vibrate = true;
    bool lights = true;
    std::string bigIcon;    // resource name, empty for none
    std::string soundName;  // resource name, empty for the default sound
    std::string channel = "default";
    std::vector<std::string> actions;
};

class LocalNotifications final : public EngineService, public EngineSystem {
public:
    explicit LocalNotifications(Engine& engine);

    // Removes every notification of the application, scheduled or repeating.
    void ClearAll();
    void Send(const Notification& n);
    // Shown after delayMs, then again every repeatMs.
    void SendRepeating(const Notification& n);

    // Waiting notifications, in the order they were sent (a new one with a known id replaces it).
    const std::vector<Notification>& Scheduled() const { return scheduled_; }
    // What was delivered so far, as "<id>: <title> - <message>".
    const std::vector<std::string>& Delivered() const { return delivered_; }
    int clearCount() const { return clears_; }

    // Desktop delivery off: due notifications only go to the log (tests, headless runs).
    void SetDesktopDelivery(bool on) { desktop_ = on; }

    void FrameUpdate(float dt) override;
    void Suspended(float dt) override { FrameUpdate(dt); }

private:
    struct Due {
        int id;
        double at;
    };
    void Schedule(const Notification& n);
    void Deliver(const Notification& n);
    void ReportFailedDeliveries();

    // Deliveries the desktop refused, handed from the notifiers' watcher threads to the frame.
    struct Failures {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Failures> failures_ = std::make_shared<Failures>();

    Engine& engine_;
    std::vector<Notification> scheduled_;
    std::vector<Due> due_;
    std::vector<std::string> delivered_;
    int clears_ = 0;
    bool desktop_;
};

}  // namespace br
