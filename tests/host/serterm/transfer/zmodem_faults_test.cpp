// ZMODEM when things go wrong: a noisy line both ways, a download broken off
// and resumed, a full disk, and a hostile sender played by the test itself.
#include <gtest/gtest.h>

#include <atomic>

#include "host/serterm/transfer/files.h"
#include "host/serterm/transfer/xymodem.h"
#include "host/serterm/transfer/zmodem_frames.h"
#include "host/serterm/transfer/zmodem_receive.h"
#include "host/serterm/transfer/zmodem_send.h"
#include "tests/host/serterm/transfer/peer_pump.h"
#include "tests/support/allocation_count.h"


namespace {

using namespace host::serterm::transfer;
using namespace test_support;

Timing quick() {
    Timing t;
    t.timeout = 1000;
    return t;
}

struct Folders {
    ScratchDir from, to;
    // The initializer reads to.path, so to has to stay declared above to_fd.
    int to_fd = open(to.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ~Folders() { close(to_fd); }
    // Sorted because a directory_iterator gives entries in no set order, and without
    // .peer-messages because a peer run in this folder puts its messages there.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(to.path))
            if (e.path().filename() != ".peer-messages") out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A damaged line either delivers the file intact or ends with a message and
// no complete file; never a damaged file called complete.
void expect_intact_or_failed(Outcome outcome, std::string_view summary, const std::string& path,
                             const std::string& bytes) {
    if (outcome == Outcome::done) {
        EXPECT_TRUE(slurp(path) == bytes) << "a damaged file was reported complete: " << summary;
    } else {
        EXPECT_EQ(outcome, Outcome::failed) << summary;
        EXPECT_NE(summary.find("failed"), std::string_view::npos) << summary;
        EXPECT_FALSE(exists(path) && slurp(path) == bytes && outcome != Outcome::done);
    }
}

TEST(ZmodemFaults, NoisyLineDownload) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        Folders d;
        std::string bytes = random_bytes(300000, seed);
        write_file(d.from.path + "/noisy.bin", bytes);
        Peer peer({"sz", "-q", "noisy.bin"}, d.from.path);
        DownloadFolder folder(d.to_fd);
        ZmodemReceiver engine(folder, quick(), now_ms());
        NoisyRelay noise(3000, 20000, seed, 200);
        pump(engine, peer, 60000, &noise);
        // Without this a round in which the relay altered nothing would pass and prove nothing
        // about recovery.
        EXPECT_GT(noise.changed, 0u);
        expect_intact_or_failed(engine.outcome(), engine.summary(), d.to.path + "/noisy.bin", bytes);
        // The helper also accepts a reported failure; this line asks that the download recover
        // from this much noise and finish.
        EXPECT_EQ(engine.outcome(), Outcome::done) << engine.summary();
    }
}

TEST(ZmodemFaults, NoisyLineUpload) {
    for (uint32_t seed : {4u, 5u}) {
        Folders d;
        std::string bytes = random_bytes(300000, seed);
        write_file(d.from.path + "/noisy.bin", bytes);
        UploadFiles files({d.from.path + "/noisy.bin"});
        Peer peer({"rz", "-q"}, d.to.path);
        // rz waits 10 s before it asks again for a subpacket cut short at
        // the end of the file: the sender must wait longer than that.
        Timing timing;
        timing.timeout = 3000;
        ZmodemSender engine(files, timing, now_ms());
        NoisyRelay noise(3000, 20000, seed, 200);
        PumpResult r = pump(engine, peer, 60000, nullptr, &noise);
        if (engine.outcome() == Outcome::done) {
            EXPECT_EQ(r.peer_status, 0);
            EXPECT_TRUE(slurp(d.to.path + "/noisy.bin") == bytes);
        }
        EXPECT_EQ(engine.outcome(), Outcome::done) << engine.summary() << slurp(d.to.path + "/.peer-messages");
    }
}

TEST(YmodemFaults, NoisyLineDownload) {
    Folders d;
    std::string bytes = random_bytes(65536, 7);
    write_file(d.from.path + "/noisy.bin", bytes);
    Peer peer({"sb", "-q", "noisy.bin"}, d.from.path);
    DownloadFolder folder(d.to_fd);
    BlockReceiver engine(folder, BlockProtocol::ymodem, "", quick(), now_ms());
    NoisyRelay noise(3000, 20000, 7, 200);
    pump(engine, peer, 60000, &noise);
    // Either ending passes here: the file whole, or a failure that says so. Unlike the ZMODEM
    // download, this test does not insist on success.
    expect_intact_or_failed(engine.outcome(), engine.summary(), d.to.path + "/noisy.bin", bytes);
}

TEST(YmodemFaults, NoisyLineUpload) {
    // rb waits whole seconds after each damaged block (its timers count
    // seconds), so the file is small.
    Folders d;
    std::string bytes = random_bytes(12000, 8);
    write_file(d.from.path + "/noisy.bin", bytes);
    UploadFiles files({d.from.path + "/noisy.bin"});
    Peer peer({"rb", "-q"}, d.to.path);
    Timing timing;
    timing.timeout = 3000;
    BlockSender engine(files, BlockProtocol::ymodem, timing, now_ms());
    NoisyRelay noise(3000, 20000, 8, 200);
    PumpResult r = pump(engine, peer, 60000, nullptr, &noise);
    if (engine.outcome() == Outcome::done) {
        EXPECT_EQ(r.peer_status, 0);
        EXPECT_TRUE(slurp(d.to.path + "/noisy.bin") == bytes);
    } else {
        EXPECT_EQ(engine.outcome(), Outcome::failed) << engine.summary();
    }
    EXPECT_EQ(engine.outcome(), Outcome::done) << engine.summary();
}

TEST(ZmodemFaults, ResumeSendsOnlyTheRest) {
    Folders d;
    std::string bytes = random_bytes(1 << 20, 9);
    write_file(d.from.path + "/big.bin", bytes, 1300000000);
    {
        // The sender is killed halfway.
        Peer peer({"sz", "-q", "big.bin"}, d.from.path);
        DownloadFolder folder(d.to_fd);
        ZmodemReceiver engine(folder, quick(), now_ms());
        // Breaks off once the count passes half the file, 524288 of 1048576 bytes, so that a real
        // part of it is on disk and a real part is missing.
        pump(engine, peer, 20000, nullptr, nullptr, [&](size_t n) { return n > bytes.size() / 2; });
        peer.kill_now();
        // The pump stopped with the transfer still open, so it is the cancel that ends it and
        // leaves the partial file for the second run.
        engine.cancel(now_ms());
        EXPECT_NE(engine.summary().find("partial file kept"), std::string_view::npos) << engine.summary();
    }
    EXPECT_EQ(d.names(), std::vector<std::string>{"big.bin.part"});
    size_t kept = slurp(d.to.path + "/big.bin.part").size();
    EXPECT_GT(kept, 0u);
    // The resumed run adds to these bytes rather than fetching them again, so they must already be
    // an exact prefix of the original.
    EXPECT_TRUE(bytes.compare(0, kept, slurp(d.to.path + "/big.bin.part")) == 0);

    Peer peer({"sz", "-q", "-r", "big.bin"}, d.from.path);
    DownloadFolder folder(d.to_fd);
    ZmodemReceiver engine(folder, quick(), now_ms());
    PumpResult r = pump(engine, peer, 20000);
    EXPECT_EQ(engine.outcome(), Outcome::done) << engine.summary();
    EXPECT_EQ(d.names(), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(slurp(d.to.path + "/big.bin") == bytes);
    EXPECT_EQ(mtime_of(d.to.path + "/big.bin"), 1300000000);
    // Only the rest was on the wire (with a little for escapes and frames).
    EXPECT_LT(r.from_peer, (bytes.size() - kept) * 11 / 10 + 4096) << "kept " << kept;
}

TEST(ZmodemFaults, FileSizeLimitCancelsWithOneLine) {
    Folders d;
    // Written before the limit is lowered, because the limit holds for the whole process and this
    // file is larger than it.
    write_file(d.from.path + "/big.bin", random_bytes(1 << 20, 10));
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = {200000, old.rlim_max};
    // By default SIGXFSZ kills the process that writes past the limit. Ignored, it lets the write
    // fail with EFBIG, which the receiver can report.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Peer peer({"sz", "-q", "big.bin"}, d.from.path);
    PumpResult r;
    {
        DownloadFolder folder(d.to_fd);
        ZmodemReceiver engine(folder, quick(), now_ms());
        r = pump(engine, peer, 20000);
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(engine.outcome(), Outcome::failed);
        EXPECT_NE(engine.summary().find("larger than the limit on file size"), std::string_view::npos)
            << engine.summary();
        EXPECT_EQ(engine.summary().find('\n'), std::string_view::npos);
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    EXPECT_NE(r.peer_status, 0) << "the sender was not told";
    EXPECT_EQ(d.names(), std::vector<std::string>{"big.bin.part"});
}

// ------------------------------------------------------- a hostile sender

// Frames as a sender would make them, for the receiver under test.
struct HostileSender {
    zmodem::Encoder encoder;
    OutBuffer out;
    // Each method appends its frame here and returns the sender, so a test writes a whole session
    // as one chain and can then damage the result by index before the receiver sees it.
    std::string bytes;
    HostileSender() { encoder.escape_controls(false); }
    HostileSender& header(uint8_t type, uint64_t pos = 0) {
        encoder.binary_header(out, zmodem::Header::at(type, pos), true);
        return flush();
    }
    // ZFILE is followed by one subpacket holding the name exactly as given, a NUL, the info text
    // and a NUL. ZCRCW closes the frame.
    HostileSender& file(std::string_view name, std::string_view info) {
        encoder.binary_header(out, zmodem::Header::flags(zmodem::ZFILE, zmodem::ZCBIN), true);
        std::string packet(name);
        packet += '\0';
        packet += info;
        packet += '\0';
        encoder.subpacket(out, {reinterpret_cast<const uint8_t*>(packet.data()), packet.size()}, zmodem::ZCRCW, true);
        return flush();
    }
    HostileSender& data(std::string_view d, zmodem::End end) {
        encoder.subpacket(out, {reinterpret_cast<const uint8_t*>(d.data()), d.size()}, end, true);
        return flush();
    }
    HostileSender& flush() {
        bytes.append(reinterpret_cast<const char*>(out.pending().data()), out.pending().size());
        out.clear();
        return *this;
    }
    // One file, whole: ZFILE, ZDATA, the data, ZEOF.
    HostileSender& whole(std::string_view name, std::string_view content, std::string_view info = "") {
        // The default info gives length, modification time and octal mode: for the content
        // "content of link" it is "15 0 100644".
        file(name, info.empty() ? std::to_string(content.size()) + " 0 100644" : info);
        header(zmodem::ZDATA, 0).data(content, zmodem::ZCRCE);
        return header(zmodem::ZEOF, content.size());
    }
};

// Plays the bytes in slices of up to 1000, so 2500 bytes arrive as 1000, 1000 and 500, and moves
// the caller's clock 1 ms per slice. Replies are marked as sent and dropped. The result is how
// many bytes the engine took; what it leaves of a slice is not offered again.
size_t feed(ZmodemReceiver& engine, const std::string& bytes, Millis& now) {
    size_t used = 0;
    for (size_t at = 0; at < bytes.size() && !engine.ended(); at += 1000) {
        size_t n = std::min<size_t>(1000, bytes.size() - at);
        used += engine.receive({reinterpret_cast<const uint8_t*>(bytes.data()) + at, n}, now);
        engine.sent(engine.output().size());
        now += 1;
        engine.advance(now);
    }
    return used;
}

TEST(ZmodemHostile, NamesStayInTheFolderAndNothingIsOverwritten) {
    Folders d;
    ScratchDir outside;
    write_file(d.to.path + "/taken", "already here");
    // A symbolic link in the folder pointing outside it is never followed.
    symlink((outside.path + "/target").c_str(), (d.to.path + "/link").c_str());
    HostileSender s;
    s.header(zmodem::ZRQINIT);
    // Names that, taken literally, would leave the folder, need a subfolder, hide the file, act on
    // a terminal, be too long or hit something already there.
    for (std::string name : {std::string("../x"), std::string("/etc/passwd"), std::string("a/b"), std::string(".profile"),
                             std::string("esc\x1b[2Jname"), std::string("taken"), std::string("link"),
                             std::string(".."), std::string(300, 'n'), std::string("caf\xe9 \xc2\x9b" "1m")})
        s.whole(name, "content of " + name.substr(0, 20));
    // A name with a NUL in it ends at the NUL.
    s.whole(std::string("nul\0tail", 8), "nul");
    s.header(zmodem::ZFIN);
    // OO is the sender's last word after ZFIN, outside any frame. What follows belongs to the
    // session after the transfer, and the receiver must leave those 13 bytes untaken.
    s.bytes += "OO";
    s.bytes += "after the end";

    DownloadFolder folder(d.to_fd);
    Millis now = 0;
    ZmodemReceiver engine(folder, quick(), now);
    size_t used = feed(engine, s.bytes, now);
    EXPECT_EQ(engine.outcome(), Outcome::done) << engine.summary();
    EXPECT_EQ(used, s.bytes.size() - std::string("after the end").size());

    std::vector<std::string> names = d.names();
    // Only the last part of a path is kept, a leading dot goes, and a control or invalid byte
    // becomes an underscore, the two-byte U+009B giving just one. The name ".." turns into
    // "download", a name already there gets .1, and 300 letters are cut to 200. With taken and
    // link, there beforehand, 11 files make 13 names.
    std::vector<std::string> expected = {"b", "caf_ _1m", "download", "esc_[2Jname", "link", "link.1", "n" + std::string(199, 'n'),
                                         "nul", "passwd", "profile", "taken", "taken.1", "x"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(slurp(d.to.path + "/taken"), "already here");
    EXPECT_TRUE(std::filesystem::is_empty(outside.path));
    EXPECT_NE(slurp("/etc/passwd").find("root"), std::string::npos);
}

TEST(ZmodemHostile, EndlessOrBrokenSendersAreGivenUp) {
    // Each is given up after the retry limit: at once where every frame is
    // an error, after the timeouts where the damage leaves only bytes that
    // are no frame at all.
    struct Case {
        const char* what;
        std::function<void(HostileSender&)> make;
        // True where the receiver must fail with input still unread; false where it may read
        // everything and fail only as its timeouts run out.
        bool before_the_end = true;
    };
    std::vector<Case> cases = {
        {"ZRQINIT for ever", [](HostileSender& s) { for (int i = 0; i < 1000; ++i) s.header(zmodem::ZRQINIT); }},
        {"bad CRCs", [](HostileSender& s) {
             s.header(zmodem::ZRQINIT).file("f", "100 0 100644").header(zmodem::ZDATA, 0);
             for (int i = 0; i < 1000; ++i) {
                 s.data("data", zmodem::ZCRCG);
                 // Flips one bit in the CRC at the end of the subpacket just appended; the data
                 // itself stays right.
                 s.bytes[s.bytes.size() - 2] ^= 1;
             }
         }, false},
        {"headers with bad CRCs", [](HostileSender& s) {
             for (int i = 0; i < 1000; ++i) {
                 s.header(zmodem::ZFILE);
                 s.bytes[s.bytes.size() - 1] ^= 0x5;
             }
         }},
        {"frames that lead nowhere", [](HostileSender& s) {
             s.header(zmodem::ZRQINIT);
             // Nothing is damaged in these frames. The receiver has to count them against the
             // sender because no file ever follows.
             for (int i = 0; i < 1000; ++i) s.header(zmodem::ZSINIT).data("", zmodem::ZCRCW);
         }},
        {"garbage", [](HostileSender& s) { s.bytes = random_bytes(20 << 20, 3); }, false},
    };
    for (const Case& c : cases) {
        Folders d;
        HostileSender s;
        c.make(s);
        DownloadFolder folder(d.to_fd);
        Millis now = 0;
        ZmodemReceiver engine(folder, quick(), now);
        // The garbage is 20971520 bytes long, which at 1 ms per 1000 bytes is already some 21 s on
        // the test's clock, so timeouts can fall due while it is still being fed.
        size_t used = feed(engine, s.bytes, now);
        // With the input used up, up to 100 steps of 1000 ms, the timeout quick() sets, let the
        // remaining timeouts expire without any real waiting.
        for (int i = 0; i < 100 && !engine.ended(); ++i) engine.advance(now += 1000);
        EXPECT_EQ(engine.outcome(), Outcome::failed) << c.what << ": " << engine.summary();
        if (c.before_the_end) {
            EXPECT_LT(used, s.bytes.size()) << c.what;
        }
        EXPECT_NE(engine.summary().find("failed"), std::string_view::npos) << c.what << ": " << engine.summary();
        // Partial files may stay, but none under a finished name. Where no file was begun the list
        // is empty and the loop checks nothing.
        for (const std::string& n : d.names()) EXPECT_TRUE(n.ends_with(".part")) << c.what << ": " << n;
    }
}

TEST(ZmodemHostile, AHugeDeclaredSizeCostsNothingAndNoAllocationPerByte) {
    Folders d;
    HostileSender s;
    s.header(zmodem::ZRQINIT).file("huge", std::to_string(uint64_t(1) << 40) + " 0 100644").header(zmodem::ZDATA, 0);
    // Encoded ahead in a sender of its own, so that the growth of its string falls before the
    // allocation count is taken.
    HostileSender body;
    std::string chunk(1024, 'z');
    for (int i = 0; i < 1024; ++i) body.data(chunk, zmodem::ZCRCG);
    DownloadFolder folder(d.to_fd);
    Millis now = 0;
    ZmodemReceiver engine(folder, quick(), now);
    // Takes the receiver through opening the file, whose allocations are allowed, so that only the
    // data is measured.
    feed(engine, s.bytes, now);
    long before = allocations.load();
    feed(engine, body.bytes, now);
    EXPECT_EQ(allocations.load(), before) << "allocations while a megabyte was received";
    // 1024 subpackets of 1024 bytes make the 1048576 counted as done, while the declared 2^40
    // shows up only as the total.
    EXPECT_EQ(engine.progress().done, 1u << 20);
    EXPECT_EQ(*engine.progress().total, uint64_t(1) << 40);
    engine.cancel(now);
    EXPECT_EQ(d.names(), std::vector<std::string>{"huge.part"});
}

}  // namespace
