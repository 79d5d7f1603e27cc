// The far end of a network line for tests: a listener on 127.0.0.1 at a
// port the system chooses (or the one given), and the connection accepted
// from it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace test_support {

// Reads from fd what comes within ms of the last byte.
inline std::string read_for(int fd, int ms) {
    std::string got;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, ms) == 1) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

struct FarEnd {
    int listener = -1, fd = -1;
    std::string port;
    explicit FarEnd(uint16_t at_port = 0) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(at_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), len), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = std::to_string(ntohs(a.sin_port));
    }
    ~FarEnd() {
        if (fd >= 0) close(fd);
        close(listener);
    }
    void accept_it() { fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
    void hang_up() {
        close(fd);
        fd = -1;
    }
    // Reads what has come within ms.
    std::string read_for(int ms) { return test_support::read_for(fd, ms); }
};

}  // namespace test_support
