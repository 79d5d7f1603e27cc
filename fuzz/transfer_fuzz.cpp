// libFuzzer target: the receiving sides of the file transfers, fed what a
// sender might send. The first byte picks the protocol (ZMODEM, YMODEM or
// XMODEM) and how many bytes each call gets; the rest is the sender's stream.
// Files go to a sink in memory. Whatever is sent, bytes reach the sink only
// while a file is open, the progress shown is what the sink holds, the
// output stays within its buffer, and once the stream stops the receiver
// gives up within its retry limit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fuzz/broken.h"
#include "host/serterm/transfer/xymodem.h"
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
