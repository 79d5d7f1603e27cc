#include "host/serterm/terminal_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/text/cp437.h"
#include "host/text/printable.h"
#include "host/terminal/machine_frame.h"
#include "host/terminal/raw_terminal.h"
#include "host/serterm/title_text.h"
#include "host/serterm/transfer/transfer_filter.h"
#include "host/base/unique_fd.h"
#include "host/serterm/wait.h"

namespace host::serterm {

namespace {
// Keystrokes one input byte can make; the keyboard buffer must have room for them.
constexpr size_t keys_per_byte = 2;
constexpr size_t keyboard_buffer_keys = 15;
// How long the transmitter waits for a line that takes no bytes before what
// it holds is given up, so that a stuck line never freezes the terminal.
constexpr int transmit_stall_ms = 1000;
}  // namespace

bool TerminalHost::is_users_terminal(const std::string& path) const {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    if (st.st_rdev == makedev(5, 0)) return true;  // /dev/tty: the program's own terminal, whichever it is
    for (int fd : {options_.key_fd, options_.screen_fd}) {
        struct stat own {};
        if (fd >= 0 && fstat(fd, &own) == 0 && S_ISCHR(own.st_mode) && own.st_rdev == st.st_rdev) return true;
    }
    return false;
}

namespace {

TransferFilter::Kind transfer_kind(TransferCommands::Protocol p) {
    switch (p) {
    case TransferCommands::Protocol::zmodem: return TransferFilter::Kind::zmodem;
    case TransferCommands::Protocol::ymodem: return TransferFilter::Kind::ymodem;
    case TransferCommands::Protocol::xmodem: return TransferFilter::Kind::xmodem;
    }
    return TransferFilter::Kind::zmodem;
}

host::SessionOptions session_options(const HostOptions& o) {
    host::SessionOptions s;
    s.history_rows = o.scrollback_rows;
    return s;
}

}  // namespace

TerminalHost::TerminalHost(HostOptions options)
    : options_(std::move(options)),
      session_(session_options(options_)),
      files_(options_.directory_fd),
      dos_(session_.machine(), session_.dos(), files_),
      terminal_(session_.machine(), {dos_, dos_, dos_, dos_}),
      menu_(options_.menu_key),
      view_(session_.history()) {
    menu_.set_line_controls(this);
    if (options_.scrollback_rows > 0) menu_.set_scrollback(this);
}

TerminalHost::~TerminalHost() {
    ask_for_wheel(false);
    if (!terminal_.ended()) terminal_.leave(1);
}

bool TerminalHost::start(std::string& error) {
    terminal_.start();
    if (terminal_.ended()) {
        error = std::string(terminal_.error());
        if (error.empty()) error = "serterm: the program ended at start";
        return false;
    }
    uint8_t c = com();
    LineAddress choice =
        options_.lines[c] ? *options_.lines[c] : LineAddress{"device", default_device(c)};
    const pc::Uart8250& uart = machine().uart(c);
    LineFormat format = uart_format();
    ExecOptions exec;
    exec.terminfo_dir = find_terminfo_dir();
    exec.cols = machine().columns();
    exec.rows = static_cast<uint16_t>(machine().display_rows() - 1);  // the bottom row is the status line
    std::string why;
    if (choice.kind == "device" && is_users_terminal(choice.target)) {
        // Its keys would go to the line, F10 among them: nothing could end the program.
        why = choice.target + ": the terminal serterm draws on and reads keys from cannot be its line too";
    } else {
        line_ = options_.open_line(choice, format, exec, why);
    }
    if (!line_) {
        terminal_.leave(1);
        error = "serterm: COM" + std::to_string(c + 1) + ": " + why;
        return false;
    }
    if (!options_.pty_link.empty()) {
        std::string far = line_->far_path();
        if (far.empty()) {
            terminal_.leave(1);
            error = "serterm: --pty-link: COM" + std::to_string(c + 1) + " is not on a pty line";
            return false;
        }
        pty_link_ = PtyLink::make(options_.pty_link, far, why);
        if (!pty_link_) {
            terminal_.leave(1);
            error = "serterm: " + why;
            return false;
        }
    }
    menu_.set_line(line_.get());
    // Filters every kind of line gets, above its own: the file transfers.
    UniqueFd downloads(::open(options_.download_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!downloads.valid()) {
        terminal_.leave(1);
        error = "serterm: --download-dir " + printable(options_.download_dir) + ": " + std::strerror(errno);
        return false;
    }
    line_->push_filter(std::make_unique<TransferFilter>(downloads.get()));
    menu_.set_transfers(this);
    machine().set_transmit_wait_hook(c, &TerminalHost::transmit_wait, this);
    format_seen_ = uart.format_changes();
    modem_control_seen_ = uart.modem_control();
    line_->apply_modem_control(modem_control_seen_);
    text_cols_seen_ = exec.cols;
    text_rows_seen_ = exec.rows;
    return true;
}

LineFormat TerminalHost::uart_format() const {
    const pc::Uart8250& u = session_.machine().uart(com());
    return {u.divisor(), u.line_control(), options_.line_speed};
}

std::string TerminalHost::far_path() const { return line_ ? line_->far_path() : std::string(); }

std::string TerminalHost::line_report() const { return line_ ? line_->end_report() : std::string(); }

void TerminalHost::set_host_size(uint16_t cols, uint16_t rows) {
    if (!screen_) screen_ = std::make_unique<HostScreen>(cols, rows);
    else screen_->set_host_size(cols, rows);
    state_.screen_changed();
    title_due_ = true;
}

std::string TerminalHost::line_state() const {
    if (!line_ || !line_->closed()) return {};
    if (waiting_to_reopen()) return "waiting for " + line_->reopen_target();
    return line_->state();
}

std::string TerminalHost::title() const {
    std::string t;
    std::string said = menu_.status_text();
    if (!said.empty() && (status_hidden_ || !status_row_shown_)) {
        t = said + " - ";
    } else if (status_hidden_ && view_.active()) {
        // Where the history view is, which its status row says.
        const pc::Machine& m = session_.machine();
        ScreenFrame f;
        f.cols = m.columns();
        f.rows = m.display_rows();
        if (session_.driver().state().reserve_bottom_line) f.status_row = f.rows - 1;
        t = view_.where(f) + " - ";
    } else if (status_hidden_) {
        // The status row's text, as the screen shows it.
        const pc::Machine& m = session_.machine();
        std::string status;
        uint16_t row = static_cast<uint16_t>(m.display_rows() - 1);
        for (uint16_t col = 0; col < m.columns(); ++col) status += cp437_utf8(m.cell(m.active_page(), row, col).ch);
        size_t end = status.find_last_not_of(' ');
        size_t begin = status.find_first_not_of(' ');
        if (end != std::string::npos) t = status.substr(begin, end + 1 - begin) + " - ";
    }
    t += "COM" + std::to_string(com() + 1);
    if (line_) {
        t += ' ';
        t += line_->describe();
        ModemInputs inputs = line_->modem_inputs();
        if (inputs.state == ModemInputs::State::none) {
            t += " (no modem lines)";
        } else if (inputs.state == ModemInputs::State::reported) {
            std::string up = modem_input_names(inputs.msr);
            if (!up.empty()) t += ' ' + up;
        }
        std::string state = line_state();
        if (!state.empty()) t += ": " + state;
    }
    return t;
}

void TerminalHost::abandon(uint8_t status) {
    terminal_.leave(status);
    flush_tx(transmit_stall_ms / 4);
    draw();
}

bool TerminalHost::drained() const {
    return rx_pos_ == rx_len_ && terminal_.serial_count() == 0 && session_.machine().line_can_receive(com());
}

StepResult TerminalHost::run() {
    StepResult r;
    while ((r = step(-1)) == StepResult::running) {
    }
    return r;
}

StepResult TerminalHost::stopped() const {
    if (state_.keyboard == State::Keyboard::gone) return StepResult::keyboard_gone;
    return terminal_.ended() ? StepResult::program_ended : StepResult::running;
}

// One turn, in phases: the loop's passes with received bytes fed in; what
// the UART transmitted to the line; the line's own time (its filters'
// deadlines, a claim's status); then a busy turn (more from the line, a frame
// when due, keys now and then) or an idle one (keys, the line's return, the
// wait and what woke it).
StepResult TerminalHost::step(int max_wait_ms) {
    if (terminal_.ended()) return stopped();
    Passes passes = run_passes();
    if (passes.last == Pass::ended) {
        flush_tx(transmit_stall_ms / 4);
        draw();
        return stopped();
    }
    move_transmitted();
    keep_line_time();
    if (terminal_.ended()) return ended_by_host();
    if (passes.active || rx_pos_ < rx_len_) return busy_turn(passes.last);
    return idle_turn(max_wait_ms);
}

// The loop's passes, with the line side between them: during a burst a
// byte goes into the UART before each pass; the next burst starts only
// after a pass has found the ring empty and looked at the keyboard.
TerminalHost::Passes TerminalHost::run_passes() {
    pc::Machine& m = machine();
    Passes p;
    for (unsigned n = 0; n <= burst_bytes; ++n) {
        if (burst_left_ > 0 && rx_pos_ < rx_len_ && terminal_.installed() && m.line_can_receive(com())) {
            m.line_receive(com(), rx_[rx_pos_++]);
            ++to_uart_;
            --burst_left_;
        }
        p.last = terminal_.main_loop_pass();
        if (p.last != Pass::idle) p.active = true;
        if (p.last != Pass::received) break;
    }
    if (p.last != Pass::received) burst_left_ = burst_bytes;
    if (p.active) state_.screen_changed();
    if (p.last == Pass::key) state_.batch_coming();  // what a key did is shown at once
    return p;
}

void TerminalHost::move_transmitted() {
    if (machine().uart(com()).transmitted_waiting() || tx_pos_ < tx_len_) flush_tx(0);
}

// The program was ended from outside its loop (F10 during a claim).
StepResult TerminalHost::ended_by_host() {
    draw();
    return stopped();
}

StepResult TerminalHost::busy_turn(Pass last) {
    // More from the line once what it gave is in; a pass that only took
    // a key leaves the line as the last read found it.
    if (rx_pos_ == rx_len_ && (last != Pass::key || state_.receive == State::Receive::flowing)) read_line();
    draw_if_due();
    follow_machine();
    // Keys typed (and resizes) during a flood of received bytes still come in.
    if ((++busy_turns_ & 15) == 0 && state_.keyboard == State::Keyboard::open) {
        WakeReasons w = wait_for_input(-1, options_.key_fd, 0);
        if (w.key_readable) read_keys();
        check_resize();
    }
    offer_keys();
    return stopped();
}

// Idle: nothing received waits and no key is in the keyboard buffer.
StepResult TerminalHost::idle_turn(int max_wait_ms) {
    follow_machine();
    size_t before = machine().keystrokes_waiting();
    offer_keys();
    if (machine().keystrokes_waiting() != before) return stopped();  // the program acts on them first
    if (terminal_.ended()) return ended_by_host();
    if (waiting_to_reopen()) try_reopen();
    // Received bytes the line holds itself are not announced by its descriptor.
    if (line_open() && line_->input_pending()) {
        read_line();
        if (rx_pos_ < rx_len_ || !line_open()) return stopped();
    }
    draw_if_due();
    return on_wake(wait_for_something(max_wait_ms));
}

// The wait of an idle turn: until the line or the keyboard has something, or
// a frame, a reconnect, a break or DTR pulse ending, a look at a device's modem
// inputs, a held ESC, a filter's deadline or a claim's status is due.
WakeReasons TerminalHost::wait_for_something(int max_wait_ms) {
    int timeout = max_wait_ms;
    auto wait_at_most = [&](long long ms) {
        if (timeout < 0 || timeout > ms) timeout = static_cast<int>(std::max<long long>(ms, 0));
    };
    auto until = [](Clock::time_point t) { return std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count(); };
    if (state_.changed()) wait_at_most(frame_remaining_ms());
    if (waiting_to_reopen()) wait_at_most(until(next_reopen_));
    if (long long left = run_line_timers(); left >= 0) wait_at_most(left);
    if (modem_poll_ms_ >= 0) wait_at_most(modem_poll_ms_);
    if (line_errors_) wait_at_most(options_.frame.count());  // the UART takes them once its byte is read
    if (keys_.pending()) wait_at_most(KeyDecoder::escape_timeout_ms);
    if (line_open()) {
        if (std::optional<LineClock::time_point> d = line_->deadline()) wait_at_most(until(*d));
        // A claim's status is asked for again once bytes have moved.
        if (claiming_ && line_->received() != status_received_) wait_at_most(until(next_status_));
    }
    // What the UART sent waits for the line, unless a claim holds it.
    bool tx_waiting = line_open() && ((tx_pos_ < tx_len_ && !claimant()) || line_->output_pending());
    int line_fd = line_open() ? line_->fd() : -1;
    int key_fd = state_.keyboard == State::Keyboard::gone ? -1 : options_.key_fd;
    return wait_for_input(line_fd, key_fd, timeout, tx_waiting, line_open() && line_->wants_input());
}

StepResult TerminalHost::on_wake(const WakeReasons& w) {
    if (w.line_writable) {
        line_->send_pending();
        flush_tx(0);
    }
    if (w.line_readable || w.line_hangup || (w.line_writable && line_open() && line_->input_pending())) read_line();
    if (w.key_readable) read_keys();
    if (w.key_hangup && !w.key_readable) {
        state_.keyboard = State::Keyboard::gone;
        abandon(1);
        return stopped();
    }
    if (w.timeout && keys_.pending()) {
        for (Keystroke k : keys_.flush_pending()) type_key(k);
    }
    keep_line_time();
    if (terminal_.ended()) return ended_by_host();
    draw_if_due();
    check_resize(false);  // the wait has let a pending SIGWINCH in
    return stopped();
}

void TerminalHost::read_line() {
    if (!line_open()) {
        state_.receive = State::Receive::dry;
        return;
    }
    if (rx_pos_ < rx_len_) return;
    ReadResult r = line_->read_some(rx_);
    state_.receive = r.status == ReadStatus::Data ? State::Receive::flowing : State::Receive::dry;
    if (r.status == ReadStatus::Data) {
        rx_pos_ = 0;
        rx_len_ = r.count;
        from_line_ += r.count;
        if (options_.log) options_.log->write(std::span<const uint8_t>(rx_.data(), r.count));
        Clock::time_point now = Clock::now();
        if (now - last_rx_ >= options_.frame) {
            // After a quiet spell: drawn once settled, and not half way before.
            state_.batch_coming();
            pace_from_ = now;
        }
        last_rx_ = now;
    } else if (r.status == ReadStatus::Closed) {
        // The next try is paced from the last one, however soon this end came:
        // a host that takes the connection and drops it at once is not hammered.
        title_due_ = true;
    }
    follow_line_inputs();
}

bool TerminalHost::waiting_to_reopen() const {
    return options_.reconnect && line_ && line_->closed() && line_->can_reopen();
}

void TerminalHost::try_reopen() {
    Clock::time_point now = Clock::now();
    if (now < next_reopen_) return;
    next_reopen_ = now + options_.reconnect_interval;
    std::string why;
    if (!line_->reopen(why)) return;
    ++reconnects_;
    title_due_ = true;
    state_.screen_changed();
    // The UART's format now, in case the program changed it while the line was away.
    const pc::Uart8250& u = machine().uart(com());
    format_seen_ = u.format_changes();
    if (!(u.line_control() & pc::uart::lcr_dlab)) line_->apply_format(uart_format(), why);
    // A device opened again keeps the lines the kernel gave it, as at the
    // first open: it is told how DTR and RTS stand, and their changes from here.
    modem_control_seen_ = u.modem_control();
    line_->apply_modem_control(modem_control_seen_);
    if (break_seen_) line_->apply_break(true);
}

void TerminalHost::read_keys() {
    if (state_.keyboard == State::Keyboard::gone || key_pos_ < key_len_) return;
    ssize_t n;
    do {
        n = ::read(options_.key_fd, key_bytes_.data(), key_bytes_.size());
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        key_pos_ = 0;
        key_len_ = static_cast<size_t>(n);
        offer_keys();
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        state_.keyboard = State::Keyboard::gone;
        abandon(1);
    }
}

// Typed bytes become keystrokes while the BIOS keyboard buffer has room for them;
// the rest wait here, and behind them in the user's terminal.
void TerminalHost::offer_keys() {
    if (key_pos_ == key_len_) return;
    pc::Machine& m = machine();
    while (key_pos_ < key_len_ && m.keystrokes_waiting() + keys_per_byte <= keyboard_buffer_keys && !terminal_.ended()) {
        for (Keystroke k : keys_.feed(key_bytes_[key_pos_++])) type_key(k);
        if (int turns = keys_.take_wheel()) history_wheel(turns);
    }
}

// ---- the history view ----

void TerminalHost::history_key(Keystroke k) {
    ScreenFrame live = history_frame();
    if (view_.key(k, live) == ScrollbackView::KeyFate::ignored) {
        switch (k.ch) {
        case '/': search_history_prompt(menu_); break;
        case 'n': menu_.message(view_.search_again(live, false)); break;
        case 'N': menu_.message(view_.search_again(live, true)); break;
        case 'w': write_history_prompt(menu_, false); break;
        case 'W': write_history_prompt(menu_, true); break;
        default: break;
        }
    }
    overlay_changed();
}

void TerminalHost::history_wheel(int turns) {
    if (!view_.active()) return;  // a report that was on its way when the view was left
    view_.scroll(history_frame(), 3L * turns);
    overlay_changed();
}

void TerminalHost::ask_for_wheel(bool on) {
    if (on == wheel_asked_ || !screen_ || options_.screen_fd < 0) return;
    wheel_asked_ = on;
    // Button reports in the SGR form: the wheel's turns come as CSI < 64;x;y M and 65.
    emit(on ? "\x1b[?1000h\x1b[?1006h" : "\x1b[?1006l\x1b[?1000l");
}

void TerminalHost::enter_history() {
    view_.enter(history_frame());
    ask_for_wheel(true);
    overlay_changed();
}

std::string TerminalHost::search_history(const std::string& text) {
    std::string said = view_.search(history_frame(), text, false);
    ask_for_wheel(true);
    state_.screen_changed();
    state_.batch_coming();
    return said;
}

std::string TerminalHost::write_history(const std::string& path, bool colours) {
    if (path.empty()) return "nothing written: no file name given";
    std::string error;
    const std::string text = view_.write_text(live_frame(), colours);
    if (!write_history_file(path, text, error)) return "cannot write " + path + ": " + error;
    return "wrote " + std::to_string(std::count(text.begin(), text.end(), '\n')) + " rows to " + path;
}

std::string TerminalHost::start_upload(Protocol protocol, const std::string& path) {
    TransferFilter* t = line_ ? line_->find_filter<TransferFilter>() : nullptr;
    if (!t) return "this line takes no file transfers";
    std::string why;
    // The claim is taken up by the next step (the menu is still answering its prompt).
    if (!t->upload(transfer_kind(protocol), {path}, why)) return why;
    return {};
}

std::string TerminalHost::start_receive(Protocol protocol, const std::string& name) {
    TransferFilter* t = line_ ? line_->find_filter<TransferFilter>() : nullptr;
    if (!t) return "this line takes no file transfers";
    std::string why;
    if (!t->receive_file(transfer_kind(protocol), name, why)) return why;
    return {};
}

void TerminalHost::type_key(Keystroke k) {
    if (LineFilter* c = claimant()) {
        bool f10 = k.ch == 0 && k.scan == scan::f10;
        if (f10 && state_.claim == State::Claim::ending) {
            terminal_.leave(0);  // F10 again: at once
            return;
        }
        if (f10 || (k.ch == 0x1B && k.scan == scan::esc)) {
            if (f10) state_.claim = State::Claim::ending;
            c->cancel();
            line_->send_pending();
        } else {
            c->key(k);
        }
        follow_claim();
        return;
    }
    const bool extended = k.ch == 0 || k.ch == 0xE0;
    if (view_.active()) {
        // The menu still takes its key (and its prompts); every other key is the view's.
        if (menu_.key(k) == Menu::KeyFate::pass) history_key(k);
    } else if (extended && k.scan == scan::pgup && keys_.shifted() && !menu_.waiting() &&
               options_.scrollback_rows > 0) {
        enter_history();  // Shift+PgUp, where the user's terminal tells it from PgUp
    } else if (menu_.key(k) == Menu::KeyFate::pass) {
        machine().push_keystroke(platform::make_keystroke(k.ch, k.scan));
    }
    ask_for_wheel(view_.active());
    if (menu_.take_changed()) overlay_changed();
}

void TerminalHost::overlay_changed() {
    // What the menu shows is drawn at once, as what a key did.
    state_.screen_changed();
    state_.batch_coming();
    title_due_ = true;
}

void TerminalHost::follow_claim() {
    Clock::time_point now = Clock::now();
    if (LineFilter* c = claimant()) {
        if (c != claiming_) {
            claiming_ = c;
            if (state_.claim == State::Claim::none) state_.claim = State::Claim::held;
            menu_.cancel();
            next_status_ = now;
        }
        if (now >= next_status_) {
            next_status_ = now + status_interval;
            status_received_ = line_->received();
            std::string status = c->status();
            if (status != menu_.status_text()) menu_.message(std::move(status));
        }
        if (menu_.take_changed()) overlay_changed();
        return;
    }
    if (!claiming_) return;
    std::string summary = claiming_->take_summary();
    claiming_ = nullptr;
    bool ending = state_.claim == State::Claim::ending;
    state_.claim = State::Claim::none;
    if (summary.empty()) menu_.cancel();
    else menu_.message(std::move(summary));
    if (menu_.take_changed()) overlay_changed();
    if (ending) {
        // F10 during the claim: its last bytes (the far end told) go, then the program ends.
        if (line_open()) line_->write_all({}, transmit_stall_ms / 4);
        terminal_.leave(0);
    }
}

void TerminalHost::keep_line_time() {
    if (!line_) return;
    std::optional<LineClock::time_point> d = line_->closed() ? std::nullopt : line_->deadline();
    if (d && *d <= LineClock::now()) line_->on_time(LineClock::now());
    if (claiming_ || line_->claimant()) follow_claim();  // a claim also ends with the line
}

bool TerminalHost::flush_tx(int timeout_ms) {
    if (tx_pos_ > 0) {
        std::memmove(tx_.data(), tx_.data() + tx_pos_, tx_len_ - tx_pos_);
        tx_len_ -= tx_pos_;
        tx_pos_ = 0;
    }
    if (claimant()) {
        // Held while a filter has the stream; a program that fills both the
        // wire and this buffer meanwhile has the oldest given up, so it never waits for good.
        if (tx_len_ == tx_.size() && timeout_ms > 0) {
            tx_dropped_ += tx_len_;
            tx_len_ = 0;
        }
        tx_len_ += machine().line_take_transmitted(com(), std::span<uint8_t>(tx_.data() + tx_len_, tx_.size() - tx_len_));
        return true;
    }
    tx_len_ += machine().line_take_transmitted(com(), std::span<uint8_t>(tx_.data() + tx_len_, tx_.size() - tx_len_));
    if (tx_len_ == 0) return true;
    std::span<const uint8_t> waiting(tx_.data(), tx_len_);
    bool ok = true;
    if (!line_open()) {
        ok = false;
    } else if (timeout_ms > 0 && state_.transmit == State::Transmit::flowing) {
        ok = line_->write_all(waiting, timeout_ms);
        if (ok) tx_pos_ = tx_len_;
        else state_.transmit = State::Transmit::stalled;
    } else {
        size_t n = line_->write_some(waiting);
        tx_pos_ += n;
        if (n > 0) state_.transmit = State::Transmit::flowing;
        // A line that has already kept the program waiting a whole stall is
        // not waited for again until it takes bytes: what it does not take now
        // is given up at once, so that every key (F10 among them) goes on
        // being read.
        else if (timeout_ms > 0) ok = false;
    }
    if (!ok) {
        // The line has ended or takes nothing: what it would not take is given up.
        tx_dropped_ += tx_len_;
        tx_pos_ = tx_len_ = 0;
    }
    return ok;
}

// The UART's wire is full while the program waits for its transmitter: the
// line must take bytes before the program can go on.
void TerminalHost::transmit_wait(void* self) {
    auto* h = static_cast<TerminalHost*>(self);
    h->flush_tx(transmit_stall_ms);
}

bool TerminalHost::frame_due() const { return state_.changed() && Clock::now() - pace_from_ >= options_.frame; }

long long TerminalHost::frame_remaining_ms() const {
    auto left = options_.frame - (Clock::now() - pace_from_);
    return std::chrono::ceil<std::chrono::milliseconds>(left).count();
}

// Everything has come in: nothing waits in the host's buffer, the UART or the
// ring, and the last read found the line empty.
bool TerminalHost::settled() const { return state_.receive == State::Receive::dry && drained(); }

void TerminalHost::draw_if_due() {
    if (!state_.changed()) {
        if (title_due_ && screen_ && options_.screen_fd >= 0) send_title();
        return;
    }
    bool quiet = settled();
    if ((state_.batch_due() && quiet) || frame_due()) {
        if (quiet) state_.batch_shown();
        draw();
    }
}

void TerminalHost::emit(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!write_fully(options_.screen_fd, bytes.data(), bytes.size())) {
        screen_->invalidate();  // what reached the terminal is not known
        title_sent_.clear();
    }
    if (options_.recorder) options_.recorder->output(bytes);
}

void TerminalHost::draw() {
    state_.drawn();
    if (!screen_ || options_.screen_fd < 0) return;
    std::string_view bytes = screen_->render(frame());
    if (!bytes.empty()) {
        emit(bytes);
        ++draws_;
        pace_from_ = Clock::now();
    }
    if (screen_->status_hidden() != status_hidden_) {
        status_hidden_ = screen_->status_hidden();
        title_due_ = true;
    }
    if (title_due_) send_title();
}

ScreenFrame TerminalHost::live_frame() {
    ScreenFrame f = frame_of(machine());
    if (session_.driver().state().reserve_bottom_line) f.status_row = f.rows - 1;
    return f;
}

ScreenFrame TerminalHost::history_frame() {
    ScreenFrame f = live_frame();
    HostScreen::Visible s;
    if (screen_) s = screen_->visible(f);
    view_.set_window(s.cols, s.rows);
    return f;
}

ScreenFrame TerminalHost::frame() {
    ScreenFrame f = view_.active() ? view_.frame(history_frame()) : live_frame();
    MenuView view = menu_view(f);
    if (status_row_shown_ != (view.status_row >= 0)) {
        status_row_shown_ = view.status_row >= 0;
        title_due_ = true;
    }
    if (!menu_.painting()) return f;
    canvas_.take(f);
    menu_.paint(canvas_, view);
    return canvas_.frame();
}

// Where the window shows the frame; without a window, all of it.
MenuView TerminalHost::menu_view(const ScreenFrame& f) const {
    MenuView v;
    uint16_t area_rows = static_cast<uint16_t>(f.status_row >= 0 ? f.rows - 1 : f.rows);
    bool status_shown = f.status_row >= 0;
    v.cols = f.cols;
    v.rows = area_rows;
    if (screen_) {
        HostScreen::Visible s = screen_->visible(f);
        v.left = s.left;
        v.top = s.top;
        v.cols = s.cols;
        v.rows = s.rows;
        status_shown = s.status_shown;
        // The history view keeps what is in sight at the frame's top left.
        if (view_.active()) v.left = v.top = 0;
    }
    v.status_row = status_shown ? f.rows - 1 : -1;
    v.bottom_row = static_cast<uint16_t>(status_shown ? f.rows - 1 : v.top + std::max<uint16_t>(v.rows, 1) - 1);
    return v;
}

void TerminalHost::send_title() {
    title_due_ = false;
    std::string t = title_safe(title());
    if (t == title_sent_) return;
    title_sent_ = t;
    emit(title_sequence(t));
}

// The user's terminal changed its size (or came back after a stop): drawn
// again in full at once, title and all.
void TerminalHost::check_resize(bool look_at_pending) {
    if (!screen_ || !RawTerminal::take_resize(look_at_pending)) return;
    uint16_t cols = 0, rows = 0;
    if (terminal_size(options_.screen_fd, cols, rows)) {
        if (options_.recorder && (cols != screen_->host_cols() || rows != screen_->host_rows()))
            options_.recorder->resize(cols, rows);
        set_host_size(cols, rows);
    } else {
        screen_->invalidate();
    }
    title_sent_.clear();
    title_due_ = true;
    state_.screen_changed();
    draw();
}

// What the line follows of the machine: the UART's speed and data format
// (a device line, a telnet server's COM port), its modem control lines, and
// the size of the text area above the status line; and what the title follows
// of the line: its description, when the far end changes it. A line that is away for
// now (reconnect) takes them on when it comes back.
void TerminalHost::follow_machine() {
    run_line_timers();
    if (!line_) return;
    if (line_->description_changes() != description_seen_) {
        description_seen_ = line_->description_changes();
        title_due_ = true;
    }
    pc::Machine& m = machine();
    const pc::Uart8250& u = m.uart(com());
    if (u.format_changes() != format_seen_) {
        format_seen_ = u.format_changes();
        std::string why;
        // Halfway through, the divisor latch is still open: the format is not yet there.
        if (!(u.line_control() & pc::uart::lcr_dlab) && (line_open() || waiting_to_reopen()) &&
            line_->apply_format(uart_format(), why))
            title_due_ = true;
    }
    if (u.modem_control() != modem_control_seen_) {
        modem_control_seen_ = u.modem_control();
        line_->apply_modem_control(modem_control_seen_);
    }
    if (bool brk = u.line_control() & pc::uart::lcr_sbc; brk != break_seen_) {
        break_seen_ = brk;
        line_->apply_break(brk);
    }
    modem_poll_ms_ = line_open() ? line_->poll_modem_inputs(Clock::now()) : -1;
    follow_line_inputs();
    uint16_t cols = m.columns(), rows = static_cast<uint16_t>(m.display_rows() - 1);
    if (cols != text_cols_seen_ || rows != text_rows_seen_) {
        text_cols_seen_ = cols;
        text_rows_seen_ = rows;
        line_->apply_text_area(cols, rows);
    }
}

// The far end's control lines, into the UART's registers: the modem inputs
// as they change, and line errors and breaks once the bytes received before
// them have gone in (a break is a byte of its own).
void TerminalHost::follow_line_inputs() {
    if (!line_) return;
    pc::Machine& m = machine();
    ModemInputs inputs = line_->modem_inputs();
    if (inputs.changes != modem_inputs_seen_) {
        modem_inputs_seen_ = inputs.changes;
        if (inputs.state == ModemInputs::State::reported) m.line_set_modem_inputs(com(), inputs.msr);
        title_due_ = true;
    }
    const uint8_t errors = line_->take_line_errors();
    // While a filter has the stream, the bytes the errors came with are its
    // own (a transfer's), and so are the errors: a break reported then would
    // put a byte in front of the program that the far end never meant for it.
    if (!claimant()) line_errors_ |= errors;
    if (line_errors_ && rx_pos_ == rx_len_ && m.line_can_receive(com())) {
        m.line_status(com(), line_errors_);
        line_errors_ = 0;
        state_.screen_changed();
    }
}

}  // namespace host::serterm

