#include "host/serterm/line/remote_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>


namespace host::serterm {

namespace {

// What /proc/PID/stat says of a process.
struct ProcessState {
    char state = '?';
    pid_t group = 0;
    pid_t session = 0;
};

// Parses a decimal number at p, moving p past it; -1 when there is none.
long long parse_number(const char*& p, const char* end) {
    if (p == end || *p < '0' || *p > '9') return -1;
    long long v = 0;
    while (p < end && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    return v;
}

// "PID/stat" into out (for openat on /proc); false when pid is not a number.
bool stat_path(const char* pid, char (&out)[32]) {
    size_t n = 0;
    for (; pid[n]; ++n) {
        if (pid[n] < '0' || pid[n] > '9' || n >= 20) return false;
        out[n] = pid[n];
    }
    if (n == 0) return false;
    for (const char* s = "/stat"; *s; ++s) out[n++] = *s;
    out[n] = '\0';
    return true;
}

// The fields after the command name: "pid (comm) S ppid pgrp session ...". The
// name may hold any byte, ')' too, so the fields start after the last ')'.
bool read_state(int proc, const char* pid, ProcessState& out) {
    char path[32];
    if (!stat_path(pid, path)) return false;
    int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    ssize_t n;
    do {
        n = read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return false;
    const char* end = buf + n;
    const char* p = end;
    while (p > buf && p[-1] != ')') --p;
    if (p == buf || end - p < 4) return false;
    ++p;  // the blank
    out.state = *p++;
    long long field[3];  // ppid, pgrp, session
    for (long long& f : field) {
        if (p == end || *p++ != ' ') return false;
        f = parse_number(p, end);
        if (f < 0) return false;
    }
    out.group = static_cast<pid_t>(field[1]);
    out.session = static_cast<pid_t>(field[2]);
    return true;
}

struct DirEntry64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Calls fn(pid, group) for every live process of session sid; how many there were.
template <class Fn>
int for_each_member(pid_t sid, Fn fn) {
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return 0;
    alignas(8) char buf[4096];
    int found = 0;
    for (;;) {
        long n = syscall(SYS_getdents64, proc, buf, sizeof buf);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* d = reinterpret_cast<const DirEntry64*>(buf + at);
            at += d->reclen;
            ProcessState st;
            if (!read_state(proc, d->name, st) || st.session != sid || st.state == 'Z' || st.state == 'X') continue;
            const char* p = d->name;
            pid_t pid = static_cast<pid_t>(parse_number(p, p + 20));
            ++found;
            fn(pid, st.group);
        }
    }
    close(proc);
    return found;
}

bool ours(pid_t sid) { return sid < 2 || sid == getsid(0); }

void sleep_ms(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool any_alive(std::span<const pid_t> sids) {
    for (pid_t sid : sids)
        if (sid > 0 && session_alive(sid)) return true;
    return false;
}

long long monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits up to ms for every session to end; true when they have. The time is
// the clock's, not a count of steps: a look through /proc takes time of its
// own, and long on a busy machine with many processes.
bool wait_ended(std::span<const pid_t> sids, int ms) {
    constexpr int step_ms = 5;
    const long long deadline = monotonic_ms() + ms;
    for (;;) {
        if (!any_alive(sids)) return true;
        if (monotonic_ms() >= deadline) return false;
        sleep_ms(step_ms);
    }
}

// The noted sessions: 0 is a free slot. A few per program are enough (one
// line per host, a host per test); a session that finds them full is still
// ended on the ordinary ways out.
constexpr int slot_count = 16;
std::array<std::atomic<pid_t>, slot_count> noted{};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads the slots");

}  // namespace

int signal_session(pid_t sid, int sig) {
    if (ours(sid)) return 0;
    // The leader's group first: it holds everything started without job control.
    kill(-sid, sig);
    kill(sid, sig);
    return for_each_member(sid, [&](pid_t pid, pid_t group) {
        if (group != sid && group > 1) kill(-group, sig);
        kill(pid, sig);
    });
}

bool session_alive(pid_t sid) {
    if (ours(sid)) return false;
    return for_each_member(sid, [](pid_t, pid_t) {}) > 0;
}

void end_sessions(std::span<const pid_t> sids, int grace_ms) {
    if (!any_alive(sids)) return;
    for (pid_t sid : sids) {
        if (sid <= 0) continue;
        signal_session(sid, SIGHUP);
        signal_session(sid, SIGCONT);
    }
    if (wait_ended(sids, grace_ms)) return;
    // Killed processes of a group may have started others meanwhile: once more until none is left.
    for (int round = 0; round < 20 && any_alive(sids); ++round) {
        for (pid_t sid : sids)
            if (sid > 0) signal_session(sid, SIGKILL);
        wait_ended(sids, 50);
    }
}

RemoteSession::RemoteSession(pid_t leader) : sid_(leader) {
    for (int i = 0; i < slot_count; ++i) {
        pid_t free = 0;
        if (noted[i].compare_exchange_strong(free, leader)) {
            slot_ = i;
            break;
        }
    }
}

void RemoteSession::end(int grace_ms) {
    if (sid_ <= 0) return;
    pid_t sid = sid_;
    end_sessions(std::span<const pid_t>(&sid, 1), grace_ms);
    if (slot_ >= 0) noted[slot_].store(0);
    slot_ = -1;
    sid_ = -1;
}

void RemoteSession::end_all_noted(int grace_ms) {
    std::array<pid_t, slot_count> sids{};
    for (int i = 0; i < slot_count; ++i) sids[i] = noted[i].load();
    end_sessions(sids, grace_ms);
}

int RemoteSession::noted_count() {
    int n = 0;
    for (const auto& s : noted) n += s.load() != 0;
    return n;
}

}  // namespace host::serterm
