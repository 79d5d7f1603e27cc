// Network addresses as users write them, and TCP connections to listeners on
// this machine's loopback addresses (IPv4 and IPv6): made, refused, not
// answered, and names that do not resolve.
#include "host/serterm/line/tcp_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace host::serterm;

// One row of the table. The port column does double duty: the port expected back when the text is
// accepted, or a fragment of the error message when it is refused.
struct AddressCase {
    const char* text;
    const char* default_port;
    const char* host;  // nullptr: refused, with an error containing `port`
    const char* port;
};

// Runs each row through parse_net_address and compares the parts as text. The port stays a string,
// so "telnet" comes back as "telnet" and not as a number. A default port fills in only when the
// text has no ':' part: "bbs.example.org" takes "23", while "localhost:" is refused although "23"
// is on offer.
TEST(NetAddress, ParsesHostAndPortAsWritten) {
    const AddressCase cases[] = {
        {"localhost:23", "", "localhost", "23"},
        {"bbs.example.org:2323", "23", "bbs.example.org", "2323"},
        {"bbs.example.org", "23", "bbs.example.org", "23"},
        {"127.0.0.1:65535", "", "127.0.0.1", "65535"},
        {"[::1]:2323", "", "::1", "2323"},
        {"[::1]", "23", "::1", "23"},
        {"[fe80::1%lo]:1", "", "fe80::1%lo", "1"},
        {"localhost:telnet", "", "localhost", "telnet"},
        // Refused, and why.
        {"localhost", "", nullptr, "no port: write HOST:PORT"},
        {":23", "", nullptr, "no host name or address"},
        {"[]:23", "", nullptr, "no host name or address"},
        {"localhost:", "23", nullptr, "no port after the ':'"},
        {"localhost:0", "", nullptr, "port 0 is not from 1 to 65535"},
        {"localhost:65536", "", nullptr, "port 65536 is not from 1 to 65535"},
        {"localhost:0000023", "", nullptr, "is not from 1 to 65535"},
        {"localhost:2 3", "", nullptr, "is not a port number or service name"},
        {"::1:23", "", nullptr, "an IPv6 address goes in brackets, as in [::1]:23"},
        {"[::1", "23", nullptr, "no ']' after the IPv6 address"},
        {"[::1]23", "", nullptr, "a ':' and a port go after the ']'"},
    };
    // The address and the error are fresh for each row, so nothing left by an earlier row can
    // satisfy a later one.
    for (const AddressCase& c : cases) {
        NetAddress a;
        std::string error;
        bool ok = parse_net_address(c.text, c.default_port, a, error);
        if (c.host) {
            ASSERT_TRUE(ok) << c.text << ": " << error;
            EXPECT_EQ(a.host, c.host) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        } else {
            ASSERT_FALSE(ok) << c.text;
            EXPECT_NE(error.find(c.port), std::string::npos) << c.text << ": " << error;
        }
    }
    // An IPv6 host is held without its brackets, and text() puts them back so that the port's ':'
    // stands apart from those of the address. The extra parentheses keep the macro from splitting
    // its arguments at the commas inside the braces.
    EXPECT_EQ((NetAddress{"::1", "23"}.text()), "[::1]:23");
    EXPECT_EQ((NetAddress{"localhost", "2323"}.text()), "localhost:2323");
}

