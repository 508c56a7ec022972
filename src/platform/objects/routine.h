// routine.h -- timed routines as C++20 coroutines.
//
//   Routine Blink() {
//       while (true) {
//           co_await WaitSeconds(0.5f);   // scaled game time
//           Toggle();
//           co_await NextFrame();         // resumes in the next frame's routine step
//           co_await WaitUntil([this] { return ready; });
//           co_await Fade();              // another Routine, run to its end first
//       }
//   }
//   handle = StartRoutine(Blink());
//
// A routine runs at once up to its first co_await; afterwards the scheduler resumes it in the
// routine step of the frame (step 5 of the frame order). Waiting costs no allocation per frame.
// The coroutine frame is made when the routine function is called; a frame of an ended routine is
// kept for the next routine of its size class (RoutineFrames), so a game that starts the same
// routines again and again (a shooter's rhythm, a spawner's release) allocates only its first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <utility>

#include "platform/objects/coroutine.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define BR_ROUTINE_FRAME_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define BR_ROUTINE_FRAME_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define BR_ROUTINE_FRAME_POISON(p, n) ((void)(p), (void)(n))
#define BR_ROUTINE_FRAME_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace br {

class Scheduler;

// Kept coroutine frames of ended routines, by size class (multiples of kGrain bytes up to
// kLargest; larger frames come from the heap and go back to it). Routines run on the engine's
// thread only, so the lists need no lock. A kept frame is never given back to the heap.
class RoutineFrames {
public:
    static constexpr std::size_t kGrain = 64;
    static constexpr std::size_t kLargest = 4096;

    static void* Take(std::size_t size) {
        const std::size_t c = ClassOf(size);
        if (c < kClasses) {
            if (Block* b = free_[c]) {
                free_[c] = b->next;
                BR_ROUTINE_FRAME_UNPOISON(b, (c + 1) * kGrain);
                return b;
            }
            return ::operator new((c + 1) * kGrain);
        }
        return ::operator new(size);
    }
    // Keeps `perClass` frames of every class up to `upTo` bytes ready, made in one allocation,
    // once per process: the routines a level starts in the middle of play (several jumpers at
    // once, say) then take kept frames instead of the heap. Later calls do nothing.
    static void Prefill(std::size_t perClass, std::size_t upTo) {
        static bool done = false;
        if (done) return;
        done = true;
        const std::size_t classes = std::min(kClasses, ClassOf(upTo) + 1);
        std::size_t bytes = 0;
        for (std::size_t c = 0; c < classes; ++c) bytes += perClass * (c + 1) * kGrain;
        char* p = static_cast<char*>(::operator new(bytes));
        for (std::size_t c = 0; c < classes; ++c) {
            for (std::size_t i = 0; i < perClass; ++i) {
                Give(p, (c + 1) * kGrain);
                p += (c + 1) * kGrain;
            }
        }
    }
    static void Give(void* p, std::size_t size) noexcept {
        const std::size_t c = ClassOf(size);
        if (c < kClasses) {
            Block* b = static_cast<Block*>(p);
            b->next = free_[c];
            free_[c] = b;
            // A kept frame read or written after its routine ended is still caught by the
            // address sanitizer (all but the list link).
            BR_ROUTINE_FRAME_POISON(reinterpret_cast<char*>(p) + sizeof(Block), (c + 1) * kGrain - sizeof(Block));
            return;
        }
        ::operator delete(p);
    }

private:
    struct Block {
        Block* next;
    };
    static constexpr std::size_t kClasses = kLargest / kGrain;
    static std::size_t ClassOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }
    static inline Block* free_[kClasses] = {};
};

enum class WaitKind : std::uint8_t { None, NextFrame, Seconds, Until, Child };

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        WaitKind wait = WaitKind::None;
        double resumeAt = 0.0;  // scaled time, for Seconds
        float seconds = 0.0f;   // requested wait, turned into resumeAt by the scheduler
        std::function<bool()> condition;
        Handle child;   // the nested routine this one awaits
        Handle parent;  // the routine awaiting this one
        std::exception_ptr error;

        static void* operator new(std::size_t size) { return RoutineFrames::Take(size); }
        static void operator delete(void* p, std::size_t size) noexcept { RoutineFrames::Give(p, size); }

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(Handle h) noexcept {
                // A finished child hands control straight back to the routine awaiting it.
                Handle awaiting = h.promise().parent;
                if (awaiting) {
                    awaiting.promise().wait = WaitKind::None;
                    awaiting.promise().child = {};
                    return awaiting;
                }
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(handle_); }
    Handle Release() { return std::exchange(handle_, {}); }

    // Awaiting a Routine runs it as a child until it ends. The awaited Routine object lives in the
    // parent's frame for the whole co_await, so the child's frame goes with it.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept {
        parent.promise().wait = WaitKind::Child;
        parent.promise().child = handle_;
        handle_.promise().parent = parent;
        return handle_;  // run the child at once up to its first wait
    }
    void await_resume() const {
        if (handle_ && handle_.promise().error) std::rethrow_exception(handle_.promise().error);
    }

private:
    void Reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }
    Handle handle_;
};

// Awaitables. Each only records what the routine waits for; the scheduler does the waiting.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { h.promise().wait = WaitKind::NextFrame; }
    void await_resume() const noexcept {}
};

struct WaitSeconds {
    explicit WaitSeconds(float s) : seconds(s) {}
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = WaitKind::Seconds;
        h.promise().seconds = seconds;
        h.promise().resumeAt = -1.0;  // set by the scheduler from the current scaled time
    }
    void await_resume() const noexcept {}
};

struct WaitUntil {
    explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
    std::function<bool()> condition;
    bool await_ready() const { return condition(); }
    void await_suspend(Routine::Handle h) {
        h.promise().wait = WaitKind::Until;
        h.promise().condition = std::move(condition);
    }
    void await_resume() const noexcept {}
};

// Identifies a started routine; stays safe to use after the routine ended.
struct RoutineHandle {
    std::uint64_t id = 0;
    bool Valid() const { return id != 0; }
};

}  // namespace br
