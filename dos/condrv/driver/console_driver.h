// The resident console driver: one object holding every piece of state the
// driver keeps from load to restart (screen model, command parser, command
// sets, key table, input side) and the routines that act on it.
//
// The driver knows the PC only through platform::ConsolePc (the video
// services and the keyboard BIOS). Its member functions are defined in the
// .ipp files of dos/condrv/engine/ and dos/condrv/driver/ and instantiated once per
// machine type in dos/condrv/driver/instance.cpp, so the BIOS calls inline into
// the byte path.
//
// All state is fixed-size and lives inside the object; nothing is allocated.
#pragma once

#include <array>
#include <cstdint>

#include "common/binary_commands.h"
#include "common/command_codes.h"
#include "platform/console.h"
#include "platform/device_driver.h"

namespace condrv {

// The command language's names (common/command_codes.h).
using common::esc;
using common::text_param_mode;  // any other value of param_mode is binary mode
namespace text_final = common::text_final;
namespace command_byte = common::command_byte;
namespace value_byte = common::value_byte;
namespace binary = common::binary;  // the binary-mode commands' schemas

enum class ParseState : uint8_t {
    Normal,
    Escape,
    Params,
    Quoted,
    BinaryParams,
    Gather,
    Recording,
};

enum class OutputBackend : uint8_t { Bios, Direct };

// The four ways the cursor commands move.
enum class Direction : uint8_t { Up, Down, Left, Right };

inline constexpr uint8_t first_command_byte = command_byte::first;
inline constexpr uint8_t max_binary_params = 5;   // the sixth parameter byte abandons a sequence
inline constexpr uint8_t gather_capacity = 8;     // the most bytes one gathering stage takes
inline constexpr uint16_t key_param_area_size = 256;
inline constexpr uint8_t initial_param_base = 4;  // after the preloaded key definition
inline constexpr uint8_t max_key_table_bytes = 247;
inline constexpr uint16_t save_area_size = 10000;
inline constexpr uint16_t string_store_size = 512;
inline constexpr uint8_t cursor_slot_count = 16;
inline constexpr uint8_t report_size = 9;

// ---- device driver frame ----
// A far address in the PC's memory.
struct FarPtr {
    uint16_t offset = 0;
    uint16_t segment = 0;
    friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

// The status words the frame writes into a request header.
inline constexpr uint16_t status_done = platform::device_status::done;                                 // 0x0100
inline constexpr uint16_t status_busy = platform::device_status::busy | platform::device_status::done; // 0x0300
inline constexpr uint16_t status_error = platform::device_status::error | platform::device_status::done |
                                         platform::device_status::unknown_command;                   // 0x8103

inline constexpr uint16_t device_attribute = 0x8013;  // character device, fast output, standard in and out
inline constexpr char device_name[] = "CON     ";
inline constexpr uint16_t driver_stack_size = 256;

// The sign-on text, stored in the image with scramble_offset added to every byte;
// the byte that unscrambles to 0 ends it.
inline constexpr char sign_on_text[] = "condrv 0.1.0: console driver installed\r\n";
inline constexpr uint8_t scramble_offset = 0x4B;

// The driver's image: one segment, from the device header to the top of the
// driver stack. The entries are routines of the driver object placed at these
// offsets; the bytes there are a far return (strategy and interrupt entries)
// or an interrupt return (the two interrupt handlers).
namespace image {
inline constexpr uint16_t header = 0x0000;
inline constexpr uint16_t strategy_entry = 0x0012;
inline constexpr uint16_t interrupt_entry = 0x0013;
inline constexpr uint16_t fast_output_entry = 0x0014;
inline constexpr uint16_t ctrl_break_entry = 0x0015;
inline constexpr uint16_t sign_on = 0x0016;
inline constexpr uint16_t sign_on_size = sizeof sign_on_text;  // the terminating byte included
inline constexpr uint16_t stack_bottom = static_cast<uint16_t>((sign_on + sign_on_size + 1) & ~1u);
inline constexpr uint16_t stack_top = static_cast<uint16_t>(stack_bottom + driver_stack_size);
inline constexpr uint16_t size = stack_top;  // the end of the resident part
}  // namespace image

// The injected input queue: a view on a run of bytes owned elsewhere in the
// driver (a replacement text in the key table, or the cursor report). It never
// copies; setting it drops whatever was still unread.
class InjectQueue {
public:
    void set(const uint8_t* run, uint8_t count) {
        ptr_ = run;
        count_ = count;
    }
    void clear() { count_ = 0; }
    bool is_empty() const { return count_ == 0; }
    uint8_t front() const { return *ptr_; }
    uint8_t take() {
        --count_;
        return *ptr_++;
    }
    const uint8_t* ptr() const { return ptr_; }
    uint8_t count() const { return count_; }

private:
    const uint8_t* ptr_ = nullptr;
    uint8_t count_ = 0;
};

// The driver's state, as the host tools and tests may read it. Every member
// has a field in host/condrv/script/state_fields.cpp (its build fails until a new one
// does), which the dump, the scripts and the two-driver comparisons read.
struct DriverState {
    // ---- screen model ----
    uint8_t screen_rows = 25;
    uint8_t screen_cols = 0;
    uint8_t video_page = 0;
    uint8_t cursor_col = 0;
    uint8_t cursor_row = 0;
    uint8_t text_attr = 0x07;
    uint8_t wrap_enabled = 0xFF;
    uint8_t reserve_bottom_line = 0;
    OutputBackend backend = OutputBackend::Bios;

