// scheduler.cpp -- delayed calls and routine resumption (step 5 of the frame).
#include "platform/objects/scheduler.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/objects/component.h"
#include "platform/base/log.h"
#include "platform/objects/reflect.h"
#include "platform/base/time.h"

namespace br {
namespace {
// Sums of frame times drift by a few ulps; a wait that ends "now" must not slip a frame.
constexpr double kTimeEpsilon = 1e-6;
}  // namespace

// Destroys the frames that are still held; a stopped entry has had its frame destroyed by Finish
// or Resume. The owners' routineCount_ is left as it is.
Scheduler::~Scheduler() {
    for (Entry& e : routines_) {
        if (!e.stopped && e.handle) e.handle.destroy();
    }
}

void Scheduler::Reserve(std::size_t calls, std::size_t routines) {
    calls_.reserve(calls);
    routines_.reserve(routines);
}

// ---- delayed calls ----------------------------------------------------------------------------

void Scheduler::Invoke(Component& owner, Method method, float delay, float repeatRate) {
    // A negative delay counts as zero, and a rate not above zero is stored as -1, meaning a single
    // call. Run fixes its call count at the start, so a call added during Run waits for the next
    // one even with no delay.
    calls_.push_back(Call{Ref<Component>(&owner), method, time_.time + std::max(0.0f, delay),
                          repeatRate > 0.0f ? repeatRate : -1.0f, false});
}

void Scheduler::Cancel(const Component& owner, Method method) {
    for (Call& c : calls_) {
        // The entry is only flagged, since Run may be stepping through calls_ by index; Sweep
        // removes it later.
        if (c.owner.Get() == &owner && c.method == method) c.cancelled = true;
    }
}

void Scheduler::CancelAll(const Component& owner) {
    for (Call& c : calls_) {
        if (c.owner.Get() == &owner) c.cancelled = true;
    }
}

bool Scheduler::IsInvoking(const Component& owner, Method method) const {
    return std::any_of(calls_.begin(), calls_.end(),
                       [&](const Call& c) { return !c.cancelled && c.owner.Get() == &owner && c.method == method; });
}

bool Scheduler::IsInvoking(const Component& owner) const {
    return std::any_of(calls_.begin(), calls_.end(),
                       [&](const Call& c) { return !c.cancelled && c.owner.Get() == &owner; });
}

// ---- routines ---------------------------------------------------------------------------------

Routine::Handle Scheduler::Leaf(Routine::Handle h) {
    while (h.promise().wait == WaitKind::Child && h.promise().child) h = h.promise().child;
    // If A waits for B and B waits for C, this is C, the innermost frame and the one to resume.
    return h;
}

RoutineHandle Scheduler::Start(Component& owner, Routine routine) {
    if (!routine.Valid()) return {};
    Routine::Handle h = routine.Release();
    const std::uint64_t id = nextRoutineId_++;
    routines_.push_back(Entry{h, Ref<Component>(&owner), id, time_.frameCount, false, false});
    // Counted before the first run, because a routine that ends without suspending reaches Finish
    // inside Resume and is counted down there.
    ++owner.routineCount_;
    Resume(routines_.size() - 1, h);
    return RoutineHandle{id};
}

void Scheduler::Resume(std::size_t index, Routine::Handle leaf) {
    routines_[index].running = true;
    leaf.resume();
    routines_[index].running = false;

    // The vector may have grown while the routine ran; find the entry again by position.
    Entry& e = routines_[index];
    if (e.stopped) {
        // Stopped from inside its own run: the frame is suspended again now, so it can go.
        e.handle.destroy();
        e.handle = {};
        return;
    }
    // Completion is judged on the outermost routine, not on the leaf that was resumed, since an
    // inner one can end while its parent goes on.
    if (e.handle.done()) {
        if (e.handle.promise().error) {
            std::string what = "unknown error";
            try {
                std::rethrow_exception(e.handle.promise().error);
            } catch (const std::exception& ex) {
                what = ex.what();
            } catch (...) {
            }
            Component* c = e.owner.Get();
            log::Error("Routine of " + (c ? c->type().name + " on \"" + c->name() + "\"" : std::string("a destroyed component")) +
                       " ended with an error: " + what);
        }
        Finish(e);
        return;
    }
    e.armedFrame = time_.frameCount;
    Routine::promise_type& p = Leaf(e.handle).promise();
    // A wait in seconds starts at suspension, and a negative resumeAt means it is not set yet.
    // Suspending at time 2.0 for 0.5 seconds gives 2.5.
    if (p.wait == WaitKind::Seconds && p.resumeAt < 0.0) p.resumeAt = time_.time + p.seconds;
}

void Scheduler::Finish(Entry& e) {
    if (e.stopped) return;
    e.stopped = true;
    if (e.handle) {
        e.handle.destroy();
        e.handle = {};
    }
    if (Component* c = e.owner.Get()) --c->routineCount_;
}

void Scheduler::Stop(RoutineHandle handle) {
    if (!handle.Valid()) return;
    for (Entry& e : routines_) {
        if (e.id != handle.id || e.stopped) continue;
        if (e.running) {
            // Destroying a running coroutine is not allowed; Resume destroys it once it suspends.
            e.stopped = true;
            // Counted down now, because Resume later destroys the frame without going through
            // Finish.
            if (Component* c = e.owner.Get()) --c->routineCount_;
        } else {
            Finish(e);
        }
        return;
    }
}

void Scheduler::StopAll(const Component& owner) {
    // Spares the search for owners without routines. This relies on Start, Stop and Finish keeping
    // routineCount_ in step with the entries not yet stopped.
    if (owner.routineCount_ <= 0) return;
    for (Entry& e : routines_) {
        if (e.stopped || e.owner.Get() != &owner) continue;
        if (e.running) {
            e.stopped = true;
            --const_cast<Component&>(owner).routineCount_;
        } else {
            Finish(e);
        }
    }
}

bool Scheduler::IsRunning(RoutineHandle handle) const {
    // A suspended routine counts as running here; the entry's own running flag is set only while
    // its code executes.
    return std::any_of(routines_.begin(), routines_.end(),
                       [&](const Entry& e) { return e.id == handle.id && !e.stopped; });
}

std::size_t Scheduler::PendingCalls() const {
    return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(), [](const Call& c) { return !c.cancelled; }));
}

