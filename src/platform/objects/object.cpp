// object.cpp -- the process-wide table of object slots behind Ref<>.
#include "platform/objects/object.h"

#include <vector>

namespace br {
namespace {

using detail::Slot;

struct SlotTable {
    std::vector<Slot> slots{1};  // slot 0 stays empty so a default Handle never resolves
    std::vector<std::uint32_t> free;
    std::uint64_t nextInstanceId = 1;
};

SlotTable& Table() {
    static SlotTable table;
    return table;
}

}  // namespace

Object::Object() {
    SlotTable& t = Table();
    std::uint32_t index;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        index = static_cast<std::uint32_t>(t.slots.size());
        t.slots.emplace_back();
        detail::g_slotView = {t.slots.data(), static_cast<std::uint32_t>(t.slots.size())};
    }
    t.slots[index].object = this;
    handle_ = Handle{index, t.slots[index].generation};
    instanceId_ = t.nextInstanceId++;
}

Object::~Object() {
    SlotTable& t = Table();
    Slot& s = t.slots[handle_.slot];
    s.object = nullptr;
    ++s.generation;
    if (s.generation == 0) s.generation = 1;
    t.free.push_back(handle_.slot);
}

}  // namespace br
