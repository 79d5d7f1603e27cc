// Counts every allocation a test program makes through operator new, so a
// test can prove a path makes none. Include it in one source file of a test
// program: it replaces the global operator new and delete of that program.
#pragma once

#include <cstdlib>
#include <new>

#include "tests/support/allocation_count.h"

// (GCC cannot see that these deletes pair with the malloc-based new below.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++test_support::allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
