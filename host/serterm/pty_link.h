// A symbolic link to the far end of a pty line (--pty-link PATH), so that a
// script can find the pseudo-terminal by a name of its own choosing, and that
// goes away with the program.
//
// The link is made beside PATH under a temporary name and renamed onto it, so
// a link already at PATH that an earlier run could have left (killed before
// it removed it: a link to /dev/pts/N) is replaced in one step; anything else
// at PATH (a file, a directory, a link that leads elsewhere) is left alone
// and refused. The link is removed when the PtyLink is destroyed, and, because a
// signal that ends the program runs no destructors, also by the ending-signal
// handler (ending_signals.h): every live link is noted in a fixed process-wide
// slot, and remove_all_noted() removes them with async-signal-safe calls only.
// Either way a link is removed only while it still points where this program
// made it point: a link another program has put there since is kept.
#pragma once

#include <memory>
#include <string>

#include "host/terminal/ending_signals.h"

namespace host::serterm {

class PtyLink {
public:
    // Makes the link at path to target; nullptr and a one-line error when it
    // cannot be made (a path too long, something in the way that is not a
    // link to a pseudo-terminal, no permission).
    static std::unique_ptr<PtyLink> make(const std::string& path, const std::string& target, std::string& error);
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    const std::string& path() const { return path_; }
    // Removes every link noted now: for the ending-signal handler. Async-signal-safe.
    static void remove_all_noted();

private:
    PtyLink() = default;
    std::string path_, target_;
    int slot_ = -1;
    EndingSignals signals_{&PtyLink::remove_all_noted};  // the handlers that remove it when a signal ends the program
};

}  // namespace host::serterm
