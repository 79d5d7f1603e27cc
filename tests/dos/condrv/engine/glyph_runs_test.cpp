// Write requests in one pass (a run of glyphs on a row as one step of the
// machine's, a whole sequence parsed at once, the 80-column line scroll by
// moves of fixed sizes) against the same requests taken one call and one byte
// at a time, every scroll by the general path: two PCs get the same requests,
// events and INT 29h characters, and after each of them everything that can be
// seen from outside the driver must be the same (tests/support/machine_diff.h).
// The streams: the shared corpus, the kit's own workloads, and random streams
// with random request boundaries, both back ends, 25, 43 and 50 rows, wrap off,
// the reserved line, other display pages, transfer areas in the screen and in
// the BIOS data area, and the BIOS state changed between requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/command_codes.h"
#include "host/base/session.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/machine_diff.h"
#include "tests/support/streams.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using common::esc;
namespace cb = common::command_byte;

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Two PCs booted alike, one with the driver's one-pass shortcuts and the
// machine's fixed-size scroll off. Every
// step is made on both, then the two are compared.
class Twin {
public:
    explicit Twin(host::SessionOptions options = {}) : fast_(options), slow_(options) {
        slow_.driver().set_glyph_runs(false);
        slow_.machine().set_scroll_shortcut(false);
    }

    template <class Step>
    bool step(const std::string& what, Step f) {
        f(fast_);
        f(slow_);
        ++steps_;
        if (std::string d = test_support::machine_difference(fast_, slow_); !d.empty()) {
            ADD_FAILURE() << "after step " << steps_ << " (" << what << "): " << d;
            return false;
        }
        return true;
    }
    bool write(std::span<const uint8_t> bytes) {
        return step("write request of " + std::to_string(bytes.size()) + " bytes",
                    [&](host::Session& s) { s.write(bytes); });
    }
    // The bytes as a stream of write requests of random sizes (1 to max_request).
    bool write_in_pieces(std::span<const uint8_t> bytes, std::mt19937& rng, size_t max_request = 700) {
        for (size_t at = 0; at < bytes.size();) {
            size_t n = std::min(bytes.size() - at, std::uniform_int_distribution<size_t>(1, max_request)(rng));
            if (!write(bytes.subspan(at, n))) return false;
            at += n;
        }
        return true;
    }
    host::Session& fast() { return fast_; }

private:
    host::Session fast_, slow_;
    unsigned steps_ = 0;
};

const Bytes select_direct = {esc, '[', '1', cb::select_backend};
const Bytes wrap_off = bytes_of("\x1b[?7l");

// ---- random streams ----

// Bytes that exercise every path of the byte stream: runs of glyphs (control
// bytes drawn as glyphs among them), the bytes that act, text-mode sequences
// with every final and odd parameters, quoted strings and key definitions,
// binary mode with its commands, the back ends, the reserved line and modes.
class RandomStream {
public:
    explicit RandomStream(uint32_t seed) : rng_(seed) {}

