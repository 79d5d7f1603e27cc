// The shared corpus beside the project (real ANSI art, recorded curses
// sessions): where it is, the one line its tests skip with when it is not
// there, and the ANSI art corpus's MANIFEST.tsv row by row.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

inline const std::filesystem::path ansi_corpus_dir = (std::filesystem::path(SHARED_DIR) / "corpus/ansi").lexically_normal();
inline const std::filesystem::path curses_corpus_dir =
    (std::filesystem::path(SHARED_DIR) / "corpus/curses").lexically_normal();

// Why a corpus test did not run: what it looked for, and how to point the build at a corpus.
inline std::string corpus_missing(const std::filesystem::path& wanted) {
    return "shared corpus not found (no " + wanted.string() + "); configure with -DSHARED_DIR=DIR to run this test";
}

// One map of column name to value per file of the corpus; empty when the manifest is missing.
inline std::vector<std::map<std::string, std::string>> ansi_corpus_manifest() {
    std::vector<std::map<std::string, std::string>> rows;
    std::ifstream in(ansi_corpus_dir / "MANIFEST.tsv");
    std::vector<std::string> header;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, '\t');) fields.push_back(x);
        if (header.empty()) {
            header = fields;
            continue;
        }
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace test_support
