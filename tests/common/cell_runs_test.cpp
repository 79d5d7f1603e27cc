// Runs of cells stored in blocks: every length from 0 to past two blocks of 16,
// at every alignment, against the cells one by one, with no byte written or
// read outside the run (the bytes around it are guards, the glyphs sit at the
// very end of their buffer, which ASan checks).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/cell_runs.h"

namespace {

TEST(CellRuns, GlyphCellsOfEveryLengthAreTheCellsOneByOne) {
    for (size_t n = 0; n <= 40; ++n) {
        for (size_t at = 0; at < 3; ++at) {
            std::vector<uint8_t> glyphs(n);  // exactly n bytes: a read past them is caught
            for (size_t i = 0; i < n; ++i) glyphs[i] = static_cast<uint8_t>(0x41 + i * 7);
            std::vector<uint8_t> cells(2 * n + 8, 0xEE), expected = cells;
            for (size_t i = 0; i < n; ++i) {
                expected[at + 2 * i] = glyphs[i];
                expected[at + 2 * i + 1] = 0x1E;
            }
            common::store_glyph_cells(cells.data() + at, glyphs.data(), n, 0x1E);
            EXPECT_EQ(cells, expected) << n << " cells at offset " << at;
        }
    }
}

}  // namespace
