// The terminal description given to remote hosts (TERM=serterm) says only
// what is true: every capability it declares is sent through serterm by the
// remote host's own tput (or, for the keys, typed on the user's keyboard) and
// the modeled screen (or the bytes the remote receives) is compared with what
// the capability promises. A capability declared without a check here fails
// the test. Programs that pick colour by the terminal (ls, grep) show colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/text/cp437.h"
#include "host/serterm/line/line.h"
#include "tests/host/serterm/host_rig.h"
#include "tests/support/shell.h"

namespace {

using host::serterm::LineAddress;
using host::serterm::TerminalHost;
using test_support::HostRig;

struct Cell {
    uint8_t ch, attr;
};

// A check: the remote runs `script` (sh, TERM=serterm) on a fresh screen,
// and `expect` looks at the screen it left.
struct Check {
    std::vector<std::string> caps;  // the capabilities it checks
    std::string script;
    std::function<void(const std::function<Cell(int, int)>& at, int cursor_row, int cursor_col)> expect;
};

// PC attribute of an ANSI colour pair (ANSI: bit 0 red; PC: bit 0 blue).
constexpr uint8_t pc(int ansi) { return static_cast<uint8_t>(((ansi & 1) << 2) | (ansi & 2) | ((ansi >> 2) & 1)); }
constexpr uint8_t pair(int fg, int bg) { return static_cast<uint8_t>(pc(bg) << 4 | pc(fg)); }

// What each VT100 alternate character stands for, as Unicode (any one of the
// forms given): the line drawing that curses programs ask for by acsc.
const std::map<char, std::set<char32_t>> acs_meaning = {
    {'+', {U'→', U'►'}}, {',', {U'←', U'◄'}}, {'-', {U'↑', U'▲'}}, {'.', {U'↓', U'▼'}}, {'0', {U'█', U'▮'}},
    {'`', {U'◆', U'♦'}}, {'a', {U'▒'}},         {'f', {U'°'}},         {'g', {U'±'}},         {'h', {U'░', U'▒', U'#'}},
    {'j', {U'┘'}},        {'k', {U'┐'}},         {'l', {U'┌'}},         {'m', {U'└'}},         {'n', {U'┼'}},
    {'q', {U'─'}},        {'t', {U'├'}},         {'u', {U'┤'}},         {'v', {U'┴'}},         {'w', {U'┬'}},
    {'x', {U'│'}},        {'y', {U'≤'}},         {'z', {U'≥'}},         {'{', {U'π'}},         {'|', {U'≠'}},
    {'}', {U'£'}},        {'~', {U'·', U'∙', U'•'}},
};

class TerminalDescriptionOnTheLine : public HostRig {
protected:
    void SetUp() override {
        HostRig::SetUp();
        terminfo = host::serterm::find_terminfo_dir(BIN_DIR "/serterm");
        ASSERT_FALSE(terminfo.empty()) << "no compiled terminal description next to " BIN_DIR;
    }
    // tput's answer for the description, run here.
    std::string tput(const std::string& args) {
        return test_support::output_of("TERMINFO='" + terminfo + "' tput -T serterm " + args + " 2>/dev/null");
    }
    // The capabilities the description declares, by name.
    std::set<std::string> declared() {
        std::set<std::string> caps;
        std::string out = test_support::output_of("TERMINFO='" + terminfo + "' infocmp -1 -x -q serterm");
        for (const std::string& line : test_support::lines_of(out)) {
            if (line.empty() || line[0] != '\t') continue;
            std::string cap = line.substr(1, line.find_first_of("=#,") - 1);
            caps.insert(cap);
        }
        return caps;
    }
    // Runs script as the remote host until it ends and everything it sent is on the screen.
    void run_remote(TerminalHost& h, const std::string& script) {
        std::string error;
        ASSERT_TRUE(h.start(error)) << error;
        ASSERT_TRUE(step_until(h, [&] { return !h.line_open() && h.drained(); }, std::chrono::seconds(20)))
            << "the remote did not end: " << script;
    }
    std::string terminfo;
};

TEST_F(TerminalDescriptionOnTheLine, EveryDeclaredCapabilityDoesWhatItSaysThroughSerterm) {
    std::vector<Check> checks = {
        {{"cup"}, "tput cup 5 10; printf X", [](auto at, int r, int c) {
             EXPECT_EQ(at(5, 10).ch, 'X');
             EXPECT_EQ(r * 100 + c, 5 * 100 + 11);
         }},
        // 80 columns: the 81st character goes to the next row, at once (am, no xenl).
        {{"cols", "am"}, "tput cup 2 0; printf '%080d' 0; printf W", [](auto at, int, int) {
             for (int c = 0; c < 80; ++c) ASSERT_EQ(at(2, c).ch, '0') << c;
             EXPECT_EQ(at(3, 0).ch, 'W');
         }},
        // 24 rows: the last row of the text area scrolls; the status row stays.
        {{"lines"}, "tput cup 23 0; printf L; tput cup 23 79; printf E", [](auto at, int r, int c) {
             EXPECT_EQ(at(22, 0).ch, 'L') << "writing the last cell scrolled the text area";
             EXPECT_EQ(at(22, 79).ch, 'E');
             EXPECT_EQ(r * 100 + c, 23 * 100 + 0);
             EXPECT_EQ(at(24, 0).ch, '[') << "the status row is not the remote's";
         }},
        {{"clear"}, "printf 'xxxx\\nyyyy'; tput cup 9 9; tput clear; printf C", [](auto at, int, int) {
             EXPECT_EQ(at(0, 0).ch, 'C') << "cleared and home";
             EXPECT_EQ(at(1, 0).ch, ' ');
             EXPECT_EQ(at(0, 1).ch, ' ');
         }},
        {{"el"}, "tput cup 4 0; printf '%080d' 0; tput cup 4 5; tput el", [](auto at, int, int) {
             for (int c = 0; c < 5; ++c) EXPECT_EQ(at(4, c).ch, '0');
             for (int c = 5; c < 80; ++c) ASSERT_EQ(at(4, c).ch, ' ') << c;
         }},
        // Erasing fills with the background in force.
        {{"bce"}, "tput setab 4; tput cup 7 0; tput el; tput setab 1; tput cup 9 3; tput el", [](auto at, int, int) {
             for (int c = 0; c < 80; ++c) ASSERT_EQ(at(7, c).attr, pair(7, 4)) << c;
             for (int c = 3; c < 80; ++c) ASSERT_EQ(at(9, c).attr, pair(7, 1)) << c;
             EXPECT_EQ(at(9, 2).attr, 0x07);
         }},
        {{"home"}, "tput cup 9 9; tput home; printf H", [](auto at, int, int) { EXPECT_EQ(at(0, 0).ch, 'H'); }},
        {{"cuu", "cud", "cuf", "cub", "cuu1", "cud1", "cuf1", "cub1"},
         "for m in 'cuu 3' 'cud 4' 'cuf 5' 'cub 6' cuu1 cud1 cuf1 cub1; do tput cup 10 30; tput $m; printf '%s' \"${m%% *}\" | "
         "cut -c3-; done",
         [](auto at, int, int) {
             // Each move from row 10, column 30, then the move's name from its third letter on.
             EXPECT_EQ(at(7, 30).ch, 'u');
             EXPECT_EQ(at(14, 30).ch, 'd');
             EXPECT_EQ(at(10, 35).ch, 'f');
             EXPECT_EQ(at(10, 24).ch, 'b');
             EXPECT_EQ(at(9, 30).ch, 'u');
             EXPECT_EQ(at(11, 30).ch, 'd');
         }},
        {{"cuf1", "cub1"}, "tput cup 12 30; tput cuf1; printf F; tput cup 13 30; tput cub1; printf B", [](auto at, int, int) {
             EXPECT_EQ(at(12, 31).ch, 'F');
             EXPECT_EQ(at(13, 29).ch, 'B');
         }},
        {{"cr"}, "tput cup 6 30; tput cr; printf R", [](auto at, int, int) { EXPECT_EQ(at(6, 0).ch, 'R'); }},
        // A line feed at the bottom scrolls, keeping the column (the line's terminal adds no CR here).
        {{"ind"}, "stty -opost; tput cup 23 0; printf M; tput cup 23 7; tput ind; printf I", [](auto at, int, int) {
             EXPECT_EQ(at(22, 0).ch, 'M');
             EXPECT_EQ(at(23, 7).ch, 'I');
         }},
        {{"bel"}, "tput cup 3 3; tput bel; printf B", [](auto at, int, int) {
             EXPECT_EQ(at(3, 3).ch, 'B') << "the bell draws nothing and does not move";
         }},
        {{"sc", "rc"}, "tput cup 12 40; tput sc; tput cup 1 1; printf x; tput rc; printf S",
         [](auto at, int, int) { EXPECT_EQ(at(12, 40).ch, 'S'); }},
        // Eight colours, each pair of them its own attribute; op the original pair.
        {{"setaf", "setab", "colors", "pairs", "op"},
         "tput cup 15 0; for b in 0 1 2 3 4 5 6 7; do for f in 0 1 2 3 4 5 6 7; do tput setaf $f; tput setab $b; printf '#';"
         " done; done; tput op; printf o",
         [](auto at, int, int) {
             for (int i = 0; i < 64; ++i) ASSERT_EQ(at(15, i).attr, pair(i % 8, i / 8)) << i;
             EXPECT_EQ(at(15, 64).attr, 0x07);
         }},
        {{"bold", "blink", "rev", "invis", "smso", "rmso", "sgr0"},
         "tput cup 16 0; for a in bold blink rev invis smso; do tput $a; printf a; tput sgr0; printf n; done; tput smso;"
         " printf s; tput rmso; printf r",
         [](auto at, int, int) {
             const uint8_t want[] = {0x0F, 0x87, 0x70, 0x00, 0x70};
             for (int i = 0; i < 5; ++i) {
                 EXPECT_EQ(at(16, 2 * i).attr, want[i]) << i;
                 EXPECT_EQ(at(16, 2 * i + 1).attr, 0x07) << "sgr0 after " << i;
             }
             EXPECT_EQ(at(16, 10).attr, 0x70);
             EXPECT_EQ(at(16, 11).attr, 0x07);
         }},
        // sgr's parameters: standout, underline, reverse, blink, dim, bold, invisible.
        {{"sgr"}, "tput cup 17 0; tput sgr 0 0 0 1 0 1; printf a; tput sgr 1; printf b; tput sgr 0 0 1; printf c;"
                  " tput sgr 0 0 0 0 0 0 1; printf d; tput sgr 0 0 0 0 0 0 0; printf e",
         [](auto at, int, int) {
             EXPECT_EQ(at(17, 0).attr, 0x8F);
             EXPECT_EQ(at(17, 1).attr, 0x70);
             EXPECT_EQ(at(17, 2).attr, 0x70);
             EXPECT_EQ(at(17, 3).attr, 0x00);
             EXPECT_EQ(at(17, 4).attr, 0x07);
         }},
        // Standout, reverse and invisible do not mix with colours (ncv 1 + 4 + 64).
        {{"ncv"}, "tput cup 18 0; tput setaf 2; tput setab 4; tput rev; printf r; tput setaf 3; tput smso; printf s;"
                  " tput setab 1; tput invis; printf i",
         [](auto at, int, int) {
             EXPECT_EQ(at(18, 0).attr, 0x70);
             EXPECT_EQ(at(18, 1).attr, 0x70);
             EXPECT_EQ(at(18, 2).attr, 0x00);
         }},
        // Moving in standout mode draws nothing on the way.
        {{"msgr"}, "tput smso; tput cup 19 5; printf A; tput cup 20 6; printf B; tput sgr0", [](auto at, int, int) {
             EXPECT_EQ(at(19, 5).ch, 'A');
             EXPECT_EQ(at(19, 5).attr, 0x70);
             EXPECT_EQ(at(20, 6).attr, 0x70);
             for (int c : {4, 6}) EXPECT_EQ(at(19, c).attr, 0x07);
             EXPECT_EQ(at(20, 5).attr, 0x07);
         }},
        {{"rmam", "smam"}, "tput rmam; tput cup 4 75; printf abcdefghij; tput smam; tput cup 6 78; printf abc",
         [](auto at, int, int) {
             EXPECT_EQ(at(4, 79).ch, 'j') << "without wrap the last column takes the rest";
             EXPECT_EQ(at(5, 0).ch, ' ');
             EXPECT_EQ(at(6, 79).ch, 'b');
             EXPECT_EQ(at(7, 0).ch, 'c');
         }},
    };
    // acsc: each alternate character's byte draws the glyph it stands for.
    std::string acsc = tput("acsc");
    ASSERT_FALSE(acsc.empty());
    ASSERT_EQ(acsc.size() % 2, 0u);
    std::string printf_acsc = "tput cup 21 0; printf '";
    for (size_t i = 0; i < acsc.size(); i += 2) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(acsc[i + 1]));
        printf_acsc += octal;
    }
    checks.push_back({{"acsc"}, printf_acsc + "'", [acsc](auto at, int, int) {
                          for (size_t i = 0; i < acsc.size(); i += 2) {
                              auto m = acs_meaning.find(acsc[i]);
                              ASSERT_NE(m, acs_meaning.end()) << "unknown alternate character " << acsc[i];
                              char32_t shown = host::cp437_to_unicode[at(21, static_cast<int>(i / 2)).ch];
                              EXPECT_TRUE(m->second.count(shown)) << "alternate " << acsc[i] << " shows U+" << std::hex
                                                                  << static_cast<unsigned>(shown);
                          }
                      }});

    std::set<std::string> checked = {"kbs", "kcub1", "kcud1", "kcuf1", "kcuu1"};  // typed, below
    for (const Check& c : checks) {
        checked.insert(c.caps.begin(), c.caps.end());
        options.lines[0] = LineAddress{"exec", c.script};
        TerminalHost h(options);
        run_remote(h, c.script);
        if (HasFatalFailure()) return;
        pc::Machine& m = h.machine();
        auto at = [&](int r, int col) {
            platform::Cell cell = m.cell(0, static_cast<uint8_t>(r), static_cast<uint8_t>(col));
            return Cell{cell.ch, cell.attr};
        };
        SCOPED_TRACE(c.script);
        c.expect(at, m.cursor(0).row, m.cursor(0).col);
    }
    for (const std::string& cap : declared()) EXPECT_TRUE(checked.count(cap)) << "declared but not checked: " << cap;
}

