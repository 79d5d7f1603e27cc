// Layouts (numbers little-endian):
//   BinaryText: character, attribute, character, attribute, ... row by row;
//     the width comes from the SAUCE record (its file type is half of it).
//   XBin: "XBIN" 1Ah, width (2), height (2), font height (1, 1 to 32),
//     flags (1: palette 01h, font 02h, compressed 04h, non-blink 08h, 512
//     characters 10h); then 16 colours of 3 bytes (0-63 each) when flagged, a
//     font of 256 (or 512) glyphs of that height when flagged, and the cells:
//     plain pairs, or runs each led by a byte whose top two bits say what it
//     repeats (00 nothing: pairs follow; 01 the character: one character, then
//     attributes; 10 the attribute: one attribute, then characters; 11 both:
//     one pair) and whose low six bits are the run's length minus one.
//   ArtWorx: a version byte, 64 colours of 3 bytes (the EGA's 64, of which
//     the attributes use the sixteen the EGA's palette registers pick at
//     power-on), 256 glyphs of 16 rows, then 80-column cells.
//   iCEDraw: 04h "1.4", the corners x1, y1, x2, y2 (2 each; the width is
//     x2 - x1 + 1), the cells up to the last 4144 bytes, where a pair 01h 00h
//     starts a run (a 2-byte count, then the pair to repeat), then 256 glyphs
//     of 16 rows and 16 colours of 3 bytes.
// ArtWorx and iCEDraw art always uses the blink bit for bright backgrounds.
#include "host/art/cell_images.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace host {

