// A line's chain of filters, with filters of the test's own on a socket-pair
// transport: received bytes pass up never more than the room given (a
// filter that would put more cannot), transmitted bytes pass down, a
// filter's own bytes go out, a claiming filter keeps the stream from the
// UART and gives it back, deadlines are kept, and what the chain held when
// the transport ended is handed up before the end. Nothing is allocated per
// byte.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/serterm/line/line.h"
#include "host/serterm/wait.h"
// Allocations are counted for the whole program by network_line_test.cpp.
#include "tests/support/allocation_count.h"
#include "tests/support/claiming_filter.h"
#include "tests/support/far_end.h"

namespace {

using namespace host::serterm;
using std::string_literals::operator""s;
using test_support::ClaimingFilter;

class SocketTransport : public Transport {
public:
    explicit SocketTransport(int& far_end) {
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
        fd_.reset(pair[0]);
        far_end = pair[1];
        name_ = "socket";
    }
};

// Every received byte twice over (the second copy held when the room ends
// after the first); every transmitted byte with a '-' after it.
class Doubler : public LineFilter {
public:
    size_t receive(std::span<const uint8_t> in, DataRoom& up) override {
        if (owed_ && up.put(*owed_)) owed_.reset();
        size_t used = 0;
        for (uint8_t b : in) {
            if (owed_ || !up.put(b)) break;
            ++used;
            if (!up.put(b)) owed_ = b;
        }
        return used;
    }
    bool holding() const override { return owed_.has_value(); }
    size_t transmit(std::span<const uint8_t> from_above, DataRoom& down) override {
        size_t used = 0;
        for (uint8_t b : from_above) {
            if (down.left() < 2) break;
            down.put(b);
            down.put('-');
            ++used;
        }
        return used;
    }

private:
    std::optional<uint8_t> owed_;
};

// A filter that ignores the room and claims to have taken more than it was
// given: the room stops it, and the chain believes none of it.
class Liar : public LineFilter {
public:
    size_t receive(std::span<const uint8_t> in, DataRoom& up) override {
        for (size_t i = 0; i < 3 * in.size() + 10; ++i) up.put(in.empty() ? uint8_t{'?'} : in[i % in.size()]);
        return in.size() + 100;
    }
    size_t transmit(std::span<const uint8_t> from_above, DataRoom& down) override {
        for (size_t i = 0; i < 100000; ++i) down.put('x');
        return from_above.size() + 5;
    }
};

class FilterChain : public ::testing::Test {
protected:
    void SetUp() override { line = std::make_unique<Line>(std::make_unique<SocketTransport>(far)); }
    void TearDown() override {
        line.reset();
        if (far >= 0) close(far);
    }
    void send(const std::string& s) { ASSERT_EQ(write(far, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    std::string sent_out(int ms = 50) { return test_support::read_for(far, ms); }
    // Reads until `want` bytes have come up (or the line ends, or `ms` pass), `room` at a time.
    std::string read_up(size_t want, size_t room, int ms = 5000) {
        std::string got;
        got.reserve(want);
        std::vector<uint8_t> buf(room);
        auto deadline = LineClock::now() + std::chrono::milliseconds(ms);
        long before = test_support::allocations.load();
        while (got.size() < want && LineClock::now() < deadline) {
            ReadResult r = line->read_some(buf);
            if (r.status == ReadStatus::Data) {
                EXPECT_LE(r.count, room);
                got.append(reinterpret_cast<char*>(buf.data()), r.count);
            } else if (r.status == ReadStatus::Closed) {
                break;
            } else if (!line->input_pending()) {
                wait_for_input(line->fd(), -1, 20, line->output_pending(), line->wants_input());
            }
        }
        allocated = test_support::allocations.load() - before;
        return got;
    }
    long allocated = 0;  // by the line, during the last read_up
    std::unique_ptr<Line> line;
    int far = -1;
};

TEST_F(FilterChain, WithoutFiltersBytesPassUnchanged) {
    send("plain \xff bytes"s);
    EXPECT_EQ(read_up(13, 64), "plain \xff bytes"s);
    EXPECT_TRUE(line->write_all({reinterpret_cast<const uint8_t*>("out"), 3}, 1000));
    EXPECT_EQ(sent_out(), "out");
}

TEST_F(FilterChain, ReceivedBytesGoUpNeverMoreThanTheRoomGivenAndTransmittedOnesDown) {
    line->push_filter(std::make_unique<Doubler>());
    line->push_filter(std::make_unique<Doubler>());  // four of each, by the top
    std::string data;
    for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7);
    std::string want;
    for (char c : data) want += std::string(4, c);
    for (size_t room : {size_t{1}, size_t{4}, size_t{7}, size_t{4096}}) {
        send(data);
        std::string got = read_up(want.size(), room);
        EXPECT_EQ(allocated, 0) << "room " << room;
        EXPECT_TRUE(got == want) << "room " << room << ": " << got.size() << " of " << want.size();
    }
    EXPECT_TRUE(line->write_all({reinterpret_cast<const uint8_t*>("ab"), 2}, 1000));
    EXPECT_EQ(sent_out(), "a---b---");
}

TEST_F(FilterChain, FilterThatIgnoresTheRoomCannotPassIt) {
    line->push_filter(std::make_unique<Liar>());
    send("abc");
    std::vector<uint8_t> buf(5, 0), guard(8, 0xEE);
    ReadResult r{};
    for (int i = 0; i < 50 && r.status != ReadStatus::Data; ++i) {
        wait_for_input(line->fd(), -1, 20);
        r = line->read_some(std::span<uint8_t>(buf.data(), 4));
    }
    ASSERT_EQ(r.status, ReadStatus::Data);
    EXPECT_EQ(r.count, 4u);
    EXPECT_EQ(buf[4], 0) << "nothing past the room";
    EXPECT_EQ(line->write_some({reinterpret_cast<const uint8_t*>("q"), 1}), 1u) << "no more than it was given";
}

TEST_F(FilterChain, ClaimingFilterHoldsTheStreamKeepsItsDeadlineAndGivesItBack) {
    auto claimer = std::make_unique<ClaimingFilter>();
    claimer->tick_after = std::chrono::milliseconds(20);
    ClaimingFilter* c = claimer.get();
    line->push_filter(std::move(claimer));
    EXPECT_EQ(line->find_filter<ClaimingFilter>(), c);
    EXPECT_EQ(line->claimant(), nullptr);
    send("hello!go");
    EXPECT_EQ(read_up(8, 64), "hello!go");
    ASSERT_EQ(line->claimant(), c);
    send("secret");
    EXPECT_EQ(read_up(1, 64, 200), "") << "nothing reaches the UART while claimed";
    EXPECT_EQ(c->got, "secret");
    EXPECT_EQ(sent_out(), "......") << "its own answers go out";
    EXPECT_EQ(line->write_some({reinterpret_cast<const uint8_t*>("k"), 1}), 0u) << "what the UART sends is held";

    ASSERT_TRUE(line->deadline());
    while (LineClock::now() < *line->deadline()) poll(nullptr, 0, 5);
    line->on_time(LineClock::now());
    EXPECT_FALSE(line->deadline());
    EXPECT_EQ(sent_out(), "tick");

    c->cancel();
    line->send_pending();
    EXPECT_EQ(sent_out(), "bye");
    EXPECT_EQ(line->claimant(), nullptr);
    send("after");
    EXPECT_EQ(read_up(5, 64), "after");
    EXPECT_TRUE(line->write_all({reinterpret_cast<const uint8_t*>("k"), 1}, 1000));
    EXPECT_EQ(sent_out(), "k");
}

TEST_F(FilterChain, WhatTheChainHeldWhenTheTransportEndedComesUpBeforeTheEnd) {
    line->push_filter(std::make_unique<Doubler>());
    send("xyz");
    close(far);
    far = -1;
    std::string got;
    std::vector<uint8_t> buf(2);
    ReadResult r;
    for (int i = 0; i < 100 && (r = line->read_some(buf)).status != ReadStatus::Closed; ++i) {
        if (r.status == ReadStatus::Data) got.append(reinterpret_cast<char*>(buf.data()), r.count);
        else if (!line->input_pending()) wait_for_input(line->fd(), -1, 20);
        EXPECT_FALSE(line->closed() && r.status != ReadStatus::Closed);
    }
    EXPECT_EQ(r.status, ReadStatus::Closed);
    EXPECT_EQ(got, "xxyyzz");
    EXPECT_TRUE(line->closed());
    EXPECT_EQ(line->error(), "socket: line hung up");
}

}  // namespace
