// What a resident driver needs of the processor and memory it runs in: bytes
// of the real-mode address space by segment and offset (its own image, the
// request headers DOS hands it, the interrupt vector table), the registers that
// calls into it pass values in, the interrupt flag, and a way to stand a routine
// at an address of its image so that far calls and interrupt vectors reach it.
#pragma once

#include <concepts>
#include <cstdint>
#include <utility>

namespace platform {

// Offsets of the interrupt vector table (segment 0000h): 4 bytes per vector,
// offset then segment.
constexpr uint16_t vector_address(uint8_t vector) { return static_cast<uint16_t>(vector * 4); }

template <class T>
concept ProcessorServices = requires(T& p, uint16_t w, uint8_t b, void (*fn)(void*), void* ctx) {
    { p.memory().read8(w, w) } -> std::same_as<uint8_t>;
    { p.memory().write8(w, w, b) } -> std::same_as<void>;
    { p.memory().read16(w, w) } -> std::same_as<uint16_t>;
    { p.memory().write16(w, w, w) } -> std::same_as<void>;
    // The bytes from seg:0000 on, for reading runs of a buffer within its segment.
    { std::as_const(p).memory().segment(w) } -> std::same_as<const uint8_t*>;
    // AL (the character of INT 29h), ES:BX (a request header's address), SS:SP,
    // and the rest of the registers an entry saves and restores.
    { p.registers().al() } -> std::same_as<uint8_t>;
    { p.registers().ax } -> std::convertible_to<uint16_t>;
    { p.registers().cx } -> std::convertible_to<uint16_t>;
    { p.registers().dx } -> std::convertible_to<uint16_t>;
    { p.registers().si } -> std::convertible_to<uint16_t>;
    { p.registers().di } -> std::convertible_to<uint16_t>;
    { p.registers().bp } -> std::convertible_to<uint16_t>;
    { p.registers().ds } -> std::convertible_to<uint16_t>;
    { p.registers().es } -> std::convertible_to<uint16_t>;
    { p.registers().bx } -> std::convertible_to<uint16_t>;
    { p.registers().ss } -> std::convertible_to<uint16_t>;
    { p.registers().sp } -> std::convertible_to<uint16_t>;
    { p.disable_interrupts() } -> std::same_as<void>;
    { p.enable_interrupts() } -> std::same_as<void>;
    // Stands fn(ctx) at seg:off; false when no more routines can be placed.
    { p.install_native(w, w, fn, ctx) } -> std::same_as<bool>;
};

}  // namespace platform
