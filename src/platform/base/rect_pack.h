// rect_pack.h -- packs rectangles into a page (stb_rect_pack underneath, kept out of this header).
// Engine-internal: the texture combiner lays its atlases out with it.
#pragma once

#include <vector>

namespace br {

struct PackRect {
    int width = 0, height = 0;  // in
    int x = 0, y = 0;           // out, valid when packed
    bool packed = false;        // out
};

// Places as many of `rects` as fit into a page of `width` x `height` (rectangles already packed
// are left alone). The same input gives the same placement on every machine. Returns the number
// placed by this call.
int PackRects(int width, int height, std::vector<PackRect>& rects);

}  // namespace br
