// serterm on Linux: a modeled PC booted with the console driver, the terminal
// program running on it, the line behind the port it chose, the user's
// keyboard and the user's screen.
//
// The host runs the terminal's main loop pass after pass and, between passes,
// does what the PC's hardware would: bytes from the line go into the UART in
// bursts, one byte before each pass, so the loop takes each byte in the pass
// after it arrived and nothing is ever offered to a UART that still holds a
// byte. A burst ends after burst_bytes bytes; the next one starts only after
// a pass has found the ring empty, which is when the loop looks at the
// keyboard, so keys are still read during a flood (as on a line slower than
// the loop, only less often than between every two bytes); bytes the
// UART transmits go to the line; keys typed on the user's terminal become
// BIOS keystrokes, offered while the keyboard buffer has room. Nothing is lost
// on the way: what the UART cannot take yet stays in the host's buffer, and
// what that buffer cannot take stays with the line.
//
// The modeled screen is drawn into the user's terminal as soon as the line has
// been read dry after a quiet spell (bytes that come after at least a frame
// with none, such as the echo of a typed key, or what a key did on the
// screen), and at most once per frame while bytes keep coming. A batch of
// bytes after a quiet spell is never drawn half way (a pop-up that came in one
// write is shown whole) unless it goes on for longer than a frame. A draw
// that changes nothing writes nothing and does not count as a frame. An idle
// host sleeps in poll on the line and the keyboard.
//
// The window title says which port is used and what its line is and does
// ("COM1 /dev/ttyUSB0 9600 8N1", "COM1 exec:bash: command ended with status
// 3", "COM1 /dev/ttyUSB0 9600 8N1: waiting for /dev/ttyUSB0"); when the window
// does not show the status row whole, the status row's text comes first
// ("[F10] to exit. - COM1 ..."). A resize of the user's terminal is drawn at
// once. Everything written to the user's terminal also goes to the recording,
// when there is one; every byte read from the line goes to the log first.
//
// serterm's own commands sit behind the menu key (Menu, menu.h): every typed
// key passes the menu first, which takes the menu key and what follows it,
// and paints its list and the status line's messages and prompts over a copy
// of the frame (frame()), never over the modeled screen. A window that does
// not show the status row has the menu's message in its title, and a prompt
// on its bottom row for the time of the prompt.
//
// A filter on the line may claim the stream (a file transfer; see
// line/filter.h): while it does, nothing received reaches the UART (the
// filter hands nothing up), what the UART transmits is held here, and the
// keys go to the filter: Esc cancels it, F10 cancels it and then ends the
// program, once its last bytes have gone (a second F10 at once). Its status
// text is on the status line, asked for at most four times a second, and its
// summary stays there after, until the next key. The poll also wakes for the
// filters' deadlines.
//
// With reconnect, a line that ends and can come back (Line::can_reopen: a
// device) is tried again every reconnect_interval until it opens, with the
// speed and format the UART has then; the screen and the program go on
// meanwhile, and what is typed in between is given up.
#pragma once

#include <fcntl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/base/session.h"
#include "host/base/linux_dos.h"
#include "host/terminal/host_screen.h"
#include "host/serterm/frame_canvas.h"
#include "host/serterm/keys.h"
#include "host/serterm/line/line.h"
#include "host/serterm/line/pty.h"
#include "host/serterm/menu.h"
#include "host/serterm/pty_link.h"
#include "host/serterm/scrollback_view.h"
#include "host/serterm/session_files.h"
#include "host/serterm/wait.h"
#include "pc/program_dos.h"
#include "dos/serterm/instance.h"