    Bytes make(size_t size) {
        Bytes out;
        while (out.size() < size) piece(out);
        return out;
    }
    std::mt19937& rng() { return rng_; }
    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

private:
    void number(Bytes& out, unsigned n) {
        for (char c : std::to_string(n)) out.push_back(static_cast<uint8_t>(c));
    }
    void csi(Bytes& out) {
        out.push_back(esc);
        out.push_back('[');
    }
    uint8_t glyph() {
        static constexpr uint8_t odd[] = {0x00, 0x01, 0x06, 0x09, 0x0B, 0x0C, 0x0E, 0x1A, 0x1C, 0x7F, 0xFF};
        unsigned r = below(100);
        if (r < 70) return static_cast<uint8_t>(0x20 + below(0x5F));
        if (r < 92) return static_cast<uint8_t>(0x80 + below(0x80));
        return odd[below(sizeof odd)];
    }
    void text_sequence(Bytes& out) {
        static constexpr char finals[] = "ABCDHfJKRmsunm@Z~mmmCHKhl";
        csi(out);
        uint8_t final_byte = static_cast<uint8_t>(finals[below(sizeof finals - 1)]);
        if (final_byte == 'h' || final_byte == 'l') {
            // Mostly the wrap mode; now and then a video mode, which clears the screen.
            if (below(4) != 0) {
                out.push_back('?');
                number(out, 7);
            } else {
                out.push_back('=');
                number(out, below(7));
            }
            out.push_back(final_byte);
            return;
        }
        if (below(10) == 0) out.push_back(below(2) ? '?' : '=');
        // Now and then so many parameters that the record runs to the end of its area.
        for (unsigned i = 0, params = below(60) == 0 ? 230 + below(40) : below(6); i < params; ++i) {
            if (i) out.push_back(';');
            if (below(5) != 0) number(out, below(50));
            else if (below(2)) number(out, below(300));  // above 255: wraps in the byte
        }
        if (below(40) == 0) {  // a quoted string in the parameters
            out.push_back('"');
            for (unsigned i = below(6); i; --i) out.push_back(static_cast<uint8_t>('a' + below(26)));
            out.push_back('"');
        }
        out.push_back(final_byte);
    }
    void binary_commands(Bytes& out) {
        csi(out);
        out.push_back('1');
        out.push_back(cb::set_param_mode);
        for (unsigned n = 1 + below(4); n; --n) {
            csi(out);
            for (unsigned i = below(3); i; --i) out.push_back(static_cast<uint8_t>(0x20 + below(0x40)));
            out.push_back(static_cast<uint8_t>(cb::first + below(0x100 - cb::first)));
            // The gathered bytes, as many as any command takes; the rest is text.
            for (unsigned i = below(9); i; --i) out.push_back(static_cast<uint8_t>(0x20 + below(0x60)));
        }
        csi(out);
        out.push_back('2');
        out.push_back(cb::set_param_mode);
    }
    void piece(Bytes& out) {
        unsigned r = below(1000);
        if (r < 420) {
            for (unsigned n = below(below(10) == 0 ? 200 : 20) + 1; n; --n) out.push_back(glyph());
        } else if (r < 560) {
            static constexpr uint8_t act[] = {'\r', '\n', '\r', '\n', 0x08, 0x07};
            out.push_back(act[below(sizeof act)]);
        } else if (r < 900) {
            text_sequence(out);
        } else if (r < 930) {
            binary_commands(out);
        } else if (r < 945) {
            out.insert(out.end(), select_direct.begin(), select_direct.end());
        } else if (r < 960) {
            Bytes bios = {esc, '[', '0', cb::select_backend};
            out.insert(out.end(), bios.begin(), bios.end());
        } else if (r < 970) {
            Bytes reserve = bytes_of("\x1b[1\xeb\x1b[\xdd\x1b[2\xeb");
            if (below(2)) reserve[6] = cb::release_bottom_line;
            out.insert(out.end(), reserve.begin(), reserve.end());
        } else if (r < 975) {
            Bytes key = bytes_of("\x1b[0;59;\"dir\";13p");
            out.insert(out.end(), key.begin(), key.end());
        } else if (r < 985) {
            out.push_back(esc);  // a lone ESC, or one before another ESC
        } else {
            for (unsigned n = below(8) + 1; n; --n) out.push_back(static_cast<uint8_t>(below(256)));
        }
    }

    std::mt19937 rng_;
};

