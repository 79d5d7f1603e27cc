// The command-language reference: a Markdown document whose examples are
// driver scripts, each shown in the document as the script and what it
// leaves behind, generated from the script's actual run.
//
// In the document an example is the pair of lines
//     <!-- example NAME -->
//     <!-- /example -->
// and everything between them is generated from EXAMPLES/NAME.script. The
// script chooses what its dumps show with directive lines:
//     #> show cols 0-11 rows 0-2 [attrs]   the cells of that region (attrs: their attributes too)
//     #> show none                         no cells
//     #> state cursor attr mode ...        the state values listed (see state_keys in reference.cpp)
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

// The generated text of one example: the script's lines, each printing line
// followed by what it printed, rendered small. Sets error and returns nullopt
// when the script is malformed, fails, or asks for an unknown view.
std::optional<std::string> reference_example(const std::string& script, std::string& error);

// The document with every example block generated afresh from the scripts in
// examples_dir. Every script there must be shown exactly once.
std::optional<std::string> regenerate_reference(const std::string& document, const std::filesystem::path& examples_dir,
                                                std::string& error);

}  // namespace host