// A listening socket on a loopback address and a port the kernel picks.
struct Listener {
    // Stays -1 when the socket could not be made, bound or listened on. The constructor reports
    // failure in no other way, so a test checks this before it uses port.
    int fd = -1;
    std::string port;
    Listener(int family, int backlog = 8) {
        fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        // Zeroed, so the port is 0 when bind() is called, which asks the kernel for a free one.
        sockaddr_storage ss{};
        socklen_t len;
        if (family == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, backlog) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        // Only after bind() is the chosen port known. It is read back into the same storage, in
        // network byte order, hence the ntohs() below.
        getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
        port = std::to_string(ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                                       : reinterpret_cast<sockaddr_in*>(&ss)->sin_port));
    }
    ~Listener() {
        if (fd >= 0) close(fd);
    }
    // Waits at most 5 seconds for a connection, so a client that never arrives gives -1 instead of
    // a hung test. The caller owns the descriptor returned.
    int accept_one() {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return -1;
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

TEST(TcpConnect, ReachesIPv4AndIPv6Listeners) {
    // Both pairs deduce to int and const char*, which the braced list needs: its elements must
    // share one type.
    for (auto [family, host] : {std::pair{AF_INET, "127.0.0.1"}, std::pair{AF_INET6, "::1"}}) {
        Listener l(family);
        if (l.fd < 0 && family == AF_INET6) {
            std::printf("no IPv6 loopback address here: the IPv6 case is left out\n");
            continue;
        }
        ASSERT_GE(l.fd, 0);
        std::string error;
        // No second thread is needed: the kernel completes the connection into the listener's
        // queue before accept_one() takes it out.
        int fd = connect_tcp({host, l.port}, error);
        ASSERT_GE(fd, 0) << error;
        int peer = l.accept_one();
        ASSERT_GE(peer, 0);
        ASSERT_EQ(write(peer, "hi", 2), 2);
        // The connected socket is non-blocking, so a read before "hi" has arrived would fail
        // instead of waiting.
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        char buf[4];
        EXPECT_EQ(read(fd, buf, sizeof buf), 2);
        EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "the socket comes non-blocking";
        close(peer);
        close(fd);
    }
}

TEST(TcpConnect, FailuresNameHostPortAndReason) {
    // A port nobody listens on: one that was just in use.
    std::string closed_port;
    {
        // The inner block closes this listener before the connection attempt; its port number is
        // copied out first.
        Listener l(AF_INET);
        ASSERT_GE(l.fd, 0);
        closed_port = l.port;
    }
    std::string error;
    EXPECT_EQ(connect_tcp({"127.0.0.1", closed_port}, error), -1);
    EXPECT_EQ(error, "cannot connect to 127.0.0.1 port " + closed_port + ": Connection refused");
    // A name with an empty label: the resolver refuses it without asking any server.
    EXPECT_EQ(connect_tcp({"no..such.host", "23"}, error), -1);
    EXPECT_EQ(error, "cannot connect to no..such.host port 23: Name or service not known");
    // Only the start of the message is compared, since the reason after it is the resolver's own
    // wording.
    EXPECT_EQ(connect_tcp({"127.0.0.1", "no-such-service"}, error), -1);
    EXPECT_EQ(error.rfind("cannot connect to 127.0.0.1 port no-such-service: ", 0), 0u) << error;
}

TEST(TcpConnect, ListenerThatNeverAnswersTimesOut) {
    // A listener whose queue is full drops further connection requests, so
    // they go unanswered as to a host that has gone away.
    Listener l(AF_INET, 0);
    ASSERT_GE(l.fd, 0);
    std::vector<int> queued;
    std::string error;
    // The 300 ms limit applies to each attempt. The name is resolved once, and begin() then starts
    // every attempt from that result.
    TcpConnector c({"127.0.0.1", l.port}, std::chrono::milliseconds(300));
    ASSERT_TRUE(c.resolve());
    bool timed_out = false;
    // How many connections the queue takes is up to the kernel, so the test keeps connecting until
    // one goes unanswered, eight tries at most.
    for (int i = 0; i < 8 && !timed_out; ++i) {
        ASSERT_TRUE(c.begin()) << c.error();
        auto start = std::chrono::steady_clock::now();
        TcpConnector::Status s;
        while ((s = c.step()) == TcpConnector::Status::Connecting) {
            // A non-blocking connect reports its outcome as writability. With the time left as the
            // poll timeout, the loop also wakes at the deadline, and the next step() can report
            // it.
            pollfd p{c.fd(), POLLOUT, 0};
            poll(&p, 1, static_cast<int>(c.time_left().count()));
        }
        if (s == TcpConnector::Status::Connected) {
            // take_socket() hands the descriptor to the test, which closes it at the end.
            queued.push_back(c.take_socket());  // taken into the queue; the next may not be
            continue;
        }
        // Any end other than Connected lands here; the exact error text below tells a time-out
        // from a refusal.
        timed_out = true;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(c.error(), "cannot connect to 127.0.0.1 port " + l.port + ": no answer within 300 ms");
        EXPECT_EQ(c.fd(), -1) << "the attempt's socket is closed";
    }
    // Without this check the test would pass with the time-out never exercised, as the
    // expectations on it sit inside the loop.
    EXPECT_TRUE(timed_out) << "the listener's queue never filled";
    for (int fd : queued) close(fd);
}

}  // namespace
