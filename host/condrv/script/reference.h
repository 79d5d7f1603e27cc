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
//     #> state cursor text_attr ...        the fields of the dump listed, in words (state_fields.h)
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

// The binary-mode commands as a Markdown table, from their schemas
// (common/binary_commands.h): code, name, what it does, the parameter byte
// before the code, the operands after it.
std::string binary_command_table();

// The document with the table generated afresh between every pair of lines
//     <!-- binary-commands -->
//     <!-- /binary-commands -->
// Sets error and returns nullopt when a block is not closed.
std::optional<std::string> with_generated_tables(const std::string& document, std::string& error);

// The generated text of one example: the script's lines, each printing line
// followed by what it printed, rendered small. Sets error and returns nullopt
// when the script is malformed, fails, or asks for an unknown view.
std::optional<std::string> reference_example(const std::string& script, std::string& error);

// The document with its tables (with_generated_tables) and every example block
// generated afresh from the scripts in examples_dir. Every script there must be shown exactly once.
std::optional<std::string> regenerate_reference(const std::string& document, const std::filesystem::path& examples_dir,
                                                std::string& error);

}  // namespace host
