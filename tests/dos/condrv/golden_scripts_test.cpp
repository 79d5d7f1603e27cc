// Runs every driver script under tests/scripts/ and docs/examples/. Its expect
// lines must hold: each that does not is reported as FILE:LINE with what it
// expected and what it got. What a script under tests/scripts/ prints (dumps,
// input answers) and how it ends are compared with the golden .out file beside
// it; a script that prints nothing and ends with status 0 needs no golden. The
// examples of docs/examples/ have none: the command-language reference shows
// what they print, and its test compares that. A golden dump is
// compared on the keys it holds, so a field added to the dump changes no golden;
// a mismatch names the keys (and for the screen, the cells) that differ.
// Set UPDATE_GOLDENS=1 to rewrite the goldens after checking a change by hand:
// dumps keep the keys their goldens held, and goldens of scripts that print
// nothing are removed.
//
// Each script is also run with every write split into one-byte writes, which
// must print the same: the parser keeps its state across writes. A script whose
// first line is "# no-split" opts out (for behaviour that depends on where
// writes end, such as the geometry refresh at the start of each request).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/condrv/script/script.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> script_files() {
    std::vector<std::string> files;
    // The examples of the command-language reference are golden scripts too.
    for (const char* dir : {"tests/scripts", "docs/examples"})
        for (const auto& e : fs::recursive_directory_iterator(fs::path(SOURCE_DIR) / dir))
            if (e.path().extension() == ".script") files.push_back(fs::relative(e.path(), SOURCE_DIR).string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
}

// Line numbers of the script lines that print something, in order.
std::vector<unsigned> printing_lines(const std::string& script) {
    std::vector<unsigned> out;
    unsigned n = 0;
    for (const std::string& l : lines_of(script)) {
        ++n;
        std::string err;
        auto t = host::tokenize_script_line(l, err);
        if (t && host::script_line_prints(*t)) out.push_back(n);
    }
    return out;
}

// The script with each write line rewritten as one write per byte, and for each
// of its lines the line of the original it came from.
struct SplitScript {
    std::string text;
    std::vector<unsigned> origin;
};

SplitScript split_writes(const std::string& script) {
    SplitScript out;
    unsigned n = 0;
    for (const std::string& l : lines_of(script)) {
        ++n;
        std::string err;
        auto t = host::tokenize_script_line(l, err);
        if (t && !t->empty() && !(*t)[0].quoted && (*t)[0].text == "write") {
            if (auto bytes = host::script_bytes(*t, 1, err)) {
                char buf[16];
                for (uint8_t b : *bytes) {
                    std::snprintf(buf, sizeof buf, "write 0x%02X\n", b);
                    out.text += buf;
                    out.origin.push_back(n);
                }
                continue;
            }
        }
        out.text += l + "\n";
        out.origin.push_back(n);
    }
    return out;
}

// The case ("!Name" line) that line n of the script belongs to, if any.
std::string case_of(const std::string& script, unsigned n) {
    std::string name;
    unsigned i = 0;
    for (const std::string& l : lines_of(script)) {
        if (++i > n) break;
        size_t first = l.find_first_not_of(" \t");
        if (first != std::string::npos && l[first] == '!') name = l.substr(first);
    }
    return name;
}

// A "script:LINE: message" line as "FILE:LINE: message", with the case it is in;
// LINE is read through origin for split runs.
std::string located(const std::string& file, const std::string& script, const std::string& line,
                    const std::vector<unsigned>* origin = nullptr) {
    unsigned n = 0;
    char colon = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "script:%u%c%n", &n, &colon, &used) != 2 || colon != ':') return line;
    if (origin && n >= 1 && n <= origin->size()) n = (*origin)[n - 1];
    std::string name = case_of(script, n);
    return file + ":" + std::to_string(n) + ":" + line.substr(static_cast<size_t>(used)) +
           (name.empty() ? "" : "\n  in " + name);
}

bool is_dump(const nlohmann::ordered_json& j) { return !j.is_discarded() && j.is_object(); }

// The dump compared on the keys the expected one holds; empty when they agree.
std::string describe_difference(const std::string& expected, const std::string& actual) {
    auto e = nlohmann::json::parse(expected, nullptr, false);
    auto a = nlohmann::json::parse(actual, nullptr, false);
    if (!is_dump(e) || !is_dump(a)) return expected == actual ? "" : "expected: " + expected + "\n  actual: " + actual;
    std::string out;
    for (auto it = e.begin(); it != e.end(); ++it) {
        if (!a.contains(it.key())) {
            out += "  missing key " + it.key() + "\n";
            continue;
        }
        if (a[it.key()] == it.value()) continue;
        if (it.key() == "cells" && it.value().is_array() && a["cells"].is_array()) {
            const auto& ec = it.value();
            const auto& ac = a["cells"];
            for (size_t r = 0; r < std::max(ec.size(), ac.size()); ++r) {
                std::string er = r < ec.size() ? ec[r].get<std::string>() : "";
                std::string ar = r < ac.size() ? ac[r].get<std::string>() : "";
                for (size_t c = 0; c * 4 < std::max(er.size(), ar.size()); ++c) {
                    std::string ecell = er.substr(std::min(er.size(), c * 4), 4);
                    std::string acell = ar.substr(std::min(ar.size(), c * 4), 4);
                    if (ecell != acell)
                        out += "  cell row " + std::to_string(r) + " col " + std::to_string(c) + ": expected " +
                               ecell + " actual " + acell + "\n";
                }
            }
        } else {
            out += "  " + it.key() + ": expected " + it.value().dump() + " actual " + a[it.key()].dump() + "\n";
        }
    }
    return out;
}

