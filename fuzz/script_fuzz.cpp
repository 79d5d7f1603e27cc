// libFuzzer target: the condrv --script reader. The input is the script text:
// every line is tokenized, its byte tokens converted, and the whole text is run
// against a freshly booted PC. A run always ends (a read with no keystroke
// queued stops it with status 3) with one of the four statuses; a run stopped
// by a line says why in exactly one line, and a run whose expectations did not
// all hold has one "expected ... got ..." line for each that did not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "host/condrv/script/script.h"
#include "fuzz/broken.h"

namespace {

using fuzz::broken;

// Writes a token back as script text that reads as the same token.
std::string spell(const host::ScriptToken& t) {
    if (!t.quoted) return t.text;
    std::string s = "\"";
    for (char c : t.text) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == '#') {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
            s += buf;
        } else {
            s += c;
        }
    }
    return s + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string error;
        auto tokens = host::tokenize_script_line(line, error);
        if (!tokens) {
            if (error.empty()) broken("a malformed line without a message");
            continue;
        }
        // Spelled out again, the tokens read back the same.
        std::string again;
        for (const auto& t : *tokens) again += spell(t) + ' ';
        std::string error2;
        auto back = host::tokenize_script_line(again, error2);
        if (!back || back->size() != tokens->size()) broken("tokens do not read back");
        for (size_t i = 0; i < tokens->size(); ++i)
            if ((*back)[i].text != (*tokens)[i].text || (*back)[i].quoted != (*tokens)[i].quoted)
                broken("a token reads back differently");
        if (!tokens->empty()) {
            auto bytes = host::script_bytes(*tokens, 1, error);
            if (bytes && bytes->empty()) broken("bytes accepted without a byte");
            if (!bytes && error.empty()) broken("bytes refused without a message");
        }
    }

    std::istringstream in(text);
    std::ostringstream out, err;
    int status = host::run_script(in, out, err);
    std::string said = err.str();
    if (status == host::script_ok) {
        if (!said.empty()) broken("a clean run with an error message");
    } else if (status == host::script_unexpected) {
        if (said.empty() || said.back() != '\n') broken("failed expectations without their lines");
        std::istringstream failures(said);
        for (std::string l; std::getline(failures, l);)
            if (l.rfind("script:", 0) != 0 || l.find(": expected ") == std::string::npos ||
                l.find(" got ") == std::string::npos)
                broken("a failed expectation does not say what it expected and got");
    } else {
        if (status != host::script_malformed && status != host::script_starved) broken("an unknown status");
        // Failed expectations before the line that stopped the run come first.
        size_t last = said.rfind('\n', said.size() - 2);
        std::string stop = last == std::string::npos ? said : said.substr(last + 1);
        if (stop.rfind("script:", 0) != 0 || stop.find('\n') != stop.size() - 1) broken("the error is not one line");
        for (size_t i = 0; i + 1 < said.size(); ++i)
            if (said[i] != '\n' && (static_cast<unsigned char>(said[i]) < 0x20 || said[i] == 0x7F))
                broken("the error shows a control byte");
    }
    return 0;
}
