// Preloaded into a program under test: every allocation through operator new
// of at least ALLOC_FAULT_MIN_BYTES bytes (from the environment) fails with
// std::bad_alloc, the way it does when memory runs out. Deletes are paired
// with the news made here, aligned ones too.
#include <cstdlib>
#include <new>

namespace {

std::size_t threshold() {
    static const std::size_t min = [] {
        const char* v = std::getenv("ALLOC_FAULT_MIN_BYTES");
        return v ? std::strtoull(v, nullptr, 10) : ~std::size_t{0};
    }();
    return min;
}

void* allocate(std::size_t n) {
    if (n >= threshold()) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* allocate_aligned(std::size_t n, std::align_val_t align) {
    if (n >= threshold()) throw std::bad_alloc();
    const auto a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
