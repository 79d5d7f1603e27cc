// The signals whose default action ends the program, caught so that the
// program ends cleanly all the same.
//
// While at least one EndingSignals hold exists, every signal whose default
// action ends the process is caught: SIGHUP, SIGINT, SIGQUIT, SIGTERM,
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT,
// SIGXCPU, SIGXFSZ, SIGPIPE, SIGSYS, SIGTRAP, SIGABRT, the real-time signals,
// and the faults SIGSEGV, SIGBUS, SIGILL and SIGFPE. The handler, with
// async-signal-safe calls only,
//   1. puts the user's terminal back (RawTerminal::put_back_now),
//   2. says on standard error which signal it was ("serterm: ended by SIGUSR1"),
//   3. takes the last steps the holds were made with (serterm's sessions
//      of remote hosts hang up, its links to pty lines are removed), and
//   4. puts back the action the signal had before and lets the signal happen
//      again, so that it ends the program as it would have (the same wait
//      status, a core dump where the default makes one). A fault the
//      processor raised happens again when the handler returns: a
//      sanitizer's handler installed before then still makes its report.
// The handlers run on a stack of their own where none was set up, so even a
// stack overflow gets the terminal back. A signal the program was started with
// ignored (nohup) stays ignored. SIGKILL and SIGSTOP cannot be caught.
//
// Signal actions are process-wide; the holds are counted, and the last one
// to go puts back the actions found by the first.
#pragma once

#include <span>

namespace host {

class EndingSignals {
public:
    // last_step: what the handler does besides, with async-signal-safe calls
    // only (nullptr: nothing); kept until the program ends, each step once.
    explicit EndingSignals(void (*last_step)() = nullptr);
    ~EndingSignals();
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // The signals caught, real-time ones aside (SIGRTMIN to SIGRTMAX are too).
    static std::span<const int> caught();

    // The program's name in the message; taken by the next first hold.
    static void set_program_name(const char* name);
};

}  // namespace host
