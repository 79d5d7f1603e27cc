// The page is a <pre> of one line per row in the console font at exactly its
// pixel size (a cell is font.width by font.height CSS pixels), made from the
// PSF glyphs as a TrueType font in a data: URL, so it needs nothing from
// outside. On a still page the colours are two small pictures of a pixel a
// cell, drawn cell-sized without blending: the backgrounds behind the screen,
// and the foregrounds clipped to the glyphs of the text, which is itself
// transparent. The text is then only the screen's characters, so the page
// lays out as fast as plain text whatever its colours (a span a colour pair
// took most of a second on a screen of a pair a cell), and reads and copies
// as the screen's text. Pages that change as a stream plays (stream_page.h)
// keep a span with a class per colour pair, row by row (html_row), where a
// blank run at the end of a row in other colours than the default is
// generated content, which a browser shows but does not copy.
// Blanks at the end of a row (spaces and NULs, which the text of the screen
// leaves out) are not text. Blinking cells and the cursor blink at the
// adapter's rates, driven by a small script that switches two classes on the
// screen (thousands of CSS animations, one a cell, slow the browser down to
// seconds on a tall screen); they stand still where the reader asks for
// reduced motion, and without scripts.
// text-rendering:geometricPrecision turns off the browser's font hinting,
// which would otherwise nudge the outlines off the pixel grid (and blur them).
#include "host/render/html_render.h"
#include "host/render/shown_cells.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <string_view>
#include <vector>

#include "host/text/printable.h"
#include "host/text/cp437.h"
#include "host/render/png_render.h"
#include "host/render/web_font.h"