namespace {

constexpr uint8_t dos_eof = 0x1A;
constexpr size_t palette_bytes = 48;
constexpr size_t glyphs = 256;

constexpr char xbin_id[] = "XBIN\x1A";
constexpr size_t xbin_header = 11;
enum XbinFlag : uint8_t { has_palette = 0x01, has_font = 0x02, compressed = 0x04, non_blink = 0x08, chars_512 = 0x10 };

constexpr size_t adf_palette_bytes = 64 * 3, adf_font_bytes = glyphs * 16;
constexpr size_t adf_header = 1 + adf_palette_bytes + adf_font_bytes;
constexpr unsigned adf_width = 80;
// The EGA's palette registers at power-on: the colour of each attribute colour among the 64.
constexpr std::array<uint8_t, 16> ega_registers = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

constexpr uint8_t idf_id[4] = {0x04, '1', '.', '4'};
constexpr size_t idf_header = 12, idf_tail = glyphs * 16 + palette_bytes;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A 6-bit DAC level as 8 bits (63 is FFh, 42 AAh, 21 55h).
uint8_t dac_level(uint8_t v) {
    v &= 63;
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}
Rgb dac_colour(const uint8_t* p) { return {dac_level(p[0]), dac_level(p[1]), dac_level(p[2])}; }

PsfFont font_of(const uint8_t* p, unsigned height) {
    PsfFont f;
    f.width = 8;
    f.height = height;
    f.row_bytes = 1;
    f.glyphs.assign(p, p + glyphs * height);
    for (unsigned b = 0; b < glyphs; ++b) f.glyph_of[b] = static_cast<uint16_t>(b);
    return f;
}

std::string count_of(size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// A final end-of-file byte that leaves a byte count odd is the one written in front of the record.
std::span<const uint8_t> without_eof(std::span<const uint8_t> bytes, size_t from) {
    if (bytes.size() > from && (bytes.size() - from) % 2 == 1 && bytes.back() == dos_eof) return bytes.first(bytes.size() - 1);
    return bytes;
}

// Cells of a given width into rows, the last one filled with blanks.
bool take_rows(std::span<const uint8_t> pairs, unsigned width, CellImage& image, std::string& error) {
    const size_t cells = pairs.size() / 2;
    if (cells == 0) {
        error = "no cells";
        return false;
    }
    if (cells > max_image_cells) {
        error = count_of(cells, "cell") + ", more than the " + std::to_string(max_image_cells) + " an image may have";
        return false;
    }
    image.width = width;
    image.height = static_cast<unsigned>((cells + width - 1) / width);
    image.cells.assign(size_t{image.width} * image.height, platform::Cell{' ', 0x07});
    for (size_t i = 0; i < cells; ++i) image.cells[i] = {pairs[2 * i], pairs[2 * i + 1]};
    return true;
}

bool read_binary_text(std::span<const uint8_t> bytes, unsigned width, CellImage& image, std::string& error) {
    bytes = without_eof(bytes, 0);
    if (bytes.size() % 2) {
        error = "an odd number of bytes (" + std::to_string(bytes.size()) + "): a character without its attribute";
        return false;
    }
    return take_rows(bytes, width ? width : binary_text_default_width, image, error);
}

bool read_xbin(std::span<const uint8_t> bytes, CellImage& image, std::string& error) {
    if (bytes.size() < xbin_header || std::memcmp(bytes.data(), xbin_id, 5) != 0) {
        error = bytes.size() >= 5 && std::memcmp(bytes.data(), xbin_id, 5) == 0
                    ? "the header is cut short (" + count_of(bytes.size(), "byte") + " of 11)"
                    : "not an XBin file (no XBIN 1Ah at its start)";
        return false;
    }
    const uint8_t* h = bytes.data();
    const unsigned width = le16(h + 5), height = le16(h + 7), font_height = h[9], flags = h[10];
    if (width == 0 || height == 0) {
        error = "no image (" + std::to_string(width) + " x " + std::to_string(height) + " cells)";
        return false;
    }
    const size_t cells = size_t{width} * height;
    if (cells > max_image_cells) {
        error = std::to_string(width) + " x " + std::to_string(height) + " cells, more than the " +
                std::to_string(max_image_cells) + " an image may have";
        return false;
    }
    size_t at = xbin_header;
    if (flags & has_palette) {
        if (bytes.size() - at < palette_bytes) {
            error = "the palette is cut short (" + count_of(bytes.size() - at, "byte") + " of 48)";
            return false;
        }
        std::array<Rgb, 16> palette{};
        for (unsigned i = 0; i < 16; ++i) palette[i] = dac_colour(bytes.data() + at + 3 * i);
        image.palette = palette;
        at += palette_bytes;
    }
    if (flags & has_font) {
        if (font_height < 1 || font_height > 32) {
            error = "a font of " + std::to_string(font_height) + " rows (1 to 32 can be shown)";
            return false;
        }
        const size_t font_bytes = (flags & chars_512 ? 2 : 1) * glyphs * font_height;
        if (bytes.size() - at < font_bytes) {
            error = "the font is cut short (" + count_of(bytes.size() - at, "byte") + " of " +
                    std::to_string(font_bytes) + ")";
            return false;
        }
        image.font = font_of(bytes.data() + at, font_height);
        if (flags & chars_512) image.notes.push_back("a font of 512 characters: drawn with its first 256");
        at += font_bytes;
    }
    image.bright_backgrounds = flags & non_blink;
    image.width = width;
    image.height = height;
    const std::span<const uint8_t> data = bytes.subspan(at);
    if (!(flags & compressed)) {
        if (data.size() < 2 * cells) {
            error = "the cells end after " + count_of(data.size() / 2, "cell") + " of " + std::to_string(cells);
            return false;
        }
        image.cells.resize(cells);
        for (size_t i = 0; i < cells; ++i) image.cells[i] = {data[2 * i], data[2 * i + 1]};
        return true;
    }
    image.cells.resize(cells);
    size_t done = 0, p = 0;
    while (done < cells) {
        if (p >= data.size()) {
            error = "the compressed cells end after " + count_of(done, "cell") + " of " + std::to_string(cells);
            return false;
        }
        const unsigned type = data[p] >> 6, run = (data[p] & 63u) + 1;
        ++p;
        if (run > cells - done) {
            error = "a run of " + count_of(run, "cell") + " at cell " + std::to_string(done) + " passes the image's end";
            return false;
        }
        // Bytes the run takes after its leading byte.
        const size_t need = type == 0 ? 2 * size_t{run} : type == 3 ? 2 : 1 + size_t{run};
        if (data.size() - p < need) {
            error = "the compressed cells end inside a run at cell " + std::to_string(done) + " of " +
                    std::to_string(cells);
            return false;
        }
        for (unsigned i = 0; i < run; ++i) {
            platform::Cell& c = image.cells[done + i];
            switch (type) {
            case 0: c = {data[p + 2 * i], data[p + 2 * i + 1]}; break;
            case 1: c = {data[p], data[p + 1 + i]}; break;
            case 2: c = {data[p + 1 + i], data[p]}; break;
            default: c = {data[p], data[p + 1]}; break;
            }
        }
        p += need;
        done += run;
    }
    return true;
}

bool read_artworx(std::span<const uint8_t> bytes, CellImage& image, std::string& error) {
    if (bytes.size() < adf_header) {
        error = "shorter (" + count_of(bytes.size(), "byte") + ") than its palette and font (4289 bytes)";
        return false;
    }
    if (bytes[0] != 1) {
        error = "version " + std::to_string(bytes[0]) + " (1 expected)";
        return false;
    }
    bytes = without_eof(bytes, adf_header);
    if ((bytes.size() - adf_header) % 2) {
        error = "an odd number of bytes of cells: a character without its attribute";
        return false;
    }
    std::array<Rgb, 16> palette{};
    for (unsigned i = 0; i < 16; ++i) palette[i] = dac_colour(bytes.data() + 1 + 3 * ega_registers[i]);
    image.palette = palette;
    image.font = font_of(bytes.data() + 1 + adf_palette_bytes, 16);
    image.bright_backgrounds = true;
    return take_rows(bytes.subspan(adf_header), adf_width, image, error);
}

bool read_icedraw(std::span<const uint8_t> bytes, CellImage& image, std::string& error) {
    if (bytes.size() < idf_header || std::memcmp(bytes.data(), idf_id, 4) != 0) {
        error = "not an iCEDraw file (no 04h \"1.4\" at its start)";
        return false;
    }
    const uint16_t x1 = le16(bytes.data() + 4), x2 = le16(bytes.data() + 8);
    if (x2 < x1) {
        error = "its right edge (" + std::to_string(x2) + ") is left of its left edge (" + std::to_string(x1) + ")";
        return false;
    }
    const unsigned width = x2 - x1 + 1u;
    if (bytes.size() < idf_header + idf_tail) {
        error = "shorter (" + count_of(bytes.size(), "byte") + ") than its header, font and palette (4156 bytes)";
        return false;
    }
    // The end-of-file byte in front of a record follows the palette.
    if (bytes.back() == dos_eof && (bytes.size() - idf_header - idf_tail) % 2) bytes = bytes.first(bytes.size() - 1);
    const std::span<const uint8_t> data = bytes.subspan(idf_header, bytes.size() - idf_header - idf_tail);
    std::vector<uint8_t> pairs;
    for (size_t p = 0; p < data.size();) {
        if (data.size() - p < 2) {
            error = "the cells end with half a cell";
            return false;
        }
        if (data[p] == 1 && data[p + 1] == 0) {
            if (data.size() - p < 6) {
                error = "the cells end inside a run";
                return false;
            }
            const unsigned run = le16(data.data() + p + 2);
            if (pairs.size() / 2 + run > max_image_cells) {
                error = "runs of more than the " + std::to_string(max_image_cells) + " cells an image may have";
                return false;
            }
            for (unsigned i = 0; i < run; ++i) {
                pairs.push_back(data[p + 4]);
                pairs.push_back(data[p + 5]);
            }
            p += 6;
        } else {
            pairs.push_back(data[p]);
            pairs.push_back(data[p + 1]);
            p += 2;
        }
    }
    const uint8_t* tail = bytes.data() + bytes.size() - idf_tail;
    image.font = font_of(tail, 16);
    std::array<Rgb, 16> palette{};
    for (unsigned i = 0; i < 16; ++i) palette[i] = dac_colour(tail + glyphs * 16 + 3 * i);
    image.palette = palette;
    image.bright_backgrounds = true;
    return take_rows(pairs, width, image, error);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

ImageKind image_kind(const std::string& name, const SauceInfo& sauce) {
    if (sauce.status == SauceStatus::ok) {
        if (sauce.record.data_type == 5) return ImageKind::binary_text;
        if (sauce.record.data_type == 6) return ImageKind::xbin;
    }
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return ImageKind::none;
    const std::string ext = lower(name.substr(dot + 1));
    if (ext == "bin") return ImageKind::binary_text;
    if (ext == "xb") return ImageKind::xbin;
    if (ext == "adf") return ImageKind::artworx;
    if (ext == "idf") return ImageKind::icedraw;
    return ImageKind::none;
}

const char* image_kind_name(ImageKind kind) {
    switch (kind) {
    case ImageKind::binary_text: return "BinaryText";
    case ImageKind::xbin: return "XBin";
    case ImageKind::artworx: return "ArtWorx";
    case ImageKind::icedraw: return "iCEDraw";
    case ImageKind::none: break;
    }
    return "stream";
}

unsigned binary_text_width(const SauceInfo& sauce) {
    if (sauce.status == SauceStatus::ok && sauce.record.data_type == 5 && sauce.record.file_type != 0)
        return 2u * sauce.record.file_type;
    return binary_text_default_width;
}

unsigned image_columns(ImageKind kind, std::span<const uint8_t> head, const SauceInfo& sauce) {
    switch (kind) {
    case ImageKind::binary_text: return binary_text_width(sauce);
    case ImageKind::xbin:
        return head.size() >= xbin_header && std::memcmp(head.data(), xbin_id, 5) == 0 ? le16(head.data() + 5) : 0;
    case ImageKind::artworx: return adf_width;
    case ImageKind::icedraw:
        if (head.size() < idf_header || std::memcmp(head.data(), idf_id, 4) != 0) return 0;
        return le16(head.data() + 8) >= le16(head.data() + 4) ? le16(head.data() + 8) - le16(head.data() + 4) + 1u : 0;
    case ImageKind::none: break;
    }
    return 0;
}

bool read_cell_image(ImageKind kind, std::span<const uint8_t> bytes, unsigned width, CellImage& image,
                     std::string& error) {
    image = {};
    bool ok = false;
    switch (kind) {
    case ImageKind::binary_text: ok = read_binary_text(bytes, width, image, error); break;
    case ImageKind::xbin: ok = read_xbin(bytes, image, error); break;
    case ImageKind::artworx: ok = read_artworx(bytes, image, error); break;
    case ImageKind::icedraw: ok = read_icedraw(bytes, image, error); break;
    case ImageKind::none: error = "not an image of cells"; break;
    }
    if (!ok) {
        error = std::string(image_kind_name(kind)) + ": " + error;
        image = {};
    }
    return ok;
}

}  // namespace host
