// counting_heap.h -- a replaced global operator new/delete that counts every C++ heap allocation
// of the process. Include it in exactly one translation unit of a benchmark binary.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <execinfo.h>
#include <unistd.h>

namespace counting_heap {

inline std::atomic<std::uint64_t> g_allocations{0};
// While watching, the first allocation's call stack is kept as raw return addresses (recording
// them must not allocate itself), so a benchmark can tell where a frame allocates.
inline std::atomic<bool> g_watching{false};
inline std::atomic<bool> g_traced{false};
inline constexpr int kTraceDepth = 48;
inline void* g_trace[kTraceDepth];
inline int g_traceDepth = 0;

// backtrace() loads the unwinder on first use, which allocates; do that before anything is
// watched.
[[maybe_unused]] inline const bool g_unwinderLoaded = [] {
    void* frame[1];
    return backtrace(frame, 1) >= 0;
}();

// While recording sites, every allocation's call stack (its innermost kSiteDepth return addresses)
// is tallied in a fixed table, so a benchmark can list where the allocations of many frames come
// from, with how many each; stacks past the table's room are counted as lost.
inline constexpr int kSiteDepth = 12;
inline constexpr int kMaxSites = 512;
struct Site {
    void* stack[kSiteDepth];
    int depth;
    std::uint64_t count;
};
inline Site g_sites[kMaxSites];
inline int g_siteCount = 0;
inline std::uint64_t g_sitesLost = 0;
inline std::atomic<bool> g_recordingSites{false};

// Not inlined, so the first return address is always its own and can be left out.
__attribute__((noinline)) inline void RecordSite() {
    void* frames[kSiteDepth + 1];
    const int n = backtrace(frames, kSiteDepth + 1) - 1;
    if (n <= 0) return;
    for (int i = 0; i < g_siteCount; ++i) {
        Site& s = g_sites[i];
        if (s.depth == n && std::equal(frames + 1, frames + 1 + n, s.stack)) {
            ++s.count;
            return;
        }
    }
    if (g_siteCount == kMaxSites) {
        ++g_sitesLost;
        return;
    }
    Site& s = g_sites[g_siteCount++];
    std::copy(frames + 1, frames + 1 + n, s.stack);
    s.depth = n;
    s.count = 1;
}

// Starts or stops recording sites; starting with `clear` empties the table first.
inline void RecordSites(bool on, bool clear = true) {
    if (on && clear) {
        g_siteCount = 0;
        g_sitesLost = 0;
    }
    g_recordingSites.store(on);
}

// The recorded sites on standard error, most frequent first: "N allocations at:" and the stack as
// raw addresses (resolve them with addr2line -Cfpe <binary>).
inline void PrintSites() {
    std::sort(g_sites, g_sites + g_siteCount, [](const Site& a, const Site& b) { return a.count > b.count; });
    char line[96];
    for (int i = 0; i < g_siteCount; ++i) {
        const int len = __builtin_snprintf(line, sizeof line, "%llu allocations at:\n",
                                           static_cast<unsigned long long>(g_sites[i].count));
        (void)!write(STDERR_FILENO, line, static_cast<std::size_t>(len));
        backtrace_symbols_fd(g_sites[i].stack, g_sites[i].depth, STDERR_FILENO);
    }
    if (g_sitesLost) {
        const int len = __builtin_snprintf(line, sizeof line, "%llu allocations at sites past the table\n",
                                           static_cast<unsigned long long>(g_sitesLost));
        (void)!write(STDERR_FILENO, line, static_cast<std::size_t>(len));
    }
}

inline std::uint64_t Count() { return g_allocations.load(std::memory_order_relaxed); }

// Watches for the first allocation from now on (Watch(false) stops).
inline void Watch(bool on) {
    if (on) g_traced.store(false);
    g_watching.store(on);
}

// The first allocation seen while watching, if any, on standard error (resolve the addresses
// with addr2line -Cfpe <binary>).
inline void PrintFirst(const char* what) {
    if (!g_traced.load()) return;
    static const char kHead[] = "first heap allocation inside a measured ";
    (void)!write(STDERR_FILENO, kHead, sizeof kHead - 1);
    (void)!write(STDERR_FILENO, what, __builtin_strlen(what));
    (void)!write(STDERR_FILENO, ":\n", 2);
    backtrace_symbols_fd(g_trace, g_traceDepth, STDERR_FILENO);
}

inline void Note() {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (g_recordingSites.load(std::memory_order_relaxed)) RecordSite();
    if (g_watching.load(std::memory_order_relaxed) && !g_traced.exchange(true)) {
        g_traceDepth = backtrace(g_trace, kTraceDepth);
    }
}

inline void* Allocate(std::size_t size) {
    Note();
    if (size == 0) size = 1;  // every new must return a distinct pointer
    for (;;) {
        if (void* p = std::malloc(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

inline void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    Note();
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = std::max<std::size_t>(1, (size + align - 1) / align) * align;
    for (;;) {
        if (void* p = std::aligned_alloc(align, rounded)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace counting_heap

void* operator new(std::size_t n) { return counting_heap::Allocate(n); }
void* operator new[](std::size_t n) { return counting_heap::Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counting_heap::Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) { return counting_heap::AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return counting_heap::AllocateAligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return counting_heap::AllocateAligned(n, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new(n, a, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
