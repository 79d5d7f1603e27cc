// Art files that are images of cells (host/art/cell_images.h), as condrv shows
// them: read whole from a regular file, and put into the modeled adapter's
// text buffer from the top-left corner of the page, as a program that
// writes video memory would put them there.
#pragma once

#include <string>
#include <vector>

#include "host/art/cell_images.h"
#include "pc/machine.h"

namespace host {

// The largest image file read: an XBin of max_image_cells plain cells with a
// 512-character font and a record fits.
inline constexpr size_t max_image_file_bytes = 2 * max_image_cells + (1u << 16);

// Reads the image of a regular file fd (named name) whose record is sauce.
// False with the one line to print in error (naming the file) when it
// cannot be read or is not a whole image of its kind.
bool read_image_file(int fd, const std::string& name, ImageKind kind, const SauceInfo& sauce, CellImage& image,
                     std::string& error);

// Writes the image's cells onto the page from its top-left corner and puts
// the cursor on the row below it. What does not fit the screen is left out,
// with a line in notes saying so (naming the file).
void show_image(pc::Machine& m, uint8_t page, const CellImage& image, const std::string& name,
                std::vector<std::string>& notes);

}  // namespace host
