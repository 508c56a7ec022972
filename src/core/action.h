// action.h -- the multicast callback type of the game's events (the hub's 27 events, the
// singleton's activation events) and Bind, which turns a component's member operation into a
// handler that checks its target on every call.
//
//   hub->OnPlayerWinAction += Bind(this, &ScreenGame::Win);     // add a handler
//   hub->onRemoveCarInPoolAction = Bind(car, &Car::CarToPool);  // replace all handlers by one
//   hub->OnSetMoneyAction.Invoke(5);                            // call all, in subscription order
//
// Raising is safe under re-entrancy: Invoke walks the handler list as it stood when the raise
// began (the list is copied on write, never in place), so a handler may raise other events, add
// handlers or reassign the event; what it adds runs from the next raise on. Raising an event
// without handlers does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/objects/object.h"

template <class... Args>
class Action {
public:
    using Handler = std::function<void(Args...)>;
    // Names one added handler, for Remove. Ids are unique within one event.
    using Id = std::uint64_t;

    Action() = default;

    // Adds a handler at the end. An empty std::function adds nothing.
    Action& operator+=(Handler handler) {
        Add(std::move(handler));
        return *this;
    }
    Id Add(Handler handler) {
        if (!handler) return 0;
        auto next = list_ ? std::make_shared<List>(*list_) : std::make_shared<List>();
        const Id id = nextId_++;
        next->push_back(Entry{id, std::move(handler)});
        list_ = std::move(next);
        return id;
    }
    // Removes the handler added under `id`; false when there is none.
    bool Remove(Id id) {
        if (!list_ || id == 0) return false;
        auto next = std::make_shared<List>();
        next->reserve(list_->size());
        bool found = false;
        for (const Entry& e : *list_) {
            if (e.id == id && !found) {
                found = true;
                continue;
            }
            next->push_back(e);
        }
        if (!found) return false;
        list_ = next->empty() ? nullptr : std::move(next);
        return true;
    }

    // Replaces every handler by `handler` (none when it is empty).
    Action& operator=(Handler handler) {
        list_.reset();
        Add(std::move(handler));
        return *this;
    }
    Action& operator=(std::nullptr_t) {
        list_.reset();
        return *this;
    }

    bool HasHandlers() const { return list_ != nullptr; }
    explicit operator bool() const { return HasHandlers(); }
    std::size_t Count() const { return list_ ? list_->size() : 0; }

    // Calls every handler in subscription order with the payload.
    void Invoke(Args... args) const {
        const std::shared_ptr<const List> snapshot = list_;  // keeps the walked list alive
        if (!snapshot) return;
        for (const Entry& e : *snapshot) e.handler(args...);
    }
    void operator()(Args... args) const { Invoke(args...); }

private:
    struct Entry {
        Id id;
        Handler handler;
    };
    using List = std::vector<Entry>;

    std::shared_ptr<const List> list_;  // null when there are no handlers
    Id nextId_ = 1;
};

// A handler that calls `method` on `target` while the target exists and does nothing once it is
// destroyed (the check goes through the engine's handle table, so it never dangles).
template <class T, class... Args>
std::function<void(Args...)> Bind(T* target, void (T::*method)(Args...)) {
    br::Ref<T> ref(target);
    return [ref, method](Args... args) {
        if (T* t = ref.Get()) (t->*method)(args...);
    };
}
