// Whole-stream runner: feeds files through the driver's console write path in
// fixed-size writes and reports the throughput. Under callgrind
// (valgrind --tool=callgrind --instr-atstart=no) only the feed loop is
// counted, so instructions per byte come out exact.
//
//   bench_feed [--direct] [--chunk N] [--repeat N] FILE...
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "common/binary_commands.h"
#include "host/base/session.h"

// Options are read in full before any file is opened, so they apply to every file wherever they
// stand on the command line. Each file is then loaded whole into memory, so disk reads stay out of
// the timing, and played through a new session per repeat. A file that cannot be opened ends the
// run with 1, after the files before it have been reported.
int main(int argc, char** argv) {
    bool direct = false;
    size_t chunk = 4096;
    int repeat = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--direct") {
            direct = true;
        } else if (a == "--chunk" && i + 1 < argc) {
            chunk = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--repeat" && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
        } else if (a == "--help" || a == "-h") {
            std::puts("usage: bench_feed [--direct] [--chunk N] [--repeat N] FILE...");
            return 0;
        } else {
            files.push_back(a);
        }
    }
    // Text without leading digits converts to 0 and is refused here too. A chunk of 0 would never
    // advance the feed loop, and without a pass best would stay at 1e30.
    if (files.empty() || chunk == 0 || repeat < 1) {
        std::fputs("bench_feed: give at least one FILE (see --help)\n", stderr);
        return 2;
    }
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "bench_feed: cannot open %s\n", f.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        double best = 1e30;
        for (int r = 0; r < repeat; ++r) {
            // A new session per pass keeps one pass's state out of the next; creating it and
            // choosing the back end happen before the clock starts.
            host::Session session;
            if (direct) {
                session.write(common::binary::binary(common::binary::select_backend, '1'));
            }
            std::span<const uint8_t> all(bytes);
            auto t0 = std::chrono::steady_clock::now();
            CALLGRIND_START_INSTRUMENTATION;
            // The last write carries the remainder: 10000 bytes at the default chunk go as 4096,
            // 4096 and 1808.
            for (size_t i = 0; i < all.size(); i += chunk) session.write(all.subspan(i, std::min(chunk, all.size() - i)));
            CALLGRIND_STOP_INSTRUMENTATION;
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // The fastest pass counts, as the one least disturbed by other load.
            best = std::min(best, s);
        }
        // MB is decimal: 2000000 bytes in 0.5 s print as 4.0 MB/s.
        std::printf("%s\t%s\t%zu bytes\t%.1f MB/s\n", f.c_str(), direct ? "direct" : "bios", bytes.size(),
                    bytes.size() / best / 1e6);
    }
    return 0;
}
