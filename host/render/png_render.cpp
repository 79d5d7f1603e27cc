// The picture is a 4-bit palette image: two pixels a byte, the sixteen colours
// of the adapter as its palette. Cells are drawn straight into packed rows (a
// glyph row of an 8-pixel font is four bytes, made from a table of bit
// masks). Four bits a pixel halve what zlib reads against the 8-bit image of
// before; at zlib's default level the art corpus then comes out about as
// small as ansilove's pictures (level 3 saves a third of the time at a third
// more bytes; bench/render_vs_ansilove.sh measures both programs).
#include "host/render/png_render.h"
#include "host/render/shown_cells.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <vector>

namespace host {

namespace {

// For each byte of glyph bits (leftmost pixel in bit 7), the 4-bit pixels as
// a mask: nibble i (from the top) is F where pixel i is set. Stored big-endian
// in a 32-bit value, so the bytes come out in pixel order.
constexpr std::array<uint32_t, 256> nibble_masks = [] {
    std::array<uint32_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i)
            if (b & (0x80 >> i)) t[b] |= 0xFu << (28 - 4 * i);
    return t;
}();

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void set_pixel(uint8_t* row, unsigned x, uint8_t colour) {
    uint8_t& b = row[x / 2];
    b = x % 2 ? static_cast<uint8_t>((b & 0xF0) | colour) : static_cast<uint8_t>((b & 0x0F) | (colour << 4));
}

void append_png(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
void flush_png(png_structp) {}

struct EncodeError {
    std::string message;
};
void png_failed(png_structp png, png_const_charp message) {
    static_cast<EncodeError*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

// Writes the packed rows as a PNG. Only plain data lives in this frame, so a
// libpng error may jump back to it.
bool encode(const std::vector<uint8_t>& pixels, unsigned width, unsigned height, size_t stride,
            const std::array<Rgb, 16>& colours, std::string& out, std::string& error) {
    EncodeError failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_failed, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        error = "cannot encode the picture: out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot encode the picture: " + failure.message;
        return false;
    }
    png_set_write_fn(png, &out, append_png, flush_png);
    png_set_IHDR(png, info, width, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (size_t i = 0; i < colours.size(); ++i) palette[i] = {colours[i].r, colours[i].g, colours[i].b};
    png_set_PLTE(png, info, palette, 16);
    // Palette rows gain nothing from the prediction filters (libpng's choice
    // for palette images too, said here so no setting changes it).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (unsigned y = 0; y < height; ++y) png_write_row(png, pixels.data() + y * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The picture made larger: its rows stretched as a 4:3 screen showed 400
// lines (each run of five rows drawn as six, the last of the five twice:
// output row y shows row y * 5 / 6), then every pixel drawn scale x scale.
// Whole pixels are repeated and none are blended, so edges stay sharp and
// the picture keeps its sixteen colours.
void enlarge(std::vector<uint8_t>& pixels, unsigned& width, unsigned& height, size_t& stride, bool dos,
             unsigned scale) {
    const unsigned stretched = dos ? static_cast<unsigned>(dos_stretched_height(height)) : height;
    const unsigned out_width = width * scale, out_height = stretched * scale;
    const size_t out_stride = (size_t{out_width} + 1) / 2;
    std::vector<uint8_t> out(out_stride * out_height);
    std::vector<uint8_t> row(out_stride);
    for (unsigned y = 0; y < stretched; ++y) {
        const uint8_t* in = pixels.data() + size_t{dos ? y * 5 / 6 : y} * stride;
        std::fill(row.begin(), row.end(), 0);
        for (unsigned x = 0; x < width; ++x) {
            const uint8_t colour = x % 2 ? in[x / 2] & 0x0F : in[x / 2] >> 4;
            for (unsigned k = 0; k < scale; ++k) set_pixel(row.data(), x * scale + k, colour);
        }
        for (unsigned k = 0; k < scale; ++k)
            std::copy(row.begin(), row.end(), out.begin() + static_cast<std::ptrdiff_t>((size_t{y} * scale + k) * out_stride));
    }
    pixels = std::move(out);
    width = out_width;
    height = out_height;
    stride = out_stride;
}

}  // namespace

bool encode_palette_png(const std::vector<uint8_t>& pixels, unsigned width, unsigned height, size_t stride,
                        const std::array<Rgb, 16>& colours, std::string& out, std::string& error) {
    return encode(pixels, width, height, stride, colours, out, error);
}

bool render_png(const pc::Machine& m, uint8_t page, const PsfFont& font, const PngOptions& options,
                std::string& png, std::string& error) {
    const PictureLook& look = options.look;
    const ShownCells shown{m, page, options.history};
    const size_t rows = options.rows ? std::min<size_t>(options.rows, shown.rows()) : shown.rows();
    const unsigned cols = shown.cols();
    // libpng writes no taller picture; refused before the pixels are made.
    const size_t drawn = rows * font.height;
    const size_t tall = (look.dos_aspect ? dos_stretched_height(drawn) : drawn) * std::max(look.scale, 1u);
    if (tall > PNG_USER_HEIGHT_MAX) {
        error = "the picture would be " + std::to_string(tall) + " pixels tall, past the " +
                std::to_string(PNG_USER_HEIGHT_MAX) + " a PNG is written with";
        return false;
    }
    unsigned width = cols * font.width, height = static_cast<unsigned>(drawn);
    if (width == 0 || height == 0) {
        error = "the screen has no cells to draw";
        return false;
    }
    if (look.scale < 1 || look.scale > max_picture_scale) {
        error = "a picture is scaled 1 to " + std::to_string(max_picture_scale) + " times, not " +
                std::to_string(look.scale);
        return false;
    }
    size_t stride = (size_t{width} + 1) / 2;
    std::vector<uint8_t> pixels(stride * height);
    for (size_t r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < cols; ++c) {
            platform::Cell cell = shown.cell(r, c);
            CellColours colours = cell_colours(cell.attr, look.blink);
            const uint8_t* glyph = font.glyphs.data() + size_t{font.glyph_of[cell.ch]} * font.height * font.row_bytes;
            uint8_t* out = pixels.data() + size_t{r} * font.height * stride;
            if (font.width == 8) {
                const uint32_t fg = colours.fg * 0x11111111u, bg = colours.bg * 0x11111111u;
                for (unsigned y = 0; y < font.height; ++y, out += stride) {
                    uint32_t mask = nibble_masks[glyph[y]];
                    put_be32(out + size_t{c} * 4, (fg & mask) | (bg & ~mask));
                }
            } else {
                for (unsigned y = 0; y < font.height; ++y, out += stride)
                    for (unsigned x = 0; x < font.width; ++x)
                        set_pixel(out, c * font.width + x, font.pixel(cell.ch, x, y) ? colours.fg : colours.bg);
            }
        }
    }
    if (look.cursor) {
        // The adapter's underline cursor: two scan lines near the bottom of the cell,
        // in the cell's foreground colour (lines 13 and 14 of a 16-line cell).
        const size_t at_row = shown.cursor_row();
        const unsigned at_col = shown.cursor_col();
        if (at_row < rows && at_col < cols && font.height >= 3) {
            uint8_t fg = cell_colours(shown.cell(at_row, at_col).attr, look.blink).fg;
            for (unsigned y = font.height - 3; y < font.height - 1; ++y) {
                uint8_t* out = pixels.data() + (at_row * font.height + y) * stride;
                for (unsigned x = 0; x < font.width; ++x) set_pixel(out, at_col * font.width + x, fg);
            }
        }
    }
    if (look.dos_aspect || look.scale > 1) enlarge(pixels, width, height, stride, look.dos_aspect, look.scale);
    png.clear();
    return encode(pixels, width, height, stride, look.palette, png, error);
}

}  // namespace host
