// The settings record as the file carries it.
#include <gtest/gtest.h>

#include <array>

#include "common/settings_record.h"

namespace {

using common::SettingsRecord;

TEST(SettingsRecord, FileOrderAndDivisor) {
    const SettingsRecord r{0x01, 0x80, 0x01, common::line_control_8n1};  // COM2 at 300
    EXPECT_EQ(r.bytes(), (std::array<uint8_t, 4>{0x01, 0x80, 0x01, 0x03}));
    // The low byte comes first in the record: 0x80 + 0x01 * 256 = 384.
    EXPECT_EQ(r.divisor(), 384);
    EXPECT_EQ(SettingsRecord::from_bytes(r.bytes()), r);
}

TEST(SettingsRecord, ShortFileGivesZeroForTheMissingBytes) {
    const std::array<uint8_t, 1> port_only{0x02};
    EXPECT_EQ(SettingsRecord::from_bytes(port_only), (SettingsRecord{0x02, 0, 0, 0}));
    // An empty file is the extreme case: all four fields read as zero.
    EXPECT_EQ(SettingsRecord::from_bytes({}), SettingsRecord{});
    // Bytes past the fourth are ignored, so 5 and 6 leave no trace in the record.
    const std::array<uint8_t, 6> longer{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(SettingsRecord::from_bytes(longer), (SettingsRecord{1, 2, 3, 4}));
}

}  // namespace
