// The page is a <pre> of one line per row in the console font at exactly its
// pixel size (a cell is font.width by font.height CSS pixels), made from the
// PSF glyphs as a TrueType font in a data: URL, so it needs nothing from
// outside. A run of cells in one colour pair is a span with a class per pair.
// Blanks at the end of a row (spaces and NULs, which the text of the screen
// leaves out) are not text: a run of them in other colours than the
// default is drawn as generated content, which a browser shows but does not
// copy. Blinking cells and the cursor blink at the adapter's rates, driven by
// a small script that switches two classes on the screen (thousands of CSS
// animations, one a cell, slow the browser down to seconds on a tall
// screen); they stand still where the reader asks for reduced motion, and
// without scripts.
// text-rendering:geometricPrecision turns off the browser's font hinting,
// which would otherwise nudge the outlines off the pixel grid (and blur them).
#include "host/html_render.h"
#include "host/shown_cells.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "host/printable.h"
#include "host/cp437.h"
#include "host/png_render.h"
#include "host/web_font.h"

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

bool used_blink(const std::array<bool, 512>& used) { return std::find(used.begin() + 256, used.end(), true) != used.end(); }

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

}  // namespace

std::string html_escaped(const std::string& text) {
    std::string out;
    append_html_escaped(out, text);
    return out;
}

std::string render_html(const pc::Machine& m, uint8_t page, const PsfFont& font, const HtmlOptions& options) {
    const ShownCells shown{m, page, options.history};
    const size_t rows = options.rows ? std::min<size_t>(options.rows, shown.rows()) : shown.rows();
    const unsigned cols = shown.cols();
    const Style plain{7, 0, false};

    std::array<bool, 512> used{};
    std::string body;
    for (size_t r = 0; r < rows; ++r) {
        if (r) body += '\n';
        unsigned text_end = cols;  // cells from here on are trailing blanks
        while (text_end > 0 && is_blank(shown.cell(r, text_end - 1).ch)) --text_end;
        // Trailing blanks in the plain colours need nothing at all.
        unsigned shown_end = cols;
        while (shown_end > text_end) {
            platform::Cell cell = shown.cell(r, shown_end - 1);
            CellColours c = cell_colours(cell.attr, options.blink);
            if (c.fg != plain.fg || c.bg != plain.bg || c.blink) break;
            --shown_end;
        }
        unsigned c = 0;
        while (c < shown_end) {
            CellColours colours = cell_colours(shown.cell(r, c).attr, options.blink);
            Style style{colours.fg, colours.bg, colours.blink};
            const bool trailing = c >= text_end;
            unsigned end = c + 1;
            while (end < shown_end && (end >= text_end) == trailing) {
                CellColours next = cell_colours(shown.cell(r, end).attr, options.blink);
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
                for (unsigned i = c; i < end; ++i) {
                    append_html_escaped(body, cp437_utf8(shown.cell(r, i).ch));
                }
                if (styled) body += "</span>";
            }
            c = end;
        }
    }

    WebFontMetrics metrics;
    const std::string font_data = base64(make_web_font(font, "condrv", &metrics));
    // A larger scale is a larger font size: glyph pixels stay whole CSS pixels.
    const unsigned scale = std::clamp(options.scale, 1u, 4u);
    const unsigned cell_w = font.width * scale, cell_h = font.height * scale;
    const std::string w = std::to_string(cols * cell_w), h = std::to_string(rows * cell_h);
    const std::string size = std::to_string(cell_h) + "px";
    std::string css;
    css += "@font-face{font-family:condrv;font-display:block;src:url(data:font/ttf;base64," + font_data +
           ") format(\"truetype\")}\n";
    css += "html,body{margin:0;padding:0;background:#000}\n";
    css += "#screen{position:relative;width:" + w + "px;height:" + h + "px;overflow:hidden}\n";
    if (options.dos_aspect) {
        // The browser stretches the rows (it may blend them where the PNG picture repeats whole rows).
        css += "body{height:" + std::to_string(dos_stretched_height(rows * cell_h)) + "px}\n";
        css += "#screen{transform:scaleY(1.2);transform-origin:0 0}\n";
    }
    css += "pre{margin:0;font:" + size + "/" + size +
           " condrv;font-synthesis:none;font-kerning:none;font-variant-ligatures:none;letter-spacing:0;"
           "text-rendering:geometricPrecision;white-space:pre;color:" +
           css_colour(options.palette, plain.fg) + ";background:" + css_colour(options.palette, plain.bg) + "}\n";
    css += "[data-b]::before{content:attr(data-b)}\n";
    for (int key = 0; key < 512; ++key) {
        if (!used[key]) continue;
        Style s{uint8_t((key >> 4) & 15), uint8_t(key & 15), (key & 256) != 0};
        css += "." + s.name() + "{color:" + css_colour(options.palette, s.fg) + ";background:" + css_colour(options.palette, s.bg);
        css += "}\n";
    }
    const bool blinking = used_blink(used);
    if (blinking) css += "#screen.off [class$=k]{color:transparent}\n";

    std::string cursor;
    const size_t at_row = shown.cursor_row();
    const unsigned at_col = shown.cursor_col();
    if (options.cursor && at_row < rows && at_col < cols && font.height >= 3) {
        // Two scan lines near the bottom of the cell, in the cell's foreground colour, as in the picture.
        uint8_t fg = cell_colours(shown.cell(at_row, at_col).attr, options.blink).fg;
        css += "#cursor{position:absolute;left:" + std::to_string(at_col * cell_w) +
               "px;top:" + std::to_string(at_row * cell_h + (font.height - 3) * scale) + "px;width:" +
               std::to_string(cell_w) + "px;height:" + std::to_string(2 * scale) + "px;background:" + css_colour(options.palette, fg) +
               ";pointer-events:none;user-select:none}\n";
        css += "#screen.hide #cursor{visibility:hidden}\n";
        cursor = "<div id=cursor></div>";
    }
    // Four ticks make one blink of the characters and two of the cursor.
    std::string script;
    if (blinking || !cursor.empty())
        script = "<script>(function(){var s=document.getElementById(\"screen\"),t=0;"
                 "if(matchMedia(\"(prefers-reduced-motion: reduce)\").matches)return;"
                 "setInterval(function(){t=(t+1)%4;s.classList.toggle(\"hide\",t%2==1);"
                 "s.classList.toggle(\"off\",t>=2)}," +
                 std::to_string(blink_tick_ms) + ")})()</script>";

    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + html_escaped(printable(options.title)) +
                       "</title>\n<meta name=\"generator\" content=\"condrv\">\n<style>\n" + css +
                       "</style></head>\n<body><div id=screen><pre>\n";  // a newline straight after <pre> is dropped by HTML
    html += body;
    html += "</pre>" + cursor + "</div>" + script + "</body></html>\n";
    return html;
}

}  // namespace host
