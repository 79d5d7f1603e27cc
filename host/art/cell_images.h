// Art files that are images of character cells rather than byte streams for
// a console: BinaryText (.bin: character and attribute pairs, nothing else),
// XBin (.xb: its own width, height, palette, font and compression), ArtWorx
// (.adf: a palette, a font, then 80-column cells) and iCEDraw (.idf: a
// header giving the width, run-length coded cells, then a font and a palette).
// The readers take nothing on trust: every size a header gives is checked
// against the bytes the file has before anything is read or allocated, and
// whatever does not add up is one line in error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/render/psf_font.h"
#include "host/art/sauce.h"
#include "host/render/screen_colours.h"
#include "platform/video.h"

namespace host {

enum class ImageKind : uint8_t { none, binary_text, xbin, artworx, icedraw };

// The most cells an image may have (8 MiB of cells): far past any art, and
// what keeps a header's claims from asking for absurd memory.
inline constexpr size_t max_image_cells = size_t{4} << 20;
// BinaryText is this wide when its record does not say.
inline constexpr unsigned binary_text_default_width = 160;

struct CellImage {
    unsigned width = 0, height = 0;
    std::vector<platform::Cell> cells;           // width * height, row by row
    std::optional<PsfFont> font;                 // the file's own glyphs (8 pixels wide)
    std::optional<std::array<Rgb, 16>> palette;  // the file's own colours, in attribute order
    bool bright_backgrounds = false;             // the blink bit brightens the background
    std::vector<std::string> notes;              // what the file has that is not drawn

    platform::Cell at(unsigned col, unsigned row) const { return cells[size_t{row} * width + col]; }
};

// Which kind of image a file is: by its record's data type (binary text,
// XBin), else by its name's extension (.bin, .xb, .adf, .idf, any case).
ImageKind image_kind(const std::string& name, const SauceInfo& sauce);
const char* image_kind_name(ImageKind kind);

// The width a BinaryText file's record gives (its file type is half the
// width), else binary_text_default_width.
unsigned binary_text_width(const SauceInfo& sauce);

// The width of the image a file holds, from the first bytes of the file
// (at least 12 of them, or all) and its record: what --cols auto takes; 0
// when they do not say.
unsigned image_columns(ImageKind kind, std::span<const uint8_t> head, const SauceInfo& sauce);

// Reads an image from the file's bytes in front of its SAUCE record. width
// is the width of BinaryText (other kinds carry theirs). False with a
// one-line reason in error when the file is not a whole image of its kind.
bool read_cell_image(ImageKind kind, std::span<const uint8_t> bytes, unsigned width, CellImage& image,
                     std::string& error);

}  // namespace host