namespace host::serterm {

// Opens the line of the port the program chose: open_line, unless a test
// wires the port to a line of its own.
using LineOpener = std::function<std::unique_ptr<Line>(const LineAddress& address, LineFormat format,
                                                       const ExecOptions& options, std::string& error)>;

struct HostOptions {
    // What each COM port is wired to; a port without an entry uses its default device.
    std::array<std::optional<LineAddress>, 4> lines;
    LineOpener open_line = host::serterm::open_line;
    int key_fd = 0;     // the user's keyboard
    int screen_fd = 1;  // the user's screen; -1 draws nothing
    int directory_fd = AT_FDCWD;  // where the settings file is looked for
    // The longest the screen goes undrawn while bytes keep coming; also the
    // quiet spell after which bytes are drawn as soon as the line is dry.
    std::chrono::milliseconds frame{16};
    // Where the line's bytes and the screen's output go too (owned by the caller; may be null).
    LineLog* log = nullptr;
    Recorder* recorder = nullptr;
    // A link to make to the far end of the port's line, which must then be a pty line.
    std::string pty_link;
    // The speed the line runs at, in bits per second (serterm --speed), while
    // the UART holds the divisor nearest to it; 0: the speed the divisor gives.
    uint32_t line_speed = 0;
    // A line that ends and can come back is opened again when it does.
    bool reconnect = false;
    std::chrono::milliseconds reconnect_interval{250};
    // The key in front of serterm's own commands (--menu-key).
    MenuKey menu_key;
    // How long the menu's DTR pulse (--pulse) and break last.
    std::chrono::milliseconds pulse{100};
    std::chrono::milliseconds break_length{250};
    // Rows kept as they scroll off the top, for the history view (--scrollback; 0: none).
    size_t scrollback_rows = host::default_history_rows;
    // Where received files go (--download-dir): a ZMODEM download starts by
    // itself, YMODEM and XMODEM receives from the menu.
    std::string download_dir = ".";
};

// Why step() returned.
enum class StepResult : uint8_t {
    running,        // the program goes on: step again
    program_ended,  // the terminal program has ended (F10); exit_code() is its status
    keyboard_gone,  // the user's keyboard reached its end or failed: the program was made to leave
};

class TerminalHost : private ScrollbackCommands, private TransferCommands, private LineControls {
public:
    explicit TerminalHost(HostOptions options);
    ~TerminalHost();
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // The terminal's start, then the line of the port it chose. False when the
    // program ended there (a port it refuses) or the line cannot be opened;
    // error says why in one line, and exit_code() is the status to end with.
    bool start(std::string& error);
    // The pseudo-terminal a `pty` line offers to the remote host; empty otherwise.
    std::string far_path() const;
    // The line of the chosen port; null before start() has opened it.
    const Line* line() const { return line_.get(); }
    // The user's terminal is taken over: its size, for the screen.
    void set_host_size(uint16_t cols, uint16_t rows);

    // Received bytes per burst: the most that go to the UART between two
    // passes that look at the keyboard.
    static constexpr unsigned burst_bytes = 256;

    // One turn: runs passes of the loop, feeding the UART one byte before
    // each while a burst lasts, until a pass finds the ring empty (at most one
    // burst); moves transmitted bytes and keys, draws when due. When nothing
    // is left to do it waits, at most max_wait_ms (< 0: until something
    // happens). Says whether the program goes on, and if not, why it stopped;
    // once stopped it keeps saying so.
    StepResult step(int max_wait_ms = -1);
    // Steps until the program stops; why it did.
    StepResult run();
    // The host gives up (the keyboard went away): the program leaves with this status.
    void abandon(uint8_t status);

    int exit_code() const { return dos_.exit_code(); }
    // What to tell the user about the line once it has ended (the line's
    // end_report); empty while it is open or when its end is nothing to report.
    std::string line_report() const;
    bool line_open() const { return line_ && !line_->closed(); }
    // What the window title says of the line now: empty while it is open,
    // "waiting for PATH" while it is away and reconnect is on, else how it ended.
    std::string line_state() const;
    // The window title as it should be now, and as it was last sent.
    std::string title() const;
    const std::string& title_sent() const { return title_sent_; }
    // Times the line has come back after it had gone.
    unsigned reconnects() const { return reconnects_; }

