// The host's receive path allocates nothing per byte or per frame, with the
// line logged and the screen recorded: a stream of text and colours goes from
// the line through the modeled PC to the screen, drawn at every step, and not
// one allocation is made once the first frame has been drawn.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "host/serterm/terminal_host.h"
#include "tests/host/serterm/host_rig.h"
#include "tests/support/allocation_count.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace host::serterm;

TEST(HostAllocations, NoneWhileBytesAreLoggedDrawnAndRecorded) {
    const test_support::ScratchDir scratch{"serterm-alloc"};
    const fs::path dir = scratch.path;
    std::string error;
    auto log = LineLog::open(dir / "line.log", false, error);
    auto recorder = Recorder::open(dir / "screen.cast", error);
    ASSERT_TRUE(log && recorder) << error;
    recorder->begin(80, 25);
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    fcntl(keys[0], F_SETFL, O_NONBLOCK);
    int screen = open("/dev/null", O_WRONLY);
    int far = -1;

    HostOptions options;
    options.key_fd = keys[0];
    options.screen_fd = screen;
    options.directory_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    options.frame = std::chrono::milliseconds(0);  // a frame at every step
    options.log = log.get();
    options.recorder = recorder.get();
    options.open_line = [&](const LineAddress&, LineFormat, const ExecOptions&, std::string&) {
        return test_support::socket_line(far, "socket");
    };
    {
        TerminalHost h(options);
        h.set_host_size(80, 25);
        ASSERT_TRUE(h.start(error)) << error;
        std::string chunk;
        for (int i = 0; chunk.size() < 3000; ++i)
            chunk += "\x1b[3" + std::to_string(i % 8) + ";4" + std::to_string((i / 8) % 8) + "mline " + std::to_string(i) +
                     " of text in colour\x1b[0m\r\n";
        // Sends the chunk `times` times, each once the one before has reached the screen.
        auto feed = [&](int times) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (int sent = 0; sent < times; ++sent) {
                uint64_t want = h.bytes_displayed() + chunk.size();
                if (write(far, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) return false;
                while (h.bytes_displayed() < want && std::chrono::steady_clock::now() < deadline) h.step(0);
                if (h.bytes_displayed() < want) return false;
            }
            return true;
        };
        ASSERT_TRUE(feed(4));  // the first frames, the title
        uint64_t draws = h.screen_draws();
        long before = test_support::allocations.load();
        ASSERT_TRUE(feed(100));
        EXPECT_EQ(test_support::allocations.load() - before, 0);
        EXPECT_GT(h.screen_draws(), draws + 100) << "frames were drawn and recorded meanwhile";
        EXPECT_EQ(log->bytes_written(), h.bytes_from_line());
    }
    EXPECT_FALSE(log->failed());
    EXPECT_FALSE(recorder->failed());
    close(far);
    close(keys[0]);
    close(keys[1]);
    close(screen);
    close(options.directory_fd);
}

}  // namespace
