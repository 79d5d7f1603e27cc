// The modeled UART and interrupt controller: a received byte reaches the
// interrupt vector only through every gate on the way (the UART's interrupt
// enable, OUT2, the 8259's mask, the processor's interrupt flag).
#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"

namespace {

using namespace pc::uart;

constexpr uint16_t com1 = 0x3F8;

struct Handler {
    pc::Machine* m = nullptr;
    std::vector<uint8_t> bytes;
    bool send_eoi = true;
    bool read_rbr = true;
    static void run(void* h) { static_cast<Handler*>(h)->on_interrupt(); }
    void on_interrupt() {
        EXPECT_FALSE(m->interrupts_enabled()) << "handlers run with interrupts disabled";
        if (read_rbr) bytes.push_back(m->in8(com1));
        if (send_eoi) m->out8(0x20, 0x20);
    }
};

class SerialHardware : public ::testing::Test {
protected:
    void SetUp() override {
        h.m = &m;
        ASSERT_TRUE(m.install_native(0x5000, 0x0010, &Handler::run, &h));
        m.set_interrupt_vector(0x0C, 0x5000, 0x0010);
    }
    // Every gate open: received-data interrupt, OUT2, IRQ 4 unmasked, interrupts on.
    void open_all() {
        m.out8(com1 + ier, ier_rdi);
        m.out8(com1 + mcr, mcr_out2 | mcr_dtr | mcr_rts);
        m.out8(0x21, m.in8(0x21) & 0xEF);
        m.enable_interrupts();
    }
    pc::Machine m;
    Handler h;
};

TEST_F(SerialHardware, ResetValuesAndBiosPortList) {
    EXPECT_EQ(m.in8(com1 + ier), 0x00);
    EXPECT_EQ(m.in8(com1 + iir), 0x01);
    EXPECT_EQ(m.in8(com1 + lcr), 0x03);
    EXPECT_EQ(m.in8(com1 + mcr), 0x00);
    EXPECT_EQ(m.in8(com1 + lsr), 0x60);
    EXPECT_EQ(m.in8(com1 + msr), 0xB0);
    EXPECT_EQ(m.in8(com1 + 7), 0xFF) << "the 8250 has no scratch register";
    EXPECT_EQ(m.uart(0).divisor(), 12);
    EXPECT_EQ(m.in8(0x21), 0xF8);
    EXPECT_EQ(m.in8(0x300), 0xFF) << "nothing answers there";
    for (uint8_t i = 0; i < 4; ++i) EXPECT_EQ(m.bios_data_word(2 * i), pc::com_wiring[i].base);
}

TEST_F(SerialHardware, ByteReachesTheVectorOnlyWithEveryGateOpen) {
    open_all();
    m.line_receive(0, 'x');
    EXPECT_EQ(h.bytes, std::vector<uint8_t>{'x'});
    EXPECT_EQ(m.pic().isr(), 0) << "the handler's end of interrupt";

    // Each gate closed in turn holds the byte back; opening it lets the interrupt in.
    struct Gate {
        const char* name;
        void (*close)(pc::Machine&);
        void (*open)(pc::Machine&);
    };
    const Gate gates[] = {
        {"interrupt enable", [](pc::Machine& m) { m.out8(com1 + ier, 0); },
         [](pc::Machine& m) { m.out8(com1 + ier, ier_rdi); }},
        {"OUT2", [](pc::Machine& m) { m.out8(com1 + mcr, mcr_dtr); },
         [](pc::Machine& m) { m.out8(com1 + mcr, mcr_dtr | mcr_out2); }},
        {"8259 mask", [](pc::Machine& m) { m.out8(0x21, m.in8(0x21) | 0x10); },
         [](pc::Machine& m) { m.out8(0x21, m.in8(0x21) & 0xEF); }},
        {"interrupt flag", [](pc::Machine& m) { m.disable_interrupts(); },
         [](pc::Machine& m) { m.enable_interrupts(); }},
    };
    uint8_t next = 'a';
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.name);
        h.bytes.clear();
        g.close(m);
        m.line_receive(0, next);
        EXPECT_TRUE(h.bytes.empty());
        EXPECT_FALSE(m.line_can_receive(0));
        g.open(m);
        EXPECT_EQ(h.bytes, std::vector<uint8_t>{next});
        EXPECT_TRUE(m.line_can_receive(0));
        ++next;
    }
}

