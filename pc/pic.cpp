#include "pc/pic.h"

#include <bit>

namespace pc {

using namespace pic;

void Pic8259::reset() {
    irr_ = 0;
    isr_ = 0;
    imr_ = 0xF8;
    vector_base_ = bios_vector_base;
    read_isr_ = false;
    init_step_ = 0;
    expect_icw3_ = false;
    expect_icw4_ = false;
    eois_ = 0;
    // The lines keep their levels: they belong to the devices, not to the controller.
}

uint8_t Pic8259::read(uint16_t port) {
    if (port == data_port) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic8259::write_register(uint16_t port, uint8_t value) {
    if (port == command_port) {
        if (value & icw1_init) {
            // ICW1: the mask, the in-service and request registers are cleared.
            imr_ = 0;
            isr_ = 0;
            irr_ = 0;
            read_isr_ = false;
            expect_icw3_ = !(value & icw1_single);
            expect_icw4_ = (value & icw1_ic4) != 0;
            init_step_ = 2;
        } else if (value & ocw3_select) {
            if (value & ocw3_read) read_isr_ = (value & ocw3_ris) != 0;
        } else if (value & ocw2_eoi) {
            // End of interrupt: non-specific clears the highest-priority bit in
            // service, specific the level named in bits 0-2. Rotation commands
            // are taken as plain ends of interrupt (priorities stay fixed).
            unsigned level = (value & ocw2_sl) ? value & ocw2_level : std::countr_zero(isr_);  // 8: none in service
            if (level < lines) isr_ &= static_cast<uint8_t>(~(1u << level));
            ++eois_;
        }
        return;
    }
    // Port 21h.
    switch (init_step_) {
    case 2:
        vector_base_ = value & 0xF8;
        init_step_ = expect_icw3_ ? 3 : (expect_icw4_ ? 4 : 0);
        return;
    case 3:
        init_step_ = expect_icw4_ ? 4 : 0;
        return;
    case 4:
        init_step_ = 0;  // 8086 mode, normal end of interrupt: the only ones modeled
        return;
    default:
        imr_ = value;
        return;
    }
}

}  // namespace pc
