// condrv --gallery: every piece of an art pack (a ZIP file, or any archive
// libarchive reads, or a folder) drawn as a PNG picture and a web page in a
// folder, with an index page of thumbnails that works from the local disk.
// A pack is outside input: entry names never choose where a file is written
// (each output is named from the entry's name made safe, flat in the
// folder), and a pack that unpacks to too much is stopped.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/condrv/each.h"
#include "host/condrv/output_formats.h"

namespace host {

// What a pack may unpack to: more is taken for a ZIP bomb and stopped.
inline constexpr uint64_t gallery_max_bytes = uint64_t{256} << 20;
inline constexpr uint64_t gallery_max_entries = 100000;
inline constexpr uint64_t gallery_max_ratio = 1000;  // bytes unpacked for each byte of the pack

// What each piece is drawn as: a picture, the index's thumbnail, then the page it opens.
inline constexpr Format gallery_picture = Format::png, gallery_page = Format::html;
inline constexpr std::array<Format, 2> gallery_formats = {gallery_picture, gallery_page};

// Draws a piece (its bytes in fd, a regular file or a memory file, read from
// its start; name: its name in the pack, made printable) in a format, one of
// gallery_formats. The picture, or false; the lines to show either way.
using DrawPiece = std::function<bool(int fd, const std::string& name, const OutputFormat& format,
                                     std::string& picture, std::vector<std::string>& lines)>;

struct GalleryOptions {
    std::string pack;  // a file libarchive reads, or a folder
    std::string dir;   // made when it does not exist
    bool progress = false;
};

// An entry name as a file name: its parts without empty ones, "." and
// "..", joined with "_", every byte but letters, digits, ".", "_" and "-"
// made "_", no leading dot, at most 80 bytes; never empty.
std::string safe_piece_name(const std::string& entry_name);

// Why a file is not art (empty when it is): by its record or its name an
// image of cells or ANSI art, else by its bytes (escape sequences).
std::string not_art_reason(const std::string& name, int fd);

// Makes the gallery; prints the lines of failed pieces and a summary. The
// exit status: 0, or 1 when the pack cannot be read, is stopped as a bomb, or
// a piece or an output failed.
int make_gallery(const GalleryOptions& options, const DrawPiece& draw, PendingTemporaries& pending);

}  // namespace host