// What the line side does to a UART reaches the interrupt controller at once,
// as a port access does: a modem status change, and a byte that waited in THR
// for room on the wire going onto it, each interrupt the processor.
TEST_F(SerialHardware, LineSideChangesInterruptAtOnce) {
    open_all();
    h.read_rbr = false;
    m.out8(com1 + ier, ier_msi);
    m.line_set_modem_inputs(0, msr_dsr | msr_dcd);  // CTS drops
    EXPECT_EQ(m.hardware_interrupts(), 1u);
    EXPECT_EQ(m.in8(com1 + iir), iir_msi);
    m.in8(com1 + msr);

    for (size_t i = 0; i <= pc::Uart8250::wire_capacity; ++i) m.out8(com1 + thr, 'w');  // the last one waits in THR
    m.out8(com1 + ier, ier_thri);  // THR is full: nothing to report yet
    EXPECT_EQ(m.hardware_interrupts(), 1u);
    uint8_t out[16];
    m.line_take_transmitted(0, out);
    EXPECT_EQ(m.hardware_interrupts(), 2u);
    EXPECT_EQ(m.in8(com1 + iir), iir_thri);
}

// Offset 0 is read on a fast path of its own with DLAB clear and with the other
// registers with DLAB set: the receive buffer gives the byte and clears data
// ready, the divisor latch gives the divisor and leaves the byte waiting.
TEST_F(SerialHardware, ReceiveBufferAndDivisorLatchShareOffset0) {
    m.out8(com1 + ier, ier_rdi);
    m.line_receive(0, 'q');
    m.out8(com1 + lcr, lcr_dlab | 0x03);
    EXPECT_EQ(m.in8(com1 + rbr), 12) << "the divisor, 9600 bits per second";
    EXPECT_EQ(m.uart(0).line_status() & lsr_dr, lsr_dr);
    EXPECT_TRUE(m.uart(0).interrupt_pending());
    m.out8(com1 + lcr, 0x03);
    EXPECT_EQ(m.in8(com1 + rbr), 'q');
    EXPECT_EQ(m.uart(0).line_status() & lsr_dr, 0);
    EXPECT_FALSE(m.uart(0).interrupt_pending()) << "the received-data interrupt ends with the read";
    EXPECT_EQ(m.in8(com1 + iir), iir_no_int);
}

TEST_F(SerialHardware, LoopbackKeepsTheInterruptFromTheController) {
    open_all();
    m.out8(com1 + mcr, mcr_out2 | mcr_loop);
    m.out8(com1 + thr, 'L');
    EXPECT_TRUE(h.bytes.empty());
    EXPECT_TRUE(m.uart(0).interrupt_pending());
    EXPECT_EQ(m.in8(com1 + iir), iir_rdi);
    EXPECT_EQ(m.in8(com1 + rbr), 'L') << "transmitter wired to the receiver";
    EXPECT_EQ(m.uart(0).transmitted_waiting(), 0u);
    EXPECT_EQ(m.in8(com1 + msr) & msr_inputs, msr_dcd) << "DCD from OUT2";
}

