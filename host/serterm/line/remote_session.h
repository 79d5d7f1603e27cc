// The session a remote command runs in (an exec: line), ended on every way
// out of the program: F10, the line ending, the keyboard going away, or a
// signal that ends the program.
//
// The command is started in a session of its own, so the session's id is the
// command's process id, and everything the command starts stays in that
// session (in its process group, or in groups of their own when a shell with
// job control runs them) unless it makes a new session itself. Ending the
// session hangs up on every process in it: SIGHUP (and SIGCONT, so that a
// stopped job sees it), up to a grace period for them to end, then SIGKILL to
// whatever is left, so nothing of the remote host stays behind however it
// treats SIGHUP.
//
// A signal that ends the program runs no destructors, so every live
// RemoteSession is also noted in a fixed set of process-wide slots, and the
// ending-signal handler (ending_signals.h) ends the noted sessions with
// async-signal-safe calls only. The processes of a session are found in
// /proc by their session id; the session leader itself (still unreaped while
// this runs) keeps that id from being given to another session.
#pragma once

#include <sys/types.h>

#include <span>

#include "host/terminal/ending_signals.h"

namespace host::serterm {

// How long the processes of a session are given to end after SIGHUP.
inline constexpr int hangup_grace_ms = 500;

// The rest are async-signal-safe: system calls and stack buffers only.

// Sends sig to every process of session sid other than zombies (to each one's
// process group and to itself); the number of such processes found. Refuses
// (0) the program's own session and ids below 2.
int signal_session(pid_t sid, int sig);
// True while a process of the session, other than a zombie, is alive.
bool session_alive(pid_t sid);
// Ends the sessions: SIGHUP and SIGCONT to all, up to grace_ms for them to
// end, then SIGKILL to what is left, and up to a second more for that to take.
void end_sessions(std::span<const pid_t> sids, int grace_ms);

class RemoteSession {
public:
    // The session led by process `leader`, noted for the signal path.
    explicit RemoteSession(pid_t leader);
    ~RemoteSession() { end(); }
    RemoteSession(const RemoteSession&) = delete;
    RemoteSession& operator=(const RemoteSession&) = delete;

    pid_t id() const { return sid_; }
    // Ends the whole session as end_sessions() does and stops noting it;
    // later calls do nothing.
    void end(int grace_ms = hangup_grace_ms);

    // Ends every session noted now, together: for the ending-signal handler.
    // Async-signal-safe.
    static void end_all_noted(int grace_ms = hangup_grace_ms);
    // How many sessions are noted now.
    static int noted_count();

private:
    pid_t sid_ = -1;
    int slot_ = -1;  // where it is noted; -1 when the slots were full
    EndingSignals signals_{[] { end_all_noted(); }};  // the handlers that end it when a signal ends the program
};

}  // namespace host::serterm
