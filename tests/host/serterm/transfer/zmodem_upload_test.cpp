// ZMODEM uploads to lrzsz's rz.
#include <gtest/gtest.h>

#include "host/serterm/transfer/files.h"
#include "host/serterm/transfer/zmodem_send.h"
#include "tests/host/serterm/transfer/peer_pump.h"

namespace {

using namespace host::serterm::transfer;
using namespace test_support;

// One upload session: add fills from and notes full paths, run sends them all to a peer that works
// in to, and outcome and summary stay readable after the engine is gone.
struct Upload {
    ScratchDir from, to;
    std::vector<std::string> paths;
    Outcome outcome = Outcome::running;
    std::string summary;
    void add(const SampleFile& f, time_t mtime) {
        write_file(from.path + "/" + f.name, f.bytes, mtime);
        paths.push_back(from.path + "/" + f.name);
    }
    PumpResult run(std::vector<std::string> argv, bool on_pty, Timing timing = {}) {
        Peer peer(argv, to.path, RLIM_INFINITY, on_pty);
        UploadFiles files(paths);
        ZmodemSender engine(files, timing, now_ms());
        PumpResult r = pump(engine, peer, 30000);
        outcome = engine.outcome();
        summary = std::string(engine.summary());
        // Only after a failure are the peer's own messages added, while the folder that holds them
        // still exists.
        if (outcome != Outcome::done) summary += "\n" + slurp(to.path + "/.peer-messages");
        return r;
    }
};

// On a socket pair, and on a pseudo-terminal as on a serial line.
class ZmodemUpload : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Lines, ZmodemUpload, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "pty" : "socket"; });

TEST_P(ZmodemUpload, FilesArriveWholeWithTheirTimes) {
    // Streaming (rz's usual answer), a receiver that asks for every control
    // byte escaped, and one with a small window.
    for (std::vector<std::string> argv : {std::vector<std::string>{"rz", "-q"}, {"rz", "-q", "-e"}, {"rz", "-q", "-w", "2048"}}) {
        // A fresh pair of folders for each rz command, so files from an earlier round can neither
        // clash with nor pass for this round's.
        Upload u;
        time_t when = 1500000000;
        for (const SampleFile& f : sample_files()) u.add(f, when);
        PumpResult r = u.run(argv, GetParam());
        EXPECT_EQ(u.outcome, Outcome::done) << u.summary << " " << argv.back();
        EXPECT_EQ(r.peer_status, 0) << argv.back();
        // sample_files builds its bytes anew, but from a fixed seed, so this call gives the same
        // content that was sent.
        for (const SampleFile& f : sample_files()) {
            std::string got = u.to.path + "/" + f.name;
            EXPECT_TRUE(slurp(got) == f.bytes) << f.name;
            EXPECT_EQ(mtime_of(got), when) << f.name;
        }
    }
}

}  // namespace