// The keys the description names are the bytes serterm sends for them.
TEST_F(TerminalDescriptionOnTheLine, KeysAreWhatSertermSends) {
    options.lines[0] = LineAddress{"exec", "stty raw -echo; echo ready; head -c 13 | od -An -tx1"};
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    ASSERT_TRUE(step_until(h, [&] { return row(h.machine(), 0) == "ready"; }));
    type("\x7f\x1b[D\x1b[B\x1b[C\x1b[A");  // Backspace, Left, Down, Right, Up as the user's terminal sends them
    ASSERT_TRUE(step_until(h, [&] { return !h.line_open() && h.drained(); }));
    std::string want = test_support::output_of("(export TERMINFO='" + terminfo +
                                               "'; for k in kbs kcub1 kcud1 kcuf1 kcuu1; do tput -T serterm $k; done) | od -An -tx1");
    auto trimmed = [](const std::string& s) {
        size_t a = s.find_first_not_of(" \n"), b = s.find_last_not_of(" \n");
        return a == std::string::npos ? std::string() : s.substr(a, b + 1 - a);
    };
    EXPECT_EQ(trimmed(row(h.machine(), 1)), trimmed(want));
    EXPECT_EQ(trimmed(want), "08 1b 5b 44 1b 5b 42 1b 5b 43 1b 5b 41");
}

