// Regenerates the examples of the command-language reference from their
// scripts: every block between "<!-- example NAME -->" and "<!-- /example -->"
// in the document is replaced by NAME.script and what it shows when run, and
// every table of the binary-mode commands (between "<!-- binary-commands -->"
// and "<!-- /binary-commands -->") by the one their schemas make.
//     make_reference [--check] [--tables-only] [--examples DIR] DOCUMENT
// --tables-only regenerates the tables alone (the README has no examples).
// --check changes nothing and exits 1 when the document is out of date;
// 1 is also an unreadable document or a failing example, 2 a malformed command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/condrv/script/reference.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    CLI::App app{"Regenerates the example blocks of the command-language reference from their scripts."};
    std::string document;
    std::string examples;
    bool check = false;
    bool tables_only = false;
    app.add_option("DOCUMENT", document, "the Markdown document (rewritten in place)")->required();
    app.add_option("--examples", examples, "folder of the example scripts (default: examples/ beside DOCUMENT)");
    app.add_flag("--tables-only", tables_only, "the tables of the binary-mode commands alone, no examples");
    app.add_flag("--check", check, "change nothing; exit status 1 when the document is out of date");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help prints and succeeds; a malformed command line is one line and status 2.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::cerr << "make_reference: " << e.what() << "\n";
        return 2;
    }

    if (examples.empty()) examples = (fs::path(document).parent_path() / "examples").string();
    std::ifstream in(document, std::ios::binary);
    if (!in) {
        std::cerr << "make_reference: cannot read " << document << "\n";
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string old_text = ss.str();
    std::string error;
    auto text = tables_only ? host::with_generated_tables(old_text, error)
                            : host::regenerate_reference(old_text, examples, error);
    if (!text) {
        std::cerr << "make_reference: " << error << "\n";
        return 1;
    }
    if (*text == old_text) return 0;
    if (check) {
        std::cerr << "make_reference: " << document << " is out of date; run make_reference " << document << "\n";
        return 1;
    }
    // A whole new file, renamed over the old one: never a half-written document.
    const std::string temp = document + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << *text;
        out.close();
        if (!out) {
            std::cerr << "make_reference: cannot write " << temp << "\n";
            std::remove(temp.c_str());
            return 1;
        }
    }
    std::error_code ec;
    fs::rename(temp, document, ec);
    if (ec) {
        std::cerr << "make_reference: cannot replace " << document << ": " << ec.message() << "\n";
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
