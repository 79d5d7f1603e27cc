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

#include "common/command_codes.h"
#include "host/condrv/session.h"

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
        const uint8_t select_direct[] = {common::esc, common::sequence_start, '1', common::command_byte::select_backend};
        session.write(select_direct);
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
    namespace code = common::command_byte;
    std::vector<uint8_t> b;
    auto cmd = [&](std::string_view before, uint8_t command, std::string_view after) {
        b.push_back(common::esc);
        b.push_back(common::sequence_start);
        b.insert(b.end(), before.begin(), before.end());
        b.push_back(command);
        b.insert(b.end(), after.begin(), after.end());
    };
    cmd("", code::save_param_mode, "");
    cmd("1", code::set_param_mode, "");
    cmd("", code::fill_rect, "!!p9\xb0#!");         // 80 x 25 desktop
    cmd("", code::fill_rect, "+$H, /!");            // 40 x 12 window
    cmd("", code::box, "+$H,/!\xdb");               // its frame
    cmd("", code::recolor_rect, "S%\",( ");         // shadow: 2 x 12 recoloured
    cmd("", code::recolor_rect, "-0H!( ");          // and 40 x 1
    for (char r = '&'; r < '/'; ++r) {
        cmd("", code::set_cursor, std::string{'-', r});
        b.insert(b.end(), 30, 'x');      // a line of text
    }
    cmd("", code::hline, ",/F/!\xcd");              // 38-long line
    cmd("", code::vline, "R%.\xba/!");              // 10-row line
    cmd("", code::repeat_char, "F=");               // 38 repeats
    cmd("%", code::step_up, "");
    cmd("%", code::step_right, "");
    cmd("", code::scroll_up, ",%F*\"/!");           // scroll the window body up 2
    cmd("", code::restore_param_mode, "");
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
