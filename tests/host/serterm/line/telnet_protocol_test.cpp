// The client's side of telnet, driven by scripted server byte streams: what
// the client answers, what data comes through, and what state it ends in.
// Wire bytes are written as the protocol names them: "IAC DO NAWS",
// "IAC SB TTYPE SEND IAC SE", numbers (decimal or 0xNN) and quoted text.
#include "host/serterm/line/telnet_protocol.h"

#include <gtest/gtest.h>
#include <libtelnet.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/zlib_stream.h"

namespace {

using host::serterm::ComPortFormat;
using host::serterm::DataRoom;
using host::serterm::TelnetProtocol;
using Bytes = std::vector<uint8_t>;
using test_support::zlib_of;

Bytes wire(const std::string& text) {
    static const std::map<std::string, uint8_t> names = {
        {"IAC", 255}, {"DONT", 254}, {"DO", 253}, {"WONT", 252}, {"WILL", 251}, {"SB", 250}, {"GA", 249},
        {"NOP", 241}, {"SE", 240}, {"AYT", 246}, {"BINARY", 0}, {"ECHO", 1}, {"SGA", 3}, {"STATUS", 5},
        {"TTYPE", 24}, {"NAWS", 31}, {"LINEMODE", 34}, {"NEW-ENVIRON", 39}, {"COM-PORT", 44}, {"COMPRESS2", 86},
        {"IS", 0}, {"SEND", 1}, {"CR", 13}, {"LF", 10}, {"NUL", 0},
    };
    Bytes out;
    std::istringstream in(text);
    std::string tok;
    while (in >> std::ws && !in.eof()) {
        if (in.peek() == '"') {
            in.get();
            std::getline(in, tok, '"');
            out.insert(out.end(), tok.begin(), tok.end());
            continue;
        }
        in >> tok;
        auto it = names.find(tok);
        if (it != names.end()) out.push_back(it->second);
        else out.push_back(static_cast<uint8_t>(std::stoul(tok, nullptr, 0)));
    }
    return out;
}

// The bytes as the names above, for readable failures.
std::string show(const Bytes& b) {
    std::string s;
    for (uint8_t c : b) {
        if (!s.empty()) s += ' ';
        switch (c) {
        case 255: s += "IAC"; break;
        case 254: s += "DONT"; break;
        case 253: s += "DO"; break;
        case 252: s += "WONT"; break;
        case 251: s += "WILL"; break;
        case 250: s += "SB"; break;
        case 240: s += "SE"; break;
        default: s += std::to_string(c);
        }
    }
    return s;
}

// A client past its opening offers, and the server's side of the talk.
struct Session {
    TelnetProtocol telnet{80, 24};
    Bytes opening;

