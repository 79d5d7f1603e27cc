// The font is the smallest TrueType file browsers accept: the ten required
// tables (OS/2, cmap, glyf, head, hhea, hmtx, loca, maxp, name, post), no
// hinting instructions, no kerning. Glyph 0 is the empty .notdef glyph;
// glyph 1 + b draws CP437 byte b. An outline is a set of rectangles: each
// run of set pixels on a glyph row, joined with the same run on the rows
// below it, drawn clockwise (filled under the non-zero rule); rectangles only
// touch along whole pixel edges, which fills exactly the set pixels.
#include "host/render/web_font.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "host/text/cp437.h"

namespace host {

namespace {

// Font units in one glyph pixel: small enough that every step along an
// outline fits in a byte, large enough to stay clear of the smallest em
// (16 units) the format allows.
constexpr unsigned units_per_pixel = 8;

class Bytes {
public:
    void u8(unsigned v) { b_.push_back(static_cast<char>(v & 0xFF)); }
    void u16(unsigned v) {
        u8(v >> 8);
        u8(v);
    }
    void i16(int v) { u16(static_cast<unsigned>(v) & 0xFFFF); }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void tag(const char* t) { b_.append(t, 4); }
    void zeros(size_t n) { b_.append(n, '\0'); }
    void raw(const std::string& s) { b_ += s; }
    void pad4() { b_.append((4 - b_.size() % 4) % 4, '\0'); }
    size_t size() const { return b_.size(); }
    std::string& str() { return b_; }
    void put_u32_at(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    }

private:
    std::string b_;
};

uint32_t checksum(const std::string& s, size_t from, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < length ? static_cast<uint8_t>(s[from + i + k]) : 0);
        sum += word;
    }
    return sum;
}

// The hints of the format's binary searches over n entries: the largest
// power of two not above n, and its exponent.
std::pair<unsigned, unsigned> binary_search_steps(unsigned n) {
    unsigned search = 1, selector = 0;
    while (search * 2 <= n) {
        search *= 2;
        ++selector;
    }
    return {search, selector};
}

struct Rect {
    int x0, y0, x1, y1;  // font units, y up; x0 < x1, y0 < y1
};

struct Glyph {
    std::vector<Rect> rects;
};

// The rectangles of one glyph: runs of set pixels per row, each run joined
// with identical runs straight below it.
Glyph outline(const PsfFont& f, uint8_t ch, unsigned ascent) {
    struct Run {
        unsigned x0, x1, top, bottom;  // pixels; rows top..bottom-1
    };
    std::vector<Run> done, open;
    for (unsigned y = 0; y < f.height; ++y) {
        std::vector<Run> row;
        for (unsigned x = 0; x < f.width;) {
            if (!f.pixel(ch, x, y)) {
                ++x;
                continue;
            }
            unsigned x0 = x;
            while (x < f.width && f.pixel(ch, x, y)) ++x;
            row.push_back({x0, x, y, y + 1});
        }
        std::vector<Run> still_open;
        for (Run& r : row) {
            auto same = std::find_if(open.begin(), open.end(), [&](const Run& o) { return o.x0 == r.x0 && o.x1 == r.x1; });
            if (same != open.end()) {
                r.top = same->top;
                open.erase(same);
            }
            still_open.push_back(r);
        }
        done.insert(done.end(), open.begin(), open.end());
        open = std::move(still_open);
    }
    done.insert(done.end(), open.begin(), open.end());
    Glyph g;
    const int u = units_per_pixel;
    for (const Run& r : done)
        g.rects.push_back({int(r.x0) * u, (int(ascent) - int(r.bottom)) * u, int(r.x1) * u, (int(ascent) - int(r.top)) * u});
    return g;
}

// glyf flags.
constexpr uint8_t on_curve = 0x01, x_short = 0x02, y_short = 0x04, x_same_or_positive = 0x10,
                  y_same_or_positive = 0x20;

