// The network lines over a loopback connection whose far end the test holds:
// every byte through (IAC undoubled on telnet, untouched on tcp), never more
// at a time than the caller has room for, and no allocation per byte.
#include "host/serterm/line/line_kinds.h"
#include "host/serterm/line/telnet_filter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/serterm/wait.h"
#include "tests/support/far_end.h"
#include "tests/support/zlib_stream.h"

#include "tests/support/allocation_count.h"

namespace {

using namespace host::serterm;
using test_support::allocations;
using namespace std::string_literals;
using test_support::FarEnd;

// Reads want data bytes from the line, at most `room` at a time, sending the
// far end's stream from another thread; every read is checked against the
// room. The allocations made while reading go to `allocated`.
std::string pump(Line& line, const std::string& stream, int far, size_t want, size_t room, long& allocated) {
    std::string got;
    got.reserve(want);
    std::vector<uint8_t> buf(room);
    std::thread writer([&] {
        size_t at = 0;
        while (at < stream.size()) {
            ssize_t n = write(far, stream.data() + at, stream.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    long before = allocations.load();
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        if (line.output_pending()) line.send_pending();
        ReadResult r = line.read_some(buf);
        if (r.status == ReadStatus::Data) {
            EXPECT_LE(r.count, room);
            got.append(reinterpret_cast<char*>(buf.data()), r.count);
        } else if (r.status == ReadStatus::Closed) {
            break;
        } else if (!line.input_pending()) {
            wait_for_input(line.fd(), -1, 50, line.output_pending(), line.wants_input());
        }
    }
    allocated = allocations.load() - before;
    writer.join();
    return got;
}

const TelnetProtocol& telnet_of(const Line& line) { return line.find_filter<TelnetFilter>()->protocol(); }

std::string every_byte(size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i)
        for (int v = 0; v < 256; ++v) s += static_cast<char>(v);
    return s;
}

TEST(TelnetFilter, EveryByteThroughAtThePaceOfTheRoomGivenAndNothingAllocated) {
#if !defined(__SANITIZE_ADDRESS__)
    long before = allocations.load();
    { TelnetProtocol seen(80, 24); }
    EXPECT_GT(allocations.load(), before) << "the count sees what libtelnet allocates";
#endif
    for (size_t room : {size_t{1}, size_t{7}, size_t{100}, size_t{4096}}) {
        FarEnd far;
        std::string error;
        auto line = open_telnet_line({"127.0.0.1", far.port}, {12, 0x03}, 80, 24, error);
        ASSERT_TRUE(line) << error;
        far.accept_it();
        EXPECT_EQ(line->name(), "telnet:127.0.0.1:" + far.port);
        EXPECT_NE(far.read_for(100).find("\xFF\xFB\x00\xFF\xFD\x00"s), std::string::npos)
            << "the opening offers (WILL and DO BINARY) go out";
        // The server agrees to binary both ways, then sends every byte value
        // (IAC doubled) over and over.
        std::string data = every_byte(room == 1 ? 16 : 1024), wire = "\xFF\xFD\x00\xFF\xFB\x00"s;
        for (char c : data) {
            wire += c;
            if (c == '\xFF') wire += c;
        }
        long allocated = 0;
        std::string got = pump(*line, wire, far.fd, data.size(), room, allocated);
        EXPECT_EQ(allocated, 0) << "no allocation per byte, room " << room;
        EXPECT_EQ(got.size(), data.size()) << "room " << room;
        EXPECT_TRUE(got == data) << "room " << room;
        EXPECT_TRUE(telnet_of(*line).binary_in());
    }
}

// A server that sends the compression marker, never agreed to, then 64 KiB
// compressed: the line stays open and what follows the marker is data, read
// into the room given (the host's receive buffer), never inflated into it.
TEST(TelnetFilter, CompressedStreamBehindTheMarkerKeepsToTheRoomGiven) {
    FarEnd far;
    std::string error;
    auto line = open_telnet_line({"127.0.0.1", far.port}, {12, 0x03}, 80, 24, error);
    ASSERT_TRUE(line) << error;
    far.accept_it();
    std::vector<uint8_t> packed = test_support::zlib_of(65536, 'A');
    std::string stream = "\xFF\xFA\x56\xFF\xF0"s + std::string(packed.begin(), packed.end()) +
                         "\xFF\xF0\xFF\xF0" "after"s;
    ASSERT_EQ(write(far.fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    std::string got;
    std::vector<uint8_t> buf(4096);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!got.ends_with("after") && std::chrono::steady_clock::now() < deadline) {
        if (line->output_pending()) line->send_pending();
        ReadResult r = line->read_some(buf);
        ASSERT_NE(r.status, ReadStatus::Closed) << line->error();
        if (r.status == ReadStatus::Data) got.append(reinterpret_cast<char*>(buf.data()), r.count);
        else if (!line->input_pending()) wait_for_input(line->fd(), -1, 50, line->output_pending(), line->wants_input());
    }
    EXPECT_TRUE(got.ends_with("after")) << got.size() << " bytes";
    EXPECT_LE(got.size(), stream.size());
}

TEST(TcpTransport, EveryByteUnchangedBothWaysAndNothingAllocated) {
    FarEnd far;
    std::string error;
    auto line = open_line({"tcp", {}, {"127.0.0.1", far.port}}, {}, {}, error);
    ASSERT_TRUE(line) << error;
    far.accept_it();
    EXPECT_EQ(line->name(), "tcp:127.0.0.1:" + far.port);
    std::string data = every_byte(1024);
    long allocated = 0;
    std::string got = pump(*line, data, far.fd, data.size(), 777, allocated);
    EXPECT_EQ(allocated, 0);
    EXPECT_TRUE(got == data);
    std::string typed = "\xFF\r\n\x00 typed\x00"s;
    EXPECT_TRUE(line->write_all({reinterpret_cast<const uint8_t*>(typed.data()), typed.size()}, 1000));
    EXPECT_EQ(far.read_for(200), typed) << "no IAC doubling and no CR NUL on a raw line";
    close(far.fd);
    far.fd = -1;
    std::vector<uint8_t> buf(16);
    ReadResult r;
    for (int i = 0; i < 100 && (r = line->read_some(buf)).status != ReadStatus::Closed; ++i)
        wait_for_input(line->fd(), -1, 50);
    EXPECT_EQ(r.status, ReadStatus::Closed);
    EXPECT_EQ(line->error(), "tcp:127.0.0.1:" + far.port + ": connection closed by the remote host");
}

// Reads until the line reports its end (deadline 5 s).
bool reads_to_end(Line& line) {
    std::vector<uint8_t> buf(256);
    for (int i = 0; i < 100; ++i) {
        if (line.read_some(buf).status == ReadStatus::Closed) return true;
        wait_for_input(line.fd(), -1, 50);
    }
    return false;
}

// Steps reopen() every 10 ms until an attempt has an outcome (deadline 5
// s): true when the line is open again, false with the reason in why.
bool reconnects(Line& line, std::string& why) {
    for (int i = 0; i < 500; ++i) {
        if (line.reopen(why)) return true;
        if (why.rfind("connecting to ", 0) != 0) return false;
        poll(nullptr, 0, 10);
    }
    return false;
}

TEST(TcpTransport, ConnectsAgainOnceTheHostIsBack) {
    auto far = std::make_unique<FarEnd>();
    uint16_t port = static_cast<uint16_t>(std::stoi(far->port));
    std::string error, why;
    auto line = open_line({"tcp", {}, {"127.0.0.1", far->port}}, {}, {}, error);
    ASSERT_TRUE(line) << error;
    far->accept_it();
    EXPECT_TRUE(line->reopen(why)) << "an open line has nothing to do";
    far->hang_up();
    ASSERT_TRUE(reads_to_end(*line));
    // The host goes away altogether: each attempt is refused, and says so.
    far.reset();
    EXPECT_FALSE(reconnects(*line, why));
    EXPECT_EQ(why, "cannot connect to 127.0.0.1 port " + std::to_string(port) + ": Connection refused");
    EXPECT_TRUE(line->closed());
    // Back on the same port: the line is open again, and bytes pass.
    far = std::make_unique<FarEnd>(port);
    ASSERT_TRUE(reconnects(*line, why)) << why;
    far->accept_it();
    EXPECT_FALSE(line->closed());
    EXPECT_EQ(line->error(), "");
    ASSERT_EQ(write(far->fd, "again", 5), 5);
    long allocated = 0;
    EXPECT_EQ(pump(*line, "", far->fd, 5, 64, allocated), "again");
}

TEST(TelnetFilter, ConnectsAgainWithTheNegotiationAfresh) {
    auto far = std::make_unique<FarEnd>();
    std::string error, why;
    auto line = open_telnet_line({"127.0.0.1", far->port}, {12, 0x03}, 80, 24, error);
    ASSERT_TRUE(line) << error;
    far->accept_it();
    std::string first = far->read_for(100);
    // The server agrees to binary, then hangs up.
    ASSERT_EQ(write(far->fd, "\xFF\xFB\x00", 3), 3);
    std::vector<uint8_t> buf(16);
    for (int i = 0; i < 50 && !telnet_of(*line).binary_in(); ++i) {
        line->read_some(buf);
        poll(nullptr, 0, 10);
    }
    EXPECT_TRUE(telnet_of(*line).binary_in());
    far->hang_up();
    ASSERT_TRUE(reads_to_end(*line));
    ASSERT_TRUE(reconnects(*line, why)) << why;
    far->accept_it();
    EXPECT_EQ(far->read_for(100), first) << "the opening offers again, on the new connection";
    EXPECT_FALSE(telnet_of(*line).binary_in()) << "nothing is taken over from the old connection";
}

}  // namespace