    // ---- command stream parser ----
    ParseState parse_state = ParseState::Normal;
    uint8_t param_mode = text_param_mode;
    uint8_t saved_param_mode = text_param_mode;
    uint8_t binary_param_count = 0;
    uint8_t quote_char = 0;
    // A string character was stored on the last byte of the area, where param_ptr
    // cannot move on: it already stands on the last character stored.
    bool string_at_area_end = false;
    uint8_t param_base = initial_param_base;  // index in key_param_area
    uint8_t param_ptr = initial_param_base;   // index in key_param_area, never below param_base
    uint8_t gather_count = 0;
    uint8_t gather_total = 0;
    std::array<uint8_t, gather_capacity> gather_bytes{};

    // The key table from its first byte up to param_base, then the parameter record.
    // Preloaded: Ctrl+PrtSc (0, scan code 72h) gives Ctrl-P (10h).
    std::array<uint8_t, key_param_area_size> key_param_area{0x04, 0x00, 0x72, 0x10};

    // ---- text-mode commands ----
    platform::CursorPosition saved_cursor{};
    std::array<uint8_t, report_size> report_buffer{esc, '[', 0, 0, ';', 0, 0, 'R', 0x0D};
    InjectQueue inject;

    // ---- binary-mode commands ----
    std::array<platform::CursorPosition, cursor_slot_count> cursor_slots{};
    // Holds text_attr while a drawing command lends it out; the save stack uses the
    // same byte as save_fitted at other times.
    uint8_t attr_scratch = 0;
    // save_fitted: 1 when the last save stored its rectangle, 0 when it did not fit.
    uint8_t& save_fitted() { return attr_scratch; }
    uint8_t save_fitted() const { return attr_scratch; }

    // ---- screen-region save stack ----
    std::array<uint8_t, save_area_size> save_area{};
    uint16_t save_top = 0;
    uint16_t save_mark = 0;
    platform::CursorPosition cursor_keep{};

    // ---- stored string ----
    std::array<uint8_t, string_store_size> string_store{};
    uint16_t string_index = 0;
    // Set while a replay runs: a replay command met inside it is ignored and a
    // record command refused, so a string cannot replay itself without end or
    // move string_index under the running replay.
    bool replaying = false;

    // ---- keyboard input ----
    uint8_t pending_scan = 0;

    // ---- device driver frame ----
    uint16_t image_segment = 0;      // where the image was loaded
    FarPtr request_ptr{};            // the request being served, set by the strategy entry
    uint16_t caller_ss = 0;          // the caller's stack while the interrupt entry runs
    uint16_t caller_sp = 0;
};

template <platform::ConsolePc Pc>
class ConsoleDriver {
public:
    using Handler = void (ConsoleDriver::*)();
    // A command table row calls its command through a plain function, so that a
    // dispatch is one indirect call with no member-pointer adjustment to make.
    using CommandHandler = void (*)(ConsoleDriver&);
    // A binary-mode command may gather bytes after its command byte before its
    // handler runs: first cursor_bytes (0, or a column and a row, which place
    // the cursor as soon as they are in), then operand_bytes, which the handler
    // finds in gather_bytes. Both come from the command's schema
    // (common/binary_commands.h). Text-mode commands gather nothing.
    struct CommandRow {
        constexpr CommandRow(uint8_t c, CommandHandler h, uint8_t cursor = 0, uint8_t operands = 0)
            : code(c), cursor_bytes(cursor), operand_bytes(operands),
              first_stage(cursor != 0 ? cursor : operands), after_cursor(cursor != 0 ? operands : 0), handler(h) {}
        template <size_t before, size_t operands>
        constexpr CommandRow(const common::binary::Command<before, operands>& c, CommandHandler h)
            : CommandRow(c.code, h, c.cursor_bytes(), c.after_cursor_bytes()) {}
        uint8_t code;
        uint8_t cursor_bytes;
        uint8_t operand_bytes;
        uint8_t first_stage;   // what gathering takes first: the cursor bytes, or else the operands
        uint8_t after_cursor;  // what it takes after the cursor bytes
        CommandHandler handler;  // after the bytes, so that a row takes 16 bytes
    };
    template <Handler command>
    static void run(ConsoleDriver& d) {
        (d.*command)();
    }

