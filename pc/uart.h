// The modeled PC's serial ports: an 8250-family UART without FIFO, as the
// four COM ports of a PC carry it.
//
// Registers (offset from the port's base address):
//
//   +0  read: receive buffer (RBR)      write: transmit holding (THR)
//       with LCR bit 7 set: divisor latch, low byte (DLL)
//   +1  interrupt enable (IER)
//       with LCR bit 7 set: divisor latch, high byte (DLM)
//   +2  read: interrupt identification (IIR); writes are ignored (no FIFO)
//   +3  line control (LCR)
//   +4  modem control (MCR)
//   +5  line status (LSR); writes are ignored
//   +6  modem status (MSR); writes are ignored
//   +7  no register on the 8250: reads float to FFh, writes are lost
//
// The receive buffer holds one byte. A byte arriving while the previous one is
// unread replaces it and sets the overrun bit: whoever feeds the UART from the
// line side offers a byte only when can_receive() says the buffer is free, as a
// line with hardware flow control would.
//
// Transmission takes no time: a byte written to THR goes at once onto the wire
// (a small queue that the line side empties with take_transmitted()) and THR
// is empty again. Only when the wire is full does the byte wait in THR, with
// THRE clear, until the line side takes some; a program polling LSR for THRE
// then runs the transmit wait hook, which lets the line side drain the wire.
//
// The interrupt output follows the 8250's priorities (line status, received
// data, transmitter empty, modem status) and is computed in one place,
// update_interrupt(). On the PC the output reaches the interrupt controller
// only while OUT2 (MCR bit 3) is set, and never in loopback mode, where the
// UART's OUT2 pin is held inactive: irq_output() is that gated line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pc {

