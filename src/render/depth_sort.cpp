// The depth sort's scratch: four key arrays, allocated once with the sort tables.
#include "render/depth_sort.h"

#include <new>

namespace kelvara {

bool DepthSortScratch::reserve(int capacity) {
    release();
    if (capacity <= 0) return true;
    const auto n = static_cast<std::size_t>(capacity);
    left_min_.reset(new (std::nothrow) std::int32_t[n]);
    left_max_.reset(new (std::nothrow) std::int32_t[n]);
    right_min_.reset(new (std::nothrow) std::int32_t[n]);
    right_max_.reset(new (std::nothrow) std::int32_t[n]);
    if (!left_min_ || !left_max_ || !right_min_ || !right_max_) {
        release();
        return false;
    }
    capacity_ = capacity;
    return true;
}

void DepthSortScratch::release() {
    left_min_.reset();
    left_max_.reset();
    right_min_.reset();
    right_max_.reset();
    capacity_ = 0;
    valid_ = false;
}

}  // namespace kelvara
