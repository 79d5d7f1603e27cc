// The interrupt controller's priority resolution: which request interrupts the
// processor given the requests, the mask and the levels in service.
#include <gtest/gtest.h>

#include <vector>

#include "pc/pic.h"

namespace {

struct Case {
    const char* what;
    std::vector<int> taken;      // raised and acknowledged first, in this order: now in service
    std::vector<int> requested;  // raised afterwards
    uint8_t mask;
    int pending;
};

TEST(PicPriority, HighestUnmaskedRequestAboveEveryLevelInService) {
    const Case cases[] = {
        {"nothing requested", {}, {}, 0x00, -1},
        {"lowest number wins", {}, {4, 3, 6}, 0x00, 3},
        {"masked request passed over", {}, {3, 4}, 0x08, 4},
        {"only masked requests", {}, {3, 4}, 0x18, -1},
        {"higher level interrupts one in service", {4}, {3}, 0x00, 3},
        {"lower level waits for the end of interrupt", {3}, {4}, 0x00, -1},
        {"same level waits too", {3}, {3}, 0x00, -1},
        {"in service below the request does not hold it", {6}, {1, 5}, 0x00, 1},
        {"masked level in service still holds lower ones", {2}, {5}, 0x04, -1},
    };
    for (const Case& c : cases) {
        pc::Pic8259 pic;
        pic.write(pc::pic::data_port, 0x00);
        for (int line : c.taken) {
            pic.set_irq(static_cast<uint8_t>(line), true);
            ASSERT_EQ(pic.acknowledge(), pc::pic::bios_vector_base + line) << c.what;
            pic.set_irq(static_cast<uint8_t>(line), false);
        }
        pic.write(pc::pic::data_port, c.mask);
        for (int line : c.requested) pic.set_irq(static_cast<uint8_t>(line), true);
        EXPECT_EQ(pic.pending(), c.pending) << c.what;
        EXPECT_EQ(pic.acknowledge(), c.pending < 0 ? -1 : pc::pic::bios_vector_base + c.pending) << c.what;
    }
}

}  // namespace

namespace {

// A non-specific end of interrupt ends the highest-priority level in service, a
// specific one the level it names; with nothing in service both change nothing.
TEST(PicEndOfInterrupt, NonSpecificEndsTheHighestLevelInService) {
    pc::Pic8259 pic;
    pic.write(pc::pic::data_port, 0x00);
    pic.write(pc::pic::command_port, pc::pic::non_specific_eoi);  // nothing in service
    EXPECT_EQ(pic.isr(), 0);
    for (uint8_t line : {uint8_t{5}, uint8_t{3}}) {  // 3 interrupts 5's handler
        pic.set_irq(line, true);
        ASSERT_EQ(pic.acknowledge(), pc::pic::bios_vector_base + line);
    }
    EXPECT_EQ(pic.isr(), 0x28);
    pic.write(pc::pic::command_port, pc::pic::non_specific_eoi);
    EXPECT_EQ(pic.isr(), 0x20);
    pic.write(pc::pic::command_port, pc::pic::ocw2_eoi | pc::pic::ocw2_sl | 5);
    EXPECT_EQ(pic.isr(), 0x00);
    EXPECT_EQ(pic.end_of_interrupts(), 3u);
}

}  // namespace

namespace {

// 20h is taken by a fast path of its own; A0h (rotate on non-specific end of
// interrupt, which this controller takes as a plain one) goes the general way.
// For every set of levels in service the two end the same level.
TEST(PicEndOfInterrupt, FastAndGeneralPathsAgree) {
    for (unsigned in_service = 0; in_service < 256; ++in_service) {
        pc::Pic8259 fast, general;
        for (pc::Pic8259* pic : {&fast, &general}) {
            pic->write(pc::pic::data_port, 0x00);
            // From the lowest priority up, so that each request interrupts the ones in service.
            for (int line = 7; line >= 0; --line) {
                if (!((in_service >> line) & 1)) continue;
                pic->set_irq(static_cast<uint8_t>(line), true);
                ASSERT_EQ(pic->acknowledge(), pc::pic::bios_vector_base + line);
                pic->set_irq(static_cast<uint8_t>(line), false);
            }
            ASSERT_EQ(pic->isr(), in_service);
        }
        fast.write(pc::pic::command_port, pc::pic::non_specific_eoi);
        general.write(pc::pic::command_port, 0xA0);
        EXPECT_EQ(fast.isr(), general.isr()) << "in service " << in_service;
        EXPECT_EQ(fast.end_of_interrupts(), general.end_of_interrupts());
    }
}

}  // namespace
