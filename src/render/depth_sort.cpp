// The depth sort's scratch: four key arrays, allocated once with the sort tables.
#include "render/depth_sort.h"

#include <new>

namespace kelvara {

bool DepthSortScratch::reserve(int capacity) {
    release();
    if (capacity <= 0) return true;
    const auto n = static_cast<std::size_t>(capacity);
    storage_.reset(new (std::nothrow) std::int32_t[4 * n]);
    if (!storage_) return false;
    left_min_ = storage_.get();
    left_max_ = left_min_ + n;
    right_min_ = left_max_ + n;
    right_max_ = right_min_ + n;
    capacity_ = capacity;
    shared_ = false;
    return true;
}

void DepthSortScratch::release() {
    storage_.reset();
    left_min_ = left_max_ = right_min_ = right_max_ = nullptr;
    capacity_ = 0;
    valid_ = false;
    shared_ = false;
}

}  // namespace kelvara
