// Tests that run the programs in a real terminal: a tmux server of the test's
// own, its socket in a scratch folder that goes away with the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace test_support {

class TmuxTest : public ::testing::Test {
protected:
    // Makes the scratch folder PREFIX-XXXXXX; the test is skipped when
    // tmux is not installed (`unrun` says what goes unchecked then).
    void start_tmux(const std::string& prefix, const std::string& unrun = "") {
        if (run("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed" << unrun;
        scratch.emplace(prefix);
        dir = scratch->path;
        tmux = "TERM=xterm tmux -S " + dir + "/sock -f /dev/null ";
    }
    // Ends the server and removes the folder.
    void stop_tmux() {
        if (dir.empty()) return;
        run(tmux + "kill-server >/dev/null 2>&1");
        scratch.reset();
        dir.clear();
    }

    std::optional<ScratchDir> scratch;
    std::string dir;   // the scratch folder
    std::string tmux;  // the tmux command for this server, ending in a blank
};

}  // namespace test_support