// One glyph's glyf entry (empty for a glyph without pixels); its bounding box in box.
std::string glyph_data(const Glyph& g, Rect& box) {
    if (g.rects.empty()) {
        box = {0, 0, 0, 0};
        return "";
    }
    box = g.rects.front();
    for (const Rect& r : g.rects)
        box = {std::min(box.x0, r.x0), std::min(box.y0, r.y0), std::max(box.x1, r.x1), std::max(box.y1, r.y1)};
    Bytes b;
    b.i16(static_cast<int>(g.rects.size()));
    b.i16(box.x0);
    b.i16(box.y0);
    b.i16(box.x1);
    b.i16(box.y1);
    for (size_t i = 0; i < g.rects.size(); ++i) b.u16(static_cast<unsigned>(4 * i + 3));
    b.u16(0);  // no instructions
    std::string flags, xs, ys;
    int px = 0, py = 0;
    for (const Rect& r : g.rects) {
        // Clockwise from the top left: top right, bottom right, bottom left.
        const std::array<std::pair<int, int>, 4> points = {{{r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}, {r.x0, r.y0}}};
        for (auto [x, y] : points) {
            int dx = x - px, dy = y - py;
            px = x;
            py = y;
            uint8_t f = on_curve;
            auto coordinate = [&](int d, std::string& out, uint8_t short_flag, uint8_t same_flag) {
                if (d == 0) {
                    f |= same_flag;
                } else if (d > -256 && d < 256) {
                    f |= short_flag;
                    if (d > 0) f |= same_flag;
                    out += static_cast<char>(std::abs(d));
                } else {
                    out += static_cast<char>((d >> 8) & 0xFF);
                    out += static_cast<char>(d & 0xFF);
                }
            };
            coordinate(dx, xs, x_short, x_same_or_positive);
            coordinate(dy, ys, y_short, y_same_or_positive);
            flags += static_cast<char>(f);
        }
    }
    b.raw(flags);
    b.raw(xs);
    b.raw(ys);
    b.pad4();
    return b.str();
}