namespace uart {

// Register offsets from the base address.
inline constexpr uint8_t rbr = 0;  // receive buffer (read), DLAB = 0
inline constexpr uint8_t thr = 0;  // transmit holding (write), DLAB = 0
inline constexpr uint8_t dll = 0;  // divisor latch low, DLAB = 1
inline constexpr uint8_t ier = 1;  // interrupt enable, DLAB = 0
inline constexpr uint8_t dlm = 1;  // divisor latch high, DLAB = 1
inline constexpr uint8_t iir = 2;  // interrupt identification (read)
inline constexpr uint8_t lcr = 3;  // line control
inline constexpr uint8_t mcr = 4;  // modem control
inline constexpr uint8_t lsr = 5;  // line status
inline constexpr uint8_t msr = 6;  // modem status
inline constexpr uint8_t register_count = 8;

// Interrupt enable register.
inline constexpr uint8_t ier_rdi = 0x01;   // received data available
inline constexpr uint8_t ier_thri = 0x02;  // transmit holding register empty
inline constexpr uint8_t ier_rlsi = 0x04;  // receiver line status
inline constexpr uint8_t ier_msi = 0x08;   // modem status
inline constexpr uint8_t ier_mask = 0x0F;  // bits 4-7 read as 0

// Interrupt identification register.
inline constexpr uint8_t iir_no_int = 0x01;  // bit 0 set: no interrupt pending
inline constexpr uint8_t iir_id = 0x06;      // bits 1-2: the pending interrupt of highest priority
inline constexpr uint8_t iir_msi = 0x00;     // modem status changed (lowest)
inline constexpr uint8_t iir_thri = 0x02;    // transmit holding register empty
inline constexpr uint8_t iir_rdi = 0x04;     // received data available
inline constexpr uint8_t iir_rlsi = 0x06;    // receiver line status (highest)

// Line control register.
inline constexpr uint8_t lcr_wls = 0x03;   // word length: 5 + value data bits
inline constexpr uint8_t lcr_stb = 0x04;   // 2 stop bits (1.5 with 5 data bits)
inline constexpr uint8_t lcr_pen = 0x08;   // parity enable
inline constexpr uint8_t lcr_eps = 0x10;   // even parity
inline constexpr uint8_t lcr_spar = 0x20;  // stick parity
inline constexpr uint8_t lcr_sbc = 0x40;   // set break
inline constexpr uint8_t lcr_dlab = 0x80;  // divisor latch access

// Modem control register.
inline constexpr uint8_t mcr_dtr = 0x01;
inline constexpr uint8_t mcr_rts = 0x02;
inline constexpr uint8_t mcr_out1 = 0x04;
inline constexpr uint8_t mcr_out2 = 0x08;  // on the PC: lets the interrupt through to the 8259
inline constexpr uint8_t mcr_loop = 0x10;  // loopback
inline constexpr uint8_t mcr_mask = 0x1F;  // bits 5-7 read as 0

// Line status register.
inline constexpr uint8_t lsr_dr = 0x01;    // data ready
inline constexpr uint8_t lsr_oe = 0x02;    // overrun error
inline constexpr uint8_t lsr_pe = 0x04;    // parity error
inline constexpr uint8_t lsr_fe = 0x08;    // framing error
inline constexpr uint8_t lsr_bi = 0x10;    // break interrupt
inline constexpr uint8_t lsr_thre = 0x20;  // transmit holding register empty
inline constexpr uint8_t lsr_temt = 0x40;  // transmitter empty (holding and shift register)
inline constexpr uint8_t lsr_errors = lsr_oe | lsr_pe | lsr_fe | lsr_bi;  // cleared by reading LSR

// Modem status register.
inline constexpr uint8_t msr_dcts = 0x01;  // CTS changed
inline constexpr uint8_t msr_ddsr = 0x02;  // DSR changed
inline constexpr uint8_t msr_teri = 0x04;  // RI went inactive
inline constexpr uint8_t msr_ddcd = 0x08;  // DCD changed
inline constexpr uint8_t msr_deltas = 0x0F;  // cleared by reading MSR
inline constexpr uint8_t msr_cts = 0x10;
inline constexpr uint8_t msr_dsr = 0x20;
inline constexpr uint8_t msr_ri = 0x40;
inline constexpr uint8_t msr_dcd = 0x80;
inline constexpr uint8_t msr_inputs = 0xF0;

// The 8250's baud clock: the UART runs at baud_clock / divisor bits per second.
inline constexpr uint32_t baud_clock = 115200;

// The speed a divisor gives, in bits per second; 0 for divisor 0, which gives none.
constexpr double bits_per_second(uint16_t divisor) { return divisor ? double(baud_clock) / divisor : 0.0; }

// The divisor whose speed is nearest to bps (bps > 0): baud_clock / bps
// rounded, 1 at or above the clock's speed, 65535 at most.
constexpr uint16_t nearest_divisor(uint32_t bps) {
    if (bps == 0) return 1;
    const uint64_t d = (uint64_t{baud_clock} * 2 + bps) / (2ull * bps);
    return static_cast<uint16_t>(d < 1 ? 1 : d > 0xFFFF ? 0xFFFF : d);
}

// What the line control byte says of the data format (bits 0-5; break and
// the divisor latch are not part of it).
struct DataFormat {
    enum class Parity : uint8_t { none, odd, even, mark, space };
    uint8_t data_bits = 8;         // 5 to 8
    Parity parity = Parity::none;  // stick parity is mark (even clear) or space (even set)
    bool long_stop = false;        // 2 stop bits; 1.5 with 5 data bits
    friend bool operator==(const DataFormat&, const DataFormat&) = default;
    // N, O, E, M or S.
    constexpr char parity_letter() const { return "NOEMS"[static_cast<uint8_t>(parity)]; }
};

// The line control byte of a data format (break and divisor latch clear).
constexpr uint8_t encode_line_control(DataFormat f) {
    uint8_t lcr = static_cast<uint8_t>((f.data_bits - 5) & lcr_wls);
    if (f.long_stop) lcr |= lcr_stb;
    switch (f.parity) {
    case DataFormat::Parity::none: break;
    case DataFormat::Parity::odd: lcr |= lcr_pen; break;
    case DataFormat::Parity::even: lcr |= lcr_pen | lcr_eps; break;
    case DataFormat::Parity::mark: lcr |= lcr_pen | lcr_spar; break;
    case DataFormat::Parity::space: lcr |= lcr_pen | lcr_spar | lcr_eps; break;
    }
    return lcr;
}

constexpr DataFormat decode_line_control(uint8_t lcr) {
    DataFormat f;
    f.data_bits = static_cast<uint8_t>(5 + (lcr & lcr_wls));
    f.long_stop = lcr & lcr_stb;
    if (!(lcr & lcr_pen)) f.parity = DataFormat::Parity::none;
    else if (lcr & lcr_spar) f.parity = (lcr & lcr_eps) ? DataFormat::Parity::space : DataFormat::Parity::mark;
    else f.parity = (lcr & lcr_eps) ? DataFormat::Parity::even : DataFormat::Parity::odd;
    return f;
}

}  // namespace uart

class Uart8250 {
public:
    // Bytes the wire holds on their way to the line side.
    static constexpr size_t wire_capacity = 4096;

    Uart8250() { reset(); }

    // Power-on state. The registers hold their hardware reset values (IER 0,
    // IIR 01h, MCR 0, LSR 60h: transmitter empty, nothing received); the
    // divisor and line control are what the BIOS start-up programs, 9600 bits
    // per second and 8 data bits, 1 stop bit, no parity (divisor 12, LCR 03h).
    // The modem inputs are those of a line with the far end present: CTS, DSR
    // and DCD asserted, RI not.
    void reset();

    // ---- processor side: the registers, by offset 0 to 7 ----
    uint8_t read(uint8_t offset) {
        // The fast path: the receive buffer, read once for every byte received,
        // is read here; every other register, and offset 0 with DLAB set, in
        // read_register(). Both read the receive buffer through take_rbr().
        if ((offset & 7) != uart::rbr || (lcr_ & uart::lcr_dlab)) return read_register(offset);
        return take_rbr();
    }
    void write(uint8_t offset, uint8_t value);

    // Run when LSR is read with THRE clear; it may take bytes off the wire.
    using TransmitWaitHook = void (*)(void* context);
    void set_transmit_wait_hook(TransmitWaitHook hook, void* context) {
        tx_wait_hook_ = hook;
        tx_wait_context_ = context;
    }

