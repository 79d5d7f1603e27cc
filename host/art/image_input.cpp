/*
 * Loads a cell image from an open file and paints it into the modeled adapter's text memory. The
 * caller first obtains the SAUCE result for the same file, since it decides how many bytes are
 * image and how wide BinaryText is. read_image_file then fills a CellImage, and show_image copies
 * the part that fits to a page and passes on the image's notes.
 */
#include "host/art/image_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {

bool read_image_file(int fd, const std::string& name, ImageKind kind, const SauceInfo& sauce, CellImage& image,
                     std::string& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    // A malformed record leaves content_end at the whole size, so its bytes count as image data
    // too.
    const size_t end = sauce.status == SauceStatus::none ? static_cast<size_t>(st.st_size) : sauce.content_end;
    // Checked before the vector is sized, so a huge file costs no memory.
    if (end > max_image_file_bytes) {
        error = name + ": " + image_kind_name(kind) + ": " + std::to_string(end) + " bytes, more than an image of " +
                std::to_string(max_image_cells) + " cells takes";
        return false;
    }
    std::vector<uint8_t> bytes(end);
    size_t got = 0;
    while (got < end) {
        // pread takes an explicit offset, so the descriptor's own position does not move and a
        // short read resumes at got.
        ssize_t n = ::pread(fd, bytes.data() + got, end - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) break;  // the file shrank meanwhile
        got += static_cast<size_t>(n);
    }
    // Drops the zero filler after a short file, which would otherwise be decoded as cells.
    bytes.resize(got);
    if (!read_cell_image(kind, bytes, binary_text_width(sauce), image, error)) {
        error = name + ": " + error;
        return false;
    }
    return true;
}

void show_image(pc::Machine& m, uint8_t page, const CellImage& image, const std::string& name,
                std::vector<std::string>& notes) {
    const unsigned rows = std::min<unsigned>(image.height, m.display_rows());
    const unsigned cols = std::min<unsigned>(image.width, m.columns());
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < cols; ++c) {
            const uint32_t a = m.cell_address(page, static_cast<uint8_t>(r), static_cast<uint8_t>(c));
            const platform::Cell cell = image.at(c, r);
            m.memory().write8(a, cell.ch);  // a cell the model cannot hold is dropped
            m.memory().write8(a + 1, cell.attr);
        }
    // Ten rows put the cursor on row 10; an image filling 25 rows leaves it on row 24, the last.
    m.set_cursor_position(page, static_cast<uint8_t>(std::min<unsigned>(rows, m.display_rows() - 1u)), 0);
    if (image.width > m.columns())
        notes.push_back(name + ": " + std::to_string(image.width) + " columns wide; the screen shows the first " +
                        std::to_string(m.columns()));
    if (image.height > m.display_rows())
        notes.push_back(name + ": " + std::to_string(image.height) + " rows tall; the screen shows the first " +
                        std::to_string(m.display_rows()));
    for (const std::string& n : image.notes) notes.push_back(name + ": " + n);
}

}  // namespace host
