#include "pc/scroll_history.h"

#include <algorithm>
#include <cstring>

namespace pc {

// The cells are left uninitialised: only rows kept are ever read, so a large
// ring costs no memory until rows arrive.
ScrollHistory::ScrollHistory(size_t capacity, uint8_t width)
    : capacity_(capacity),
      width_(std::max<uint8_t>(width, 1)),
      stride_(1 + size_t{width_} * 2),
      slots_(new uint8_t[capacity * stride_]),
      end_(slots_.get() + capacity * stride_),
      next_(capacity ? slots_.get() : end_),
      holds_80_(capacity != 0 && width_ >= 80) {}

}  // namespace pc
