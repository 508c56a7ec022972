// signal.h -- a multicast callback list for engine facilities (SDK events and the like).
// Handlers run in subscription order; subscribing or unsubscribing inside a handler is safe.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace br {

template <class... Args>
class Signal {
public:
    using Handler = std::function<void(Args...)>;

    std::uint32_t Subscribe(Handler h) {
        const std::uint32_t id = nextId_++;
        handlers_.push_back({id, std::move(h)});
        return id;
    }
    void Unsubscribe(std::uint32_t id) {
        for (auto& e : handlers_) {
            if (e.id == id) e.handler = nullptr;
        }
    }
    void Raise(Args... args) {
        // Handlers added during the raise wait for the next one; removed ones are skipped.
        ++depth_;
        const std::size_t n = handlers_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (handlers_[i].handler) {
                Handler h = handlers_[i].handler;
                h(args...);
            }
        }
        if (--depth_ == 0) std::erase_if(handlers_, [](const Entry& e) { return !e.handler; });
    }
    std::size_t Count() const {
        std::size_t n = 0;
        for (const auto& e : handlers_) n += e.handler ? 1 : 0;
        return n;
    }

private:
    struct Entry {
        std::uint32_t id;
        Handler handler;
    };
    std::vector<Entry> handlers_;
    std::uint32_t nextId_ = 1;
    int depth_ = 0;
};

}  // namespace br
