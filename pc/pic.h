// The modeled PC's master 8259 programmable interrupt controller, as the BIOS
// leaves it at start-up: edge-triggered, fixed priority (IRQ 0 highest),
// vectors 08h to 0Fh for IRQ 0 to 7, normal (not automatic) end of interrupt.
//
// Ports:
//   20h write: ICW1 (bit 4 set), OCW2 (bits 3-4 clear: end of interrupt and
//              priority commands), OCW3 (bit 3 set: which register 20h reads)
//   20h read:  IRR or ISR, as the last OCW3 chose (IRR after reset)
//   21h write: the interrupt mask register (OCW1), or ICW2 to ICW4 during initialisation
//   21h read:  the interrupt mask register
//
// A request is latched in IRR on the rising edge of its line and stays latched
// while the line stays high; a line that falls before the processor takes the
// request withdraws it (the real part would answer with a spurious IRQ 7,
// which nothing in this PC has a use for). The processor takes a request
// with acknowledge(): the request moves from IRR to ISR and blocks requests
// of its own and lower priority until an end of interrupt clears it.
#pragma once

#include <bit>
#include <cstdint>

namespace pc {

namespace pic {

inline constexpr uint16_t command_port = 0x20;
inline constexpr uint16_t data_port = 0x21;

inline constexpr uint8_t icw1_init = 0x10;   // bit 4: this write starts initialisation
inline constexpr uint8_t icw1_ic4 = 0x01;    // ICW4 follows
inline constexpr uint8_t icw1_single = 0x02; // no slave: ICW3 is not sent
inline constexpr uint8_t ocw3_select = 0x08; // bit 3 (with bit 4 clear): an OCW3
inline constexpr uint8_t ocw3_read = 0x02;   // RR: the read register bit is valid
inline constexpr uint8_t ocw3_ris = 0x01;    // RIS: read ISR rather than IRR
inline constexpr uint8_t ocw2_eoi = 0x20;    // end of interrupt
inline constexpr uint8_t ocw2_sl = 0x40;     // specific: the level is in bits 0-2
inline constexpr uint8_t ocw2_level = 0x07;
inline constexpr uint8_t non_specific_eoi = ocw2_eoi;

inline constexpr uint8_t bios_vector_base = 0x08;
inline constexpr uint8_t lines = 8;

}  // namespace pic

class Pic8259 {
public:
    Pic8259() { reset(); }

    // As the BIOS leaves it: initialised with vector base 08h; all lines masked
    // but the timer (0), the keyboard (1) and the cascade input (2).
    void reset();

    // ---- processor side ----
    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value) {
        // The fast path: a non-specific end of interrupt (20h), which ends every
        // interrupt handler, is taken here. Every other write goes to
        // write_register(), which ends the other non-specific forms the same way,
        // through end_highest_in_service().
        if (port != pic::command_port || value != pic::non_specific_eoi) return write_register(port, value);
        end_highest_in_service();
    }

    // ---- interrupt lines ----
    // (Defined here: they run for every interrupt a device raises.)
    void set_irq(uint8_t line, bool level) {
        if (line >= pic::lines) return;
        uint8_t bit = static_cast<uint8_t>(1u << line);
        if (level) {
            if (!(levels_ & bit)) irr_ |= bit;  // rising edge
            levels_ |= bit;
        } else {
            levels_ &= static_cast<uint8_t>(~bit);
            irr_ &= static_cast<uint8_t>(~bit);  // withdrawn before it was taken
        }
    }
    // The line that would interrupt the processor now: requested, not masked,
    // and of higher priority than every request in service; -1 when none.
    int pending() const {
        uint8_t req = static_cast<uint8_t>(irr_ & ~imr_);
        // The highest-priority level that is either requested or in service decides:
        // one in service holds back itself and every level below it.
        uint8_t levels = static_cast<uint8_t>(req | isr_);
        if (levels == 0) return -1;
        int i = std::countr_zero(levels);
        return (isr_ >> i) & 1 ? -1 : i;
    }
    // The processor takes the pending request (INTA): returns its vector and
    // moves it into service, or -1 when none is pending.
    int acknowledge() {
        int line = pending();
        if (line < 0) return -1;
        uint8_t bit = static_cast<uint8_t>(1u << line);
        irr_ &= static_cast<uint8_t>(~bit);
        isr_ |= bit;
        return vector_base_ + line;
    }
    // The present levels of the eight lines, one bit each.
    uint8_t levels() const { return levels_; }

    // ---- looking in ----
    uint8_t irr() const { return irr_; }
    uint8_t isr() const { return isr_; }
    uint8_t imr() const { return imr_; }
    uint8_t vector_base() const { return vector_base_; }
    uint64_t end_of_interrupts() const { return eois_; }

private:
    void write_register(uint16_t port, uint8_t value);
    // A non-specific end of interrupt: the highest-priority level in service
    // (the lowest set bit) is cleared.
    void end_highest_in_service() {
        isr_ &= static_cast<uint8_t>(isr_ - 1);
        ++eois_;
    }

    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t imr_ = 0;
    uint8_t levels_ = 0;  // the lines' present levels
    uint8_t vector_base_ = pic::bios_vector_base;
    bool read_isr_ = false;
    // The initialisation word port 21h takes next; after the last, it takes the mask.
    enum class InitStep : uint8_t { None, Icw2, Icw3, Icw4 };
    InitStep init_step_ = InitStep::None;
    bool expect_icw3_ = false;
    bool expect_icw4_ = false;
    uint64_t eois_ = 0;
};

}  // namespace pc