    explicit ConsoleDriver(Pc& pc) : pc_(pc) {}
    ConsoleDriver(const ConsoleDriver&) = delete;  // the inject queue points into the object
    ConsoleDriver& operator=(const ConsoleDriver&) = delete;

    const DriverState& state() const { return s_; }
    Pc& pc() { return pc_; }

    // Write requests take two shortcuts: a run of glyphs on one row is one step
    // of the machine's where it offers that (platform::GlyphRuns) and the
    // request's bytes lie where no video call writes, and a text-mode sequence
    // that lies whole in the request is parsed in one pass. Off, every glyph
    // makes its calls one at a time and every byte of a sequence takes the
    // parser's states in turn. The two ways leave the same machine at the end
    // of every request, which the tests check.
    void set_glyph_runs(bool on) { glyph_runs_ = on; }

    // ---- command stream parser ----
    void parse_byte(uint8_t b);
    uint8_t next_param();
    uint8_t count_param();

    // ---- screen model ----
    static uint8_t text_rows(uint8_t rows_byte, uint8_t reserve);
    [[gnu::always_inline]] inline void refresh_geometry();
    [[gnu::always_inline]] inline platform::CursorPosition read_cursor();
    [[gnu::always_inline]] inline void set_cursor(uint8_t col, uint8_t row, uint8_t page);
    void teletype_out(uint8_t b);
    [[gnu::always_inline]] inline void teletype_byte(uint8_t b);  // teletype_out's body, for inlining
    [[gnu::always_inline]] inline const uint8_t* teletype_run(const uint8_t* p, const uint8_t* end);
    void scroll_up_line();

    // Command tables, each ended by a row with code 0.
    static const CommandRow text_command_table[];
    static const CommandRow binary_command_table[];

    // ---- device driver frame ----
    // What the loader does before it sends the initialisation request: puts the
    // image (device header, entries, scrambled sign-on text, driver stack) at
    // segment:0000 and stands the four entries at their offsets. False when the
    // PC has no room left for the entries.
    bool load_image(uint16_t segment);
    void strategy_entry();     // far call, ES:BX = the request header
    void interrupt_entry();    // far call: serves the request at request_ptr
    void fast_output_entry();  // INT 29h, AL = the character
    void ctrl_break_entry();   // INT 1Bh
    using RequestHandler = uint16_t (ConsoleDriver::*)();  // yields the status word
    static const RequestHandler request_dispatch_table[platform::device_command::count];

