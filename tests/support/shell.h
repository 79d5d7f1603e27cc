// Small helpers for tests that run programs and read what they leave behind.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

// Runs a shell command; its exit status as std::system gives it.
inline int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// What a shell command writes on standard output.
inline std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a shell command in folder dir, at most 120 s, its standard output and
// error into dir/stdout and dir/stderr; err gets what it wrote on standard
// error. Its exit status, or -1 when it did not exit.
inline int run_in(const std::string& dir, const std::string& command, std::string& err) {
    std::string cmd = "cd '" + dir + "' && timeout 120 " + command + " > stdout 2> stderr";
    int raw = std::system(cmd.c_str());
    err = slurp(dir + "/stderr");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

inline bool exists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

// Asks ready() every 10 ms until it holds or deadline_ms have passed; its last answer.
inline bool poll_until(const std::function<bool()>& ready, int deadline_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return ready();
        poll(nullptr, 0, 10);
    }
}

// The lines of a text, without their newlines.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> rows;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        rows.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return rows;
}

// A screen's text as a terminal's capture shows it: trailing blanks of each
// line and blank lines at the bottom cut, each line ending in a newline.
inline std::string trimmed_screen(const std::string& screen) {
    std::string out;
    for (std::string line : lines_of(screen)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    while (out.size() >= 2 && out.substr(out.size() - 2) == "\n\n") out.pop_back();
    if (out == "\n") out.clear();
    return out;
}

}  // namespace test_support
