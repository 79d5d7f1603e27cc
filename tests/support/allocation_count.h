// The count of allocations a test program has made, for a test to prove a
// path makes none. One source file of the program installs what counts them
// (allocation_counter.h, or hooks of its own on malloc); the others read the
// count through this header.
#pragma once

#include <atomic>

namespace test_support {
inline std::atomic<long> allocations{0};
}  // namespace test_support