// What another program, or the user, does between two requests.
void random_event(Twin& twin, RandomStream& r) {
    unsigned what = r.below(100);
    if (what < 40) {
        uint8_t b = static_cast<uint8_t>(r.below(256));
        twin.step("INT 29h", [&](host::Session& s) { s.int29(b); });
    } else if (what < 60) {
        // The BIOS cursor moved, on the screen, on its last column or far off it.
        static constexpr uint8_t cols[] = {0, 1, 40, 78, 79, 80, 100, 200, 255};
        static constexpr uint8_t rows[] = {0, 5, 24, 42, 49, 60, 128, 248, 255};
        uint8_t col = cols[r.below(sizeof cols)], row = rows[r.below(sizeof rows)];
        twin.step("BIOS cursor", [&](host::Session& s) { s.machine().set_cursor_position(s.machine().active_page(), row, col); });
    } else if (what < 70) {
        uint8_t page = static_cast<uint8_t>(r.below(3));
        twin.step("page", [&](host::Session& s) { s.machine().select_active_page(page); });
    } else if (what < 85) {
        static constexpr uint8_t rows_bytes[] = {24, 42, 49, 0, 9, 254};
        uint8_t v = rows_bytes[r.below(sizeof rows_bytes)];
        twin.step("rows byte", [&](host::Session& s) { s.machine().set_bios_data_byte(pc::bda::rows_minus_one, v); });
    } else if (what < 88) {
        uint8_t mode = static_cast<uint8_t>(r.below(7));
        twin.step("video mode", [&](host::Session& s) { s.machine().set_video_mode(mode); });
    } else if (what < 92) {
        // The columns and the page size poked: rows far down the buffer, pages
        // that overlap or start on an odd byte, cells past the end of the memory.
        static constexpr uint8_t cols[] = {80, 40, 132, 255, 1, 0};
        static constexpr uint16_t sizes[] = {0x1000, 0x0FA1, 0xFFFF, 0x0000, 0x8000};
        uint8_t c = cols[r.below(sizeof cols)];
        uint16_t size = sizes[r.below(std::size(sizes))];
        twin.step("columns and page size", [&](host::Session& s) {
            s.machine().set_bios_data_byte(pc::bda::columns, c);
            s.machine().set_bios_data_word(pc::bda::page_size, size);
        });
    } else {
        twin.step("status request", [&](host::Session& s) { s.dos().request(platform::device_command::input_status); });
    }
}

// A request whose transfer area lies somewhere the video calls write, or
// across the end of its segment: the bytes are put there first, on both PCs.
bool write_elsewhere(Twin& twin, RandomStream& r, std::span<const uint8_t> bytes) {
    pc::DosKernel::FarAddress at;
    unsigned where = r.below(4);
    if (where == 0) {
        // On the cursor's own cell and the cells after it.
        const pc::Machine& m = twin.fast().machine();
        platform::CursorPosition c = m.cursor(m.active_page());
        uint32_t cell = m.cell_address(m.active_page(), c.row, c.col) - pc::linear(pc::colour_text_segment, 0);
        at = {pc::colour_text_segment, static_cast<uint16_t>(std::min<uint32_t>(cell + r.below(3), 0xF000))};
    } else if (where == 1) {
        at = {pc::colour_text_segment, static_cast<uint16_t>(r.below(4000))};
    } else if (where == 2) {
        // Over the cursor words of the BIOS data area.
        at = {pc::bda_segment, static_cast<uint16_t>(0x50 + r.below(16))};
        bytes = bytes.first(std::min<size_t>(bytes.size(), 24));
    } else {
        at = {0x3000, static_cast<uint16_t>(0x10000 - 1 - r.below(30))};
    }
    return twin.step("write request at " + std::to_string(at.segment) + ":" + std::to_string(at.offset), [&](host::Session& s) {
        pc::Memory& mem = s.machine().memory();
        for (size_t i = 0; i < bytes.size(); ++i)
            mem.write8(at.segment, static_cast<uint16_t>(at.offset + i), bytes[i]);
        s.dos().write_from(at, static_cast<uint16_t>(bytes.size()));
    });
}

