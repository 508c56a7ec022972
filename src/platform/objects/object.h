// object.h -- identity of engine objects and the weak references game code holds to them.
//
// Every GameObject and Component owns a slot in one process-wide table of (pointer, generation).
// A Ref<T> stores the slot and the generation it saw; when the object is destroyed the slot's
// generation moves on, so every Ref to it reads as empty from then on instead of dangling.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace br {

class Object;

struct Handle {
    std::uint32_t slot = 0;  // 0 is never a live slot
    std::uint32_t generation = 0;
    bool operator==(const Handle&) const = default;
};

namespace detail {
// One entry of the slot table behind Ref<>.
struct Slot {
    Object* object = nullptr;
    std::uint32_t generation = 1;
};
// Where the slot table lies now, kept up to date as it grows. Refs are resolved all the time
// (physics events, lookups, game code), so the look-up is inline: a bounds check and a compare.
// Constant-initialised, so a Ref resolved during static initialisation reads as empty.
struct SlotView {
    const Slot* slots = nullptr;
    std::uint32_t count = 0;
};
inline SlotView g_slotView;

inline Object* Resolve(Handle h) {
    const SlotView v = g_slotView;
    if (h.slot >= v.count) return nullptr;  // slot 0 never matches: its generation never is 0
    const Slot& s = v.slots[h.slot];
    return s.generation == h.generation ? s.object : nullptr;
}
}  // namespace detail

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Handle GetHandle() const { return handle_; }
    // Unique for the whole run; never reused.
    std::uint64_t InstanceId() const { return instanceId_; }

private:
    Handle handle_;
    std::uint64_t instanceId_;
};

// A weak, checked reference. Empty when never set, when set to null, or once the target is gone.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) { Set(object); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) {
        Set(other.Get());
    }

    T* Get() const {
        Object* o = detail::Resolve(handle_);
        return o ? static_cast<T*>(o) : nullptr;
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& other) const { return Get() == other.Get(); }
    bool operator==(const T* other) const { return Get() == other; }

    void Set(T* object) {
        if (object) {
            handle_ = static_cast<const Object*>(object)->GetHandle();
        } else {
            handle_ = {};
        }
    }
    void Reset() { handle_ = {}; }
    Handle GetHandle() const { return handle_; }
    // True when a target was set, even if it is gone now.
    bool WasSet() const { return handle_.slot != 0; }

private:
    Handle handle_;
};

}  // namespace br