// In loopback the modem control outputs drive the status inputs, and every change
// of CTS, DSR and DCD raises its delta bit (RI only on its trailing edge).
TEST_F(SerialHardware, LoopbackOutputsRaiseTheDeltasOfTheInputsTheyDrive) {
    struct Case {
        uint8_t output, input, delta;
    } cases[] = {{mcr_rts, msr_cts, msr_dcts}, {mcr_dtr, msr_dsr, msr_ddsr}, {mcr_out2, msr_dcd, msr_ddcd}};
    for (const Case& c : cases) {
        m.out8(com1 + mcr, mcr_loop);
        m.in8(com1 + msr);  // reading clears the deltas
        m.out8(com1 + mcr, mcr_loop | c.output);
        uint8_t on = m.in8(com1 + msr);
        EXPECT_EQ(on & msr_inputs, c.input) << int(c.output);
        EXPECT_EQ(on & msr_deltas, c.delta) << int(c.output);
        m.out8(com1 + mcr, mcr_loop);
        EXPECT_EQ(m.in8(com1 + msr) & msr_deltas, c.delta) << int(c.output) << " going off";
    }
    m.out8(com1 + mcr, mcr_loop | mcr_out1);
    EXPECT_EQ(m.in8(com1 + msr) & msr_deltas, 0) << "RI rising";
    m.out8(com1 + mcr, mcr_loop);
    EXPECT_EQ(m.in8(com1 + msr) & msr_deltas, msr_teri) << "RI falling";
}

TEST_F(SerialHardware, NextInterruptWaitsForTheEndOfTheLastOne) {
    open_all();
    h.send_eoi = false;
    m.line_receive(0, '1');
    m.line_receive(0, '2');
    EXPECT_EQ(h.bytes, std::vector<uint8_t>{'1'});
    EXPECT_EQ(m.pic().isr(), 0x10);
    h.send_eoi = true;
    m.out8(0x20, 0x20);
    EXPECT_EQ(h.bytes, (std::vector<uint8_t>{'1', '2'}));
}

TEST_F(SerialHardware, UnreadByteIsOverrunByTheNext) {
    m.line_receive(0, 'a');
    EXPECT_FALSE(m.line_can_receive(0));
    m.line_receive(0, 'b');
    EXPECT_EQ(m.uart(0).overruns(), 1u);
    EXPECT_EQ(m.in8(com1 + lsr) & (lsr_dr | lsr_oe), lsr_dr | lsr_oe);
    EXPECT_EQ(m.in8(com1 + lsr) & lsr_oe, 0) << "reading LSR clears the error";
    EXPECT_EQ(m.in8(com1 + rbr), 'b');
    EXPECT_TRUE(m.line_can_receive(0));
}

TEST_F(SerialHardware, DivisorLatchBehindLineControlBit7) {
    m.out8(com1 + lcr, 0x80 | 0x03);
    m.out8(com1 + dll, 0x80);
    m.out8(com1 + dlm, 0x01);
    EXPECT_EQ(m.in8(com1 + dll), 0x80);
    EXPECT_EQ(m.in8(com1 + dlm), 0x01);
    EXPECT_EQ(m.in8(com1 + ier), 0x01) << "DLM, not IER";
    m.out8(com1 + lcr, 0x03);
    EXPECT_EQ(m.uart(0).divisor(), 384);
    EXPECT_EQ(m.in8(com1 + ier), 0x00);
    m.out8(com1 + thr, 'T');
    uint8_t out[4];
    ASSERT_EQ(m.line_take_transmitted(0, out), 1u);
    EXPECT_EQ(out[0], 'T');
}

TEST_F(SerialHardware, InterruptIdentificationByPriority) {
    m.out8(com1 + ier, ier_rdi | ier_thri | ier_rlsi | ier_msi);
    EXPECT_EQ(m.in8(com1 + iir), iir_thri) << "enabling it with THR empty raises it";
    EXPECT_EQ(m.in8(com1 + iir), iir_no_int) << "reading IIR cleared it";
    m.line_set_modem_inputs(0, msr_dsr | msr_dcd);
    EXPECT_EQ(m.in8(com1 + iir), iir_msi);
    m.line_receive(0, 'r');
    EXPECT_EQ(m.in8(com1 + iir), iir_rdi);
    m.line_receive(0, 's');
    EXPECT_EQ(m.in8(com1 + iir), iir_rlsi) << "the overrun outranks the data";
    m.in8(com1 + lsr);
    EXPECT_EQ(m.in8(com1 + iir), iir_rdi);
    m.in8(com1 + rbr);
    EXPECT_EQ(m.in8(com1 + iir), iir_msi);
    EXPECT_EQ(m.in8(com1 + msr), msr_dsr | msr_dcd | msr_dcts);
    EXPECT_EQ(m.in8(com1 + iir), iir_no_int);
}

