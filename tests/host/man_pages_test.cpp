// The manual pages as man shows them: each renders without a warning and
// fits 80 columns, says its description once, has its sections once each,
// lists every exit status, and shows the tables of its program's --help as
// tables, one entry per row with nothing in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

using namespace test_support;

const std::string man_dir = BIN_DIR "/../man";

struct Rendered {
    std::string text;
    std::string warnings;
};

// The page through groff as man would run it (tbl, the man macros, UTF-8
// text), plain text; line_length in ens, 0 for groff's own (78).
Rendered render(const std::string& page, int line_length = 0) {
    const test_support::ScratchDir scratch{"serkit-man"};
    const std::string dir = scratch.path;
    std::string ll = line_length ? " -rLL=" + std::to_string(line_length) + "n" : "";
    run("zcat '" + page + "' | groff -t -man -Tutf8 -ww -P-cbou" + ll + " > '" + dir + "/out' 2> '" + dir +
        "/err'");
    return Rendered{slurp(dir + "/out"), slurp(dir + "/err")};
}

// Hyphens, minus signs and quotes as groff draws them, in ASCII.
std::string ascii(std::string s) {
    static const std::pair<const char*, const char*> glyphs[] = {
        {"\u2010", "-"}, {"\u2212", "-"}, {"\u2019", "'"}, {"\u2018", "'"}, {"\u201c", "\""}, {"\u201d", "\""}};
    for (auto [from, to] : glyphs)
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::string(from).size(), to);
    return s;
}

std::string collapse_blanks(const std::string& s) {
    std::string out;
    for (char c : s) {
        bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out.push_back(blank ? ' ' : c);
    }
    return out;
}


size_t code_points(const std::string& s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The cells of a row of a table laid out in columns: text between runs of
// two blanks or more.
std::vector<std::string> split_columns(const std::string& row) {
    std::vector<std::string> cells;
    size_t at = row.find_first_not_of(' ');
    while (at != std::string::npos && at < row.size()) {
        size_t gap = row.find("  ", at);
        cells.push_back(row.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
        at = gap == std::string::npos ? gap : row.find_first_not_of(' ', gap);
    }
    return cells;
}

// The entries of a table in --help: the indented rows after the line that
// starts with heading, each cut into entries of `width` cells (a row may hold
// two entries side by side).
std::vector<std::vector<std::string>> help_table(const std::string& help, const std::string& heading, size_t width) {
    std::vector<std::vector<std::string>> entries;
    std::vector<std::string> lines = lines_of(help);
    auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(heading, 0) == 0; });
    EXPECT_NE(it, lines.end()) << "no table \"" << heading << "\" in --help";
    if (it == lines.end()) return entries;
    for (++it; it != lines.end() && it->rfind("  ", 0) == 0; ++it) {
        std::vector<std::string> cells = split_columns(*it);
        EXPECT_EQ(cells.size() % width, 0u) << *it;
        for (size_t i = 0; i + width <= cells.size(); i += width)
            entries.emplace_back(cells.begin() + static_cast<long>(i), cells.begin() + static_cast<long>(i + width));
    }
    return entries;
}

// The statuses the "Exit status" paragraph of --help names: the word that
// starts each item ("0 done; 1 ...", or one row per status).
std::set<std::string> help_statuses(const std::string& help) {
    std::set<std::string> statuses;
    size_t at = help.find("Exit status:");
    if (at == std::string::npos) return statuses;
    std::string para = help.substr(at + 12, help.find("\n\n", at) - at - 12);
    auto is_status = [](const std::string& w) {
        std::string digits = w.size() > 2 && w.ends_with("+N") ? w.substr(0, w.size() - 2) : w;
        return w == "N" || (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos);
    };
    for (size_t start = 0; start < para.size();) {
        size_t end = para.find_first_of(";\n", start);
        if (end == std::string::npos) end = para.size();
        std::string item = para.substr(start, end - start);
        size_t w = item.find_first_not_of(' ');
        if (w != std::string::npos) {
            std::string word = item.substr(w, item.find(' ', w) - w);
            if (item.find(' ', w) != std::string::npos && is_status(word)) statuses.insert(word);
        }
        start = end + 1;
    }
    return statuses;
}