    // ---- looking in ----
    pc::Machine& machine() { return session_.machine(); }
    ::serterm::PcTerminal& terminal() { return terminal_; }
    uint64_t bytes_from_line() const { return from_line_; }
    uint64_t bytes_to_uart() const { return to_uart_; }
    uint64_t bytes_displayed() const { return dos_.display_outputs(); }
    uint64_t screen_draws() const { return draws_; }
    // Transmitted bytes given up because the line would not take them.
    uint64_t bytes_given_up() const { return tx_dropped_; }
    // Nothing waits anywhere between the line and the console.
    bool drained() const;
    // The frame the user's terminal is given: the modeled screen with what
    // the menu paints over it.
    ScreenFrame frame();
    const Menu& menu() const { return menu_; }
    const ScrollbackView& history_view() const { return view_; }
    // The frame of the modeled screen itself, with its status row.
    ScreenFrame live_frame();

private:
    static constexpr size_t rx_buffer_size = 4096;
    static constexpr size_t tx_buffer_size = 4096;
    static constexpr size_t key_buffer_size = 256;

    // Where each side of the host stands: what step() goes by.
    struct State {
        // The user's keyboard: read, or gone (its end, or an error).
        enum class Keyboard : uint8_t { open, gone } keyboard = Keyboard::open;
        // The line's output: flowing, or stalled (it took nothing for a whole
        // transmit stall, and is not waited for again until it takes bytes).
        enum class Transmit : uint8_t { flowing, stalled } transmit = Transmit::flowing;
        // What the last read of the line found: bytes, or nothing (or its end).
        enum class Receive : uint8_t { flowing, dry } receive = Receive::dry;
        // The screen against what is drawn: drawn; changed (drawn when a
        // frame is due); a batch is coming (bytes after a quiet spell, what a
        // key did), drawn whole once everything has settled, and changed
        // meanwhile or not.
        enum class Screen : uint8_t { drawn, changed, batch_coming, batch_changed } screen = Screen::changed;
        // A filter's claim of the line: none, held, or ending the program after it (F10).
        enum class Claim : uint8_t { none, held, ending } claim = Claim::none;

        bool changed() const { return screen == Screen::changed || screen == Screen::batch_changed; }
        bool batch_due() const { return screen == Screen::batch_coming || screen == Screen::batch_changed; }
        void screen_changed() { screen = batch_due() ? Screen::batch_changed : Screen::changed; }
        void batch_coming() { screen = changed() ? Screen::batch_changed : Screen::batch_coming; }
        // Drawn: nothing is changed any more, a batch may still be coming.
        void drawn() { screen = batch_due() ? Screen::batch_coming : Screen::drawn; }
        // Everything has settled: the batch is in.
        void batch_shown() { screen = changed() ? Screen::changed : Screen::drawn; }
    };
    using Pass = ::serterm::PcTerminal::Pass;
    struct Passes {
        Pass last = Pass::idle;
        bool active = false;  // a pass did something (a byte displayed, a key acted on)
    };

    // ---- the phases of step() ----
    Passes run_passes();
    void move_transmitted();
    StepResult busy_turn(Pass last);
    StepResult idle_turn(int max_wait_ms);
    WakeReasons wait_for_something(int max_wait_ms);
    StepResult on_wake(const WakeReasons& w);
    StepResult ended_by_host();

    uint8_t com() const { return terminal_.serial_port().port_index; }
    // The UART's speed and data format now, for the line.
    LineFormat uart_format() const;
    // Whether the device at path is the user's terminal (the keyboard's or
    // the screen's, or /dev/tty), which cannot be the line as well.
    bool is_users_terminal(const std::string& path) const;
    void read_line();
    void read_keys();
    void offer_keys();
    // A typed key: to a filter that has claimed the line, else to the menu,
    // and to the terminal program unless the menu took it.
    void type_key(Keystroke k);
    // The menu or a claim changed what is painted over the screen: drawn at once.
    void overlay_changed();
    // Follows a claim of the line: its status, its end and summary.
    void follow_claim();
    // The filter that has the stream now; null when none has.
    LineFilter* claimant() const { return line_ ? line_->claimant() : nullptr; }
    // Calls the line's filters whose time has come.
    void keep_line_time();
    MenuView menu_view(const ScreenFrame& f) const;
    // The live frame, with the history view told how much of it the user's terminal shows.
    ScreenFrame history_frame();
    // A key while the history is shown; a wheel turn.
    void history_key(Keystroke k);
    void history_wheel(int turns);
    // The user's terminal reports wheel turns while the history is shown.
    void ask_for_wheel(bool on);
    // ---- ScrollbackCommands ----
    void enter_history() override;
    std::string search_history(const std::string& text) override;
    std::string write_history(const std::string& path, bool colours) override;
    // ---- TransferCommands: through the line's transfer filter ----
    std::string start_upload(Protocol protocol, const std::string& path) override;
    std::string start_receive(Protocol protocol, const std::string& name) override;
    bool flush_tx(int timeout_ms);
    static void transmit_wait(void* self);
    void draw();
    // Draws when it is time: the line read dry after a quiet spell, or a frame due.
    void draw_if_due();
    bool settled() const;
    void emit(std::string_view bytes);
    void send_title();
    void check_resize(bool look_at_pending = true);
    bool waiting_to_reopen() const;
    void try_reopen();
    StepResult stopped() const;
    void follow_machine();
    void follow_line_inputs();
    bool frame_due() const;
    long long frame_remaining_ms() const;

