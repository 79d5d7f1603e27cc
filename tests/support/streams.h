// Deterministic console streams of the project's own, for the tests of the
// byte path and the memory benchmark: scrolling text, ANSI-art-like and
// full-screen-program-like output. Every byte is in the text-mode subset a DOS
// console sees from such programs: ESC[r;cH, ESC[nA/B/C/D, ESC[2J, ESC[K, SGR
// with 0 1 5 7 30-37 40-47, ESC[s, ESC[u, CR, LF, BS and CP437 glyphs
// 20h-FFh. There is no 1Ah, so a viewer that stops at end of file shows it all.
//
// A stream is made of whole units (a line, an update, a repaint); a shorter
// stream of the same kind and seed is a prefix of a longer one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

enum class Workload { plain, art, curses };

class StreamGenerator {
public:
    explicit StreamGenerator(Workload kind, uint64_t seed = 437) : kind_(kind), state_(seed) {}

    // Appends the next unit of the stream to out.
    void next(std::string& out) {
        switch (kind_) {
        case Workload::plain: plain_line(out); break;
        case Workload::art: art_line(out); break;
        case Workload::curses: curses_update(out); break;
        }
    }

private:
    // splitmix64: small, fast and the same on every machine.
    uint64_t random() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from lo to hi, both included.
    unsigned between(unsigned lo, unsigned hi) { return lo + static_cast<unsigned>(random() % (hi - lo + 1)); }
    bool chance(unsigned percent) { return random() % 100 < percent; }

    static void number(std::string& out, unsigned n) { out += std::to_string(n); }
    static void csi(std::string& out, unsigned n, char final) {
        out += "\x1b[";
        number(out, n);
        out += final;
    }
    void printable_ascii(std::string& out, unsigned n) {
        for (unsigned i = 0; i < n; ++i) out += static_cast<char>(between(0x20, 0x7E));
    }
    // An SGR with a few of 0 1 5 7 and a foreground and/or background colour.
    void sgr(std::string& out) {
        out += "\x1b[";
        bool first = true;
        auto param = [&](unsigned p) {
            if (!first) out += ';';
            number(out, p);
            first = false;
        };
        if (chance(40)) param(0);
        if (chance(30)) param(1);
        if (chance(5)) param(5);
        if (chance(5)) param(7);
        if (first || chance(70)) param(30 + between(0, 7));
        if (chance(50)) param(40 + between(0, 7));
        out += 'm';
    }

    void plain_line(std::string& out) {
        printable_ascii(out, between(1, 79));
        out += "\r\n";
    }

    // A glyph of ANSI art: mostly shades and blocks, some text and line drawing.
    char art_glyph() {
        unsigned r = between(0, 99);
        if (r < 60) return static_cast<char>(between(0xB0, 0xDF));
        if (r < 80) return ' ';
        if (r < 95) return static_cast<char>(between(0x21, 0x7E));
        return static_cast<char>(between(0x80, 0xFF));
    }
    // One row of art: runs of glyphs with a colour change every few, cursor-right
    // skips, now and then a saved-cursor overdraw. Most rows fill all 80 columns
    // and rely on the automatic wrap; the others end with CR LF.
    void art_line(std::string& out) {
        const bool full = chance(70);
        const unsigned width = full ? 80 : between(1, 79);
        unsigned col = 0;
        while (col < width) {
            unsigned r = between(0, 99);
            if (r < 40) {
                sgr(out);
            } else if (r < 46 && width - col > 1) {
                unsigned skip = between(1, std::min(8u, width - col - 1));
                csi(out, skip, 'C');
                col += skip;
                continue;
            } else if (r < 48 && col > 0) {
                // Overdraw an earlier cell on the row above and come back.
                out += "\x1b[s";
                csi(out, 1, 'A');
                csi(out, between(1, col), 'D');
                out += art_glyph();
                out += "\x1b[u";
            }
            unsigned run = std::min(between(1, 6), width - col);
            for (unsigned i = 0; i < run; ++i) out += art_glyph();
            col += run;
        }
        if (!full) out += "\r\n";
    }

    // One update of a full-screen program on an 80x25 screen: a positioned run
    // of text, colour changes, erases, relative moves, a status-line write
    // behind a saved cursor, and every 150 to 400 updates a cleared screen.
    void curses_update(std::string& out) {
        if (updates_until_repaint_ == 0) {
            updates_until_repaint_ = between(150, 400);
            out += "\x1b[0m\x1b[2J\x1b[1;1H";
            for (unsigned row = 1; row <= 3; ++row) {
                out += "\x1b[";
                number(out, row);
                out += ";1H";
                sgr(out);
                printable_ascii(out, between(20, 79));
            }
            return;
        }
        --updates_until_repaint_;
        unsigned r = between(0, 99);
        if (r < 55) {
            out += "\x1b[";
            number(out, between(1, 25));
            out += ';';
            number(out, between(1, 80));
            out += 'H';
            if (chance(50)) sgr(out);
            unsigned n = between(1, 20);
            for (unsigned i = 0; i < n; ++i)
                out += chance(8) ? static_cast<char>(between(0x80, 0xFF)) : static_cast<char>(between(0x20, 0x7E));
        } else if (r < 70) {
            sgr(out);
            printable_ascii(out, between(1, 10));
        } else if (r < 82) {
            out += "\x1b[";
            number(out, between(1, 25));
            out += ";1H\x1b[K";
        } else if (r < 94) {
            static constexpr char moves[] = "ABCD";
            csi(out, between(1, 5), moves[between(0, 3)]);
            printable_ascii(out, between(1, 4));
            if (chance(20)) out += '\b';
        } else {
            out += "\x1b[s\x1b[25;1H\x1b[0;7m";
            printable_ascii(out, between(10, 40));
            out += "\x1b[K\x1b[0m\x1b[u";
        }
    }

    Workload kind_;
    uint64_t state_;
    unsigned updates_until_repaint_ = 0;
};

// A stream of at least `bytes` bytes, ending after a whole unit.
inline std::string make_stream(Workload kind, size_t bytes, uint64_t seed = 437) {
    StreamGenerator gen(kind, seed);
    std::string out;
    while (out.size() < bytes) gen.next(out);
    return out;
}

inline const char* workload_name(Workload kind) {
    switch (kind) {
    case Workload::plain: return "plain";
    case Workload::art: return "art";
    case Workload::curses: return "curses";
    }
    return "?";
}

}  // namespace test_support
