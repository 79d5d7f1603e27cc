#include "host/condrv/render.h"

#include <cstdio>

#include "host/cp437.h"

namespace host {

namespace {

void append_hex(std::string& out, uint8_t b) {
    static const char digits[] = "0123456789abcdef";
    out += digits[b >> 4];
    out += digits[b & 15];
}

void append_pos(std::string& out, platform::CursorPosition p) {
    out += '[' + std::to_string(p.col) + ',' + std::to_string(p.row) + ']';
}

}  // namespace

const char* parse_state_name(condrv::ParseState st) {
    using condrv::ParseState;
    switch (st) {
    case ParseState::Normal: return "Normal";
    case ParseState::Escape: return "Escape";
    case ParseState::Params: return "Params";
    case ParseState::Quoted: return "Quoted";
    case ParseState::BinaryParams: return "BinaryParams";
    case ParseState::Gather: return "Gather";
    case ParseState::Recording: return "Recording";
    }
    return "?";
}

std::string render_text(const pc::Machine& m, uint8_t page) {
    std::string out;
    for (uint8_t r = 0; r < m.display_rows(); ++r) {
        std::string line;
        size_t keep = 0;
        for (uint8_t c = 0; c < m.columns(); ++c) {
            uint8_t ch = m.cell(page, r, c).ch;
            line += cp437_utf8(ch);
            if (ch != ' ' && ch != 0) keep = line.size();
        }
        line.resize(keep);
        out += line;
        out += '\n';
    }
    return out;
}

std::string render_ansi(const pc::Machine& m, uint8_t page, bool ice) {
    return render_ansi(m, page, ice ? BlinkStyle::bright : BlinkStyle::blink);
}

std::string render_ansi(const pc::Machine& m, uint8_t page, BlinkStyle blink) {
    std::string out;
    for (uint8_t r = 0; r < m.display_rows(); ++r) {
        int current = -1;
        for (uint8_t c = 0; c < m.columns(); ++c) {
            platform::Cell cell = m.cell(page, r, c);
            if (cell.attr != current) {
                current = cell.attr;
                CellColours colours = cell_colours(cell.attr, blink);
                out += "\x1b[0;";
                out += std::to_string(sgr_foreground(colours.fg));
                out += ';';
                out += std::to_string(sgr_background(colours.bg));
                if (colours.blink) out += ';' + std::to_string(sgr_blink);
                out += 'm';
            }
            out += cp437_utf8(cell.ch);
        }
        out += "\x1b[0m\n";
    }
    return out;
}

std::string render_json(const Session& s, uint8_t page) {
    const pc::Machine& m = s.machine();
    const condrv::DriverState& d = s.driver().state();
    std::string o = "{";
    auto key = [&](const char* k) {
        if (o.size() > 1) o += ',';
        o += '"';
        o += k;
        o += "\":";
    };
    auto num = [&](const char* k, unsigned v) {
        key(k);
        o += std::to_string(v);
    };
    auto boolean = [&](const char* k, bool v) {
        key(k);
        o += v ? "true" : "false";
    };
    auto str = [&](const char* k, const std::string& v) {
        key(k);
        o += '"' + v + '"';
    };
    num("mode", m.bios_data_byte(pc::bda::video_mode));
    num("cols", m.columns());
    num("bda_rows", m.bios_data_byte(pc::bda::rows_minus_one));
    num("page", m.active_page());
    key("cursor");
    append_pos(o, m.cursor(m.active_page()));
    key("driver_cursor");
    append_pos(o, {d.cursor_col, d.cursor_row});
    num("screen_rows", d.screen_rows);
    num("text_attr", d.text_attr);
    boolean("wrap", d.wrap_enabled == 0xFF);
    boolean("reserve_bottom_line", d.reserve_bottom_line != 0);
    str("param_mode", d.param_mode == condrv::text_param_mode ? "text" : "binary");
    str("parse_state", parse_state_name(d.parse_state));
    str("backend", d.backend == condrv::OutputBackend::Bios ? "bios" : "direct");
    num("bells", static_cast<unsigned>(m.bells()));

    std::string inject;
    for (uint8_t i = 0; i < d.inject.count(); ++i) append_hex(inject, d.inject.ptr()[i]);
    str("inject", inject);
    key("saved_cursor");
    append_pos(o, d.saved_cursor);
    key("cursor_slots");
    o += '[';
    for (size_t i = 0; i < d.cursor_slots.size(); ++i) {
        if (i) o += ',';
        append_pos(o, d.cursor_slots[i]);
    }
    o += ']';
    num("save_top", d.save_top);
    num("save_mark", d.save_mark);
    std::string head;
    for (uint8_t b : d.string_store) {
        append_hex(head, b);
        if (b == 0) break;
    }
    str("string_store_head", head);
    std::string table;
    for (uint8_t i = 0; i < d.param_base; ++i) append_hex(table, d.key_param_area[i]);
    str("key_table", table);
    num("pending_scan", d.pending_scan);

    key("cells");
    o += '[';
    for (uint8_t r = 0; r < m.display_rows(); ++r) {
        if (r) o += ',';
        o += '"';
        for (uint8_t c = 0; c < m.columns(); ++c) {
            platform::Cell cell = m.cell(page, r, c);
            append_hex(o, cell.ch);
            append_hex(o, cell.attr);
        }
        o += '"';
    }
    o += "]}";
    return o;
}

}  // namespace host
