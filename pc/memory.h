// The modeled PC's memory: one real-mode address space of 1 MiB plus the
// 64 KiB that segment:offset arithmetic can reach above it (FFFF:FFFF is
// 10FFEFh). Every segment:offset pair therefore lands inside the image, so
// no access made through these helpers can leave the modeled memory.
#pragma once

#include <array>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PC_MEMORY_GUARDS 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define PC_MEMORY_GUARDS 1
#endif
#ifdef PC_MEMORY_GUARDS
#include <sanitizer/asan_interface.h>
#endif

namespace pc {

inline constexpr uint32_t memory_size = 0x110000;

inline constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
    return (uint32_t{segment} << 4) + offset;
}

static_assert(linear(0xFFFF, 0xFFFF) + 1 < memory_size, "every segment:offset byte and word lies in the image");

// Well-known places of the PC's address space.
inline constexpr uint16_t ivt_segment = 0x0000;
inline constexpr uint16_t bda_segment = 0x0040;
inline constexpr uint16_t colour_text_segment = 0xB800;

class Memory {
public:
#ifdef PC_MEMORY_GUARDS
    // In AddressSanitizer builds the image is fenced by poisoned guards, so a raw
    // pointer (data(), text_buffer()) that runs off either end of the modeled
    // memory is reported instead of landing in a neighbouring object.
    Memory() { poison(true); }
    Memory(const Memory& o) : bytes_(o.bytes_) { poison(true); }
    Memory& operator=(const Memory& o) {
        bytes_ = o.bytes_;
        return *this;
    }
    ~Memory() { poison(false); }
#endif
    uint8_t read8(uint32_t addr) const { return addr < memory_size ? bytes_[addr] : 0; }
    void write8(uint32_t addr, uint8_t v) {
        if (addr < memory_size) bytes_[addr] = v;
    }
    uint16_t read16(uint32_t addr) const {
        return static_cast<uint16_t>(read8(addr) | (read8(addr + 1) << 8));
    }
    void write16(uint32_t addr, uint16_t v) {
        write8(addr, static_cast<uint8_t>(v));
        write8(addr + 1, static_cast<uint8_t>(v >> 8));
    }

    // A segment:offset pair always lies inside the image: no check needed.
    uint8_t read8(uint16_t seg, uint16_t off) const { return bytes_[linear(seg, off)]; }
    void write8(uint16_t seg, uint16_t off, uint8_t v) { bytes_[linear(seg, off)] = v; }
    uint16_t read16(uint16_t seg, uint16_t off) const {
        uint32_t a = linear(seg, off);
        return static_cast<uint16_t>(bytes_[a] | (bytes_[a + 1] << 8));
    }
    void write16(uint16_t seg, uint16_t off, uint16_t v) {
        uint32_t a = linear(seg, off);
        bytes_[a] = static_cast<uint8_t>(v);
        bytes_[a + 1] = static_cast<uint8_t>(v >> 8);
    }

    // The 64 KiB a segment reaches: any 16-bit offset from it lies in the image.
    const uint8_t* segment(uint16_t seg) const { return bytes_.data() + linear(seg, 0); }

    // Raw access for the hot paths that have already bounded their address.
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }

private:
#ifdef PC_MEMORY_GUARDS
    static constexpr uint32_t guard_size = 0x10000;  // a whole segment's reach either side
    void poison(bool on) {
        if (on) {
            ASAN_POISON_MEMORY_REGION(below_.data(), guard_size);
            ASAN_POISON_MEMORY_REGION(above_.data(), guard_size);
        } else {
            ASAN_UNPOISON_MEMORY_REGION(below_.data(), guard_size);
            ASAN_UNPOISON_MEMORY_REGION(above_.data(), guard_size);
        }
    }
    alignas(64) std::array<uint8_t, guard_size> below_;
    alignas(64) std::array<uint8_t, memory_size> bytes_{};
    alignas(64) std::array<uint8_t, guard_size> above_;
#else
    std::array<uint8_t, memory_size> bytes_{};
#endif
};

}  // namespace pc
