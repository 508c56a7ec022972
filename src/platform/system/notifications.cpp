// notifications.cpp -- scheduled notifications delivered on the desktop or in the log.
#include "platform/system/notifications.h"

#include <algorithm>
#include <cstdlib>

#include "platform/system/child_process.h"

namespace br {
namespace {

#if !defined(__EMSCRIPTEN__)
bool DesktopAvailable() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus && InPath("notify-send");
}
#endif

}  // namespace

LocalNotifications::LocalNotifications(Engine& engine) : engine_(engine), desktop_(!engine.isHeadless()) {}

void LocalNotifications::ClearAll() {
    scheduled_.clear();
    due_.clear();
    ++clears_;
}

void LocalNotifications::Schedule(const Notification& n) {
    std::erase_if(scheduled_, [&](const Notification& s) { return s.id == n.id; });
    std::erase_if(due_, [&](const Due& d) { return d.id == n.id; });
    scheduled_.push_back(n);
    due_.push_back({n.id, engine_.time().unscaledTime + static_cast<double>(std::max<std::int64_t>(0, n.delayMs)) / 1000.0});
}

void LocalNotifications::Send(const Notification& n) {
    Notification once = n;
    once.repeatMs = 0;
    Schedule(once);
}

void LocalNotifications::SendRepeating(const Notification& n) { Schedule(n); }

void LocalNotifications::FrameUpdate(float) {
    ReportFailedDeliveries();
    if (due_.empty()) return;
    const double now = engine_.time().unscaledTime + 1e-9;
    for (std::size_t i = 0; i < due_.size(); ++i) {
        if (due_[i].at > now) continue;
        auto it = std::find_if(scheduled_.begin(), scheduled_.end(), [&](const Notification& s) { return s.id == due_[i].id; });
        if (it == scheduled_.end()) continue;
        const Notification n = *it;
        Deliver(n);
        if (n.repeatMs > 0) {
            due_[i].at += static_cast<double>(n.repeatMs) / 1000.0;
        } else {
            scheduled_.erase(it);
            due_[i].at = -1.0;  // swept below
        }
    }
    std::erase_if(due_, [](const Due& d) { return d.at < 0.0; });
}

void LocalNotifications::Deliver(const Notification& n) {
    const std::string line = std::to_string(n.id) + ": " + n.title + " - " + n.message;
    delivered_.push_back(line);
    // The notifier runs on its own and is reaped by a watcher: a slow notification daemon never
    // holds up a frame. Its failure is told in the log by the next frame.
#if !defined(__EMSCRIPTEN__)  // a browser page has no desktop notifier to start: the log has it
    if (desktop_ && DesktopAvailable()) {
        // No shell, and "--" ends the options: a title such as "--wait" stays a title.
        std::shared_ptr<Failures> failures = failures_;
        const bool started = SpawnDetached({"notify-send", "--app-name=brainrun", "--", n.title, n.message},
                                           [failures, line](int code) {
                                               if (code == 0) return;
                                               std::lock_guard lock(failures->mutex);
                                               failures->lines.push_back(line);
                                           });
        if (started) return;
    }
#endif
    log::Info("Notification " + line);
}

void LocalNotifications::ReportFailedDeliveries() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(failures_->mutex);
        lines.swap(failures_->lines);
    }
    for (const std::string& line : lines) log::Info("Notification " + line + " (the desktop did not show it)");
}

}  // namespace br
