// rect_pack.cpp -- stb_rect_pack, compiled here with static linkage so it never clashes with copies
// other libraries carry, behind PackRects.
#include "platform/base/rect_pack.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// stb_rect_pack orders the rectangles with qsort, whose order of equal elements differs between C
// libraries; this insertion sort keeps equal ones in input order, so atlases come out the same
// everywhere. The lists are short (one entry per texture).
void StableSort(void* base, std::size_t count, std::size_t size, int (*less)(const void*, const void*)) {
    auto* bytes = static_cast<unsigned char*>(base);
    std::vector<unsigned char> held(size);
    for (std::size_t i = 1; i < count; ++i) {
        std::memcpy(held.data(), bytes + i * size, size);
        std::size_t j = i;
        while (j > 0 && less(bytes + (j - 1) * size, held.data()) > 0) {
            std::memcpy(bytes + j * size, bytes + (j - 1) * size, size);
            --j;
        }
        std::memcpy(bytes + j * size, held.data(), size);
    }
}

}  // namespace

#define STBRP_STATIC
#define STBRP_SORT StableSort
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

namespace br {

int PackRects(int width, int height, std::vector<PackRect>& rects) {
    if (width <= 0 || height <= 0) return 0;
    std::vector<stbrp_rect> todo;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (rects[i].packed) continue;
        stbrp_rect r{};
        r.id = static_cast<int>(todo.size());
        r.w = rects[i].width;
        r.h = rects[i].height;
        todo.push_back(r);
        which.push_back(i);
    }
    if (todo.empty()) return 0;
    stbrp_context context;
    std::vector<stbrp_node> nodes(static_cast<std::size_t>(width));
    stbrp_init_target(&context, width, height, nodes.data(), width);
    stbrp_pack_rects(&context, todo.data(), static_cast<int>(todo.size()));
    int placed = 0;
    for (const stbrp_rect& r : todo) {
        if (!r.was_packed) continue;
        PackRect& out = rects[which[static_cast<std::size_t>(r.id)]];
        out.x = r.x;
        out.y = r.y;
        out.packed = true;
        ++placed;
    }
    return placed;
}

}  // namespace br
