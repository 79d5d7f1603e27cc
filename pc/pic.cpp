#include "pc/pic.h"

namespace pc {

using namespace pic;

void Pic8259::reset() {
    irr_ = 0;
    isr_ = 0;
    imr_ = 0xF8;
    vector_base_ = bios_vector_base;
    read_isr_ = false;
    init_step_ = InitStep::None;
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
            init_step_ = InitStep::Icw2;
        } else if (value & ocw3_select) {
            if (value & ocw3_read) read_isr_ = (value & ocw3_ris) != 0;
        } else if (value & ocw2_eoi) {
            // End of interrupt: specific clears the level named in bits 0-2,
            // non-specific the highest-priority level in service, as the fast
            // path in write() does for 20h itself. Rotation commands are taken
            // as plain ends of interrupt (priorities stay fixed).
            if (value & ocw2_sl) {
                isr_ &= static_cast<uint8_t>(~(1u << (value & ocw2_level)));
                ++eois_;
            } else {
                end_highest_in_service();
            }
        }
        return;
    }
    // Port 21h.
    switch (init_step_) {
    case InitStep::Icw2:
        vector_base_ = value & 0xF8;
        init_step_ = expect_icw3_ ? InitStep::Icw3 : expect_icw4_ ? InitStep::Icw4 : InitStep::None;
        return;
    case InitStep::Icw3:
        init_step_ = expect_icw4_ ? InitStep::Icw4 : InitStep::None;
        return;
    case InitStep::Icw4:
        init_step_ = InitStep::None;  // 8086 mode, normal end of interrupt: the only ones modeled
        return;
    case InitStep::None:
        imr_ = value;
        return;
    }
}

}  // namespace pc
