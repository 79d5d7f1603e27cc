// condrv --each: one picture per FILE, each drawn on a fresh screen into a
// folder, by several workers at once. What a worker draws is the caller's;
// here are the names of the outputs, the workers, the progress shown on a
// terminal, the writing of each output (whole or not at all) and the summary.
#pragma once

#include <array>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace host {

// The temporaries being written, a slot for each worker, for a signal
// handler to remove (remove_all only reads these fixed arrays).
struct PendingTemporaries {
    static constexpr size_t slots = 64;
    std::array<std::array<char, 4096>, slots> paths{};
    std::array<volatile std::sig_atomic_t, slots> set{};
    void remove_all() const;
};

// Writes bytes to path through a temporary beside it (noted in the slot of
// pending), so that path is either all of them or as it was. The reason, empty on success.
std::string write_file_whole(const std::string& path, const std::string& bytes, PendingTemporaries& pending,
                             size_t slot);

// Draws one FILE: the picture, or false; the lines to show for it either way
// (each already a whole line for standard error, without its newline).
using DrawFile = std::function<bool(const std::string& file, std::string& picture, std::vector<std::string>& lines)>;

struct EachOptions {
    std::string dir;        // made when it does not exist
    std::string extension;  // of every output, without the dot
    unsigned jobs = 1;      // workers, 1 to PendingTemporaries::slots
    bool progress = false;  // a progress bar on standard error (a terminal)
};

// Where each FILE's picture goes: DIR/NAME.EXT, NAME the file's name
// without its extension; a NAME already taken gets -2, -3, ... in the order
// the FILEs come.
std::vector<std::string> each_output_paths(const std::vector<std::string>& files, const EachOptions& options);

// Draws every FILE into its output; the failure of one is its lines and the
// others go on. Prints a summary line. Returns how many failed, or -1 when
// the folder cannot be made (the reason printed).
int run_each(const std::vector<std::string>& files, const EachOptions& options, const DrawFile& draw,
             PendingTemporaries& pending);

}  // namespace host
