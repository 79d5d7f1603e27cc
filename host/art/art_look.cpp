/*
 * Merges what the art's records say with what the command line asks into one look. take() gathers
 * the records' wishes and choose_look() only reads them, so a record must be taken before the look
 * is chosen to count.
 */
#include "host/art/art_look.h"

#include "host/render/art_fonts.h"

namespace host {

void LookNotes::take(const SauceRecord& r, const std::string& file) {
    // Name and file are set together, so a note about a missing font blames the record that asked
    // for it.
    if (font_name.empty() && !sauce_font_name(r).empty()) {
        font_name = sauce_font_name(r);
        font_file = file;
    }
    // Zero means unsaid: records giving 0, 9 and 8 in turn leave 9.
    if (!cell_width) cell_width = sauce_cell_width(r);
    if (aspect == SauceAspect::unsaid) aspect = sauce_aspect(r);
}

std::optional<ArtLook> choose_look(const LookRequest& request, const LookNotes& said, std::string& error,
                                   const std::string& fonts_dir) {
    ArtLook look;
    std::optional<PsfFont> font;
    if (request.font_path) {
        font = load_psf(*request.font_path, error);
    } else if (said.file_font) {
        font = *said.file_font;
    } else {
        std::optional<ArtFont> named;
        if (!said.font_name.empty()) {
            named = art_font_named(said.font_name, fonts_dir);
            if (!named)
                look.notes.push_back(said.font_file + ": the kit has no font \"" + said.font_name +
                                     "\"; drawn with the default font");
        }
        font = load_art_font(named.value_or(ArtFont{}), error, fonts_dir);
    }
    // A --font file that cannot be read ends here too, with no fallback to the default font.
    if (!font) return std::nullopt;
    // A requested 8 beats a record's 9; 0 from both gives 8.
    const unsigned cell_width = request.cell_width ? request.cell_width : said.cell_width ? said.cell_width : 8;
    look.font = cell_width == 9 ? nine_pixel_cells(*font) : std::move(*font);
    look.dos_aspect = request.dos_aspect.value_or(said.aspect == SauceAspect::dos);
    look.scale = request.scale;
    look.palette = said.palette.value_or(pc_palette);
    return look;
}

}  // namespace host
