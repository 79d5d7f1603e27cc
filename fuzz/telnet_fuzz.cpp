// libFuzzer target: the client's side of telnet, fed what a server might send.
// The first byte of the input picks how much room each call gives for data
// (1 to 256 bytes) and whether the output is sent at once or left to pile up;
// the rest is the server's stream. Whatever it sends, data never outgrows the
// room given or the bytes that carry it, the output stays within its buffer,
// and a stream that is taken in full leaves the client able to send.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "host/serterm/line/telnet_protocol.h"
#include "fuzz/broken.h"

using fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t room = 1 + (data[0] & 0x7F) * 2;
    bool drain = data[0] & 0x80;
    std::span<const uint8_t> stream(data + 1, size - 1);
    host::serterm::TelnetProtocol t(80, 24);
    t.set_com_format({2400, 7, host::serterm::ComPortFormat::even, host::serterm::ComPortFormat::one});
    t.set_modem_control(false, false);
    t.start();
    std::array<uint8_t, 256> buf{};
    size_t at = 0, stuck = 0;
    while (at < stream.size() && !t.failed()) {
        auto r = t.receive(stream.subspan(at), std::span<uint8_t>(buf.data(), room));
        if (r.data > room) broken("more data than the room given");
        if (r.data > r.used) broken("more data than the bytes that carry it");
        if (t.output().size() > host::serterm::TelnetProtocol::output_capacity) broken("output past its buffer");
        at += r.used;
        if (drain || r.used == 0) t.output_sent(t.output().size());
        stuck = r.used == 0 ? stuck + 1 : 0;
        if (stuck > 1) broken("no progress with the output sent");
    }
    t.set_window_size(80, static_cast<uint16_t>(size));
    t.set_modem_control(true, true);
    t.output_sent(t.output().size());
    const uint8_t typed[] = {'a', '\r', 0xFF, 0};
    if (!t.failed() && t.send(typed) != sizeof typed) broken("an empty output buffer refused typed bytes");
    return 0;
}
