// How a picture of art is drawn: the font, the width of a character cell and
// the shape of the pixels, each as the command line gives it, else as the
// art's SAUCE record says, else the kit's default (the 8x16 CP437 font in
// 8-pixel cells, square pixels).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host/render/art_fonts.h"
#include "host/render/psf_font.h"
#include "host/art/sauce.h"
#include "host/render/screen_colours.h"

namespace host {

// What the command line asks for; nothing (or 0) where it does not say.
struct LookRequest {
    std::optional<std::string> font_path;  // --font
    unsigned cell_width = 0;               // --cell-width 8|9
    std::optional<bool> dos_aspect;        // --aspect dos|square
    unsigned scale = 1;                    // --scale
};

// What the records of the files drawn say; the first record to say a thing decides it.
struct LookNotes {
    std::string font_name;  // with the name of the file whose record gave it
    std::string font_file;
    unsigned cell_width = 0;
    SauceAspect aspect = SauceAspect::unsaid;
    std::optional<PsfFont> file_font;              // the glyphs an image file carries (wins over a font name)
    std::optional<std::array<Rgb, 16>> palette;    // the colours an image file carries
    void take(const SauceRecord& r, const std::string& file);
};

struct ArtLook {
    PsfFont font;  // the glyphs as drawn: 9 pixels wide for 9-pixel cells
    bool dos_aspect = false;
    unsigned scale = 1;
    std::array<Rgb, 16> palette = pc_palette;
    std::vector<std::string> notes;  // what was not as the record asked, one line each
};

// The look of the picture. Fails (error set to one line) only when the font to
// draw with cannot be read; a font name the kit has no font for is a note,
// and the default font is drawn with.
std::optional<ArtLook> choose_look(const LookRequest& request, const LookNotes& said, std::string& error,
                                   const std::string& fonts_dir = console_fonts_dir);

}  // namespace host