std::size_t Scheduler::RunningRoutines() const {
    return static_cast<std::size_t>(
        std::count_if(routines_.begin(), routines_.end(), [](const Entry& e) { return !e.stopped; }));
}

void Scheduler::Sweep() {
    // Erasing shifts positions, and Run finds its entries by index.
    if (runDepth_ > 0) return;
    std::erase_if(calls_, [](const Call& c) { return c.cancelled; });
    // A stopped entry that still has its handle is inside its own run, and Resume needs the entry
    // to destroy the frame.
    std::erase_if(routines_, [](const Entry& e) { return e.stopped && !e.handle; });
}

void Scheduler::Run() {
    ++runDepth_;
    const double now = time_.time;

    const std::size_t callCount = calls_.size();
    for (std::size_t i = 0; i < callCount; ++i) {
        Call& c = calls_[i];
        if (c.cancelled || c.dueAt > now + kTimeEpsilon) continue;
        Component* owner = c.owner.Get();
        if (!owner || owner->destroyed_) {
            c.cancelled = true;
            continue;
        }
        // The method is copied and the entry updated before the call, because the callee may add
        // calls and reallocate calls_, leaving c dangling.
        const Method method = c.method;
        if (c.repeatRate > 0.0f) {
            c.dueAt += c.repeatRate;
            // Repeats missed in a long frame are dropped, not made up. Due at 1.0 with rate 0.5
            // and now 2.2, the next time would be 1.5, so it becomes 2.7. Without the delay it
            // stays 1.5, which keeps the rhythm.
            if (c.dueAt <= now) c.dueAt = now + c.repeatRate;
        } else {
            c.cancelled = true;
        }
        try {
            (owner->*method)();
        } catch (const std::exception& e) {
            log::Error("Delayed call of " + owner->type().name + " on \"" + owner->name() + "\" failed: " + e.what());
        }
    }

    // Taken after the delayed calls, so routines they started are included; the armedFrame test
    // below holds those back until a later frame.
    const std::size_t routineCount = routines_.size();
    for (std::size_t i = 0; i < routineCount; ++i) {
        Entry& e = routines_[i];
        if (e.stopped) continue;
        Component* owner = e.owner.Get();
        if (!owner || owner->destroyed_) {
            Finish(e);
            continue;
        }
        if (e.armedFrame == time_.frameCount) continue;
        Routine::Handle leaf = Leaf(e.handle);
        Routine::promise_type& p = leaf.promise();
        bool due = false;
        switch (p.wait) {
            case WaitKind::None:
            case WaitKind::NextFrame:
                due = true;
                break;
            case WaitKind::Seconds:
                due = now + kTimeEpsilon >= p.resumeAt;
                break;
            case WaitKind::Until:
                due = p.condition && p.condition();
                break;
            // Leaf stops at a child wait only when there is no child handle, so there is nothing
            // to resume.
            case WaitKind::Child:
                due = false;
                break;
        }
        if (!due) continue;
        // The finished wait is cleared before resuming, so it cannot be mistaken for the one the
        // routine sets next.
        p.wait = WaitKind::None;
        p.condition = nullptr;
        Resume(i, leaf);
    }
    --runDepth_;
    Sweep();
}

}  // namespace br