// ls and grep choose colour by the terminal: inside a shell on the line
// (bash, with whatever its start-up files do) they show it.
TEST_F(TerminalDescriptionOnTheLine, LsAndGrepShowColourInsideBash) {
    if (test_support::run("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
    std::filesystem::create_directories(dir / "colours" / "subdir");
    options.lines[0] = LineAddress{"exec", "cd '" + dir.string() + "' && exec bash"};
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    type("ls --color=auto -d colours/subdir; echo hello | grep --color=auto ell; echo the\"\" end\r");
    pc::Machine& m = h.machine();
    int ls_row = -1, grep_row = -1;
    ASSERT_TRUE(step_until(h, [&] {
        for (uint8_t r = 0; r < 24; ++r) {
            if (row(m, r) == "colours/subdir") ls_row = r;
            if (row(m, r) == "hello") grep_row = r;
            if (row(m, r) == "the end") return ls_row >= 0 && grep_row >= 0;
        }
        return false;
    }, std::chrono::seconds(10)));
    EXPECT_EQ(m.cell(0, static_cast<uint8_t>(ls_row), 0).attr & 0x07, 0x01) << "a directory in blue";
    EXPECT_EQ(m.cell(0, static_cast<uint8_t>(grep_row), 0).attr, 0x07);
    EXPECT_EQ(m.cell(0, static_cast<uint8_t>(grep_row), 1).attr & 0x07, 0x04) << "the match in red";
    type("exit\r");
    ASSERT_TRUE(step_until(h, [&] { return !h.line_open(); }));
}

}  // namespace
