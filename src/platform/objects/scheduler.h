// scheduler.h -- delayed calls and timed routines, both counted in scaled game time.
//
// Entries live in two flat arrays that keep their order (calls due at the same moment run in the
// order they were scheduled). Finished entries are swept out in place after each pass, so a frame
// in steady state allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/objects/object.h"
#include "platform/objects/routine.h"

namespace br {

class Component;
class GameObject;
struct Time;

class Scheduler {
public:
    using Method = void (Component::*)();

    explicit Scheduler(const Time& time) : time_(time) {}
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Delayed calls. repeatRate <= 0: once.
    void Invoke(Component& owner, Method method, float delay, float repeatRate);
    void Cancel(const Component& owner, Method method);
    void CancelAll(const Component& owner);
    bool IsInvoking(const Component& owner, Method method) const;
    bool IsInvoking(const Component& owner) const;

    // Routines. Start runs the routine at once up to its first wait.
    RoutineHandle Start(Component& owner, Routine routine);
    void Stop(RoutineHandle handle);
    void StopAll(const Component& owner);
    bool IsRunning(RoutineHandle handle) const;

    // The routine step of a frame: due delayed calls, then due routines.
    void Run();

    std::size_t PendingCalls() const;
    std::size_t RunningRoutines() const;
    void Reserve(std::size_t calls, std::size_t routines);

private:
    struct Call {
        Ref<Component> owner;
        Method method;
        double dueAt;
        float repeatRate;
        bool cancelled;
    };
    struct Entry {
        Routine::Handle handle;
        Ref<Component> owner;
        std::uint64_t id;
        std::int64_t armedFrame;  // a wait never ends in the frame it began
        bool stopped;
        bool running;  // being resumed now (possibly with other routines started inside it)
    };

    // Resumes the routine at `index` once and finishes it when it has ended.
    void Resume(std::size_t index, Routine::Handle leaf);
    void Finish(Entry& e);
    void Sweep();
    static Routine::Handle Leaf(Routine::Handle h);

    const Time& time_;
    std::vector<Call> calls_;
    std::vector<Entry> routines_;
    std::uint64_t nextRoutineId_ = 1;
    int runDepth_ = 0;
};

}  // namespace br
