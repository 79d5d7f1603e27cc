// libFuzzer target: the receiving sides of the file transfers, fed what a
// sender might send. The first byte picks the protocol (ZMODEM, YMODEM or
// XMODEM) and how many bytes each call gets; the rest is the sender's stream.
// Files go to a sink in memory. Whatever is sent, bytes reach the sink only
// while a file is open, the progress shown is what the sink holds, the
// output stays within its buffer, and once the stream stops the receiver
// gives up within its retry limit. For ZMODEM, the frame decoder's fast
// path (take_plain, runs at a time) must do exactly what push() alone does,
// byte by byte: the same events and the same subpackets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fuzz/broken.h"
#include "host/serterm/transfer/xymodem.h"
#include "host/serterm/transfer/zmodem_frames.h"
#include "host/serterm/transfer/zmodem_receive.h"

using fuzz::broken;
using namespace host::serterm::transfer;

namespace {

class MemorySink : public FileSink {
public:
    std::optional<uint64_t> begin(const Offer& offer) override {
        if (open) broken("a file begun while another is open");
        open = true;
        held = 0;
        name = offer.name.substr(0, 64);
        start = offer.resume ? 7 : 0;  // a partial file of 7 bytes is there to resume
        return start;
    }
    bool write(std::span<const uint8_t> bytes) override {
        if (!open) broken("bytes written with no file open");
        held += bytes.size();
        return held < (uint64_t(1) << 24);
    }
    bool end(bool) override {
        if (!open) broken("a file ended that was not open");
        open = false;
        return true;
    }
    std::string_view shown_name() const override { return name; }
    std::string_view note() const override { return {}; }
    std::string_view error() const override { return "full"; }
    bool open = false;
    uint64_t held = 0, start = 0;
    std::string name;
};

// One decoder fed byte by byte, one through take_plain() first, in pieces
// of `chunk`; a header that a subpacket follows is followed by one in both.
void compare_decoders(std::span<const uint8_t> stream, size_t chunk) {
    using zmodem::Decoder;
    Decoder slow, fast;
    auto followed = [](const Decoder& d) {
        uint8_t type = d.header().type;
        return type == zmodem::ZDATA || type == zmodem::ZFILE || type == zmodem::ZSINIT;
    };
    auto after = [&](Decoder& d, Decoder::Event e) {
        if (e == Decoder::Event::header && followed(d)) d.expect_data();
    };
    size_t at_slow = 0;
    auto slow_until = [&](size_t end, Decoder::Event want) {
        // Runs the slow decoder to the next event; it must be want, where the fast one had it.
        while (at_slow < end) {
            Decoder::Event e = slow.push(stream[at_slow++]);
            if (e == Decoder::Event::none) continue;
            if (e != want) broken("take_plain and push disagree on an event");
            if (e == Decoder::Event::data &&
                (slow.data().size() != fast.data().size() ||
                 !std::equal(slow.data().begin(), slow.data().end(), fast.data().begin()) ||
                 slow.data_end() != fast.data_end()))
                broken("take_plain and push disagree on a subpacket");
            if (e == Decoder::Event::header && slow.header().p != fast.header().p) broken("headers differ");
            after(slow, e);
            return;
        }
        broken("take_plain found an event push did not");
    };
    for (size_t at = 0; at < stream.size(); at += chunk) {
        std::span<const uint8_t> piece = stream.subspan(at, std::min(chunk, stream.size() - at));
        for (size_t i = 0; i < piece.size(); ++i) {
            if (size_t n = fast.take_plain(piece.subspan(i))) {
                i += n - 1;
                continue;
            }
            Decoder::Event e = fast.push(piece[i]);
            if (e == Decoder::Event::none) continue;
            slow_until(at + i + 1, e);
            after(fast, e);
        }
    }
    while (at_slow < stream.size())
        if (slow.push(stream[at_slow++]) != Decoder::Event::none) broken("push found an event take_plain did not");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    unsigned kind = data[0] % 3;
    size_t chunk = 1 + (data[0] >> 2) * 16;
    std::span<const uint8_t> stream(data + 1, size - 1);
    MemorySink sink;
    Timing timing;
    timing.timeout = 1000;
    timing.start_wait = 5000;
    Millis now = 0;
    if (kind == 0) compare_decoders(stream, chunk);
    std::unique_ptr<Transfer> t;
    if (kind == 0)
        t = std::make_unique<ZmodemReceiver>(sink, timing, now);
    else
        t = std::make_unique<BlockReceiver>(sink, kind == 1 ? BlockProtocol::ymodem : BlockProtocol::xmodem, "x",
                                            timing, now);
    for (size_t at = 0; at < stream.size() && !t->ended(); at += chunk) {
        size_t n = std::min(chunk, stream.size() - at);
        size_t used = t->receive(stream.subspan(at, n), now);
        if (used > n) broken("more bytes used than given");
        if (t->output().size() > OutBuffer::capacity) broken("output past its buffer");
        if (sink.open && t->progress().done != sink.start + sink.held) broken("progress is not what the sink holds");
        t->sent(t->output().size());
        now += 50;
        t->advance(now);
    }
    for (int i = 0; i < 400 && !t->ended(); ++i) {
        now += 1000;
        t->advance(now);
        t->sent(t->output().size());
    }
    if (!t->ended()) broken("the receiver runs on with nothing coming");
    if (sink.open) broken("a file left open after the end");
    return 0;
}