    // ---- the menu's line controls, on the UART as the program sees it ----
    uint8_t toggle_modem_control(uint8_t mcr_bits) override;
    void send_break() override;
    bool pulse_dtr() override;
    unsigned break_ms() const override { return static_cast<unsigned>(options_.break_length.count()); }
    unsigned pulse_ms() const override { return static_cast<unsigned>(options_.pulse.count()); }
    // Ends a break or a pulse whose time is up; how long until the next one ends (-1: none runs).
    long long run_line_timers();

    HostOptions options_;
    host::Session session_;
    host::LinuxDosFiles files_;
    pc::ProgramDos dos_;
    ::serterm::PcTerminal terminal_;
    std::unique_ptr<Line> line_;
    std::unique_ptr<HostScreen> screen_;
    KeyDecoder keys_;
    Menu menu_;
    ScrollbackView view_;
    bool wheel_asked_ = false;
    FrameCanvas canvas_;

    std::array<uint8_t, rx_buffer_size> rx_{};
    size_t rx_pos_ = 0, rx_len_ = 0;
    std::array<uint8_t, tx_buffer_size> tx_{};
    size_t tx_pos_ = 0, tx_len_ = 0;
    std::array<uint8_t, key_buffer_size> key_bytes_{};
    size_t key_pos_ = 0, key_len_ = 0;
    State state_;
    unsigned burst_left_ = burst_bytes;
    using Clock = std::chrono::steady_clock;
    // Frames are paced from here: the last draw that wrote something, or the
    // start of a batch after a quiet spell.
    Clock::time_point pace_from_{};
    Clock::time_point last_rx_{};
    Clock::time_point next_reopen_{};
    unsigned busy_turns_ = 0;
    uint32_t format_seen_ = 0;
    unsigned description_seen_ = 0;
    uint8_t modem_control_seen_ = 0;
    bool break_seen_ = false;
    unsigned modem_inputs_seen_ = 0;
    uint8_t line_errors_ = 0;          // reported by the line, for the UART once what came before is in
    long long modem_poll_ms_ = -1;     // until the line looks at its modem inputs again
    uint16_t text_cols_seen_ = 0, text_rows_seen_ = 0;
    uint64_t from_line_ = 0, to_uart_ = 0, draws_ = 0, tx_dropped_ = 0;
    bool title_due_ = true;
    bool status_hidden_ = false;
    bool status_row_shown_ = true;  // the last draw showed the status row (menu texts go there, else to the title)
    std::string title_sent_;
    unsigned reconnects_ = 0;
    std::unique_ptr<PtyLink> pty_link_;
    // A break or DTR pulse the menu started, and when it ends.
    std::optional<Clock::time_point> break_until_, pulse_until_;
    // The filter whose claim is being followed; null when none.
    LineFilter* claiming_ = nullptr;
    Clock::time_point next_status_{};
    uint64_t status_received_ = 0;  // the line's bytes when the status was last asked for
    static constexpr std::chrono::milliseconds status_interval{250};
};

}  // namespace host::serterm