    // ---- key table ----
    // Sets the injected input queue to the replacement text when the keystroke
    // is redefined; changes nothing otherwise.
    void lookup_key(uint16_t keystroke);

private:
    // ---- parser states ----
    // parse_byte's body, inlined into the loops of the output paths.
    [[gnu::always_inline]] inline void parse_one(uint8_t b);
    [[gnu::always_inline]] inline void state_normal(uint8_t b);
    [[gnu::always_inline]] inline void state_escape(uint8_t b);
    [[gnu::always_inline]] inline void state_params(uint8_t b);
    [[gnu::always_inline]] inline const uint8_t* text_params_run(const uint8_t* p, const uint8_t* end);
    // Where a run of parameter bytes stopped: the first byte that is not a digit
    // or ';', the parameter being built (at ptr) and its value so far, and the
    // attribute that "m" makes of the parameters before it (see request_run_on).
    struct ParamDigits {
        const uint8_t* p;
        uint8_t ptr;
        uint8_t value;
        uint8_t attr;
    };
    [[gnu::always_inline]] static inline ParamDigits param_digits(uint8_t* area, const uint8_t* p, const uint8_t* end,
                                                                  uint8_t ptr, uint8_t value, uint8_t attr = 0);
    // A write request's text and text-mode sequences in one pass (see request_run_on).
    [[gnu::always_inline]] inline const uint8_t* request_run(const uint8_t* p, const uint8_t* end, bool glyph_runs);
    template <OutputBackend backend>
    [[gnu::always_inline]] inline const uint8_t* request_run_on(const uint8_t* p, const uint8_t* end, bool glyph_runs);
    void state_quoted(uint8_t b);
    void state_binary_params(uint8_t b);
    void state_gather(uint8_t b);
    void state_recording(uint8_t b);
    // For every final byte, the first row text_command_table holds for it
    // (no_row: none), found when the driver is compiled, with the table checked,
    // and copied into each driver so that a lookup is a single load. The binary
    // table needs no index: it has a row for every command byte, in order.
    using CommandIndex = std::array<uint8_t, 256>;
    static constexpr uint8_t no_row = 0xFF;
    static constexpr CommandIndex index_table(const CommandRow* table);
    static const CommandIndex text_command_index;
    // Runs the command of a final or command byte, or draws the byte when no
    // row has its code; a binary-mode command that gathers bytes starts gathering.
    template <bool binary>
    [[gnu::always_inline]] inline void dispatch(uint8_t b);
    // What every command starts with: the parser back in Normal, the record's
    // length byte stored and param_ptr on it, for next_param to read p1 first.
    [[gnu::always_inline]] inline void close_record();
    void start_gather(const CommandRow& row);
    void gather(uint8_t count);

    // ---- teletype output ----
    // What teletype output works on between the driver's state and the BIOS.
    struct Teletype {
        uint8_t attr = 0;
        uint8_t rows_byte = 0, cols = 0, page = 0, col = 0, row = 0;
    };
    Teletype teletype_begin() const;
    void teletype_end(const Teletype& t);
    template <OutputBackend backend>
    [[gnu::always_inline]] inline void teletype_step(Pc& pc, uint8_t b, Teletype& t);
    template <OutputBackend backend>
    [[gnu::always_inline]] inline const uint8_t* teletype_run_on(const uint8_t* p, const uint8_t* end);
    // k glyph steps for the glyphs from p on as one step of the machine's, from
    // the cursor and geometry t holds (as the machine holds them), which the
    // run keeps on its row: 0 < k <= t.cols - 1 - t.col. t then holds what the
    // steps left, p the byte after them.
    template <OutputBackend backend>
    [[gnu::always_inline]] inline void glyph_run(Pc& pc, const uint8_t*& p, uint8_t k, Teletype& t);

    // ---- output back end: the cell routines ----
    // Save and recolour read the same way, and recolour writes as the restore does.
    platform::Cell save_read_cell();
    void restore_write_cell();  // pops the cell below save_top onto the driver's cursor
    platform::Cell recolor_read_cell() { return save_read_cell(); }
    void recolor_write_cell(uint8_t ch, uint8_t attr) { write_cell(ch, attr); }
    void write_cell(uint8_t ch, uint8_t attr);
    // The cell's offset in the text buffer for the direct back end.
    static uint16_t direct_offset(uint8_t col, uint8_t row, uint8_t cols) {
        return static_cast<uint16_t>((row * cols + col) * 2);
    }
    uint16_t direct_offset() const { return direct_offset(s_.cursor_col, s_.cursor_row, s_.screen_cols); }
    // The direct back end's cell store: the character, then the attribute.
    [[gnu::always_inline]] static void store_cell(uint8_t* buffer, uint16_t offset, uint8_t ch, uint8_t attr) {
        buffer[offset] = ch;
        buffer[offset + 1] = attr;
    }

    // ---- drawing routines shared by the binary-mode commands and the save stack ----
    void cursor_from_bytes(uint8_t col_byte, uint8_t row_byte);
    // Moves the driver's cursor n cells, stopping at the last column and the last
    // row of the text area, and sets the BIOS cursor there.
    template <Direction d>
    [[gnu::always_inline]] inline void move_cursor_clamped(uint8_t n);
    void fill_rect(uint8_t width, uint8_t height, uint8_t ch, uint8_t attr);
    void draw_hline(uint16_t length, uint8_t attr, uint8_t ch);
    void draw_vline(uint8_t last_row, uint8_t ch, uint8_t attr);

