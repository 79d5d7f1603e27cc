// Writes one of the project's own console streams to standard output:
//   make_stream plain|art|curses MEGABYTES [SEED]
// (at least MEGABYTES x 2^20 bytes, ending after a whole line or update), for
// benchmarks and for trying the programs on large input without keeping it on disk.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/streams.h"

int main(int argc, char** argv) {
    using test_support::Workload;
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: make_stream plain|art|curses MEGABYTES [SEED]\n");
        return 2;
    }
    const std::string kind_name = argv[1];
    Workload kind = kind_name == "plain" ? Workload::plain : kind_name == "art" ? Workload::art : Workload::curses;
    if (kind_name != "plain" && kind_name != "art" && kind_name != "curses") {
        std::fprintf(stderr, "make_stream: unknown workload %s\n", argv[1]);
        return 2;
    }
    const unsigned long long want = std::strtoull(argv[2], nullptr, 10) << 20;
    test_support::StreamGenerator gen(kind, argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 437);
    std::string chunk;
    unsigned long long written = 0;
    while (written < want) {
        chunk.clear();
        while (chunk.size() < 65536 && written + chunk.size() < want) gen.next(chunk);
        for (size_t at = 0; at < chunk.size();) {
            ssize_t n = ::write(STDOUT_FILENO, chunk.data() + at, chunk.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                std::fprintf(stderr, "make_stream: %s\n", std::strerror(errno));
                return 1;
            }
            at += static_cast<size_t>(n);
        }
        written += chunk.size();
    }
    return 0;
}
