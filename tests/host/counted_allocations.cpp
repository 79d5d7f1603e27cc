// What counts the allocations of the host tests' program (allocation_count.h),
// for the tests that prove a path makes none: the line's byte path and the
// terminal host's frames.
#include <cstddef>

// Every allocation is counted at malloc itself, so that what libtelnet takes counts too
// (operator new goes through it), except where a sanitizer owns malloc;
// there operator new is counted.
#if defined(__SANITIZE_ADDRESS__)
#include "tests/support/allocation_counter.h"
#else
#include "tests/support/allocation_count.h"
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) noexcept {
    ++test_support::allocations;
    return __libc_malloc(n);
}
void* calloc(size_t count, size_t n) noexcept {
    ++test_support::allocations;
    return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n) noexcept {
    ++test_support::allocations;
    return __libc_realloc(p, n);
}
}
#endif
