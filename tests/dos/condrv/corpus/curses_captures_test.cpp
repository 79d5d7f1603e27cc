// Screens that ncurses drew for the terminfo entry of a DOS ANSI console, recorded byte for byte, fed
// through the driver and compared with ncurses' own view of the screen: the
// characters of every row, the cursor, and the attribute of every cell.
//
// Each capture is compared at the moment its program waited for the first key
// (the bytes before key_offsets[0]); what follows is the program's exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/base/session.h"
#include "tests/support/corpus_manifest.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path captures = test_support::curses_corpus_dir;

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

json read_json(const fs::path& p) {
    std::ifstream in(p);
    return json::parse(in);
}

// The bytes a capture's program wrote before the key with this index was sent.
std::vector<uint8_t> before_key(const std::string& name, size_t key) {
    std::vector<uint8_t> bin = read_bytes(captures / (name + ".bin"));
    size_t offset = read_json(captures / (name + ".json"))["key_offsets"][key].get<size_t>();
    bin.resize(std::min(offset, bin.size()));
    return bin;
}

// The dump's rows are latin-1 strings (one code point per CP437 byte), stored as UTF-8.
std::vector<uint8_t> latin1_row(const std::string& utf8) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto b = static_cast<uint8_t>(utf8[i]);
        if (b >= 0xC0 && i + 1 < utf8.size()) {
            out.push_back(static_cast<uint8_t>(((b & 0x1F) << 6) | (static_cast<uint8_t>(utf8[++i]) & 0x3F)));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

std::string printable(const std::vector<uint8_t>& row) {
    std::string s;
    for (uint8_t b : row) s += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    return s;
}

// The PC attribute a cell must have under the console's attribute table. ncurses
// sends reverse video as ESC [ 0;10;7 m followed at once by the colour pair's
// ESC [ 37;40 m (or its own colours), and those colours replace both halves of the
// black-on-white that 7 gave: reverse cells show their pair's colours. Dim and
// underline never reach the stream for this terminal once colours are on.
uint8_t expected_attr(const json& cell, const std::map<int, std::pair<int, int>>& pairs) {
    auto pc = [](int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi >> 2) & 1); };
    int pair = cell[1].get<int>();
    auto it = pairs.find(pair);
    auto [fg, bg] = it == pairs.end() ? std::pair{7, 0} : it->second;
    int a = pc(fg) | (pc(bg) << 4);
    for (const auto& name : cell[2]) {
        if (name == "bold") a |= 0x08;
        if (name == "blink") a |= 0x80;
    }
    return static_cast<uint8_t>(a);
}

std::map<int, std::pair<int, int>> colour_pairs(const json& screen) {
    static const std::map<std::string, int> colour = {{"black", 0}, {"red", 1},     {"green", 2}, {"yellow", 3},
                                                      {"blue", 4},  {"magenta", 5}, {"cyan", 6},  {"white", 7}};
    std::map<int, std::pair<int, int>> pairs;
    for (auto it = screen["colour_pairs"].begin(); it != screen["colour_pairs"].end(); ++it)
        pairs[std::stoi(it.key())] = {colour.at(it.value()[0].get<std::string>()),
                                      colour.at(it.value()[1].get<std::string>())};
    return pairs;
}

class CursesCapture : public ::testing::TestWithParam<std::string> {};

TEST_P(CursesCapture, ScreenMatchesWhatNcursesDrew) {
    const std::string name = GetParam();
    if (!fs::exists(captures / (name + ".screen.json")))
        GTEST_SKIP() << test_support::corpus_missing(captures / (name + ".screen.json"));
    json screen = read_json(captures / (name + ".screen.json"));
    host::Session s;
    s.write(before_key(name, 0));
    const pc::Machine& m = s.machine();
    ASSERT_EQ(screen["rows"], m.display_rows());
    ASSERT_EQ(screen["cols"], m.columns());

    auto pairs = colour_pairs(screen);
    std::string differing_rows;
    unsigned attr_mismatches = 0;
    for (uint8_t r = 0; r < m.display_rows(); ++r) {
        std::vector<uint8_t> want = latin1_row(screen["expected_cp437"][r].get<std::string>());
        std::vector<uint8_t> got;
        for (uint8_t c = 0; c < m.columns(); ++c) got.push_back(m.cell(0, r, c).ch);
        if (want != got)
            differing_rows += "\n  row " + std::to_string(r) + "\n    ncurses: " + printable(want) +
                              "\n    driver:  " + printable(got);
        for (uint8_t c = 0; c < m.columns(); ++c) {
            uint8_t attr = expected_attr(screen["cells"][r][c], pairs);
            if (m.cell(0, r, c).attr != attr && attr_mismatches++ < 10)
                ADD_FAILURE() << name << " cell " << +r << ',' << +c << ": attribute " << std::hex
                              << +m.cell(0, r, c).attr << ", expected " << +attr;
        }
    }
    EXPECT_TRUE(differing_rows.empty()) << name << ": rows differ" << differing_rows;
    EXPECT_EQ(attr_mismatches, 0u) << name;
    platform::CursorPosition want_cursor{screen["cursor"][1].get<uint8_t>(), screen["cursor"][0].get<uint8_t>()};
    EXPECT_EQ(m.cursor(0), want_cursor) << name;
}

