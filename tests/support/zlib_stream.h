// zlib's stream of many equal bytes, for tests of what a compressing peer sends.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// zlib's stream of `size` bytes of `fill`, made a megabyte at a time.
inline std::vector<uint8_t> zlib_of(size_t size, uint8_t fill) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    std::vector<uint8_t> in(std::min<size_t>(size, 1 << 20), fill), out, chunk(1 << 16);
    size_t left = size;
    int flush = Z_NO_FLUSH;
    for (;;) {
        if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
            size_t n = std::min(left, in.size());
            left -= n;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
            if (left == 0) flush = Z_FINISH;
        }
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        int rc = deflate(&z, flush);
        out.insert(out.end(), chunk.begin(), chunk.end() - z.avail_out);
        if (rc == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    return out;
}

}  // namespace test_support