    // ---- commands of the screen model and parser ----
    void cmd_select_backend();     // 0xFD
    void cmd_set_param_mode();     // 0xEB
    void cmd_save_param_mode();    // 0xEC
    void cmd_restore_param_mode(); // 0xED

    // ---- device driver frame: request handlers ----
    uint16_t req_initialise();
    uint16_t req_nothing();       // done
    uint16_t req_not_served();    // error, unknown command
    uint16_t req_write();
    uint16_t req_output_flush();
    uint8_t request_byte(uint16_t field);
    uint16_t request_word(uint16_t field);
    FarPtr request_far(uint16_t field);
    void set_request_byte(uint16_t field, uint8_t v);
    void set_request_word(uint16_t field, uint16_t v);
    void leave_driver_stack();

    // ---- keyboard input ----
    uint16_t req_read();
    uint16_t req_peek();
    uint16_t req_input_status();
    uint16_t req_input_flush();
    uint8_t take_input_byte();

    // ---- key table ----
    int find_key(uint8_t key, uint8_t scan) const;  // index of the record in key_param_area, or -1
    void cmd_define_key();                          // "p"

    // ---- text-mode commands ----
    // Clears from the BIOS cursor of the active page to the end of its row in
    // text_attr; the cursor stays. Text-mode "K" and binary-mode 0xF5 both run it.
    void erase_to_end_of_line();
    template <Direction d>
    void cmd_cursor_move();        // "A" to "D"
    void cmd_cursor_position();    // "H" and "f"
    void cmd_erase_display();      // "J"
    void cmd_erase_line();         // "K"
    void cmd_ignore();             // "R"
    void cmd_set_attributes();     // "m"
    // The attribute after each parameter of the record, p1 first: the work of "m".
    [[gnu::always_inline]] inline uint8_t attribute_after_record(uint8_t attr);
    void cmd_save_cursor();        // "s"
    void cmd_restore_cursor();     // "u"
    void cmd_set_mode();           // "h"
    void cmd_reset_mode();         // "l"
    void cmd_status_report();      // "n"
    void mode_command(bool set);

    // ---- screen-region save stack ----
    // A rectangle of cells; its columns and rows are 8-bit and wrap.
    struct Region {
        uint8_t left, top, width, height;
        uint32_t bytes() const { return 2u * width * height; }  // on the stack, worked out without wrapping
    };
    template <bool backward, class Visit>
    void walk_region(Region r, Visit visit);
    void save_region(Region r);
    void restore_region(Region r);
    template <const auto& command>
    Region gathered_region() const;
    void cmd_copy_region();          // 0xDF
    void cmd_move_region();          // 0xE0
    void cmd_save_region();          // 0xE1
    void cmd_restore_region();       // 0xE2
    void cmd_mark_save_stack();      // 0xFA
    void cmd_release_save_stack();   // 0xFB
    void cmd_empty_save_stack();     // 0xFC

    // ---- stored string ----
    void cmd_replay_string();        // 0xE3
    void cmd_record_string();        // 0xE4

    // ---- binary-mode commands ----
    // The handlers of gathering commands run once every gathered byte is in;
    // what each gathers is its schema's (common/binary_commands.h), and its
    // handler reads the operands through Operands (operands.h).
    uint8_t step_param();
    void cmd_reserve_bottom_line();  // 0xDD
    void cmd_release_bottom_line();  // 0xDE
    void cmd_fill_rect();            // 0xE5
    void cmd_recolor_rect();         // 0xE6
    void cmd_fill_chars();           // 0xE7
    void cmd_vline();                // 0xE8
    void cmd_hline();                // 0xE9
    void cmd_repeat_char();          // 0xEA
    void cmd_set_attr();             // 0xEE
    void cmd_set_cursor();           // 0xEF
    template <Direction d>
    void cmd_step();                 // 0xF0 to 0xF3
    void cmd_clear_screen();         // 0xF4
    void cmd_save_slot();            // 0xF6
    void cmd_restore_slot();         // 0xF7
    template <Direction d>
    void cmd_scroll_window();        // 0xF8 (up), 0xF9 (down)
    void cmd_box();                  // 0xFE

    Pc& pc_;
    DriverState s_;
    // The gathering command's handler, and the bytes it gathers once its cursor
    // bytes are in (0 when the stage under way is its last).
    CommandHandler gather_handler_ = nullptr;
    uint8_t gather_after_cursor_ = 0;
    CommandIndex text_index_ = text_command_index;
    bool glyph_runs_ = true;
};

}  // namespace condrv
