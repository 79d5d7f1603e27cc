// The ANSI art corpus's MANIFEST.tsv, row by row, for the tests that feed the corpus.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

inline const std::filesystem::path ansi_corpus_dir = std::filesystem::path(SHARED_DIR) / "corpus/ansi";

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