TEST_F(SerialHardware, FullWireHoldsTheByteInThrUntilTheLineTakesSome) {
    for (size_t i = 0; i < pc::Uart8250::wire_capacity; ++i) m.out8(com1 + thr, static_cast<uint8_t>(i));
    EXPECT_EQ(m.in8(com1 + lsr) & lsr_thre, lsr_thre);
    m.out8(com1 + thr, 0xAA);
    EXPECT_EQ(m.uart(0).line_status() & lsr_thre, 0);
    struct Drain {
        pc::Machine* m;
        int runs = 0;
        static void run(void* d) {
            auto* self = static_cast<Drain*>(d);
            ++self->runs;
            uint8_t b[16];
            self->m->line_take_transmitted(0, b);
        }
    } drain{&m};
    m.set_transmit_wait_hook(0, &Drain::run, &drain);
    EXPECT_EQ(m.in8(com1 + lsr) & lsr_thre, lsr_thre);
    EXPECT_EQ(drain.runs, 1);
    EXPECT_EQ(m.uart(0).transmitted_waiting(), pc::Uart8250::wire_capacity - 16 + 1);
}

TEST_F(SerialHardware, SharedLineAndControllerInitialisation) {
    // COM3 shares IRQ 4 with COM1: its byte comes in on vector 0Ch too.
    open_all();
    h.read_rbr = false;
    m.out8(0x3E8 + ier, ier_rdi);
    m.out8(0x3E8 + mcr, mcr_out2);
    m.line_receive(2, 'c');
    EXPECT_EQ(m.hardware_interrupts(), 1u);
    EXPECT_EQ(m.in8(0x3E8), 'c');
    // A program that reinitialises the controller moves the vectors.
    m.out8(0x20, 0x11);
    m.out8(0x21, 0x50);
    m.out8(0x21, 0x04);
    m.out8(0x21, 0x01);
    EXPECT_EQ(m.pic().vector_base(), 0x50);
    EXPECT_EQ(m.in8(0x21), 0x00);
    m.out8(0x20, 0x0B);
    EXPECT_EQ(m.in8(0x20), 0x00) << "ISR after the initialisation";
}

}  // namespace

// Line errors a serial-port server reports with no byte: a break comes as the
// 8250 receives one (a zero byte with BI), the other errors as they stand once
// their byte has been read; each raises the line-status interrupt through
// every gate when it is enabled, and reading LSR clears it.
TEST_F(SerialHardware, LineStatusWithoutAByteAsThe8250LeavesIt) {
    open_all();
    h.read_rbr = false;
    m.out8(com1 + ier, ier_rlsi);
    struct Case {
        uint8_t reported;
        uint8_t lsr;  // the error and data bits LSR then shows
        bool byte;    // a zero byte waits
    };
    for (Case c : {Case{lsr_bi, lsr_bi | lsr_dr, true}, Case{lsr_fe, lsr_fe, false}, Case{lsr_pe | lsr_oe, lsr_pe | lsr_oe, false},
                   Case{lsr_bi | lsr_fe, lsr_bi | lsr_fe | lsr_dr, true}, Case{0x81, 0, false}}) {
        SCOPED_TRACE(int{c.reported});
        uint64_t before = m.hardware_interrupts();
        m.line_status(0, c.reported);
        EXPECT_EQ(m.hardware_interrupts(), before + (c.lsr & lsr_errors ? 1u : 0u));
        EXPECT_EQ(m.in8(com1 + iir), c.lsr & lsr_errors ? iir_rlsi : iir_no_int);
        EXPECT_EQ(m.in8(com1 + lsr) & (lsr_errors | lsr_dr), c.lsr);
        EXPECT_EQ(m.in8(com1 + lsr) & lsr_errors, 0) << "reading LSR clears the errors";
        if (c.byte) {
            EXPECT_EQ(m.in8(com1 + rbr), 0);
        }
        EXPECT_TRUE(m.line_can_receive(0));
        EXPECT_EQ(m.in8(com1 + iir), iir_no_int);
    }
    m.line_receive(0, 'a');
    m.line_status(0, lsr_bi);
    EXPECT_EQ(m.in8(com1 + lsr) & (lsr_oe | lsr_bi | lsr_dr), lsr_oe | lsr_bi | lsr_dr) << "a break over an unread byte";
    EXPECT_EQ(m.in8(com1 + rbr), 0);
}