namespace host::serterm {

uint8_t TerminalHost::toggle_modem_control(uint8_t mcr_bits) {
    pc::Machine& m = machine();
    uint8_t mcr = static_cast<uint8_t>(m.uart(com()).modem_control() ^ mcr_bits);
    m.line_side_write(com(), pc::uart::mcr, mcr);
    if (mcr_bits & pc::uart::mcr_dtr) pulse_until_.reset();  // a pulse under way ends where the key left DTR
    follow_machine();
    return mcr;
}

void TerminalHost::send_break() {
    pc::Machine& m = machine();
    m.line_side_write(com(), pc::uart::lcr, m.uart(com()).line_control() | pc::uart::lcr_sbc);
    break_until_ = Clock::now() + options_.break_length;
    follow_machine();
}

bool TerminalHost::pulse_dtr() {
    if (pulse_until_) return !(machine().uart(com()).modem_control() & pc::uart::mcr_dtr);
    bool was_up = machine().uart(com()).modem_control() & pc::uart::mcr_dtr;
    toggle_modem_control(pc::uart::mcr_dtr);
    pulse_until_ = Clock::now() + options_.pulse;
    return was_up;
}

long long TerminalHost::run_line_timers() {
    if (!break_until_ && !pulse_until_) return -1;
    Clock::time_point now = Clock::now();
    pc::Machine& m = machine();
    if (break_until_ && now >= *break_until_) {
        break_until_.reset();
        m.line_side_write(com(), pc::uart::lcr, m.uart(com()).line_control() & ~pc::uart::lcr_sbc);
    }
    if (pulse_until_ && now >= *pulse_until_) {
        pulse_until_.reset();
        m.line_side_write(com(), pc::uart::mcr, m.uart(com()).modem_control() ^ pc::uart::mcr_dtr);
    }
    long long left = -1;
    for (const std::optional<Clock::time_point>& until : {break_until_, pulse_until_}) {
        if (!until) continue;
        long long ms = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
        if (left < 0 || ms < left) left = ms;
    }
    return left;
}

}  // namespace host::serterm
