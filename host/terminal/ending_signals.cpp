#include "host/terminal/ending_signals.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "host/terminal/raw_terminal.h"
#include "host/terminal/write_fully.h"

namespace host {

namespace {

constexpr std::array<int, 22> caught_signals = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,  SIGUSR2, SIGALRM, SIGVTALRM,
    SIGPROF, SIGPOLL, SIGPWR,    SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGPIPE, SIGSYS,
    SIGTRAP, SIGABRT, SIGSEGV,   SIGBUS,  SIGILL,   SIGFPE,
};

// Faults that come back by themselves when the handler returns, when the
// processor raised them: the instruction that caused them runs again.
bool is_fault(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE; }

// Process-wide, as signal actions are. Written only outside the handler,
// while no hold exists or by the first and last hold.
int holds = 0;
struct Caught {
    bool installed = false;
    struct sigaction previous {};
};
std::array<Caught, NSIG> caught{};
// "serterm: ended by SIGTERM\n" for each signal, made before any handler runs.
std::array<std::array<char, 48>, NSIG> messages{};
volatile sig_atomic_t ending = 0;
const char* program_name = "serkit";
// The last steps of the holds made so far, each once.
std::array<void (*)(), 8> last_steps{};

// A stack for the handlers, for when the program's own has overflowed.
alignas(16) char handler_stack[64 * 1024];
bool stack_ours = false;

void on_ending_signal(int sig, siginfo_t* info, void*) {
    int saved_errno = errno;
    if (!ending) {
        ending = 1;
        RawTerminal::put_back_now();
        write_fully(STDERR_FILENO, messages[sig].data(), strlen(messages[sig].data()), 1000);
        for (void (*step)() : last_steps)
            if (step) step();
    }
    // The signal ends the program as it would have without this handler.
    sigaction(sig, &caught[sig].previous, nullptr);
    bool comes_again = is_fault(sig) && info && info->si_code > 0;
    if (!comes_again) raise(sig);  // held back until the handler returns (sa_mask)
    errno = saved_errno;
}

void name_signal(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    char name[24];
    if (abbrev)
        std::snprintf(name, sizeof name, "SIG%s", abbrev);
    else if (sig >= SIGRTMIN && sig <= SIGRTMAX)
        std::snprintf(name, sizeof name, "SIGRTMIN+%d", sig - SIGRTMIN);
    else
        std::snprintf(name, sizeof name, "signal %d", sig);
    std::snprintf(messages[sig].data(), messages[sig].size(), "%s: ended by %s\n", program_name, name);
}

template <class Fn>
void for_each_caught(Fn fn) {
    for (int sig : caught_signals) fn(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) fn(sig);
}

void install_all() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ours{};
        ours.ss_sp = handler_stack;
        ours.ss_size = sizeof handler_stack;
        stack_ours = sigaltstack(&ours, nullptr) == 0;
    }
    struct sigaction sa {};
    sa.sa_sigaction = on_ending_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    // One ending at a time: the others wait until the first has ended the program.
    sigemptyset(&sa.sa_mask);
    for_each_caught([&](int sig) { sigaddset(&sa.sa_mask, sig); });
    ending = 0;
    for_each_caught([&](int sig) {
        name_signal(sig);
        Caught& c = caught[sig];
        if (sigaction(sig, nullptr, &c.previous) != 0) return;
        // A signal the program was started with ignored (nohup) stays ignored.
        if (!(c.previous.sa_flags & SA_SIGINFO) && c.previous.sa_handler == SIG_IGN) return;
        c.installed = sigaction(sig, &sa, nullptr) == 0;
    });
}

void uninstall_all() {
    for_each_caught([&](int sig) {
        Caught& c = caught[sig];
        if (c.installed) sigaction(sig, &c.previous, nullptr);
        c.installed = false;
    });
    if (stack_ours) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        stack_ours = false;
    }
}

}  // namespace

EndingSignals::EndingSignals(void (*last_step)()) {
    if (last_step && std::find(last_steps.begin(), last_steps.end(), last_step) == last_steps.end()) {
        auto free = std::find(last_steps.begin(), last_steps.end(), nullptr);
        if (free != last_steps.end()) *free = last_step;
    }
    if (holds++ == 0) install_all();
}

EndingSignals::~EndingSignals() {
    if (--holds == 0) uninstall_all();
}

std::span<const int> EndingSignals::caught() { return caught_signals; }

void EndingSignals::set_program_name(const char* name) { program_name = name; }

}  // namespace host
