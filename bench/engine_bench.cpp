// Throughput of the console driver's byte path: the workloads of the shared
// generator (plain scrolling text, ANSI art, curses repaints) fed through
// parse_byte, with the BIOS and with the direct output back end.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/binary_commands.h"
#include "common/command_codes.h"
#include "host/base/session.h"

namespace {

namespace fs = std::filesystem;

// The workloads are generated once (1 MB each) into a cache folder.
std::vector<uint8_t> workload(const std::string& name) {
    const char* env = std::getenv("BENCH_STREAMS");
    fs::path dir = env ? fs::path(env) : fs::temp_directory_path() / "serkit-bench-streams";
    fs::path file = dir / name;
    if (!fs::exists(file)) {
        fs::create_directories(dir);
        std::string cmd = "python3 '" SHARED_DIR "/bench/gen_streams.py' '" + dir.string() + "' --mb 1 >/dev/null";
        if (std::system(cmd.c_str()) != 0) return {};
    }
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Feeds the bytes through parse_byte once per iteration, on a driver with the
// BIOS or the direct back end selected.
void feed_each_iteration(benchmark::State& state, const std::vector<uint8_t>& bytes, bool direct) {
    host::Session session;
    if (direct) {
        session.write(common::binary::binary(common::binary::select_backend, '1'));
    }
    auto& driver = session.driver();
    for (auto _ : state) {
        for (uint8_t b : bytes) driver.parse_byte(b);
        benchmark::ClobberMemory();
    }
}

void feed_stream(benchmark::State& state, const std::string& name, bool direct) {
    std::vector<uint8_t> bytes = workload(name);
    if (bytes.empty()) {
        state.SkipWithError("workload missing");
        return;
    }
    feed_each_iteration(state, bytes, direct);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// A full-screen repaint in the binary command set, as a host program drawing
// windows would send it: a desktop fill, a framed window, a recoloured shadow,
// lines, repeated characters, relative moves and a window scroll.
std::vector<uint8_t> window_repaint() {
    namespace binary = common::binary;
    std::vector<uint8_t> b;
    auto put = [&](const binary::Encoded& command) { b.insert(b.end(), command.begin(), command.end()); };
    for (const auto& c : binary::enter_binary_mode) put(c);
    put(binary::binary(binary::fill_rect, 0, 0, 80, 25, 0xB0, 3, 1));      // 80 x 25 desktop
    put(binary::binary(binary::fill_rect, 10, 3, 40, 12, ' ', 15, 1));     // 40 x 12 window
    put(binary::binary(binary::box, 10, 3, 40, 12, 15, 1, 0xDB));          // its frame
    put(binary::binary(binary::recolor_rect, 50, 4, 2, 12, 8, 0));         // shadow: 2 x 12 recoloured
    put(binary::binary(binary::recolor_rect, 12, 15, 40, 1, 8, 0));        // and 40 x 1
    for (int row = 5; row <= 13; ++row) {
        put(binary::binary(binary::set_cursor, 12, row));
        b.insert(b.end(), 30, 'x');  // a line of text
    }
    put(binary::binary(binary::hline, 11, 14, 38, 15, 1, 0xCD));           // 38-long line
    put(binary::binary(binary::vline, 49, 4, 13, 0xBA, 15, 1));            // 10-row line
    put(binary::binary(binary::repeat_char, 38, '='));                     // 38 repeats
    put(binary::binary(binary::step_up, 5));
    put(binary::binary(binary::step_right, 5));
    put(binary::binary(binary::scroll_up, 11, 4, 38, 10, 2, 15, 1));       // scroll the window body up 2
    put(binary::binary(binary::restore_param_mode));
    return b;
}

void binary_repaint(benchmark::State& state, bool direct) {
    std::vector<uint8_t> bytes = window_repaint();
    feed_each_iteration(state, bytes, direct);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));  // repaints
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK_CAPTURE(binary_repaint, bios, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(binary_repaint, direct, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(feed_stream, plain_bios, std::string("plain.txt"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feed_stream, plain_direct, std::string("plain.txt"), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feed_stream, art_bios, std::string("art.ans"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feed_stream, art_direct, std::string("art.ans"), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feed_stream, curses_bios, std::string("curses.ans"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feed_stream, curses_direct, std::string("curses.ans"), true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
