// ZMODEM downloads from lrzsz's sz into a real download folder.
#include <gtest/gtest.h>

#include "host/serterm/transfer/files.h"
#include "host/serterm/transfer/zmodem_receive.h"
#include "tests/host/serterm/transfer/peer_pump.h"

namespace {

using namespace host::serterm::transfer;
using namespace test_support;

// Holds the folders and an open descriptor of the download folder for one test. The destructor
// closes the descriptor, so a copy of a Download would close it twice.
struct Download {
    ScratchDir from, to;
    int to_fd = -1;
    Download() { to_fd = open(to.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
    ~Download() { close(to_fd); }
    // Runs sz with args on the files (named relative to `from`).
    PumpResult run(std::vector<std::string> argv, ZmodemReceiver*& engine_out, Timing timing = {},
                   Relay* relay = nullptr, Relay* back = nullptr, bool on_pty = false) {
        Peer peer(argv, from.path, RLIM_INFINITY, on_pty);
        DownloadFolder folder(to_fd);
        ZmodemReceiver engine(folder, timing, now_ms());
        // The engine lives only inside this call, so engine_out is good only while pump runs and
        // is null again before the return.
        engine_out = &engine;
        PumpResult r = pump(engine, peer, 20000, relay, back);
        // Outcome and summary are copied out, since the engine they come from is gone once run
        // returns.
        outcome = engine.outcome();
        summary = std::string(engine.summary());
        engine_out = nullptr;
        return r;
    }
    Outcome outcome = Outcome::running;
    std::string summary;
};

// On a socket pair, and on a pseudo-terminal as on a serial line.
class ZmodemDownload : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Lines, ZmodemDownload, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "pty" : "socket"; });

TEST_P(ZmodemDownload, FilesArriveWholeWithTheirTimes) {
    Download d;
    std::vector<SampleFile> cases = sample_files();
    std::vector<std::string> argv = {"sz", "-q"};
    time_t when = 1600000000;
    // All the samples go into one sz command, so the receiver must also get from one file to the
    // next, the empty one first.
    for (const SampleFile& c : cases) {
        write_file(d.from.path + "/" + c.name, c.bytes, when);
        argv.push_back(c.name);
    }
    ZmodemReceiver* engine;
    PumpResult r = d.run(argv, engine, {}, nullptr, nullptr, GetParam());
    EXPECT_EQ(d.outcome, Outcome::done) << d.summary;
    EXPECT_EQ(r.peer_status, 0);
    for (const SampleFile& c : cases) {
        std::string got = d.to.path + "/" + c.name;
        EXPECT_TRUE(slurp(got) == c.bytes) << c.name;
        EXPECT_EQ(mtime_of(got), when) << c.name;
        // The .part name is where a file grows; none may be left once the file is complete.
        EXPECT_FALSE(exists(got + ".part"));
    }
}

}  // namespace
