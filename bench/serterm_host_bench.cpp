// serterm's host side: drawing frames of the modeled screen into the user's
// terminal (bytes and time per frame) and decoding typed keys.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "host/terminal/host_screen.h"
#include "host/serterm/keys.h"

namespace {

using host::HostScreen;
using host::serterm::KeyDecoder;
using host::ScreenFrame;

// An 80x25 screen of text lines in a few colours, as scrolling output leaves it.
std::vector<uint8_t> text_screen(unsigned first_line) {
    std::vector<uint8_t> cells(80 * 25 * 2);
    for (unsigned r = 0; r < 25; ++r) {
        std::mt19937 rng(first_line + r);
        unsigned len = 20 + rng() % 60;
        for (unsigned c = 0; c < 80; ++c) {
            cells[(r * 80 + c) * 2] = c < len ? static_cast<uint8_t>('!' + rng() % 90) : ' ';
            cells[(r * 80 + c) * 2 + 1] = static_cast<uint8_t>(c < 10 ? 0x0E : 0x07);
        }
    }
    return cells;
}

void report(benchmark::State& state, size_t bytes) {
    state.counters["bytes/frame"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
}

void BM_FullRedraw(benchmark::State& state) {
    std::vector<uint8_t> cells = text_screen(0);
    HostScreen hs;
    size_t bytes = 0;
    for (auto _ : state) {
        hs.invalidate();
        bytes += hs.render(ScreenFrame{cells, 80, 25, 0, 0, true}).size();
    }
    report(state, bytes);
}
BENCHMARK(BM_FullRedraw);

void BM_UnchangedFrame(benchmark::State& state) {
    std::vector<uint8_t> cells = text_screen(0);
    HostScreen hs;
    hs.render(ScreenFrame{cells, 80, 25, 0, 0, true});
    size_t bytes = 0;
    for (auto _ : state) bytes += hs.render(ScreenFrame{cells, 80, 25, 0, 0, true}).size();
    report(state, bytes);
}
BENCHMARK(BM_UnchangedFrame);

// Every frame the text has scrolled up one line: all rows differ.
void BM_ScrolledFrame(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> frames;
    for (unsigned i = 0; i < 64; ++i) frames.push_back(text_screen(i));
    HostScreen hs;
    size_t bytes = 0, i = 0;
    for (auto _ : state) bytes += hs.render(ScreenFrame{frames[i++ % 64], 80, 25, 0, 24, true}).size();
    report(state, bytes);
}
BENCHMARK(BM_ScrolledFrame);

// One character typed and echoed: one cell and the cursor.
void BM_OneCellFrame(benchmark::State& state) {
    std::vector<uint8_t> cells = text_screen(0);
    HostScreen hs;
    hs.render(ScreenFrame{cells, 80, 25, 0, 0, true});
    size_t bytes = 0;
    uint16_t col = 0;
    for (auto _ : state) {
        cells[(5 * 80 + col) * 2] ^= 1;
        col = static_cast<uint16_t>((col + 1) % 79);
        bytes += hs.render(ScreenFrame{cells, 80, 25, col, 5, true}).size();
    }
    report(state, bytes);
}
BENCHMARK(BM_OneCellFrame);

void BM_DecodeKeys(benchmark::State& state) {
    std::string typed;
    for (int i = 0; i < 100; ++i) typed += "hello world\r\x1b[A\x1b[1;5C\x1bOP\x1b[24~\x7f\xc3\xa9";
    KeyDecoder d;
    size_t keys = 0;
    for (auto _ : state)
        d.feed(std::span(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()), [&](auto) { ++keys; });
    benchmark::DoNotOptimize(keys);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * typed.size()));
}
BENCHMARK(BM_DecodeKeys);

}  // namespace

BENCHMARK_MAIN();