TEST(GlyphRuns, RandomStreamsLeaveTheSameMachine) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomStream r(seed);
        host::SessionOptions options;
        static constexpr uint8_t rows[] = {25, 43, 50};
        options.rows = rows[seed % 3];
        options.machine.maintains_rows_byte = seed % 7 != 0;  // now and then a BIOS that leaves the rows byte 0
        Twin twin(options);
        if (seed % 5 == 0) twin.write(wrap_off);
        if (seed % 4 == 1) twin.write(select_direct);
        if (seed % 6 == 2) twin.step("page 1", [](host::Session& s) { s.machine().select_active_page(1); });
        if (seed % 4 == 2) twin.fast().machine().set_wide_moves(false);  // the line scroll's 16-byte moves
        for (int piece = 0; piece < 60; ++piece) {
            Bytes stream = r.make(1 + r.below(r.below(8) == 0 ? 6000 : 400));
            bool same = r.below(10) == 0 ? write_elsewhere(twin, r, stream) : twin.write_in_pieces(stream, r.rng());
            if (!same) return;
            if (r.below(3) == 0) random_event(twin, r);
        }
    }
}

// Places where a run could go wrong, each set up on both PCs and then written
// to in requests of every size from 1 to 300 bytes.
TEST(GlyphRuns, EdgesLeaveTheSameMachine) {
    auto poke = [](uint8_t cols, uint16_t page_size) {
        return [=](host::Session& s) {
            s.machine().set_bios_data_byte(pc::bda::columns, cols);
            s.machine().set_bios_data_word(pc::bda::page_size, page_size);
        };
    };
    auto cursor = [](uint8_t col, uint8_t row) {
        return [=](host::Session& s) { s.machine().set_cursor_position(s.machine().active_page(), row, col); };
    };
    auto page = [](uint8_t p) { return [=](host::Session& s) { s.machine().select_active_page(p); }; };
    auto none = [](host::Session&) {};
    struct Case {
        const char* name;
        std::function<void(host::Session&)> setup;
        std::function<void(host::Session&)> before_each;
        std::string setup_bytes;
    } cases[] = {
        {"direct back end: a row whose 16-bit offsets wrap", poke(255, 0x1000), cursor(100, 128), "\x1b[1\xfd"},
        {"direct back end on page 2, 132 columns", [&](host::Session& s) { poke(132, 0x1000)(s), page(2)(s); },
         cursor(20, 248), "\x1b[1\xfd"},
        {"cells past the end of the memory", [&](host::Session& s) { poke(255, 0xFFFF)(s), page(7)(s); },
         cursor(0, 255), ""},
        {"an odd page size", [&](host::Session& s) { poke(80, 0x0FA1)(s), page(1)(s); }, cursor(10, 3), ""},
        {"80 columns, a page past the end of the memory", [&](host::Session& s) { poke(80, 0xFFFF)(s), page(7)(s); },
         cursor(0, 49), ""},
        {"no columns", poke(0, 0x1000), cursor(0, 0), ""},
        {"one column", poke(1, 0x1000), cursor(0, 2), ""},
        {"wrap off on the last column", none, cursor(79, 4), "\x1b[?7l"},
        {"a cursor past the last column", none, cursor(200, 4), ""},
        {"the reserved line, a cursor on it", none, cursor(70, 49), "\x1b[1\xeb\x1b[\xdd\x1b[2\xeb"},
        {"a rows byte of 0", [](host::Session& s) { s.machine().set_bios_data_byte(pc::bda::rows_minus_one, 0); },
         cursor(75, 24), ""},
    };
    const Bytes text = bytes_of(std::string(300, 'x') + "ab\rcd\nef\x1b[31mgh\bij" + std::string(90, '\xb1'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::SessionOptions options;
        options.rows = 50;
        Twin twin(options);
        twin.step("setup", c.setup);
        twin.write(bytes_of(c.setup_bytes));
        for (size_t n = 1; n <= 300; n += n < 20 ? 1 : 17) {
            if (!twin.step("before", c.before_each) || !twin.write(std::span(text).first(n))) return;
        }
    }
}

// "m" sequences whole in a request, and each cut in two at every byte: the
// shapes the run takes in one step (two digits and "m") and their neighbours,
// each after text in an attribute the sequence partly keeps.
TEST(GlyphRuns, AttributeSequencesLeaveTheSameMachine) {
    const char* sequences[] = {
        "\x1b[37m",  "\x1b[07m",   "\x1b[00m",   "\x1b[99m",   "\x1b[45m",  "\x1b[5m",    "\x1b[m",
        "\x1b[;m",   "\x1b[377m",  "\x1b[37;m",  "\x1b[3;7m",  "\x1b[37 m", "\x1b[3 7m",  "\x1b[?5m",
        "\x1b[?37m", "\x1b[=37m",  "\x1b[1;5;7;34;43m", "\x1b[300m", "\x1b[0037m", "\x1b[37n", "\x1b[37\"a\"m",
        "\x1b" "37m", "\x1b[3\x1b[7m",
    };
    for (const char* sequence : sequences) {
        SCOPED_TRACE(testing::PrintToString(std::string(sequence)));
        const Bytes bytes = bytes_of(std::string("\x1b[1;44mab") + sequence + "cd");
        Twin twin;
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            if (!twin.write(std::span(bytes).first(cut)) || !twin.write(std::span(bytes).subspan(cut))) return;
        }
        // And at the end of the area: a record of every parameter it holds, then the short one.
        std::string many = "\x1b[";
        for (int i = 0; i < 260; ++i) many += "31;";
        if (!twin.write(bytes_of(many + "m" + sequence))) return;
    }
}

