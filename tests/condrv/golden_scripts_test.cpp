// Runs every driver script under tests/scripts/ and docs/examples/ and compares
// what it prints with the golden .out file beside it. A mismatch is reported as
// script:line with the keys (and for the screen, the cells) that differ.
// Set UPDATE_GOLDENS=1 to rewrite the goldens after checking a change by hand.
//
// Each script is also run with every write split into one-byte writes, which
// must print the same: the parser keeps its state across writes. A script whose
// first line is "# no-split" opts out (for behaviour that depends on where
// writes end, such as the geometry refresh at the start of each request).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/condrv/script.h"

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
        if (!t || t->empty() || (*t)[0].quoted) continue;
        const std::string& c = (*t)[0].text;
        if (c == "dump" || c == "read" || c == "peek" || c == "status" || c == "request") out.push_back(n);
    }
    return out;
}

// Rewrites each write line as one write per byte.
std::string split_writes(const std::string& script) {
    std::string out;
    for (const std::string& l : lines_of(script)) {
        std::string err;
        auto t = host::tokenize_script_line(l, err);
        if (t && !t->empty() && !(*t)[0].quoted && (*t)[0].text == "write") {
            if (auto bytes = host::script_bytes(*t, 1, err)) {
                char buf[16];
                for (uint8_t b : *bytes) {
                    std::snprintf(buf, sizeof buf, "write 0x%02X\n", b);
                    out += buf;
                }
                out += "\n";  // keeps nothing: line numbers are not compared for split runs
                continue;
            }
        }
        out += l + "\n";
    }
    return out;
}

std::string describe_difference(const std::string& expected, const std::string& actual) {
    auto e = nlohmann::json::parse(expected, nullptr, false);
    auto a = nlohmann::json::parse(actual, nullptr, false);
    if (e.is_discarded() || a.is_discarded() || !e.is_object() || !a.is_object())
        return "expected: " + expected + "\n  actual: " + actual;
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
    for (auto it = a.begin(); it != a.end(); ++it)
        if (!e.contains(it.key())) out += "  unexpected key " + it.key() + "\n";
    return out;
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
    std::string printed = r.out + r.err + "exit " + std::to_string(r.status) + "\n";
    if (std::getenv("UPDATE_GOLDENS")) {
        std::ofstream(golden_path, std::ios::binary) << printed;
        return;
    }
    ASSERT_TRUE(fs::exists(golden_path)) << golden_path << " missing; run with UPDATE_GOLDENS=1";
    std::vector<std::string> want = lines_of(read_file(golden_path));
    std::vector<std::string> got = lines_of(printed);
    std::vector<unsigned> where = printing_lines(script);
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        std::string w = i < want.size() ? want[i] : "<nothing>";
        std::string g = i < got.size() ? got[i] : "<nothing>";
        if (w == g) continue;
        std::string at = GetParam() + ":" + (i < where.size() ? std::to_string(where[i]) : "end");
        ADD_FAILURE() << at << ": output line " << i + 1 << " differs\n" << describe_difference(w, g);
    }
}

TEST_P(GoldenScript, SameOutputWithOneByteWrites) {
    std::string script = read_file(fs::path(SOURCE_DIR) / GetParam());
    if (script.rfind("# no-split", 0) == 0) GTEST_SKIP() << "depends on where writes end";
    RunResult whole = run(script);
    RunResult split = run(split_writes(script));
    EXPECT_EQ(whole.status, split.status);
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
