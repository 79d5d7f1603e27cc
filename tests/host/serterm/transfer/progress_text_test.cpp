/*
 * Checks the whole progress line, word for word, against a table of transfers, with parts of it
 * left out where the total is unknown or nothing has moved yet.
 */
#include "host/serterm/transfer/progress_text.h"

#include <gtest/gtest.h>

namespace {

using namespace host::serterm::transfer;

TEST(ProgressText, NameDoneTotalRateAndTimeLeft) {
    struct Case {
        Progress progress;
        uint64_t moved;
        Millis elapsed;
        const char* text;
    };
    // In the second row 4 MiB in 2000 ms makes 2.0 MiB/s, and the 12 MiB left take 6 s.
    const Case cases[] = {
        {{"a.bin", 1536, 16u << 20, 0}, 1536, 100, "ZMODEM receiving a.bin: 1.5 KiB of 16.0 MiB"},
        {{"a.bin", 4u << 20, 16u << 20, 0}, 4u << 20, 2000, "ZMODEM receiving a.bin: 4.0 MiB of 16.0 MiB, 2.0 MiB/s, 0:06 left"},
        {{"a.bin", 1000, std::nullopt, 0}, 1000, 1000, "ZMODEM receiving a.bin: 1000 B, 1000 B/s"},
        {{"slow", 1024, uint64_t(10) << 20, 0}, 1024, 1000, "ZMODEM receiving slow: 1.0 KiB of 10.0 MiB, 1.0 KiB/s, 2:50:39 left"},
        {{"", 0, std::nullopt, 0}, 0, 0, "ZMODEM receiving..."},
    };
    for (const Case& c : cases) EXPECT_EQ(progress_text("ZMODEM receiving", c.progress, c.moved, c.elapsed), c.text);
}

}  // namespace
