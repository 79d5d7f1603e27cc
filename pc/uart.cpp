#include "pc/uart.h"

#include <algorithm>

namespace pc {

using namespace uart;

void Uart8250::reset() {
    rbr_ = 0;
    thr_ = 0;
    ier_ = 0;
    iir_ = iir_no_int;
    lcr_ = lcr_wls;  // 8 data bits, 1 stop bit, no parity
    mcr_ = 0;
    lsr_ = lsr_thre | lsr_temt;
    msr_ = msr_cts | msr_dsr | msr_dcd;
    divisor_ = 12;   // 9600 bits per second
    thr_ipending_ = false;
    intr_ = false;
    wire_head_ = 0;
    wire_count_ = 0;
    format_changes_ = 0;
    overruns_ = 0;
    update_interrupt();
}

uint8_t Uart8250::read_register(uint8_t offset) {
    uint8_t v = 0xFF;
    switch (offset & 7) {
    case rbr:  // with DLAB clear, read() takes this itself (its fast path)
        v = (lcr_ & lcr_dlab) ? static_cast<uint8_t>(divisor_) : take_rbr();
        break;
    case ier:
        v = (lcr_ & lcr_dlab) ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
        break;
    case iir:
        v = iir_;
        // Reading IIR while it reports the transmitter-empty interrupt clears that interrupt.
        if ((iir_ & iir_id) == iir_thri && !(iir_ & iir_no_int)) {
            thr_ipending_ = false;
            update_interrupt();
        }
        break;
    case lcr: v = lcr_; break;
    case mcr: v = mcr_; break;
    case lsr:
        if (!(lsr_ & lsr_thre) && tx_wait_hook_) {
            tx_wait_hook_(tx_wait_context_);
            move_thr_to_wire();
        }
        v = lsr_;
        lsr_ &= static_cast<uint8_t>(~lsr_errors);
        update_interrupt();
        break;
    case msr:
        v = (mcr_ & mcr_loop) ? static_cast<uint8_t>(loopback_msr() | (msr_ & msr_deltas)) : msr_;
        msr_ &= static_cast<uint8_t>(~msr_deltas);
        update_interrupt();
        break;
    default: break;  // offset 7: nothing answers, the bus floats
    }
    return v;
}

void Uart8250::write(uint8_t offset, uint8_t value) {
    switch (offset & 7) {
    case thr:
        if (lcr_ & lcr_dlab) {
            divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
            ++format_changes_;
        } else {
            transmit(value);
        }
        break;
    case ier:
        if (lcr_ & lcr_dlab) {
            divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
            ++format_changes_;
        } else {
            uint8_t enabling = static_cast<uint8_t>(value & ~ier_);
            ier_ = value & ier_mask;
            // Enabling the transmitter-empty interrupt while THR is empty raises it at once.
            if ((enabling & ier_thri) && (lsr_ & lsr_thre)) thr_ipending_ = true;
            update_interrupt();
        }
        break;
    case lcr:
        lcr_ = value;
        ++format_changes_;
        break;
    case mcr: {
        uint8_t before = (mcr_ & mcr_loop) ? loopback_msr() : msr_;
        mcr_ = value & mcr_mask;
        // Entering or leaving loopback, or changing its outputs, changes what MSR shows.
        uint8_t after = (mcr_ & mcr_loop) ? loopback_msr() : msr_;
        uint8_t changed = static_cast<uint8_t>((before ^ after) & msr_inputs);
        if (changed & msr_cts) msr_ |= msr_dcts;
        if (changed & msr_dsr) msr_ |= msr_ddsr;
        if (changed & msr_dcd) msr_ |= msr_ddcd;
        if ((before & msr_ri) && !(after & msr_ri)) msr_ |= msr_teri;
        update_interrupt();
        break;
    }
    default: break;  // IIR, LSR, MSR and offset 7 take no writes
    }
}

// MSR inputs in loopback mode: CTS from RTS, DSR from DTR, RI from OUT1, DCD from OUT2.
uint8_t Uart8250::loopback_msr() const {
    uint8_t v = 0;
    if (mcr_ & mcr_rts) v |= msr_cts;
    if (mcr_ & mcr_dtr) v |= msr_dsr;
    if (mcr_ & mcr_out1) v |= msr_ri;
    if (mcr_ & mcr_out2) v |= msr_dcd;
    return v;
}

void Uart8250::transmit(uint8_t byte) {
    thr_ipending_ = false;
    if (mcr_ & mcr_loop) {
        // The transmitter's output is wired to the receiver's input.
        receive(byte);
        thr_ipending_ = true;
    } else {
        thr_ = byte;
        lsr_ &= static_cast<uint8_t>(~(lsr_thre | lsr_temt));
        move_thr_to_wire();
    }
    update_interrupt();
}

// The byte in THR goes onto the wire when there is room; THR is empty again.
void Uart8250::move_thr_to_wire() {
    if ((lsr_ & lsr_thre) || wire_full()) return;
    wire_[(wire_head_ + wire_count_) % wire_capacity] = thr_;
    ++wire_count_;
    lsr_ |= lsr_thre | lsr_temt;
    thr_ipending_ = true;
    update_interrupt();
}

void Uart8250::set_modem_inputs(uint8_t msr_bits) {
    msr_bits &= msr_inputs;
    if (mcr_ & mcr_loop) return;
    uint8_t changed = static_cast<uint8_t>((msr_ ^ msr_bits) & msr_inputs);
    uint8_t deltas = 0;
    if (changed & msr_cts) deltas |= msr_dcts;
    if (changed & msr_dsr) deltas |= msr_ddsr;
    if (changed & msr_dcd) deltas |= msr_ddcd;
    if ((msr_ & msr_ri) && !(msr_bits & msr_ri)) deltas |= msr_teri;
    msr_ = static_cast<uint8_t>(msr_bits | (msr_ & msr_deltas) | deltas);
    update_interrupt();
}

size_t Uart8250::take_transmitted(std::span<uint8_t> out) {
    size_t n = std::min(out.size(), wire_count_);
    for (size_t i = 0; i < n; ++i) out[i] = wire_[(wire_head_ + i) % wire_capacity];
    wire_head_ = (wire_head_ + n) % wire_capacity;
    wire_count_ -= n;
    move_thr_to_wire();
    return n;
}

}  // namespace pc
