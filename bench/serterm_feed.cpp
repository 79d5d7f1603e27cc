// serterm's whole receive path in one process: the terminal host runs
// `cat FILE` as the remote host behind COM1 (an exec: line, as a user would)
// and steps until every byte the command sent has reached the console and the
// line has ended; the screen is drawn into /dev/null at the host's frame rate.
// Reports the wall time, MB/s and the number of screen draws. Under callgrind
// (valgrind --tool=callgrind --instr-atstart=no) only the stepping loop is
// counted, so instructions per received byte come out of the Ir total divided
// by the bytes from the line; --no-screen leaves the drawing out, whose share
// depends on the wall clock (a draw per frame) and so grows under callgrind.
//
//   bench_serterm_feed [--repeat N] [--no-screen] FILE
#include <fcntl.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/serterm/terminal_host.h"

namespace {

struct Run {
    double seconds = 0;
    uint64_t bytes = 0;
    uint64_t draws = 0;
    bool ok = false;
};

// Single quotes for /bin/sh.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Run run_once(const std::string& file, int dir_fd, int key_fd, int screen_fd) {
    host::serterm::HostOptions options;
    options.lines[0] = host::serterm::LineAddress{"exec", "cat " + quoted(file)};
    options.key_fd = key_fd;
    options.screen_fd = screen_fd;
    options.directory_fd = dir_fd;
    host::serterm::TerminalHost h(options);
    h.set_host_size(80, 25);
    std::string error;
    Run r;
    if (!h.start(error)) {
        std::fprintf(stderr, "bench_serterm_feed: %s\n", error.c_str());
        return r;
    }
    auto t0 = std::chrono::steady_clock::now();
    CALLGRIND_START_INSTRUMENTATION;
    while (h.line_open() || !h.drained()) {
        if (h.step(50) != host::serterm::StepResult::running) break;
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.bytes = h.bytes_from_line();
    r.draws = h.screen_draws();
    r.ok = h.bytes_displayed() == r.bytes && !h.line_open();
    if (!r.ok) std::fprintf(stderr, "bench_serterm_feed: %llu bytes from the line, %llu displayed\n",
                            static_cast<unsigned long long>(r.bytes),
                            static_cast<unsigned long long>(h.bytes_displayed()));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 1;
    bool screen = true;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
        } else if (a == "--no-screen") {
            screen = false;
        } else if (a == "--help" || a == "-h") {
            std::puts("usage: bench_serterm_feed [--repeat N] [--no-screen] FILE");
            return 0;
        } else if (file.empty()) {
            file = a;
        } else {
            std::fputs("bench_serterm_feed: give one FILE (see --help)\n", stderr);
            return 2;
        }
    }
    if (file.empty() || repeat < 1) {
        std::fputs("bench_serterm_feed: give one FILE (see --help)\n", stderr);
        return 2;
    }
    if (access(file.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "bench_serterm_feed: cannot read %s\n", file.c_str());
        return 1;
    }
    file = std::filesystem::absolute(file).string();
    // An empty directory of its own: no settings file, so the terminal takes COM1.
    char tmpl[] = "/tmp/serterm-feed-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("bench_serterm_feed: mkdtemp");
        return 1;
    }
    int dir_fd = open(tmpl, O_RDONLY | O_DIRECTORY);
    int keys[2];
    int null_fd = open("/dev/null", O_WRONLY);
    if (dir_fd < 0 || null_fd < 0 || pipe(keys) != 0) {
        std::perror("bench_serterm_feed");
        return 1;
    }
    fcntl(keys[0], F_SETFL, O_NONBLOCK);
    Run best;
    best.seconds = 1e30;
    bool ok = true;
    for (int i = 0; i < repeat && ok; ++i) {
        Run r = run_once(file, dir_fd, keys[0], screen ? null_fd : -1);
        ok = r.ok;
        if (r.seconds < best.seconds) best = r;
    }
    close(dir_fd);
    std::filesystem::remove_all(tmpl);
    if (!ok) return 1;
    std::printf("%s: %llu bytes from the line in %.3f s (%.1f MB/s), %llu screen draws\n", file.c_str(),
                static_cast<unsigned long long>(best.bytes), best.seconds, best.bytes / 1e6 / best.seconds,
                static_cast<unsigned long long>(best.draws));
    return 0;
}