namespace {

TEST(UartDataFormat, LineControlByteDecodesToDataBitsParityAndStopBits) {
    using pc::uart::DataFormat;
    using P = DataFormat::Parity;
    struct Case {
        uint8_t lcr;
        DataFormat want;
        char letter;
    } cases[] = {
        {0x03, {8, P::none, false}, 'N'},  {0x00, {5, P::none, false}, 'N'}, {0x04, {5, P::none, true}, 'N'},
        {0x1A, {7, P::even, false}, 'E'},  {0x0A, {7, P::odd, false}, 'O'},  {0x2B, {8, P::mark, false}, 'M'},
        {0x3B, {8, P::space, false}, 'S'}, {0x1F, {8, P::even, true}, 'E'},
        {0xC3, {8, P::none, false}, 'N'},  // break and the divisor latch are not part of the format
        {0x33, {8, P::none, false}, 'N'},  // without parity enable, even and stick say nothing
    };
    for (const Case& c : cases) {
        DataFormat f = pc::uart::decode_line_control(c.lcr);
        EXPECT_EQ(f, c.want) << int(c.lcr);
        EXPECT_EQ(f.parity_letter(), c.letter) << int(c.lcr);
    }
    // Encoding gives back every format byte, but for what says nothing without parity, break and the latch.
    for (unsigned lcr = 0; lcr < 256; ++lcr) {
        uint8_t want = static_cast<uint8_t>(lcr & pc::uart::lcr_pen ? lcr & 0x3F : lcr & 0x07);
        EXPECT_EQ(pc::uart::encode_line_control(pc::uart::decode_line_control(static_cast<uint8_t>(lcr))), want) << lcr;
    }
    EXPECT_EQ(pc::uart::bits_per_second(12), 9600.0);
    EXPECT_EQ(pc::uart::bits_per_second(1), 115200.0);
    EXPECT_EQ(pc::uart::bits_per_second(0), 0.0);
}

TEST(UartDataFormat, NearestDivisorRoundsAndStaysInTheLatch) {
    struct Speed {
        uint32_t bps;
        uint16_t divisor;
    } speeds[] = {{9600, 12}, {2400, 48}, {300, 384}, {115200, 1}, {921600, 1}, {1500000, 1},
                  {57600, 2}, {50000, 2}, {38400, 3}, {1, 65535}, {2, 57600}, {4294967295u, 1}};
    for (Speed s : speeds) EXPECT_EQ(pc::uart::nearest_divisor(s.bps), s.divisor) << s.bps;
    // A divisor comes back from its own speed, rounded, while divisors' speeds are over 1 bps apart.
    for (uint16_t d = 1; d <= 300; ++d)
        EXPECT_EQ(pc::uart::nearest_divisor(static_cast<uint32_t>(pc::uart::bits_per_second(d) + 0.5)), d) << d;
}

}  // namespace
