// A program a test starts as a peer (a server, a relay), in a process group
// of its own, ended with all it started when the test is done.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/shell.h"

extern char** environ;

namespace test_support {

// A program the test started; ended (SIGTERM, then SIGKILL) when the test is done.
class Peer {
public:
    Peer() = default;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { stop(); }
    // Starts argv with its standard output and error going to log.
    bool start(const std::vector<std::string>& argv, const std::string& log = "/dev/null") {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group, so all it starts can be ended
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        int r = posix_spawnp(&pid_, args[0], &files, &attr, args.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
        if (r != 0) pid_ = -1;
        return r == 0;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        bool gone = poll_until([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 2000);
        if (!gone) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        kill(-pid_, SIGKILL);  // whatever it left in its group
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace test_support
