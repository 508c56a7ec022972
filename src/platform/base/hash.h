// hash.h -- 64-bit FNV-1a, fed in steps: fingerprints of runs and shapes that stay the same on
// every build of the same sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace br {

class Fnv1a64 {
public:
    void Add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= p[i];
            hash_ *= 1099511628211ull;
        }
    }
    void Add(std::string_view text) { Add(text.data(), text.size()); }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 14695981039346656037ull;
};

}  // namespace br