namespace host {

namespace {

// The adapter's rates at 60 frames a second: the cursor changes every 8
// frames (133 ms), blinking characters every 16.
constexpr unsigned blink_tick_ms = 133;

std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}


std::string css_colour(const std::array<Rgb, 16>& palette, uint8_t index) {
    const Rgb& c = palette[index & 15];
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

// A colour pair (and blink) as one byte-sized key and its class name.
struct Style {
    uint8_t fg, bg;
    bool blink;
    int key() const { return (blink ? 256 : 0) | (fg << 4) | bg; }
    std::string name() const {
        static const char hex[] = "0123456789abcdef";
        std::string n = "c";
        n += hex[fg];
        n += hex[bg];
        if (blink) n += 'k';
        return n;
    }
};

bool is_blank(uint8_t ch) { return ch == ' ' || ch == 0; }

bool used_blink(const HtmlStyles& used) { return std::find(used.begin() + 256, used.end(), true) != used.end(); }

// Text onto HTML text or an attribute's value: & < > " and ' as references.
void append_html_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

// The font, the page's background, a screen of cols x rows cells and its
// <pre>, with `screen` added to the screen's rule and `pre` to the <pre>'s.
std::string screen_css(const PsfFont& font, size_t cols, size_t rows, const PictureLook& look,
                       const std::string& screen, const std::string& pre) {
    const std::string font_data = base64(make_web_font(font, "condrv"));
    const HtmlCell cell = html_cell(font, look);
    const std::string w = std::to_string(cols * cell.width), h = std::to_string(rows * cell.height);
    const std::string size = std::to_string(cell.height) + "px";
    std::string css;
    css += "@font-face{font-family:condrv;font-display:block;src:url(data:font/ttf;base64," + font_data +
           ") format(\"truetype\")}\n";
    css += "html,body{margin:0;padding:0;background:#000}\n";
    css += "#screen{position:relative;width:" + w + "px;height:" + h + "px;overflow:hidden" + screen + "}\n";
    if (look.dos_aspect) {
        // The browser stretches the rows (it may blend them where the PNG picture repeats whole rows).
        css += "body{height:" + std::to_string(dos_stretched_height(rows * cell.height)) + "px}\n";
        css += "#screen{transform:scaleY(1.2);transform-origin:0 0}\n";
    }
    css += "pre{margin:0;font:" + size + "/" + size +
           " condrv;font-synthesis:none;font-kerning:none;font-variant-ligatures:none;letter-spacing:0;"
           "text-rendering:geometricPrecision;white-space:pre;" + pre + "}\n";
    return css;
}

}  // namespace

std::string html_escaped(const std::string& text) {
    std::string out;
    append_html_escaped(out, text);
    return out;
}

std::string html_row(const ShownCells& shown, size_t r, BlinkStyle blink, HtmlStyles& used) {
    const unsigned cols = shown.cols();
    const Style plain{7, 0, false};
    std::string body;
    unsigned text_end = cols;  // cells from here on are trailing blanks
    while (text_end > 0 && is_blank(shown.cell(r, text_end - 1).ch)) --text_end;
    // Trailing blanks in the plain colours need nothing at all.
    unsigned shown_end = cols;
    while (shown_end > text_end) {
        platform::Cell cell = shown.cell(r, shown_end - 1);
        CellColours c = cell_colours(cell.attr, blink);
        if (c.fg != plain.fg || c.bg != plain.bg || c.blink) break;
        --shown_end;
    }
    unsigned c = 0;
    while (c < shown_end) {
        CellColours colours = cell_colours(shown.cell(r, c).attr, blink);
        Style style{colours.fg, colours.bg, colours.blink};
        const bool trailing = c >= text_end;
        unsigned end = c + 1;
        while (end < shown_end && (end >= text_end) == trailing) {
            CellColours next = cell_colours(shown.cell(r, end).attr, blink);
            if (next.fg != style.fg || next.bg != style.bg || next.blink != style.blink) break;
            ++end;
        }
        const bool styled = style.key() != plain.key();
        if (styled) used[style.key()] = true;
        if (trailing) {
            body += "<span";
            if (styled) body += " class=" + style.name();
            body += " data-b=\"" + std::string(end - c, ' ') + "\"></span>";
        } else {
            if (styled) body += "<span class=" + style.name() + ">";
            for (unsigned i = c; i < end; ++i) append_html_escaped(body, cp437_utf8(shown.cell(r, i).ch));
            if (styled) body += "</span>";
        }
        c = end;
    }
    return body;
}

HtmlCell html_cell(const PsfFont& font, const PictureLook& look) {
    // A larger scale is a larger font size: glyph pixels stay whole CSS pixels.
    const unsigned scale = std::clamp(look.scale, 1u, max_picture_scale);
    return {font.width * scale, font.height * scale, scale};
}

std::string html_screen_css(const PsfFont& font, size_t cols, size_t rows, const PictureLook& look) {
    const Style plain{7, 0, false};
    return screen_css(font, cols, rows, look, "",
                      "color:" + css_colour(look.palette, plain.fg) + ";background:" + css_colour(look.palette, plain.bg)) +
           "[data-b]::before{content:attr(data-b)}\n";
}

std::string html_colour_css(const HtmlStyles& used, const PictureLook& look) {
    std::string css;
    for (int key = 0; key < 512; ++key) {
        if (!used[key]) continue;
        Style s{uint8_t((key >> 4) & 15), uint8_t(key & 15), (key & 256) != 0};
        css += "." + s.name() + "{color:" + css_colour(look.palette, s.fg) + ";background:" + css_colour(look.palette, s.bg);
        css += "}\n";
    }
    if (used_blink(used)) css += "#screen.off [class$=k]{color:transparent}\n";
    return css;
}

std::string html_cell_colour(platform::Cell cell, const PictureLook& look) {
    return css_colour(look.palette, cell_colours(cell.attr, look.blink).fg);
}

std::string html_blink_script() {
    // Four ticks make one blink of the characters and two of the cursor.
    return "<script>(function(){var s=document.getElementById(\"screen\"),t=0;"
           "if(matchMedia(\"(prefers-reduced-motion: reduce)\").matches)return;"
           "setInterval(function(){t=(t+1)%4;s.classList.toggle(\"hide\",t%2==1);"
           "s.classList.toggle(\"off\",t>=2)}," +
           std::to_string(blink_tick_ms) + ")})()</script>";
}

namespace {

// What a still page's text and colours are made of: the rows' characters (the
// blanks at the end of a row left out), and the colours as pictures of a pixel
// a cell, 4 bits a pixel: the backgrounds, the foregrounds, and the
// foregrounds with every blinking cell in its background colour (the screen
// with its blinking characters off).
struct StillScreen {
    size_t rows;
    unsigned cols;
    size_t stride;  // bytes a picture row
    std::string text;
    std::vector<uint8_t> bg, fg, fg_off;
    bool blinking = false;
};

StillScreen still_screen(const ShownCells& shown, size_t rows, BlinkStyle blink) {
    const unsigned cols = shown.cols();
    const size_t stride = (cols + 1) / 2;
    StillScreen s{rows, cols, stride, {}, std::vector<uint8_t>(stride * rows), std::vector<uint8_t>(stride * rows),
                  std::vector<uint8_t>(stride * rows)};
    auto set = [&](std::vector<uint8_t>& img, size_t r, unsigned c, uint8_t colour) {
        uint8_t& b = img[r * stride + c / 2];
        b = c % 2 ? static_cast<uint8_t>((b & 0xF0) | colour) : static_cast<uint8_t>((b & 0x0F) | (colour << 4));
    };
    for (size_t r = 0; r < rows; ++r) {
        if (r) s.text += '\n';
        for (unsigned c = 0; c < cols; ++c) {
            CellColours colours = cell_colours(shown.cell(r, c).attr, blink);
            set(s.bg, r, c, colours.bg);
            set(s.fg, r, c, colours.fg);
            set(s.fg_off, r, c, colours.blink ? colours.bg : colours.fg);
            s.blinking |= colours.blink;
        }
        // Blanks at the end of a row are not text: the pictures show their colours.
        unsigned text_end = cols;
        while (text_end > 0 && is_blank(shown.cell(r, text_end - 1).ch)) --text_end;
        for (unsigned c = 0; c < text_end; ++c) append_html_escaped(s.text, cp437_utf8(shown.cell(r, c).ch));
    }
    return s;
}

// The page shows the cursor where it is on the rows shown and the cell has
// room for its two scan lines.
bool shows_cursor(const ShownCells& shown, const StillScreen& s, const PsfFont& font, const PictureLook& look) {
    return look.cursor && shown.cursor_row() < s.rows && shown.cursor_col() < s.cols && font.height >= 3;
}

// The style sheet: the font and the screen, the pictures as the backgrounds of
// the screen and of its text (which is transparent, so the foregrounds show
// through the glyphs only), and the cursor.
std::string still_style(const ShownCells& shown, const StillScreen& s, const PsfFont& font, const PictureLook& look,
                        bool cursor) {
    auto picture = [&](const std::vector<uint8_t>& img) {
        std::string png, error;
        if (!encode_palette_png(img, s.cols, static_cast<unsigned>(s.rows), s.stride, look.palette, png, error))
            throw std::bad_alloc();  // a palette picture of a screen fails for want of memory alone
        return "url(data:image/png;base64," + base64(png) + ")";
    };
    const HtmlCell cell = html_cell(font, look);
    const std::string picture_size =
        " 0 0/" + std::to_string(s.cols * cell.width) + "px " + std::to_string(s.rows * cell.height) + "px no-repeat";
    std::string css = screen_css(font, s.cols, s.rows, look, ";background:" + picture(s.bg) + picture_size,
                                 "color:transparent;background:" + picture(s.fg) + picture_size +
                                     ";-webkit-background-clip:text;background-clip:text");
    css += "#screen,pre{image-rendering:pixelated}\n";
    if (s.blinking) css += "#screen.off pre{background-image:" + picture(s.fg_off) + "}\n";
    if (cursor) {
        // Two scan lines near the bottom of the cell, in the cell's foreground colour, as in the picture.
        const size_t at_row = shown.cursor_row();
        const unsigned at_col = shown.cursor_col();
        css += "#cursor{position:absolute;left:" + std::to_string(at_col * cell.width) +
               "px;top:" + std::to_string(at_row * cell.height + (font.height - 3) * cell.scale) + "px;width:" +
               std::to_string(cell.width) + "px;height:" + std::to_string(2 * cell.scale) +
               "px;background:" + html_cell_colour(shown.cell(at_row, at_col), look) +
               ";pointer-events:none;user-select:none}\n";
        css += "#screen.hide #cursor{visibility:hidden}\n";
    }
    return css;
}

// The body: the screen's text in a <pre> (a newline straight after <pre> is
// dropped by HTML), the cursor, and the script that blinks them if anything blinks.
std::string still_body(const StillScreen& s, bool cursor) {
    std::string body = "<body><div id=screen><pre>\n";
    body += s.text;
    body += "</pre>";
    if (cursor) body += "<div id=cursor></div>";
    body += "</div>";
    if (s.blinking || cursor) body += html_blink_script();
    return body + "</body>";
}

}  // namespace

std::string html_head(const std::string& title, const std::string& css) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + html_escaped(title) +
           "</title>\n<meta name=\"generator\" content=\"condrv\">\n<style>\n" + css + "</style></head>\n";
}

std::string render_html(const pc::Machine& m, uint8_t page, const PsfFont& font, const HtmlOptions& options) {
    const ShownCells shown{m, page, options.history};
    const size_t rows = options.rows ? std::min<size_t>(options.rows, shown.rows()) : shown.rows();
    const StillScreen screen = still_screen(shown, rows, options.look.blink);
    const bool cursor = shows_cursor(shown, screen, font, options.look);
    return html_head(printable(options.title), still_style(shown, screen, font, options.look, cursor)) +
           still_body(screen, cursor) + "</html>\n";
}

}  // namespace host
