// Feeds a byte stream to one engine, in 4096-byte writes, and reports MB/s of
// the original stream. Engines: our driver with either back end, libvterm,
// libtsm, and "limit", a tight loop that does the least real work a console
// must do (glyphs into cells, wrap, scroll; escape sequences skipped).
// The VT peers take UTF-8: the CP437 stream is transcoded once, before timing.
// Under callgrind (--instr-atstart=no) only the feed loop is counted.
//
//   bench_peers ENGINE FILE [--repeat N]
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libtsm.h>
#include <vterm.h>
}

#include "host/condrv/session.h"
#include "host/cp437.h"

namespace {

constexpr size_t chunk = 4096;
constexpr int rows = 25, cols = 80;

std::vector<uint8_t> to_utf8(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    out.reserve(in.size() * 2);
    for (uint8_t b : in) {
        // Control bytes keep their meaning for a VT engine; everything else is a glyph.
        if (b < 0x20 || b == 0x7F) {
            out.push_back(b);
        } else {
            std::string u = host::cp437_utf8(b);
            out.insert(out.end(), u.begin(), u.end());
        }
    }
    return out;
}

// The least a DOS console must do for these streams.
struct Limit {
    uint16_t cells[rows][cols];
    int r = 0, c = 0;
    uint8_t attr = 7;
    bool in_escape = false;
    void feed(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = p[i];
            if (in_escape) {
                if (b >= 0x40 && b != '[') in_escape = false;
                continue;
            }
            switch (b) {
            case 0x1B: in_escape = true; break;
            case '\r': c = 0; break;
            case '\n': newline(); break;
            case 0x08: if (c) --c; break;
            default:
                cells[r][c] = static_cast<uint16_t>(b | attr << 8);
                if (++c == cols) {
                    c = 0;
                    newline();
                }
            }
        }
    }
    void newline() {
        if (++r == rows) {
            r = rows - 1;
            std::memmove(cells[0], cells[1], sizeof cells[0] * (rows - 1));
            for (auto& x : cells[rows - 1]) x = 0x0720;
        }
    }
};

void tsm_write(struct tsm_vte*, const char*, size_t, void*) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || !std::strcmp(argv[1], "--help")) {
        std::puts("usage: bench_peers condrv-bios|condrv-direct|vterm|tsm|limit FILE [--repeat N]");
        return argc < 3 ? 2 : 0;
    }
    std::string engine = argv[1];
    int repeat = (argc >= 5 && !std::strcmp(argv[3], "--repeat")) ? std::atoi(argv[4]) : 1;
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench_peers: cannot open %s\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bool vt = engine == "vterm" || engine == "tsm";
    std::vector<uint8_t> stream = vt ? to_utf8(original) : original;

    double best = 1e30;
    for (int rep = 0; rep < std::max(1, repeat); ++rep) {
        std::function<void(const uint8_t*, size_t)> feed;
        std::function<void()> after_chunk = [] {};
        host::Session* session = nullptr;
        VTerm* term = nullptr;
        struct tsm_screen* screen = nullptr;
        struct tsm_vte* vte = nullptr;
        auto limit = std::make_unique<Limit>();
        if (engine == "condrv-bios" || engine == "condrv-direct") {
            session = new host::Session;
            if (engine == "condrv-direct") {
                const uint8_t select_direct[] = {0x1B, '[', '1', 0xFD};
                session->write(select_direct);
            }
            feed = [session](const uint8_t* p, size_t n) { session->write(std::span<const uint8_t>(p, n)); };
        } else if (engine == "vterm") {
            term = vterm_new(rows, cols);
            vterm_set_utf8(term, 1);
            VTermScreen* s = vterm_obtain_screen(term);
            vterm_screen_reset(s, 1);
            vterm_screen_set_damage_merge(s, VTERM_DAMAGE_SCREEN);
            feed = [term](const uint8_t* p, size_t n) { vterm_input_write(term, reinterpret_cast<const char*>(p), n); };
            after_chunk = [s] { vterm_screen_flush_damage(s); };
        } else if (engine == "tsm") {
            tsm_screen_new(&screen, nullptr, nullptr);
            tsm_screen_resize(screen, cols, rows);
            tsm_vte_new(&vte, screen, tsm_write, nullptr, nullptr, nullptr);
            feed = [vte](const uint8_t* p, size_t n) { tsm_vte_input(vte, reinterpret_cast<const char*>(p), n); };
        } else if (engine == "limit") {
            Limit* l = limit.get();
            feed = [l](const uint8_t* p, size_t n) { l->feed(p, n); };
        } else {
            std::fprintf(stderr, "bench_peers: unknown engine %s\n", engine.c_str());
            return 2;
        }
        auto t0 = std::chrono::steady_clock::now();
        CALLGRIND_START_INSTRUMENTATION;
        for (size_t i = 0; i < stream.size(); i += chunk) {
            feed(stream.data() + i, std::min(chunk, stream.size() - i));
            after_chunk();
        }
        CALLGRIND_STOP_INSTRUMENTATION;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        delete session;
        if (term) vterm_free(term);
        if (vte) tsm_vte_unref(vte);
        if (screen) tsm_screen_unref(screen);
    }
    std::printf("%s\t%s\t%zu\t%.1f\n", engine.c_str(), argv[2], original.size(), original.size() / best / 1e6);
    return 0;
}