struct Table {
    std::string heading;  // where the table starts in --help
    size_t width;         // cells per entry
};

struct Page {
    std::string program;
    std::vector<std::string> statuses;  // every exit status, as the page's EXIT STATUS lists them
    std::vector<Table> tables;
};

const std::vector<Page> pages = {
    {"condrv", {"0", "1", "2", "3", "4"}, {{"Script lines", 2}, {"Expect lines, each", 2}}},
    {"serterm", {"0", "1", "2", "128+N"}, {{"LINE is what a COM port is wired to", 2}, {"Control lines by kind of line", 2}}},
    {"sersetup", {"0", "N", "101", "200"}, {{"Host errors and the DOS error codes they give", 3}}},
    {"serdemo", {"0", "1", "2", "128+N"}, {}},
};

void PrintTo(const Page& p, std::ostream* os) { *os << p.program; }

class ManualPages : public ::testing::TestWithParam<Page> {
protected:
    void SetUp() override {
        if (run("command -v groff > /dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
        page = man_dir + "/" + GetParam().program + ".1.gz";
        if (!exists(page)) GTEST_SKIP() << "no manual page at " << page << " (help2man not installed?)";
        help = output_of("'" BIN_DIR "/" + GetParam().program + "' --help");
        ASSERT_FALSE(help.empty());
    }
    std::string page, help;
};

TEST_P(ManualPages, RenderWithoutWarningsWithinEightyColumns) {
    Rendered r = render(page);
    EXPECT_EQ(r.warnings, "");
    for (const std::string& line : lines_of(r.text)) EXPECT_LE(code_points(line), 80u) << line;
    if (run("command -v man > /dev/null 2>&1") == 0) {
        std::string err = output_of("MANWIDTH=80 man -l '" + page + "' 2>&1 > /dev/null");
        EXPECT_EQ(err, "") << "man -l";
    }
}

TEST_P(ManualPages, SayEachThingOnce) {
    std::string text = ascii(render(page).text);
    std::map<std::string, int> headings;
    for (const std::string& line : lines_of(text))
        if (!line.empty() && line[0] != ' ' && line.find('(') == std::string::npos) ++headings[line];
    for (const char* needed : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"})
        EXPECT_EQ(headings[needed], 1) << needed;
    for (const auto& [heading, count] : headings) EXPECT_EQ(count, 1) << heading;

    // The page's own description stands in for the one --help opens with.
    std::string opening = collapse_blanks(help.substr(0, std::min(help.find(". ") + 1, help.find('\n'))));
    EXPECT_EQ(collapse_blanks(text).find(opening), std::string::npos) << opening;

    std::set<std::string> seen;
    std::string para;
    for (const std::string& line : lines_of(text + "\n")) {
        if (!line.empty()) {
            para += line + "\n";
            continue;
        }
        std::string p = collapse_blanks(para);
        if (p.size() > 40) {
            EXPECT_TRUE(seen.insert(p).second) << "said twice: " << p;
        }
        para.clear();
    }
}

TEST_P(ManualPages, ListEveryExitStatus) {
    std::vector<std::string> lines = lines_of(render(page, 250).text);
    auto start = std::find(lines.begin(), lines.end(), "EXIT STATUS");
    ASSERT_NE(start, lines.end());
    // Rows of the list: the status at the indent of the section, its text after two blanks or more.
    std::set<std::string> listed;
    for (auto it = start + 1; it != lines.end() && (it->empty() || (*it)[0] == ' '); ++it) {
        std::vector<std::string> cells = split_columns(*it);
        if (it->find_first_not_of(' ') == 7 && cells.size() >= 2 && it->find(cells[0] + "  ") == 7)
            listed.insert(cells[0]);
    }
    const std::vector<std::string>& want = GetParam().statuses;
    EXPECT_EQ(listed, std::set<std::string>(want.begin(), want.end()));
    for (const std::string& s : help_statuses(help)) EXPECT_TRUE(listed.count(s)) << "--help names status " << s;
}

TEST_P(ManualPages, ShowTheTablesOfHelpAsTables) {
    std::vector<std::string> lines = lines_of(ascii(render(page, 250).text));
    for (const Table& t : GetParam().tables) {
        std::vector<size_t> at;
        for (const std::vector<std::string>& entry : help_table(help, t.heading, t.width)) {
            // A row of the page: the entry's cells, in order, apart by two blanks or more.
            auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return split_columns(l) == entry; });
            std::string shown;
            for (const std::string& cell : entry) shown += "[" + cell + "]";
            EXPECT_NE(it, lines.end()) << t.heading << ": no row " << shown;
            if (it != lines.end()) at.push_back(static_cast<size_t>(it - lines.begin()));
        }
        ASSERT_FALSE(at.empty()) << t.heading;
        std::sort(at.begin(), at.end());
        EXPECT_EQ(at.back() - at.front() + 1, at.size()) << t.heading << ": rows apart";
    }
}

// The page's EXAMPLES: the commands (the lines at the section's indent) and
// the whole text, blanks collapsed.
struct Examples {
    std::vector<std::string> commands;
    std::string text;
};
Examples examples_of(const std::string& rendered) {
    Examples e;
    std::vector<std::string> lines = lines_of(ascii(rendered));
    auto it = std::find(lines.begin(), lines.end(), "EXAMPLES");
    for (it = it == lines.end() ? it : it + 1; it != lines.end() && (it->empty() || (*it)[0] == ' '); ++it) {
        e.text += *it + "\n";
        // A command is a tag: at the section's indent, its description below it further in.
        bool tag = it->find_first_not_of(' ') == 7 && it + 1 != lines.end() && (it + 1)->find_first_not_of(' ') == 14;
        if (tag) e.commands.push_back(it->substr(7));
    }
    e.text = collapse_blanks(e.text);
    return e;
}

// The examples work from a build tree as the page says they do: the page
// says how its programs are found (PATH), every program of the kit an example
// names, in an exec: command too, is found that way, and each example that
// needs neither a terminal, a device nor the network runs to status 0 (its
// files, art.ans and session.script, made first).
TEST_P(ManualPages, ExamplesWorkFromTheBuildTreeAsThePageSays) {
    Examples e = examples_of(render(page, 250).text);
    ASSERT_FALSE(e.commands.empty());
    const std::string tree_bin = "$PWD/build/bin";
    size_t at = e.text.find("PATH=" + tree_bin + ":$PATH");
    ASSERT_NE(at, std::string::npos) << "the examples do not say where the programs must be: " << e.text;
    const std::string path = "PATH='" BIN_DIR "':\"$PATH\"";
    const test_support::ScratchDir scratch{"serkit-examples"};
    const std::string dir = scratch.path;
    std::ofstream(dir + "/art.ans") << "\x1b[1;33mart\x1b[0m\r\n";
    std::ofstream(dir + "/session.script") << "write \"x\"\ndump\n";
    const std::set<std::string> kit = {"condrv", "serterm", "sersetup", "serdemo"};
    for (const std::string& command : e.commands) {
        // Each word that starts a command, exec:'s included.
        std::string words = command;
        for (const char* cut : {"&&", "|", ";", "'exec:", "'"}) {
            for (size_t p; (p = words.find(cut)) != std::string::npos;) words.replace(p, std::string(cut).size(), "\n");
        }
        for (const std::string& part : lines_of(words)) {
            size_t w = part.find_first_not_of(' ');
            if (w == std::string::npos) continue;
            std::string program = part.substr(w, part.find(' ', w) - w);
            if (kit.count(program)) {
                EXPECT_EQ(run(path + " sh -c 'command -v " + program + "' > /dev/null"), 0) << program << " in " << command;
            }
        }
        bool standalone = command.find("serterm") == std::string::npos && command.find("/dev/") == std::string::npos &&
                          command.find("--play") == std::string::npos;  // plays in a terminal
        if (standalone) {
            std::ofstream(dir + "/example.sh") << command << "\n";
            EXPECT_EQ(run("cd '" + dir + "' && " + path + " timeout 20 sh example.sh < /dev/null > /dev/null 2>&1"), 0)
                << command;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPages, ::testing::ValuesIn(pages),
                         [](const auto& info) { return info.param.program; });

}  // namespace
