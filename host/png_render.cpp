/*
 * Draws the displayed rows of one screen page into a buffer of palette indices, one byte a pixel,
 * and has libpng encode it in memory as a colour-mapped PNG. Cells are painted first, then the
 * cursor over them, so the order matters. Colours stay indices until the encoder pairs them with
 * the colour map.
 */
#include "host/png_render.h"

#include <png.h>

#include <vector>

namespace host {

bool render_png(const pc::Machine& m, uint8_t page, const PsfFont& font, const PngOptions& options,
                std::string& png, std::string& error) {
    const unsigned rows = m.display_rows(), cols = m.columns();
    const unsigned width = cols * font.width, height = rows * font.height;
    if (width == 0 || height == 0) {
        error = "the screen has no cells to draw";
        return false;
    }
    std::vector<uint8_t> pixels(size_t{width} * height);
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < cols; ++c) {
            platform::Cell cell = m.cell(page, static_cast<uint8_t>(r), static_cast<uint8_t>(c));
            CellColours colours = cell_colours(cell.attr, options.blink);
            for (unsigned y = 0; y < font.height; ++y) {
                uint8_t* out = pixels.data() + (size_t{r} * font.height + y) * width + size_t{c} * font.width;
                for (unsigned x = 0; x < font.width; ++x)
                    out[x] = font.pixel(cell.ch, x, y) ? colours.fg : colours.bg;
            }
        }
    }
    if (options.cursor) {
        // The adapter's underline cursor: two scan lines near the bottom of the cell,
        // in the cell's foreground colour (lines 13 and 14 of a 16-line cell).
        platform::CursorPosition at = m.cursor(page);
        // The bounds keep the fill inside the buffer, and the height test keeps the unsigned
        // font.height - 3 from wrapping round.
        if (at.row < rows && at.col < cols && font.height >= 3) {
            uint8_t fg = cell_colours(m.cell(page, at.row, at.col).attr, options.blink).fg;
            for (unsigned y = font.height - 3; y < font.height - 1; ++y) {
                uint8_t* out = pixels.data() + (size_t{at.row} * font.height + y) * width + size_t{at.col} * font.width;
                std::fill(out, out + font.width, fg);
            }
        }
    }

    // Entry i must be colour i, since the pixels hold bare indices.
    png_color colormap[16];
    for (size_t i = 0; i < pc_palette.size(); ++i) colormap[i] = {pc_palette[i].r, pc_palette[i].g, pc_palette[i].b};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 16;
    // One pass into a buffer of the largest size the encoder can need, then trimmed.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    png.resize(size);
    // On entry size is the buffer's capacity, on success the bytes written; the row stride of 0
    // means tightly packed rows. After a failure png keeps its enlarged size, so its contents
    // count only when the result is true.
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, colormap)) {
        error = std::string("cannot encode the picture: ") + image.message;
        png_image_free(&image);
        return false;
    }
    png.resize(size);
    png_image_free(&image);
    return true;
}

}  // namespace host