// A new golden line: a dump keeps the keys the old golden's dump at that place held.
std::string golden_line(const std::string& now, const std::string& before) {
    auto n = nlohmann::ordered_json::parse(now, nullptr, false);
    auto b = nlohmann::ordered_json::parse(before, nullptr, false);
    if (!is_dump(n) || !is_dump(b)) return now;
    nlohmann::ordered_json kept = nlohmann::ordered_json::object();
    for (auto it = n.begin(); it != n.end(); ++it)
        if (b.contains(it.key())) kept[it.key()] = it.value();
    return kept.size() == n.size() ? now : kept.dump();
}

struct RunResult {
    int status;
    std::string out, err;
};

RunResult run(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out, err;
    int status = host::run_script(in, out, err);
    return {status, out.str(), err.str()};
}

class GoldenScript : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenScript, PrintsItsGolden) {
    fs::path script_path = fs::path(SOURCE_DIR) / GetParam();
    fs::path golden_path = fs::path(script_path).replace_extension(".out");
    std::string script = read_file(script_path);
    RunResult r = run(script);
    // The golden holds what the run prints, then any error line and the exit status.
    const std::string nothing_printed = "exit 0\n";
    if (GetParam().rfind("docs/examples/", 0) == 0) {
        // What an example prints is what the command-language reference shows
        // of it (the CommandReference test holds the document to its runs), so
        // it has no golden of its own: its expect lines must hold, and it must end well.
        for (const std::string& e : lines_of(r.err)) ADD_FAILURE() << located(GetParam(), script, e);
        EXPECT_EQ(r.status, host::script_ok) << GetParam();
        return;
    }
    std::string printed = r.out + r.err + "exit " + std::to_string(r.status) + "\n";
    std::string golden = fs::exists(golden_path) ? read_file(golden_path) : nothing_printed;
    if (std::getenv("UPDATE_GOLDENS")) {
        if (printed == nothing_printed) {
            fs::remove(golden_path);
            return;
        }
        std::vector<std::string> before = lines_of(golden);
        std::ofstream out(golden_path, std::ios::binary);
        size_t i = 0;
        for (const std::string& l : lines_of(printed)) {
            out << (i < before.size() ? golden_line(l, before[i]) : l) << '\n';
            ++i;
        }
        return;
    }
    // The golden's lines: what the run printed, then "script:LINE:" lines, then the exit status.
    std::vector<std::string> want, want_err, got = lines_of(r.out), got_err = lines_of(r.err);
    std::string want_exit;
    for (const std::string& l : lines_of(golden)) {
        if (l.rfind("script:", 0) == 0) want_err.push_back(l);
        else if (l.rfind("exit ", 0) == 0) want_exit = l;
        else want.push_back(l);
    }
    for (const std::string& e : got_err)
        if (std::find(want_err.begin(), want_err.end(), e) == want_err.end())
            ADD_FAILURE() << located(GetParam(), script, e);
    for (const std::string& e : want_err)
        if (std::find(got_err.begin(), got_err.end(), e) == got_err.end())
            ADD_FAILURE() << located(GetParam(), script, e) << " (in the golden, not reported)";
    if (want_exit != "exit " + std::to_string(r.status))
        ADD_FAILURE() << GetParam() << ": exit " << r.status << ", the golden says " << want_exit;
    std::vector<unsigned> where = printing_lines(script);
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        std::string w = i < want.size() ? want[i] : "<nothing>";
        std::string g = i < got.size() ? got[i] : "<nothing>";
        if (w == g) continue;
        std::string difference = describe_difference(w, g);
        if (difference.empty()) continue;
        std::string at = GetParam() + ":" + (i < where.size() ? std::to_string(where[i]) : "end");
        ADD_FAILURE() << at << ": output line " << i + 1 << " differs"
                      << (fs::exists(golden_path) ? "" : " (no golden: the script prints nothing)") << "\n"
                      << difference;
    }
}

TEST_P(GoldenScript, SameOutputWithOneByteWrites) {
    std::string script = read_file(fs::path(SOURCE_DIR) / GetParam());
    if (script.rfind("# no-split", 0) == 0) GTEST_SKIP() << "depends on where writes end";
    RunResult whole = run(script);
    SplitScript split_script = split_writes(script);
    RunResult split = run(split_script.text);
    EXPECT_EQ(whole.status, split.status);
    // What the expect lines found, at the lines of the script as written.
    std::vector<std::string> whole_err, split_err;
    for (const std::string& e : lines_of(whole.err)) whole_err.push_back(located(GetParam(), script, e));
    for (const std::string& e : lines_of(split.err))
        split_err.push_back(located(GetParam(), script, e, &split_script.origin));
    for (const std::string& e : split_err)
        if (std::find(whole_err.begin(), whole_err.end(), e) == whole_err.end())
            ADD_FAILURE() << e << " (only with one-byte writes)";
    for (const std::string& e : whole_err)
        if (std::find(split_err.begin(), split_err.end(), e) == split_err.end())
            ADD_FAILURE() << e << " (only with whole writes)";
    std::vector<std::string> a = lines_of(whole.out), b = lines_of(split.out);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(a[i] == b[i]) << GetParam() << ": output line " << i + 1 << " differs when split\n"
                                  << describe_difference(a[i], b[i]);
}

INSTANTIATE_TEST_SUITE_P(Scripts, GoldenScript, ::testing::ValuesIn(script_files()),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