    Session() {
        telnet.start();
        opening = take_output();
    }
    Bytes take_output() {
        auto out = telnet.output();
        Bytes b(out.begin(), out.end());
        telnet.output_sent(b.size());
        return b;
    }
    // The server sends bytes; the data that comes through. Everything must be taken.
    Bytes server(const Bytes& bytes, size_t room = 65536) {
        Bytes data(room);
        auto r = telnet.receive(bytes, data);
        EXPECT_EQ(r.used, bytes.size());
        EXPECT_LE(r.data, r.used);
        data.resize(r.data);
        return data;
    }
    // The server sends bytes; what the client answers.
    std::string answer(const std::string& text) {
        server(wire(text));
        return show(take_output());
    }
};

TEST(TelnetProtocol, OpensWithItsOffers) {
    Session s;
    EXPECT_EQ(show(s.opening), show(wire("IAC WILL BINARY IAC DO BINARY IAC DO SGA IAC WILL SGA "
                                         "IAC WILL TTYPE IAC WILL NAWS IAC WILL COM-PORT")));
    EXPECT_FALSE(s.telnet.binary_out());
    EXPECT_FALSE(s.telnet.binary_in());
}

// Each row: what the server sends after the opening offers, what the client
// answers, and (when not empty) which state it then checks.
struct NegotiationCase {
    const char* name;
    const char* server;
    const char* client;
};

class Negotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(Negotiation, AnswersAsTheQMethodSays) {
    Session s;
    EXPECT_EQ(s.answer(GetParam().server), show(wire(GetParam().client)));
    EXPECT_FALSE(s.telnet.failed());
}

INSTANTIATE_TEST_SUITE_P(
    Options, Negotiation,
    ::testing::Values(
        // The server agrees to what was offered: nothing more is said.
        NegotiationCase{"BinaryAgreed", "IAC DO BINARY IAC WILL BINARY", ""},
        NegotiationCase{"SgaAgreed", "IAC WILL SGA IAC DO SGA", ""},
        // A request agreed to already is not acknowledged a second time.
        NegotiationCase{"RepeatedDoNotAcknowledgedTwice", "IAC DO BINARY IAC DO BINARY IAC DO BINARY", ""},
        NegotiationCase{"ServerEchoTakenOnce", "IAC WILL ECHO IAC WILL ECHO", "IAC DO ECHO"},
        // We never echo, and the server's terminal type and window size are not ours to ask for.
        NegotiationCase{"NoLocalEcho", "IAC DO ECHO", "IAC WONT ECHO"},
        NegotiationCase{"ServerTerminalTypeRefused", "IAC WILL TTYPE", "IAC DONT TTYPE"},
        NegotiationCase{"ServerWindowSizeRefused", "IAC WILL NAWS", "IAC DONT NAWS"},
        // Options not supported are refused, each time they are asked for.
        NegotiationCase{"LinemodeRefused", "IAC DO LINEMODE", "IAC WONT LINEMODE"},
        NegotiationCase{"NewEnvironRefused", "IAC DO NEW-ENVIRON", "IAC WONT NEW-ENVIRON"},
        NegotiationCase{"StatusRefused", "IAC WILL STATUS", "IAC DONT STATUS"},
        NegotiationCase{"UnknownOptionRefused", "IAC DO 200 IAC WILL 201 IAC DO 200",
                        "IAC WONT 200 IAC DONT 201 IAC WONT 200"},
        // A refusal of what was offered ends the offer without a word.
        NegotiationCase{"OffersRefused", "IAC DONT BINARY IAC WONT BINARY IAC DONT TTYPE IAC DONT NAWS IAC DONT COM-PORT",
                        ""},
        // What was agreed and is then withdrawn is acknowledged once.
        NegotiationCase{"BinaryWithdrawn", "IAC DO BINARY IAC DONT BINARY IAC DONT BINARY", "IAC WONT BINARY"},
        NegotiationCase{"EchoWithdrawn", "IAC WILL ECHO IAC WONT ECHO IAC WONT ECHO", "IAC DO ECHO IAC DONT ECHO"},
        // Commands and subnegotiations of options not in use change nothing.
        NegotiationCase{"CommandsIgnored", "IAC NOP IAC GA IAC AYT IAC SB 200 1 2 3 IAC SE", ""},
        // Window size once the server asks for it.
        NegotiationCase{"WindowSizeOnDo", "IAC DO NAWS", "IAC SB NAWS 0 80 0 24 IAC SE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetProtocol, OptionsInForceFollowTheServer) {
    Session s;
    s.server(wire("IAC DO BINARY IAC WILL BINARY IAC WILL ECHO IAC WILL SGA IAC DO TTYPE IAC DO NAWS IAC DO COM-PORT"));
    EXPECT_TRUE(s.telnet.binary_out());
    EXPECT_TRUE(s.telnet.binary_in());
    EXPECT_TRUE(s.telnet.remote_echo());
    EXPECT_TRUE(s.telnet.suppress_go_ahead());
    EXPECT_TRUE(s.telnet.terminal_type_on());
    EXPECT_TRUE(s.telnet.window_size_on());
    EXPECT_TRUE(s.telnet.com_port_on());
    s.server(wire("IAC DONT BINARY IAC WONT BINARY IAC WONT ECHO IAC DONT NAWS IAC DONT COM-PORT"));
    EXPECT_FALSE(s.telnet.binary_out());
    EXPECT_FALSE(s.telnet.binary_in());
    EXPECT_FALSE(s.telnet.remote_echo());
    EXPECT_FALSE(s.telnet.window_size_on());
    EXPECT_FALSE(s.telnet.com_port_on());
}

TEST(TelnetProtocol, TerminalTypesCycleWithTheLastRepeated) {
    Session t;
    const std::string send = "IAC SB TTYPE SEND IAC SE";
    EXPECT_EQ(t.answer(send), "") << "no terminal type before the server has said DO TTYPE";
    t.answer("IAC DO TTYPE");
    std::vector<std::string> names;
    for (int i = 0; i < 7; ++i) {
        t.server(wire(send));
        Bytes out = t.take_output();
        ASSERT_GE(out.size(), 6u);
        EXPECT_EQ(show(Bytes(out.begin(), out.begin() + 4)), show(wire("IAC SB TTYPE IS")));
        EXPECT_EQ(show(Bytes(out.end() - 2, out.end())), show(wire("IAC SE")));
        names.emplace_back(out.begin() + 4, out.end() - 2);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ANSI", "SERTERM", "ANSI.SYS", "ANSI.SYS", "ANSI", "SERTERM", "ANSI.SYS"}));
    // A DONT and a new DO start the list again.
    t.answer("IAC DONT TTYPE");
    t.answer("IAC DO TTYPE");
    EXPECT_EQ(t.answer(send), show(wire("IAC SB TTYPE IS \"ANSI\" IAC SE")));
}

TEST(TelnetProtocol, WindowSizeOnlyAfterDoAndWhenItChanges) {
    Session s;
    s.telnet.set_window_size(80, 42);
    EXPECT_EQ(show(s.take_output()), "") << "nothing before DO NAWS";
    EXPECT_EQ(s.answer("IAC DO NAWS"), show(wire("IAC SB NAWS 0 80 0 42 IAC SE")));
    s.telnet.set_window_size(80, 42);
    EXPECT_EQ(show(s.take_output()), "") << "the same size is not sent again";
    s.telnet.set_window_size(80, 24);
    EXPECT_EQ(show(s.take_output()), show(wire("IAC SB NAWS 0 80 0 24 IAC SE")));
    // A size byte of 255 is doubled like any IAC.
    s.telnet.set_window_size(80, 255);
    EXPECT_EQ(show(s.take_output()), show(wire("IAC SB NAWS 0 80 0 IAC IAC IAC SE")));
    EXPECT_EQ(s.answer("IAC DONT NAWS"), show(wire("IAC WONT NAWS")));
    s.telnet.set_window_size(80, 30);
    EXPECT_EQ(show(s.take_output()), "") << "nothing once the server has said DONT NAWS";
}

TEST(TelnetProtocol, ComPortSettingsOnceTheServerAgrees) {
    Session s;
    s.telnet.set_com_format({9600, 8, ComPortFormat::none, ComPortFormat::one});
    s.telnet.set_modem_control(false, false);  // how DTR and RTS stand
    s.telnet.set_modem_control(true, false);   // DTR raised before the server agrees
    EXPECT_EQ(show(s.take_output()), "") << "nothing before DO COM-PORT";
    EXPECT_EQ(s.answer("IAC DO COM-PORT"),
              show(wire("IAC SB COM-PORT 1 0 0 0x25 0x80 IAC SE "  // SET-BAUDRATE 9600
                        "IAC SB COM-PORT 2 8 IAC SE "              // SET-DATASIZE 8
                        "IAC SB COM-PORT 3 1 IAC SE "              // SET-PARITY none
                        "IAC SB COM-PORT 4 1 IAC SE "              // SET-STOPSIZE 1
                        "IAC SB COM-PORT 5 8 IAC SE")))            // SET-CONTROL DTR on; RTS unchanged
        << "the format, and the modem control line that changed";
    // The server's answers (code + 100) and reports are taken in silence.
    EXPECT_EQ(s.answer("IAC SB COM-PORT 101 0 0 0x25 0x80 IAC SE IAC SB COM-PORT 107 0x30 IAC SE"), "");
    // Only what changes is sent.
    s.telnet.set_com_format({115200, 7, ComPortFormat::even, ComPortFormat::one});
    EXPECT_EQ(show(s.take_output()), show(wire("IAC SB COM-PORT 1 0 1 0xC2 0 IAC SE IAC SB COM-PORT 2 7 IAC SE "
                                               "IAC SB COM-PORT 3 3 IAC SE")));
    s.telnet.set_com_format({115200, 7, ComPortFormat::even, ComPortFormat::two});
    EXPECT_EQ(show(s.take_output()), show(wire("IAC SB COM-PORT 4 2 IAC SE")));
    s.telnet.set_modem_control(true, true);
    EXPECT_EQ(show(s.take_output()), show(wire("IAC SB COM-PORT 5 11 IAC SE")));
    s.telnet.set_modem_control(false, false);
    EXPECT_EQ(show(s.take_output()), show(wire("IAC SB COM-PORT 5 9 IAC SE IAC SB COM-PORT 5 12 IAC SE")));
    s.telnet.set_modem_control(false, false);
    s.telnet.set_com_format({115200, 7, ComPortFormat::even, ComPortFormat::two});
    EXPECT_EQ(show(s.take_output()), "");
    // Withdrawn: acknowledged, and nothing is sent from then on.
    EXPECT_EQ(s.answer("IAC DONT COM-PORT"), show(wire("IAC WONT COM-PORT")));
    s.telnet.set_com_format({300, 8, ComPortFormat::none, ComPortFormat::one});
    s.telnet.set_modem_control(true, true);
    EXPECT_EQ(show(s.take_output()), "");
}

TEST(TelnetProtocol, ModemControlAsItStandsIsNotSent) {
    Session s;
    s.telnet.set_modem_control(false, false);
    EXPECT_EQ(s.answer("IAC DO COM-PORT"), "") << "no format known yet, and DTR and RTS have not changed";
}

TEST(TelnetProtocol, ComPortRefusedSendsNothing) {
    Session s;
    EXPECT_EQ(s.answer("IAC DONT COM-PORT"), "");
    s.telnet.set_com_format({2400, 8, ComPortFormat::none, ComPortFormat::one});
    s.telnet.set_modem_control(true, false);
    EXPECT_EQ(show(s.take_output()), "");
    EXPECT_FALSE(s.telnet.com_port_on());
}

// All 256 byte values, as a binary server sends them (IAC doubled).
Bytes all_values_on_the_wire() {
    Bytes b;
    for (int v = 0; v < 256; ++v) {
        b.push_back(static_cast<uint8_t>(v));
        if (v == 255) b.push_back(255);
    }
    return b;
}

TEST(TelnetProtocol, EveryByteValueComesThroughInBinaryModeHoweverSplit) {
    Bytes expected(256);
    for (int v = 0; v < 256; ++v) expected[v] = static_cast<uint8_t>(v);
    Bytes stream = wire("IAC WILL BINARY IAC DO BINARY");
    Bytes values = all_values_on_the_wire();
    stream.insert(stream.end(), values.begin(), values.end());
    for (size_t split = 0; split <= stream.size(); ++split) {
        Session s;
        Bytes got = s.server(Bytes(stream.begin(), stream.begin() + split));
        Bytes rest = s.server(Bytes(stream.begin() + split, stream.end()));
        got.insert(got.end(), rest.begin(), rest.end());
        ASSERT_EQ(got, expected) << "split at " << split;
    }
}

TEST(TelnetProtocol, DataNeverOutgrowsTheRoomGiven) {
    Session s;
    s.server(wire("IAC WILL BINARY"));
    Bytes stream = all_values_on_the_wire();
    Bytes got;
    size_t at = 0;
    while (at < stream.size()) {
        Bytes room(7);
        auto r = s.telnet.receive(std::span(stream).subspan(at), room);
        ASSERT_GT(r.used, 0u);
        ASSERT_LE(r.data, room.size());
        got.insert(got.end(), room.begin(), room.begin() + r.data);
        at += r.used;
    }
    EXPECT_EQ(got.size(), 256u);
    EXPECT_EQ(got[255], 255);
}

TEST(TelnetProtocol, CrNulIsCrOutsideBinaryMode) {
    Session s;
    EXPECT_EQ(s.server(wire("\"a\" CR NUL \"b\" CR LF \"c\" CR")), wire("\"a\" CR \"b\" CR LF \"c\" CR"));
    EXPECT_EQ(s.server(wire("NUL \"d\" NUL")), wire("\"d\" NUL")) << "the NUL after a CR split off";
    s.server(wire("IAC WILL BINARY"));
    EXPECT_EQ(s.server(wire("CR NUL")), wire("CR NUL")) << "binary data is data";
}

TEST(TelnetProtocol, TypedBytesAreEncodedForTheWire) {
    Session s;
    Bytes typed = wire("\"ls\" CR 255 0");
    EXPECT_EQ(s.telnet.send(typed), typed.size());
    EXPECT_EQ(show(s.take_output()), show(wire("\"ls\" CR NUL IAC IAC 0"))) << "outside binary mode";
    s.server(wire("IAC DO BINARY"));
    EXPECT_EQ(s.telnet.send(typed), typed.size());
    EXPECT_EQ(show(s.take_output()), show(wire("\"ls\" CR IAC IAC 0"))) << "in binary mode";
}

TEST(TelnetProtocol, TypedBytesTakeOnlyTheRoomThereIs) {
    Session s;
    Bytes iacs(20000, 255);
    size_t first = s.telnet.send(iacs);
    EXPECT_EQ(first, (TelnetProtocol::output_capacity - TelnetProtocol::reply_reserve) / 2);
    EXPECT_EQ(s.telnet.send(iacs), 0u) << "full up to the reserve";
    // The reserve still holds answers to the server.
    s.server(wire("IAC DO LINEMODE"));
    Bytes out = s.take_output();
    EXPECT_EQ(show(Bytes(out.end() - 3, out.end())), show(wire("IAC WONT LINEMODE")));
    EXPECT_FALSE(s.telnet.failed());
    EXPECT_EQ(s.telnet.send(iacs), first);
}

TEST(TelnetProtocol, ServerThatNeverReadsIsHeldBackNotOverrun) {
    // Requests that each ask for an answer, far more than the buffer holds.
    Bytes flood;
    for (int i = 0; i < 20000; ++i) {
        Bytes req = wire(i % 2 ? "IAC DO 200" : "IAC DONT COM-PORT IAC DO COM-PORT");
        flood.insert(flood.end(), req.begin(), req.end());
    }
    TelnetProtocol t(80, 24);
    t.set_com_format({9600, 8, ComPortFormat::none, ComPortFormat::one});
    t.set_modem_control(true, true);
    Bytes room(4096);
    size_t at = 0;
    auto r = t.receive(flood, room);
    EXPECT_LT(r.used, flood.size()) << "stops taking requests while the answers cannot be sent";
    EXPECT_EQ(t.receive(std::span(flood).subspan(r.used), room).used, 0u);
    EXPECT_LE(t.output().size(), TelnetProtocol::output_capacity);
    EXPECT_FALSE(t.failed());
    at = r.used;
    // Once the answers go out, it takes the rest.
    while (at < flood.size()) {
        t.output_sent(t.output().size());
        auto more = t.receive(std::span(flood).subspan(at), room);
        ASSERT_GT(more.used, 0u);
        at += more.used;
    }
    EXPECT_FALSE(t.failed());
}

TEST(TelnetProtocol, GarbledStreamsNeitherCrashNorOverrun) {
    std::mt19937 rng(18);
    for (int round = 0; round < 200; ++round) {
        TelnetProtocol t(80, 24);
        t.start();
        Bytes stream(1 + rng() % 3000);
        // Mostly protocol bytes, so that negotiations and subnegotiations happen.
        for (uint8_t& b : stream) b = rng() % 3 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(240 + rng() % 16);
        size_t at = 0;
        while (at < stream.size() && !t.failed()) {
            Bytes room(1 + rng() % 512);
            auto r = t.receive(std::span(stream).subspan(at), room);
            ASSERT_LE(r.data, room.size());
            ASSERT_LE(r.data, r.used);
            ASSERT_LE(t.output().size(), TelnetProtocol::output_capacity);
            t.output_sent(rng() % (t.output().size() + 1));
            at += r.used;
            if (r.used == 0) t.output_sent(t.output().size());
        }
    }
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A server that starts compressing (the COMPRESS2 marker, IAC SB 86 IAC SE),
// an option that was never agreed: the marker is ignored and what follows is
// data as it comes, never inflated, whatever is behind it and however it is
// split. Each stream ends with "IAC SE IAC SE", which leaves any state the
// bytes before reached, so that the text after it is plain data.
TEST(TelnetProtocol, CompressionMarkerIsIgnoredAndWhatFollowsIsData) {
    const Bytes marker = wire("IAC SB COMPRESS2 IAC SE");
    const Bytes resync = wire("IAC SE IAC SE \"after\"");
    struct Case {
        const char* name;
        Bytes stream;
        Bytes data;  // the data expected in full; empty: only that it ends with "after"
        size_t split;  // bytes per receive()
    } cases[] = {
        {"bytes that are not zlib's", marker + wire("\"not zlib\" CR LF"), wire("\"not zlib\" CR LF"), 4096},
        {"the marker a byte at a time", marker + wire("\"x\""), wire("\"x\""), 1},
        {"65536 bytes of A, compressed", marker + zlib_of(65536, 'A') + resync, {}, 4096},
        {"the marker inside a subnegotiation", wire("IAC SB TTYPE 7 IAC SB COMPRESS2 IAC SE \"y\""), wire("\"y\""), 4096},
        {"the marker's bytes as data", wire("IAC IAC SB COMPRESS2 \"z\""), wire("255 SB COMPRESS2 \"z\""), 4096},
        {"after a negotiation of option 255", wire("IAC WILL IAC SB COMPRESS2 \"w\""), wire("SB COMPRESS2 \"w\""), 4096},
        {"other subnegotiations not taken", wire("IAC SB 93 \"a\" 0 IAC SE IAC SB NEW-ENVIRON 1 0 \"USER\" IAC SE \"v\""),
         wire("\"v\""), 4096},
    };
    for (const Case& c : cases) {
        Session s;
        Bytes got;
        for (size_t at = 0; at < c.stream.size(); at += c.split) {
            size_t n = std::min(c.split, c.stream.size() - at);
            got = got + s.server(Bytes(c.stream.begin() + at, c.stream.begin() + at + n), 4096);
            ASSERT_FALSE(s.telnet.failed()) << c.name << ": " << s.telnet.error();
        }
        std::string text(got.begin(), got.end());
        if (c.data.empty()) {
            EXPECT_TRUE(text.ends_with("after")) << c.name << ": " << show(got);
        } else {
            EXPECT_EQ(show(got), show(c.data)) << c.name;
        }
        EXPECT_LE(got.size(), c.stream.size()) << c.name;
        Bytes answer = s.take_output();
        EXPECT_EQ(std::count(answer.begin(), answer.end(), 86), 0) << c.name << ": " << show(answer);
    }
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A 200 MB zlib bomb behind the marker goes through as the bytes it is,
// at the pace of the room given, and memory stays where it was.
TEST(TelnetProtocol, ZlibBombBehindTheMarkerIsNeverInflated) {
    Bytes stream = wire("IAC SB COMPRESS2 IAC SE") + zlib_of(200u << 20, 0) + wire("IAC SE IAC SE \"after\"");
    long before = peak_rss_kib();
    Session s;
    Bytes room(4096);
    size_t at = 0, data = 0;
    std::string tail;
    while (at < stream.size()) {
        auto r = s.telnet.receive(std::span(stream).subspan(at), room);
        ASSERT_FALSE(s.telnet.failed()) << s.telnet.error();
        ASSERT_GT(r.used, 0u);
        ASSERT_LE(r.data, r.used);
        tail.append(room.begin(), room.begin() + r.data);
        if (tail.size() > 16) tail.erase(0, tail.size() - 16);
        data += r.data;
        at += r.used;
        s.take_output();
    }
    EXPECT_LE(data, stream.size());
    EXPECT_TRUE(tail.ends_with("after")) << tail;
    EXPECT_LT(peak_rss_kib() - before, 32 * 1024) << "KiB more at the peak";
}

// The one place data is handed on holds against a library that delivers more
// than it took: libtelnet itself, told to inflate, fills a small DataRoom to
// its end and not a byte past it.
TEST(DataRoom, LibraryThatDeliversMoreThanItTookStopsAtTheRoom) {
    struct Sink {
        DataRoom room;
        size_t refused = 0;
    };
    std::array<uint8_t, 64> memory{};
    memory.fill(0xEE);
    Sink sink{DataRoom(std::span(memory).subspan(16, 32))};
    static const telnet_telopt_t none[] = {{-1, 0, 0}};
    telnet_t* t = telnet_init(none, [](telnet_t*, telnet_event_t* ev, void* self) {
        auto* k = static_cast<Sink*>(self);
        if (ev->type != TELNET_EV_DATA) return;
        for (size_t i = 0; i < ev->data.size; ++i)
            if (!k->room.put(static_cast<uint8_t>(ev->data.buffer[i]))) ++k->refused;
    }, 0, &sink);
    ASSERT_NE(t, nullptr);
    Bytes stream = wire("IAC SB COMPRESS2 IAC SE") + zlib_of(65536, 'A');
    telnet_recv(t, reinterpret_cast<const char*>(stream.data()), stream.size());
    telnet_free(t);
    EXPECT_EQ(sink.room.size(), 32u);
    EXPECT_GT(sink.refused, 0u) << "the library gave no more than it took";
    for (size_t i = 0; i < memory.size(); ++i)
        EXPECT_EQ(memory[i], i >= 16 && i < 48 ? 'A' : 0xEE) << "byte " << i;
}

}  // namespace
