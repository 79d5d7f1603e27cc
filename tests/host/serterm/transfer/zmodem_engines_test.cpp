// The ZMODEM sender and receiver against each other in one process, over a
// line that takes and gives a few bytes at a time (as a pseudo-terminal or a
// slow serial port does): the sender's buffer is written in part, the
// receiver sees frames cut anywhere.
#include <gtest/gtest.h>

#include "host/serterm/transfer/files.h"
#include "host/serterm/transfer/zmodem_receive.h"
#include "host/serterm/transfer/zmodem_send.h"
#include "tests/host/serterm/transfer/peer_pump.h"

namespace {

using namespace host::serterm::transfer;
using namespace test_support;

TEST(ZmodemEngines, AFileCrossesALineThatTakesAFewBytesAtATime) {
    const std::string bytes = random_bytes(1 << 20, 7) + every_byte_value(64);
    // Pieces of odd sizes each way: a frame's parts (a ZDLE and the byte it
    // escapes, a subpacket's end, its CRC) fall on every side of a cut.
    for (size_t piece : {1u, 7u, 1000u, 4093u, 70000u}) {
        ScratchDir from, to;
        write_file(from.path + "/f.bin", bytes, 1400000000);
        int to_fd = open(to.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DownloadFolder folder(to_fd);
        UploadFiles files({from.path + "/f.bin"});
        Millis now = 0;
        ZmodemSender sender(files, {}, now);
        ZmodemReceiver receiver(folder, {}, now);
        for (int turn = 0; turn < 5000000 && now < 600000 && !(sender.ended() && receiver.ended()); ++turn) {
            auto there = sender.output();
            size_t n = std::min(piece, there.size());
            size_t used = receiver.receive(there.first(n), now);
            sender.sent(used);
            auto back = receiver.output();
            n = std::min(piece, back.size());
            receiver.sent(sender.receive(back.first(n), now));
            sender.advance(now);
            receiver.advance(now);
            if (used == 0 && back.empty() && sender.output().empty()) now += 100;  // both wait: time passes
        }
        close(to_fd);
        EXPECT_EQ(sender.outcome(), Outcome::done) << piece << ": " << sender.summary();
        EXPECT_EQ(receiver.outcome(), Outcome::done) << piece << ": " << receiver.summary();
        EXPECT_TRUE(slurp(to.path + "/f.bin") == bytes) << piece;
        EXPECT_EQ(mtime_of(to.path + "/f.bin"), 1400000000) << piece;
    }
}

}  // namespace
