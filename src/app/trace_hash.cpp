// trace_hash.cpp -- the run fingerprint of --trace-hash.
#include "app/trace_hash.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "actors/entity_base.h"
#include "platform/objects/engine.h"
#include "world/traffic.h"

namespace app {

namespace {

// Feeds one object into the hash as 28 bytes: seven 4-byte floats, position first and then
// rotation. Changing this order or the width changes every fingerprint.
void AddPlacement(br::Fnv1a64& hash, const br::Transform& t) {
    const br::Vector3 p = t.position();
    const br::Quaternion q = t.rotation();
    // Bit patterns, not printed numbers: the value is exact, and -0 and 0 stay apart as they do in
    // the simulation.
    const std::array<float, 7> values{p.x, p.y, p.z, q.x, q.y, q.z, q.w};
    std::array<std::uint32_t, 7> bits{};
    std::memcpy(bits.data(), values.data(), sizeof values);
    hash.Add(bits.data(), sizeof bits);
}

}  // namespace

void PlacementTrace::AfterFrame(const br::Engine& engine) {
    const auto characters = engine.FindObjectsOfType<EntityBase>();
    const auto cars = engine.FindObjectsOfType<Car>();
    // The counts separate the two lists: two characters and one car feed as many placement bytes
    // as one character and two cars.
    const std::array<std::uint32_t, 2> counts{static_cast<std::uint32_t>(characters.size()),
                                              static_cast<std::uint32_t>(cars.size())};
    hash_.Add(counts.data(), sizeof counts);
    for (const EntityBase* e : characters) AddPlacement(hash_, e->transform());
    for (const Car* c : cars) AddPlacement(hash_, c->transform());
}

std::uint64_t PlacementTrace::Finish(std::string_view report) const {
    // Works on a copy, so the running hash stays free of report text and more frames can follow.
    br::Fnv1a64 whole = hash_;
    whole.Add(report);
    return whole.value();
}

std::string HashText(std::uint64_t hash) {
    // Sixteen digits plus the terminating null. Short values are padded with zeros, so 255 gives
    // 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace app
