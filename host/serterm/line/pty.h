// The pseudo-terminal transports: `pty` (a new pseudo-terminal whose far end
// another program opens as the remote host) and `exec:COMMAND` (a command run
// on a new pseudo-terminal as the remote host), and the terminal description
// the command is given.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/serterm/line/remote_session.h"
#include "host/serterm/line/transport.h"

namespace host::serterm {

// A new pseudo-terminal: the program holds the master side, another program
// opens far_path() as if it were the far end of a serial cable. The far end is
// set raw, so bytes pass unchanged both ways, and this transport keeps it open
// itself: a far-side program may come and go without ending the line.
class PtyTransport : public Transport {
public:
    static std::unique_ptr<PtyTransport> open(std::string& error, uint16_t cols = 80, uint16_t rows = 24);
    std::string far_path() const override { return far_path_; }
    // The far end's window size (TIOCSWINSZ).
    void apply_text_area(uint16_t cols, uint16_t rows) override;

private:
    PtyTransport() = default;
    UniqueFd far_fd_;
    std::string far_path_;
};

// The directory holding the compiled terminal description next to this
// program: <bin>/../terminfo in the build tree, <bin>/../share/serkit/terminfo
// or the configured install directory once installed. Empty when none holds it.
std::string find_terminfo_dir();
// The same for a program at exe_path.
std::string find_terminfo_dir(const std::string& exe_path);
// True when dir holds a compiled entry called name.
bool terminfo_entry_exists(const std::string& dir, std::string_view name);

// COMMAND run through /bin/sh -c in a session of its own on a new
// pseudo-terminal, which is its controlling terminal and its standard input,
// output and error. Its environment is this program's with TERM (and
// TERMINFO) naming our terminal description, COLORTERM set to the same name
// so that programs which choose colour by the terminal (ls, dircolors) use
// it, and LC_ALL=C (see ExecOptions). The terminal is set up as for a login on a serial line to
// this terminal: erase is ^H (what Backspace sends), tabs are expanded to
// spaces (the screen has no tab stops), output newlines become CR LF. The line
// ends when the command and everything it started have closed the terminal;
// its exit status is then in exit_status(). When the line ends, and when it is
// destroyed (which hangs it up first), the command's whole session is ended
// (RemoteSession): nothing it started is left running.
class ExecTransport : public Transport {
public:
    static std::unique_ptr<ExecTransport> start(const std::string& command, const ExecOptions& options,
                                                std::string& error);
    ~ExecTransport() override;

    pid_t pid() const { return pid_; }
    // The TERM the command was given (serterm, or ansi.sys).
    const std::string& term() const { return term_; }
    // The command's wait status once it has been reaped (after Closed).
    std::optional<int> exit_status() const { return status_; }
    // Nothing when the command ended by itself with status 0.
    std::string end_report() const override;
    // The command's window size (TIOCSWINSZ, which sends it SIGWINCH).
    void apply_text_area(uint16_t cols, uint16_t rows) override;

private:
    ExecTransport() = default;
    std::string ended(int err) override;
    // Waits up to wait_ms for the command to end, leaving it unreaped, so
    // that its process id still names its session.
    bool wait_exited(int wait_ms);
    // Ends what is left of the session, then reaps the command.
    void finish(int wait_ms);
    pid_t pid_ = -1;
    std::optional<RemoteSession> session_;
    std::string term_;
    std::optional<int> status_;
};

}  // namespace host::serterm