std::string utf16be(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

// Glyphs: .notdef, then one per CP437 byte.
constexpr unsigned glyph_count = 257;

// What the tables share: the cell's measures and every glyph's outline.
struct Layout {
    unsigned height = 0;             // pixels per cell row
    unsigned ascent = 0, descent = 0;  // pixels above and below the baseline
    int u = units_per_pixel;         // font units per pixel
    int em = 0, advance = 0;         // font units: the cell's height and width
    std::vector<std::string> glyphs;  // each glyph's glyf entry
    std::vector<Rect> boxes;         // each glyph's bounding box (empty for a glyph without pixels)
    Rect all{};                      // the box of every glyph and the cell
    unsigned max_points = 0, max_contours = 0;
};

Layout lay_out(const PsfFont& font) {
    Layout l;
    l.height = font.height;
    l.descent = font.height / 4;
    l.ascent = font.height - l.descent;
    l.em = static_cast<int>(font.height) * l.u;
    l.advance = static_cast<int>(font.width) * l.u;
    l.glyphs.resize(1);
    l.boxes.assign(1, Rect{0, 0, 0, 0});
    for (unsigned b = 0; b < 256; ++b) {
        Glyph g = outline(font, static_cast<uint8_t>(b), l.ascent);
        Rect box;
        l.glyphs.push_back(glyph_data(g, box));
        l.boxes.push_back(box);
        l.max_contours = std::max<unsigned>(l.max_contours, static_cast<unsigned>(g.rects.size()));
        l.max_points = std::max<unsigned>(l.max_points, static_cast<unsigned>(4 * g.rects.size()));
    }
    l.all = {0, -static_cast<int>(l.descent) * l.u, l.advance, static_cast<int>(l.ascent) * l.u};
    for (const Rect& r : l.boxes)
        if (r.x1 > r.x0)
            l.all = {std::min(l.all.x0, r.x0), std::min(l.all.y0, r.y0), std::max(l.all.x1, r.x1), std::max(l.all.y1, r.y1)};
    return l;
}

// glyf: the glyphs' outlines one after the other; loca: where each starts (long offsets), and the end.
void glyf_and_loca(const Layout& l, std::string& glyf_table, std::string& loca_table) {
    Bytes glyf, loca;
    for (const std::string& g : l.glyphs) {
        loca.u32(static_cast<uint32_t>(glyf.size()));
        glyf.raw(g);
    }
    loca.u32(static_cast<uint32_t>(glyf.size()));
    glyf_table = glyf.str();
    loca_table = loca.str();
}

// cmap: one format 4 subtable (Windows, Unicode BMP) taking each CP437 byte's
// Unicode character to its glyph, in segments of consecutive characters.
std::string cmap_table() {
    std::map<uint16_t, uint16_t> to_glyph;
    for (unsigned b = 0; b < 256; ++b) to_glyph[static_cast<uint16_t>(cp437_to_unicode[b])] = static_cast<uint16_t>(1 + b);
    struct Segment {
        uint16_t start, end;
        int delta;
    };
    std::vector<Segment> segments;
    for (auto [code, glyph] : to_glyph) {
        int delta = int(glyph) - int(code);
        if (!segments.empty() && segments.back().end + 1 == code && segments.back().delta == delta)
            segments.back().end = code;
        else
            segments.push_back({code, code, delta});
    }
    segments.push_back({0xFFFF, 0xFFFF, 1});
    const unsigned n = static_cast<unsigned>(segments.size());
    const auto [search, selector] = binary_search_steps(n);
    Bytes sub;
    sub.u16(4);                   // format
    sub.u16(16 + 8 * n);          // length
    sub.u16(0);                   // language
    sub.u16(2 * n);               // segCountX2
    sub.u16(2 * search);          // searchRange
    sub.u16(selector);            // entrySelector
    sub.u16(2 * n - 2 * search);  // rangeShift
    for (const Segment& s : segments) sub.u16(s.end);  // endCode
    sub.u16(0);                                        // reservedPad
    for (const Segment& s : segments) sub.u16(s.start);  // startCode
    for (const Segment& s : segments) sub.u16(static_cast<unsigned>(s.delta) & 0xFFFF);  // idDelta
    for (size_t i = 0; i < n; ++i) sub.u16(0);  // idRangeOffset: the deltas do it all
    Bytes cmap;
    cmap.u16(0);   // version
    cmap.u16(1);   // numTables
    cmap.u16(3);   // platformID: Windows
    cmap.u16(1);   // encodingID: Unicode BMP
    cmap.u32(12);  // offset of the subtable
    cmap.raw(sub.str());
    return cmap.str();
}

// head; its checksum adjustment is filled in once the whole file is laid out.
std::string head_table(const Layout& l) {
    Bytes h;
    h.u32(0x00010000);  // version
    h.u32(0x00010000);  // fontRevision 1.0
    h.u32(0);           // checksumAdjustment
    h.u32(0x5F0F3CF5);  // magicNumber
    h.u16(0x000B);      // flags: baseline at y 0, left side bearing at x 0, whole-pixel sizes
    h.u16(static_cast<unsigned>(l.em));  // unitsPerEm
    h.zeros(16);        // created, modified
    h.i16(l.all.x0);    // xMin
    h.i16(l.all.y0);    // yMin
    h.i16(l.all.x1);    // xMax
    h.i16(l.all.y1);    // yMax
    h.u16(0);           // macStyle
    h.u16(l.height);    // lowestRecPPEM
    h.i16(2);           // fontDirectionHint
    h.i16(1);           // indexToLocFormat: long loca offsets
    h.i16(0);           // glyphDataFormat
    return h.str();
}

// hhea: every glyph a cell wide.
std::string hhea_table(const Layout& l) {
    int min_lsb = 0, min_rsb = 0, max_extent = 0;
    for (const Rect& r : l.boxes)
        if (r.x1 > r.x0) {
            min_lsb = std::min(min_lsb, r.x0);
            min_rsb = std::min(min_rsb, l.advance - r.x1);
            max_extent = std::max(max_extent, r.x1);
        }
    Bytes h;
    h.u32(0x00010000);                            // version
    h.i16(static_cast<int>(l.ascent) * l.u);      // ascender
    h.i16(-static_cast<int>(l.descent) * l.u);    // descender
    h.i16(0);                                     // lineGap
    h.u16(static_cast<unsigned>(l.advance));      // advanceWidthMax
    h.i16(min_lsb);                               // minLeftSideBearing
    h.i16(min_rsb);                               // minRightSideBearing
    h.i16(max_extent);                            // xMaxExtent
    h.i16(1);                                     // caretSlopeRise
    h.i16(0);                                     // caretSlopeRun
    h.i16(0);                                     // caretOffset
    h.zeros(8);                                   // reserved
    h.i16(0);                                     // metricDataFormat
    h.u16(glyph_count);                           // numberOfHMetrics
    return h.str();
}

// hmtx: each glyph's advance width (the cell's) and left side bearing.
std::string hmtx_table(const Layout& l) {
    Bytes m;
    for (const Rect& r : l.boxes) {
        m.u16(static_cast<unsigned>(l.advance));  // advanceWidth
        m.i16(r.x0);                              // lsb
    }
    return m.str();
}

// maxp, version 1.0: no instructions, no composite glyphs.
std::string maxp_table(const Layout& l) {
    Bytes m;
    m.u32(0x00010000);      // version
    m.u16(glyph_count);     // numGlyphs
    m.u16(l.max_points);    // maxPoints
    m.u16(l.max_contours);  // maxContours
    m.u16(0);               // maxCompositePoints
    m.u16(0);               // maxCompositeContours
    m.u16(2);               // maxZones
    m.zeros(16);            // maxTwilightPoints .. maxComponentDepth: none
    return m.str();
}

// name: family, style, unique name, full name, version, PostScript name, in
// UTF-16 for Windows; the family keeps only letters and digits.
std::string name_table(const std::string& family) {
    std::string safe;
    for (char c : family) safe += (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '-';
    const std::array<std::pair<unsigned, std::string>, 6> names = {
        {{1, safe}, {2, "Regular"}, {3, safe + " Regular"}, {4, safe + " Regular"}, {5, "Version 1.0"}, {6, safe + "-Regular"}}};
    Bytes n, strings;
    n.u16(0);                                            // format
    n.u16(names.size());                                 // count
    n.u16(static_cast<unsigned>(6 + 12 * names.size()));  // stringOffset
    for (const auto& [id, text] : names) {
        std::string s = utf16be(text);
        n.u16(3);                                      // platformID: Windows
        n.u16(1);                                      // encodingID: Unicode BMP
        n.u16(0x0409);                                 // languageID: English
        n.u16(id);                                     // nameID
        n.u16(static_cast<unsigned>(s.size()));        // length
        n.u16(static_cast<unsigned>(strings.size()));  // offset
        strings.raw(s);
    }
    n.raw(strings.str());
    return n.str();
}

// OS/2, version 4.
std::string os2_table(const Layout& l) {
    const int em = l.em;
    uint16_t first = 0xFFFF, last = 0;
    for (char32_t c : cp437_to_unicode) {
        first = std::min<uint16_t>(first, static_cast<uint16_t>(c));
        last = std::max<uint16_t>(last, static_cast<uint16_t>(c));
    }
    Bytes o;
    o.u16(4);           // version
    o.i16(l.advance);   // xAvgCharWidth
    o.u16(400);         // usWeightClass: regular
    o.u16(5);           // usWidthClass: normal
    o.u16(0);           // fsType: installable
    o.i16(em / 2);      // ySubscriptXSize
    o.i16(em / 2);      // ySubscriptYSize
    o.i16(0);           // ySubscriptXOffset
    o.i16(em / 4);      // ySubscriptYOffset
    o.i16(em / 2);      // ySuperscriptXSize
    o.i16(em / 2);      // ySuperscriptYSize
    o.i16(0);           // ySuperscriptXOffset
    o.i16(em / 4);      // ySuperscriptYOffset
    o.i16(l.u);         // yStrikeoutSize
    o.i16(em / 4);      // yStrikeoutPosition
    o.i16(0);           // sFamilyClass
    o.u8(2);            // panose: text and display,
    o.zeros(2);         //   any serif and weight,
    o.u8(9);            //   monospaced,
    o.zeros(6);         //   the rest any
    o.u32(0x00000003);  // ulUnicodeRange1: Basic Latin, Latin-1
    o.u32(0);           // ulUnicodeRange2
    o.u32(0);           // ulUnicodeRange3
    o.u32(0);           // ulUnicodeRange4
    o.tag("NONE");      // achVendID
    o.u16(0x00C0);      // fsSelection: regular, use the typographic metrics
    o.u16(first);       // usFirstCharIndex
    o.u16(last);        // usLastCharIndex
    o.i16(static_cast<int>(l.ascent) * l.u);    // sTypoAscender
    o.i16(-static_cast<int>(l.descent) * l.u);  // sTypoDescender
    o.i16(0);                                   // sTypoLineGap
    o.u16(l.ascent * l.u);                      // usWinAscent
    o.u16(l.descent * l.u);                     // usWinDescent
    o.u32(0x00000001);  // ulCodePageRange1: code page 1252
    o.u32(0x80000000);  // ulCodePageRange2: code page 437
    o.i16(em / 2);      // sxHeight
    o.i16(em * 3 / 4);  // sCapHeight
    o.u16(0);           // usDefaultChar
    o.u16(0x20);        // usBreakChar
    o.u16(1);           // usMaxContext
    return o.str();
}

// post, version 3: no glyph names; monospaced.
std::string post_table(const Layout& l) {
    Bytes p;
    p.u32(0x00030000);                               // version
    p.u32(0);                                        // italicAngle
    p.i16(-static_cast<int>(l.descent) * l.u / 2);  // underlinePosition
    p.i16(l.u);                                      // underlineThickness
    p.u32(1);                                        // isFixedPitch
    p.zeros(16);                                     // minMemType42 .. maxMemType1
    return p.str();
}

// The file: the table directory, then the tables in tag order, each on a
// 4-byte boundary; last, head's checksum adjustment makes the whole file's
// checksum come out as the format requires.
std::string font_file(const std::map<std::string, std::string>& tables) {
    const unsigned n = static_cast<unsigned>(tables.size());
    const auto [search, selector] = binary_search_steps(n);
    Bytes out;
    out.u32(0x00010000);            // sfntVersion: TrueType outlines
    out.u16(n);                     // numTables
    out.u16(16 * search);           // searchRange
    out.u16(selector);              // entrySelector
    out.u16(16 * n - 16 * search);  // rangeShift
    size_t offset = 12 + 16 * n, head_at = 0;
    std::string body;
    for (const auto& [tag, data] : tables) {
        if (tag == "head") head_at = offset;
        out.tag(tag.c_str());                             // tableTag
        out.u32(checksum(data, 0, data.size()));          // checksum
        out.u32(static_cast<uint32_t>(offset));           // offset
        out.u32(static_cast<uint32_t>(data.size()));      // length
        body += data;
        body.append((4 - data.size() % 4) % 4, '\0');
        offset = 12 + 16 * n + body.size();
    }
    out.raw(body);
    out.put_u32_at(head_at + 8, 0xB1B0AFBAu - checksum(out.str(), 0, out.size()));
    return out.str();
}

}  // namespace

std::string make_web_font(const PsfFont& font, const std::string& family, WebFontMetrics* metrics) {
    const Layout l = lay_out(font);
    if (metrics) *metrics = {units_per_pixel, l.ascent, l.descent};
    std::map<std::string, std::string> tables;
    glyf_and_loca(l, tables["glyf"], tables["loca"]);
    tables["cmap"] = cmap_table();
    tables["head"] = head_table(l);
    tables["hhea"] = hhea_table(l);
    tables["hmtx"] = hmtx_table(l);
    tables["maxp"] = maxp_table(l);
    tables["name"] = name_table(family);
    tables["OS/2"] = os2_table(l);
    tables["post"] = post_table(l);
    return font_file(tables);
}

}  // namespace host
