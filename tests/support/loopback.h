// Loopback ports for tests that start real servers: one that was free a
// moment ago, and a wait for a server to listen on one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/shell.h"

namespace test_support {

// True once something listens on 127.0.0.1:port (within 10 s).
inline bool listening(int port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    return poll_until([&] {
        std::ifstream in("/proc/net/tcp");
        std::string line;
        while (std::getline(in, line))
            if (line.find(local) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
        return false;
    }, 10000);
}

// A loopback port that was free a moment ago.
inline int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

}  // namespace test_support
