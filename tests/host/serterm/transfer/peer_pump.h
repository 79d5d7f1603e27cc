// A transfer engine against a real program (lrzsz's sz, rz, sb, rb, sx, rx)
// on a socket pair: the program's standard input and output are one end, the
// pump moves bytes between the other end and the engine, optionally through
// a relay that damages them, until both have finished or a deadline passes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/serterm/transfer/transfer.h"
#include "tests/host/serterm/transfer/sample_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace test_support {

inline host::serterm::transfer::Millis now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Changes what passes: each byte may be replaced or dropped.
struct Relay {
    virtual ~Relay() = default;
    // Appends what of b goes on to out.
    virtual void pass(uint8_t b, std::vector<uint8_t>& out) { out.push_back(b); }
};

// One byte in every `every` changed and one in every `drop_every` dropped,
// from a fixed seed, after the first `clean` bytes.
struct NoisyRelay : Relay {
    NoisyRelay(unsigned every, unsigned drop_every, uint32_t seed, size_t clean = 0)
        : every_(every), drop_every_(drop_every), clean_(clean), random_(seed) {}
    void pass(uint8_t b, std::vector<uint8_t>& out) override {
        if (seen_++ < clean_) return out.push_back(b);
        if (drop_every_ && random_() % drop_every_ == 0) return;
        if (every_ && random_() % every_ == 0) b = static_cast<uint8_t>(b ^ (1 + random_() % 255)), ++changed;
        out.push_back(b);
    }
    unsigned changed = 0;

private:
    unsigned every_, drop_every_;
    size_t clean_, seen_ = 0;
    std::mt19937 random_;
};

struct PumpResult {
    int peer_status = -1;      // the program's exit status, -1 if it was killed
    size_t from_peer = 0;      // bytes the program wrote on the line
    size_t to_peer = 0;
    bool timed_out = false;
    std::string after_end;     // what the program sent after the engine ended
};

class Peer {
public:
    // Starts argv in cwd with its standard input and output on a socket;
    // its messages go to a file beside it.
    // On a pseudo-terminal (raw, as a serial line would be) with on_pty.
    Peer(const std::vector<std::string>& argv, const std::string& cwd, rlim_t file_limit = RLIM_INFINITY,
         bool on_pty = false) {
        int pair[2];
        if (on_pty) {
            if (openpty(&pair[0], &pair[1], nullptr, nullptr, nullptr) != 0) {
                perror("openpty");
                std::abort();
            }
            struct termios t;
            tcgetattr(pair[1], &t);
            cfmakeraw(&t);
            tcsetattr(pair[1], TCSANOW, &t);
            fcntl(pair[0], F_SETFD, FD_CLOEXEC);
        } else if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            perror("socketpair");
            std::abort();
        }
        pid_ = fork();
        if (pid_ == 0) {
            if (on_pty) {
                setsid();
                ioctl(pair[1], TIOCSCTTY, 0);
            }
            dup2(pair[1], 0);
            dup2(pair[1], 1);
            int err = open((cwd + "/.peer-messages").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (err >= 0) dup2(err, 2);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            if (file_limit != RLIM_INFINITY) {
                struct rlimit limit = {file_limit, file_limit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(pair[1]);
        fd_ = pair[0];
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~Peer() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int fd() const { return fd_; }
    void close_line() {
        if (fd_ >= 0) close(fd_), fd_ = -1;
    }
    void kill_now() {
        if (pid_ > 0) kill(pid_, SIGKILL);
    }
    // The exit status once it has ended, waiting up to ms; -1 when killed or still running.
    int wait(int ms) {
        if (pid_ <= 0) return status_;
        for (int waited = 0;; ++waited) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                return status_;
            }
            if (waited >= ms) return -1;
            poll(nullptr, 0, 1);
        }
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = -1;
};

// Moves bytes until the engine has ended and the program has gone, or
// limit_ms have passed. stop_after, when given, is asked after each read
// with the bytes the program has written so far; true stops the pump (the
// program is then killed by the caller).
inline PumpResult pump(host::serterm::transfer::Transfer& t, Peer& peer, int limit_ms, Relay* relay = nullptr,
                       Relay* back_relay = nullptr, const std::function<bool(size_t)>& stop_after = {}) {
    PumpResult r;
    auto start = now_ms();
    std::vector<uint8_t> buf(65536), passed, sending;
    bool line_open = true;
    bool read_last = false;  // the last read gave bytes: read again before waiting
    while (now_ms() - start < limit_ms) {
        if (t.ended() && ((t.output().empty() && sending.empty()) || !line_open)) break;
        pollfd p{peer.fd(), 0, 0};
        if (line_open) p.events = POLLIN | (t.output().empty() && sending.empty() ? 0 : POLLOUT);
        auto now = now_ms();
        auto wait = std::min<int64_t>(std::max<int64_t>(t.deadline() - now, 0), 50);
        if (read_last && line_open && !(p.events & POLLOUT))
            p.revents = POLLIN;
        else
            poll(&p, line_open ? 1 : 0, static_cast<int>(wait));
        read_last = false;
        now = now_ms();
        if (p.revents & POLLOUT) {
            if (sending.empty()) {
                for (uint8_t b : t.output()) back_relay ? back_relay->pass(b, sending) : sending.push_back(b);
                t.sent(t.output().size());
            }
            ssize_t n = write(peer.fd(), sending.data(), sending.size());
            if (n > 0) sending.erase(sending.begin(), sending.begin() + n), r.to_peer += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN) line_open = false;
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = read(peer.fd(), buf.data(), buf.size());
            if (n <= 0) {
                if (n == 0 || errno != EAGAIN) line_open = false;
            } else {
                read_last = true;
                r.from_peer += static_cast<size_t>(n);
                std::span<const uint8_t> in(buf.data(), static_cast<size_t>(n));
                if (relay) {
                    passed.clear();
                    for (uint8_t b : in) relay->pass(b, passed);
                    in = passed;
                }
                t.receive(in, now);
                if (stop_after && stop_after(r.from_peer)) return r;
            }
        }
        t.advance(now_ms());
    }
    r.timed_out = !t.ended();
    // The line stays open, as a terminal's does, while the program ends;
    // what it still sends belongs to the terminal.
    for (auto end = now_ms() + 5000; line_open && now_ms() < end;) {
        pollfd p{peer.fd(), POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            if (peer.wait(0) >= 0) break;
            continue;
        }
        ssize_t n = read(peer.fd(), buf.data(), buf.size());
        if (n <= 0) break;
        r.after_end.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n));
    }
    peer.close_line();
    r.peer_status = peer.wait(5000);
    return r;
}

// A scratch folder removed afterwards.
using test_support::ScratchDir;

}  // namespace test_support
