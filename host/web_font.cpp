// The font is the smallest TrueType file browsers accept: the ten required
// tables (OS/2, cmap, glyf, head, hhea, hmtx, loca, maxp, name, post), no
// hinting instructions, no kerning. Glyph 0 is the empty .notdef glyph;
// glyph 1 + b draws CP437 byte b. An outline is a set of rectangles: each
// run of set pixels on a glyph row, joined with the same run on the rows
// below it, drawn clockwise (filled under the non-zero rule); rectangles only
// touch along whole pixel edges, which fills exactly the set pixels.
#include "host/web_font.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "host/cp437.h"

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

}  // namespace

std::string make_web_font(const PsfFont& font, const std::string& family, WebFontMetrics* metrics) {
    const unsigned descent = font.height / 4, ascent = font.height - descent;
    const int u = units_per_pixel;
    const int em = static_cast<int>(font.height) * u, advance = static_cast<int>(font.width) * u;
    if (metrics) *metrics = {units_per_pixel, ascent, descent};

    // Glyphs: .notdef, then one per CP437 byte.
    constexpr unsigned glyph_count = 257;
    std::vector<std::string> glyphs(1);
    std::vector<Rect> boxes(1, Rect{0, 0, 0, 0});
    unsigned max_points = 0, max_contours = 0;
    for (unsigned b = 0; b < 256; ++b) {
        Glyph g = outline(font, static_cast<uint8_t>(b), ascent);
        Rect box;
        glyphs.push_back(glyph_data(g, box));
        boxes.push_back(box);
        max_contours = std::max<unsigned>(max_contours, static_cast<unsigned>(g.rects.size()));
        max_points = std::max<unsigned>(max_points, static_cast<unsigned>(4 * g.rects.size()));
    }
    Rect all{0, -static_cast<int>(descent) * u, advance, static_cast<int>(ascent) * u};
    for (const Rect& r : boxes)
        if (r.x1 > r.x0) all = {std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1), std::max(all.y1, r.y1)};

    std::map<std::string, std::string> tables;
    // glyf and loca (long offsets).
    {
        Bytes glyf, loca;
        for (const std::string& g : glyphs) {
            loca.u32(static_cast<uint32_t>(glyf.size()));
            glyf.raw(g);
        }
        loca.u32(static_cast<uint32_t>(glyf.size()));
        tables["glyf"] = glyf.str();
        tables["loca"] = loca.str();
    }
    // cmap: one format 4 subtable (Windows, Unicode BMP).
    {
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
        sub.u16(4);
        sub.u16(16 + 8 * n);  // length
        sub.u16(0);           // language
        sub.u16(2 * n);
        sub.u16(2 * search);
        sub.u16(selector);
        sub.u16(2 * n - 2 * search);
        for (const Segment& s : segments) sub.u16(s.end);
        sub.u16(0);
        for (const Segment& s : segments) sub.u16(s.start);
        for (const Segment& s : segments) sub.u16(static_cast<unsigned>(s.delta) & 0xFFFF);
        for (size_t i = 0; i < n; ++i) sub.u16(0);  // idRangeOffset: the deltas do it all
        Bytes cmap;
        cmap.u16(0);
        cmap.u16(1);
        cmap.u16(3);
        cmap.u16(1);
        cmap.u32(12);
        cmap.raw(sub.str());
        tables["cmap"] = cmap.str();
    }
    // head; its checksum adjustment is filled in once the whole file is laid out.
    {
        Bytes h;
        h.u32(0x00010000);
        h.u32(0x00010000);  // font revision 1.0
        h.u32(0);           // checksum adjustment
        h.u32(0x5F0F3CF5);
        h.u16(0x000B);  // baseline at y 0, left side bearing at x 0, whole-pixel sizes
        h.u16(static_cast<unsigned>(em));
        h.zeros(16);  // created, modified
        h.i16(all.x0);
        h.i16(all.y0);
        h.i16(all.x1);
        h.i16(all.y1);
        h.u16(0);  // style
        h.u16(font.height);
        h.i16(2);
        h.i16(1);  // long loca offsets
        h.i16(0);
        tables["head"] = h.str();
    }
    // hhea and hmtx: every glyph a cell wide.
    {
        Bytes h;
        h.u32(0x00010000);
        h.i16(static_cast<int>(ascent) * u);
        h.i16(-static_cast<int>(descent) * u);
        h.i16(0);
        h.u16(static_cast<unsigned>(advance));
        int min_lsb = 0, min_rsb = 0, max_extent = 0;
        for (const Rect& r : boxes)
            if (r.x1 > r.x0) {
                min_lsb = std::min(min_lsb, r.x0);
                min_rsb = std::min(min_rsb, advance - r.x1);
                max_extent = std::max(max_extent, r.x1);
            }
        h.i16(min_lsb);
        h.i16(min_rsb);
        h.i16(max_extent);
        h.i16(1);
        h.i16(0);
        h.i16(0);
        h.zeros(8);
        h.i16(0);
        h.u16(glyph_count);
        tables["hhea"] = h.str();
        Bytes m;
        for (const Rect& r : boxes) {
            m.u16(static_cast<unsigned>(advance));
            m.i16(r.x0);
        }
        tables["hmtx"] = m.str();
    }
    // maxp, version 1.0: no instructions, no composite glyphs.
    {
        Bytes m;
        m.u32(0x00010000);
        m.u16(glyph_count);
        m.u16(max_points);
        m.u16(max_contours);
        m.u16(0);
        m.u16(0);
        m.u16(2);  // zones
        m.zeros(16);
        tables["maxp"] = m.str();
    }
    // name: family, style, unique name, full name, version, PostScript name.
    {
        std::string safe;
        for (char c : family) safe += (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '-';
        const std::array<std::pair<unsigned, std::string>, 6> names = {
            {{1, safe}, {2, "Regular"}, {3, safe + " Regular"}, {4, safe + " Regular"}, {5, "Version 1.0"}, {6, safe + "-Regular"}}};
        Bytes n, strings;
        n.u16(0);
        n.u16(names.size());
        n.u16(static_cast<unsigned>(6 + 12 * names.size()));
        for (const auto& [id, text] : names) {
            std::string s = utf16be(text);
            n.u16(3);
            n.u16(1);
            n.u16(0x0409);
            n.u16(id);
            n.u16(static_cast<unsigned>(s.size()));
            n.u16(static_cast<unsigned>(strings.size()));
            strings.raw(s);
        }
        n.raw(strings.str());
        tables["name"] = n.str();
    }
    // OS/2, version 4.
    {
        Bytes o;
        o.u16(4);
        o.i16(advance);  // average width
        o.u16(400);      // regular weight
        o.u16(5);        // normal width
        o.u16(0);        // installable
        for (int i = 0; i < 2; ++i) o.i16(em / 2);  // subscript size, offset
        o.i16(0);
        o.i16(em / 4);
        for (int i = 0; i < 2; ++i) o.i16(em / 2);  // superscript size, offset
        o.i16(0);
        o.i16(em / 4);
        o.i16(u);       // strikeout size
        o.i16(em / 4);  // strikeout position
        o.i16(0);       // family class
        o.u8(2);  // PANOSE: text and display, ..., monospaced
        o.zeros(2);
        o.u8(9);
        o.zeros(6);
        o.u32(0x00000003);  // Basic Latin, Latin-1
        o.u32(0);
        o.u32(0);
        o.u32(0);
        o.tag("NONE");
        o.u16(0x00C0);  // regular, use the typographic metrics
        uint16_t first = 0xFFFF, last = 0;
        for (char32_t c : cp437_to_unicode) {
            first = std::min<uint16_t>(first, static_cast<uint16_t>(c));
            last = std::max<uint16_t>(last, static_cast<uint16_t>(c));
        }
        o.u16(first);
        o.u16(last);
        o.i16(static_cast<int>(ascent) * u);
        o.i16(-static_cast<int>(descent) * u);
        o.i16(0);
        o.u16(ascent * u);
        o.u16(descent * u);
        o.u32(0x00000001);  // code page 1252
        o.u32(0x80000000);  // code page 437
        o.i16(em / 2);      // x height
        o.i16(em * 3 / 4);  // cap height
        o.u16(0);
        o.u16(0x20);
        o.u16(1);
        tables["OS/2"] = o.str();
    }
    // post, version 3: no glyph names; monospaced.
    {
        Bytes p;
        p.u32(0x00030000);
        p.u32(0);
        p.i16(-static_cast<int>(descent) * u / 2);
        p.i16(u);
        p.u32(1);
        p.zeros(16);
        tables["post"] = p.str();
    }

    // The file: the table directory, then the tables in tag order, each on a 4-byte boundary.
    const unsigned n = static_cast<unsigned>(tables.size());
    const auto [search, selector] = binary_search_steps(n);
    Bytes out;
    out.u32(0x00010000);
    out.u16(n);
    out.u16(16 * search);
    out.u16(selector);
    out.u16(16 * n - 16 * search);
    size_t offset = 12 + 16 * n, head_at = 0;
    std::string body;
    for (auto& [tag, data] : tables) {
        if (tag == "head") head_at = offset;
        out.tag(tag.c_str());
        out.u32(checksum(data, 0, data.size()));
        out.u32(static_cast<uint32_t>(offset));
        out.u32(static_cast<uint32_t>(data.size()));
        body += data;
        body.append((4 - data.size() % 4) % 4, '\0');
        offset = 12 + 16 * n + body.size();
    }
    out.raw(body);
    out.put_u32_at(head_at + 8, 0xB1B0AFBAu - checksum(out.str(), 0, out.size()));
    return out.str();
}

}  // namespace host