    // ---- line side ----
    // True when the receive buffer is free: a byte offered now is not lost.
    bool can_receive() const { return (lsr_ & uart::lsr_dr) == 0; }
    // A byte arrives from the line. Over an unread one it sets the overrun bit
    // and takes its place.
    void receive(uint8_t byte) { receive_with_errors(byte, 0); }
    // Line errors and breaks the line side saw with a byte: LSR bits 1-4.
    void receive_with_errors(uint8_t byte, uint8_t lsr_error_bits) {
        if (lsr_ & uart::lsr_dr) {
            lsr_ |= uart::lsr_oe;
            ++overruns_;
        }
        rbr_ = byte;
        lsr_ |= static_cast<uint8_t>(uart::lsr_dr | (lsr_error_bits & (uart::lsr_pe | uart::lsr_fe | uart::lsr_bi)));
        update_interrupt();
    }
    // Line errors the line side reports with no byte of their own (a serial
    // port server's line state): LSR bits 1-4. A break arrives as an 8250
    // receives one, a zero byte with the break bit (and overrun, should the
    // previous byte be unread); overrun, parity and framing errors are set as
    // the 8250 leaves them after their byte has been read. Either way the
    // line-status interrupt is raised when it is enabled.
    void receive_line_status(uint8_t lsr_error_bits) {
        lsr_error_bits &= uart::lsr_errors;
        if (lsr_error_bits & uart::lsr_bi) {
            receive_with_errors(0, lsr_error_bits);
            if (lsr_error_bits & uart::lsr_oe) lsr_ |= uart::lsr_oe;
            return;
        }
        if (lsr_error_bits & uart::lsr_oe) ++overruns_;
        lsr_ |= lsr_error_bits;
        update_interrupt();
    }
    // The modem inputs the line presents (MSR bits 4-7); the delta bits are
    // set for what changed. Ignored in loopback mode, where MCR drives them.
    void set_modem_inputs(uint8_t msr_bits);
    // Moves transmitted bytes off the wire into out, oldest first; returns the count.
    size_t take_transmitted(std::span<uint8_t> out);
    size_t transmitted_waiting() const { return wire_count_; }

    // The interrupt output as the PC wires it: INTR, gated by OUT2, never in loopback.
    bool irq_output() const { return intr_ && (mcr_ & uart::mcr_out2) && !(mcr_ & uart::mcr_loop); }
    // INTR itself, before the gate.
    bool interrupt_pending() const { return intr_; }

    // ---- looking in (not register reads: nothing is cleared) ----
    uint16_t divisor() const { return divisor_; }
    uint8_t line_control() const { return lcr_; }
    uint8_t modem_control() const { return mcr_; }
    uint8_t interrupt_enable() const { return ier_; }
    uint8_t line_status() const { return lsr_; }
    uint8_t modem_status() const { return msr_; }
    // Counts each write of LCR or of a divisor latch byte, so the line side can
    // tell when to apply the speed and data format again.
    uint32_t format_changes() const { return format_changes_; }
    uint64_t overruns() const { return overruns_; }

private:
    // The one place that decides what IIR reports and whether INTR is raised:
    // the pending condition of highest priority whose interrupt is enabled.
    void update_interrupt() {
        using namespace uart;
        uint8_t id = iir_no_int;
        if ((ier_ & ier_rlsi) && (lsr_ & lsr_errors)) {
            id = iir_rlsi;
        } else if ((ier_ & ier_rdi) && (lsr_ & lsr_dr)) {
            id = iir_rdi;
        } else if ((ier_ & ier_thri) && thr_ipending_) {
            id = iir_thri;
        } else if ((ier_ & ier_msi) && (msr_ & msr_deltas)) {
            id = iir_msi;
        }
        iir_ = id;
        intr_ = id != iir_no_int;
    }
    uint8_t read_register(uint8_t offset);
    // Reading RBR: the byte is taken, data ready clears.
    uint8_t take_rbr() {
        lsr_ &= static_cast<uint8_t>(~uart::lsr_dr);
        update_interrupt();
        return rbr_;
    }
    void transmit(uint8_t byte);
    void move_thr_to_wire();
    bool wire_full() const { return wire_count_ == wire_capacity; }
    uint8_t loopback_msr() const;

    uint8_t rbr_ = 0;
    uint8_t thr_ = 0;
    uint8_t ier_ = 0;
    uint8_t iir_ = uart::iir_no_int;
    uint8_t lcr_ = 0;
    uint8_t mcr_ = 0;
    uint8_t lsr_ = 0;
    uint8_t msr_ = 0;
    uint16_t divisor_ = 0;
    // The transmitter-empty interrupt is pending from THR becoming empty (or
    // the interrupt being enabled while it is) until IIR reports it or THR is written.
    bool thr_ipending_ = false;
    bool intr_ = false;

    std::array<uint8_t, wire_capacity> wire_{};
    size_t wire_head_ = 0;
    size_t wire_count_ = 0;

    TransmitWaitHook tx_wait_hook_ = nullptr;
    void* tx_wait_context_ = nullptr;
    uint32_t format_changes_ = 0;
    uint64_t overruns_ = 0;
};

}  // namespace pc