// ---- the kit's workloads and the corpus ----

struct Config {
    const char* name;
    uint8_t rows;
    bool direct;
    bool wrap;
};
constexpr Config configs[] = {
    {"BIOS, 25 rows", 25, false, true}, {"direct, 25 rows", 25, true, true}, {"BIOS, 43 rows", 43, false, true},
    {"direct, 50 rows", 50, true, true}, {"BIOS, wrap off", 25, false, false}, {"direct, 43 rows, wrap off", 43, true, false},
};

bool run_stream(const Config& config, std::span<const uint8_t> stream, uint32_t seed) {
    host::SessionOptions options;
    options.rows = config.rows;
    Twin twin(options);
    if (config.direct) twin.write(select_direct);
    if (!config.wrap) twin.write(wrap_off);
    std::mt19937 rng(seed);
    return twin.write_in_pieces(stream, rng, 4096);
}

TEST(GlyphRuns, WorkloadsLeaveTheSameMachine) {
    using test_support::Workload;
    for (Workload kind : {Workload::plain, Workload::art, Workload::curses}) {
        std::string stream = test_support::make_stream(kind, 48 * 1024);
        for (const Config& config : configs) {
            SCOPED_TRACE(std::string(test_support::workload_name(kind)) + ", " + config.name);
            if (!run_stream(config, bytes_of(stream), static_cast<uint32_t>(stream.size()))) return;
        }
    }
}

Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GlyphRuns, CorpusLeavesTheSameMachine) {
    const fs::path ansi = test_support::ansi_corpus_dir, curses = test_support::curses_corpus_dir;
    if (!fs::is_directory(ansi) || !fs::is_directory(curses))
        GTEST_SKIP() << test_support::corpus_missing(fs::is_directory(ansi) ? curses : ansi);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(ansi))
        if (e.path().extension() == ".ans" || e.path().extension() == ".ANS") files.push_back(e.path());
    for (const auto& e : fs::directory_iterator(curses))
        if (e.path().extension() == ".bin") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 40u);
    uint32_t seed = 0;
    for (const fs::path& f : files) {
        Bytes bytes = read_bytes(f);
        for (const Config& config : {configs[0], configs[3], configs[4]}) {
            SCOPED_TRACE(f.filename().string() + ", " + config.name);
            if (!run_stream(config, bytes, ++seed)) return;
        }
    }
}

}  // namespace
