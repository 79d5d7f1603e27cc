// YMODEM and XMODEM both ways against lrzsz's sb, rb, sx and rx.
#include <gtest/gtest.h>

#include "host/serterm/transfer/files.h"
#include "host/serterm/transfer/xymodem.h"
#include "tests/host/serterm/transfer/peer_pump.h"

namespace {

using namespace host::serterm::transfer;
using namespace test_support;

struct Folders {
    ScratchDir from, to;
    int to_fd = open(to.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ~Folders() { close(to_fd); }
    std::vector<std::string> put(const std::vector<SampleFile>& files, time_t when) {
        std::vector<std::string> paths;
        for (const SampleFile& f : files) {
            write_file(from.path + "/" + f.name, f.bytes, when);
            paths.push_back(from.path + "/" + f.name);
        }
        return paths;
    }
};

TEST(YmodemDownload, BatchArrivesWholeWithTimes) {
    Folders d;
    std::vector<std::string> argv = {"sb", "-q"};
    for (const std::string& p : d.put(sample_files(), 1400000000)) argv.push_back(p.substr(d.from.path.size() + 1));
    Peer peer(argv, d.from.path);
    DownloadFolder folder(d.to_fd);
    BlockReceiver engine(folder, BlockProtocol::ymodem, "", {}, now_ms());
    PumpResult r = pump(engine, peer, 20000);
    EXPECT_EQ(engine.outcome(), Outcome::done) << engine.summary();
    EXPECT_EQ(r.peer_status, 0);
    for (const SampleFile& f : sample_files()) {
        EXPECT_TRUE(slurp(d.to.path + "/" + f.name) == f.bytes) << f.name;
        EXPECT_EQ(mtime_of(d.to.path + "/" + f.name), 1400000000) << f.name;
    }
}

TEST(YmodemUpload, BatchArrivesWhole) {
    Folders d;
    // rb itself waits seconds over an empty file in a batch (from sb too), so
    // the empty file is left to the other tests.
    std::vector<SampleFile> sent = sample_files();
    sent.erase(sent.begin());
    UploadFiles files(d.put(sent, 1400000000));
    Peer peer({"rb", "-q"}, d.to.path);
    BlockSender engine(files, BlockProtocol::ymodem, {}, now_ms());
    PumpResult r = pump(engine, peer, 20000);
    EXPECT_EQ(engine.outcome(), Outcome::done) << engine.summary();
    EXPECT_EQ(r.peer_status, 0);
    for (const SampleFile& f : sent) {
        EXPECT_TRUE(slurp(d.to.path + "/" + f.name) == f.bytes) << f.name;
        EXPECT_EQ(mtime_of(d.to.path + "/" + f.name), 1400000000) << f.name;
    }
}

// XMODEM knows no length: the last block is filled up with SUB (0x1a), which
// the receiver keeps.
std::string padded(const std::string& bytes) {
    std::string s = bytes;
    while (s.size() % 128) s += '\x1a';
    return s;
}

TEST(XmodemDownload, EachKindOfBlock) {
    // sx sends 128-byte blocks with the 8-bit sum or CRC-16 as we ask, and
    // 1024-byte blocks with -k.
    for (std::vector<std::string> argv : {std::vector<std::string>{"sx", "-q"}, {"sx", "-q", "-k"}}) {
        Folders d;
        std::string bytes = every_byte_value(5) + random_bytes(3000, 2);
        d.put({{"file", bytes}}, 0);
        argv.push_back("file");
        Peer peer(argv, d.from.path);
        DownloadFolder folder(d.to_fd);
        BlockReceiver engine(folder, BlockProtocol::xmodem, "saved.bin", {}, now_ms());
        PumpResult r = pump(engine, peer, 20000);
        EXPECT_EQ(engine.outcome(), Outcome::done) << engine.summary();
        EXPECT_EQ(r.peer_status, 0);
        std::string got = slurp(d.to.path + "/saved.bin");
        EXPECT_EQ(got.substr(0, bytes.size()), bytes);
        EXPECT_EQ(got.size() % 128, 0u);
        EXPECT_EQ(got.find_first_not_of('\x1a', bytes.size()), std::string::npos);
    }
}

TEST(XmodemUpload, AsTheReceiverAsks) {
    // rx asks for the 8-bit sum, rx -c for CRC-16 (and takes 1024-byte blocks).
    for (std::vector<std::string> argv : {std::vector<std::string>{"rx", "-q"}, {"rx", "-q", "-c"}}) {
        Folders d;
        std::string bytes = every_byte_value(9) + "tail";
        UploadFiles files(d.put({{"file", bytes}}, 0));
        argv.push_back("got");
        Peer peer(argv, d.to.path);
        BlockSender engine(files, BlockProtocol::xmodem, {}, now_ms());
        PumpResult r = pump(engine, peer, 20000);
        EXPECT_EQ(engine.outcome(), Outcome::done) << engine.summary() << " " << argv[2];
        EXPECT_EQ(r.peer_status, 0);
        EXPECT_TRUE(slurp(d.to.path + "/got") == padded(bytes)) << argv[2];
    }
}

TEST(BlockUpload, OnAPseudoTerminalEachBlockGoesOnce) {
    // rx and rb clear their input just after each answer, and their output
    // just before they exit: on a pseudo-terminal a block sent back at once
    // was thrown away (and sent again after the receiver's timeout), and the
    // answer to rx's last EOT could be.
    for (BlockProtocol protocol : {BlockProtocol::xmodem, BlockProtocol::ymodem}) {
        const bool x = protocol == BlockProtocol::xmodem;
        Folders d;
        const std::string bytes = every_byte_value(128) + "tail";  // 32 blocks of 1024 and one of 128
        UploadFiles files(d.put({{"got", bytes}}, 0));
        Peer peer(x ? std::vector<std::string>{"rx", "-q", "-c", "got"} : std::vector<std::string>{"rb", "-q"},
                  d.to.path, RLIM_INFINITY, true);
        BlockSender engine(files, protocol, {}, now_ms());
        PumpResult r = pump(engine, peer, 20000);
        EXPECT_EQ(engine.outcome(), Outcome::done) << engine.summary();
        EXPECT_EQ(engine.summary().rfind("sent got (32772 bytes)", 0), 0u) << engine.summary();
        EXPECT_EQ(r.peer_status, 0);
        EXPECT_TRUE(slurp(d.to.path + "/got") == (x ? padded(bytes) : bytes));
        // Each block once, and at most three EOTs; YMODEM adds block 0 before and after.
        EXPECT_LE(r.to_peer, 32 * 1029 + 133 + 3 + (x ? 0 : 2 * 133)) << "blocks were sent again";
    }
}

}  // namespace