INSTANTIATE_TEST_SUITE_P(Captures, CursesCapture, ::testing::Values("py_boxes", "py_scroll", "py_cursor"));

TEST(CursesCaptures, ReverseVideoEndsAsWhiteOnBlack) {
    if (!fs::exists(captures / "py_boxes.bin"))
        GTEST_SKIP() << test_support::corpus_missing(captures / "py_boxes.bin");
    host::Session s;
    s.write(before_key("py_boxes", 0));
    // Row 12 holds "reverse" and row 16 "bold+rev+ul", both reverse in ncurses' view.
    for (uint8_t c = 2; c < 9; ++c) EXPECT_EQ(s.machine().cell(0, 12, c).attr, 0x07) << +c;
    for (uint8_t c = 2; c < 13; ++c) EXPECT_EQ(s.machine().cell(0, 16, c).attr, 0x0F) << +c;
}

// The answer that the capturing program gave to ESC [ 6 n was ESC [ 13;21 R, made up
// to match the screen; the driver's own report at that point says the same.
TEST(CursesCaptures, CursorReportAgreesWithTheRecordedAnswer) {
    if (!fs::exists(captures / "py_cursor.bin"))
        GTEST_SKIP() << test_support::corpus_missing(captures / "py_cursor.bin");
    std::vector<uint8_t> bin = read_bytes(captures / "py_cursor.bin");
    const std::string query = "\x1b[6n";
    auto at = std::search(bin.begin(), bin.end(), query.begin(), query.end());
    ASSERT_NE(at, bin.end());
    bin.erase(at + static_cast<long>(query.size()), bin.end());
    host::Session s;
    s.write(bin);
    const condrv::InjectQueue& q = s.driver().state().inject;
    std::string report(reinterpret_cast<const char*>(q.ptr()), q.count());
    std::string answer = read_json(captures / "py_cursor.json")["cpr_answer"].get<std::string>();
    EXPECT_EQ(report, "\x1b[" + answer + "R\r");
}

// dialog leaves no screen dump; its boxes stand where dialog centres them, the
// menu bar moves with the cursor-down key, and the whole streams run to the end.
TEST(CursesCaptures, DialogBoxesAndMenuBar) {
    if (!fs::exists(captures / "dialog_menu.bin"))
        GTEST_SKIP() << test_support::corpus_missing(captures / "dialog_menu.bin");
    host::Session box;
    box.write(before_key("dialog_msgbox", 0));
    const pc::Machine& b = box.machine();
    EXPECT_EQ(b.cell(0, 7, 19), (platform::Cell{0xDA, 0x7F}));   // bright white on light grey
    EXPECT_EQ(b.cell(0, 16, 58), (platform::Cell{0xD9, 0x70}));
    EXPECT_EQ(b.cell(0, 8, 21).ch, 'h');
    EXPECT_EQ(b.cell(0, 8, 59).attr, 0x08);                     // the shadow
    EXPECT_EQ(b.cell(0, 0, 0), (platform::Cell{' ', 0x1B}));    // the backdrop

    host::Session menu;
    menu.write(before_key("dialog_menu", 0));
    EXPECT_EQ(menu.machine().cell(0, 8, 38), (platform::Cell{'A', 0x1F}));  // "1  Alpha" highlighted
    host::Session moved;
    moved.write(before_key("dialog_menu", 1));
    EXPECT_EQ(moved.machine().cell(0, 8, 38), (platform::Cell{'A', 0x70}));
    EXPECT_EQ(moved.machine().cell(0, 9, 38), (platform::Cell{'B', 0x1F}));  // "2  Beta" now

    for (const char* name : {"dialog_msgbox", "dialog_menu", "py_boxes", "py_scroll", "py_cursor"}) {
        host::Session whole;
        whole.write(read_bytes(captures / (std::string(name) + ".bin")));
        // endwin's last move: ESC [ 25;1 H, then CR
        EXPECT_EQ(whole.machine().cursor(0), (platform::CursorPosition{0, 24})) << name;
        EXPECT_EQ(whole.driver().state().parse_state, condrv::ParseState::Normal) << name;
    }
}

}  // namespace
