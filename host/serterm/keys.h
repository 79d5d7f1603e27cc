// Keys typed on the Linux terminal, turned into PC keyboard BIOS keystrokes.
//
// The user's terminal sends bytes: plain characters, control characters, UTF-8
// for non-ASCII characters, and escape sequences for the other keys in the forms
// xterm, tmux, rxvt and the Linux console use (CSI and SS3 forms, ";2" to ";8"
// modifier parameters, "~" codes, CSI 27;m;c~ and CSI c;m u). KeyDecoder takes
// those bytes one at a time and gives the keystrokes the PC keyboard BIOS would
// have stored for the same keys: a character code and a scan code, with
// character code 0 for extended keys (cursor keys, F-keys, Alt combinations).
//
// A lone ESC cannot be told from the start of a sequence by its byte alone.
// While pending() is true the caller waits for more input at most
// escape_timeout_ms; if none comes it calls flush_pending(), which delivers
// what the held bytes meant on their own (ESC: the Esc key; ESC x: Alt+x).
//
// Unknown or broken sequences are dropped whole (counted in dropped()); a
// control byte inside a sequence ends it and is then decoded as a key of its
// own. State is a few fixed fields: nothing is allocated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host::serterm {

// One BIOS keyboard buffer entry: character code (0 for extended keys) and scan code.
struct Keystroke {
    uint8_t ch = 0;
    uint8_t scan = 0;
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// Scan codes of the keys the terminal's key map names, for the caller's convenience.
namespace scan {
inline constexpr uint8_t esc = 0x01, backspace = 0x0E, tab = 0x0F, enter = 0x1C;
inline constexpr uint8_t f1 = 0x3B, f10 = 0x44, f11 = 0x85, f12 = 0x86;
inline constexpr uint8_t home = 0x47, up = 0x48, pgup = 0x49, left = 0x4B, right = 0x4D;
inline constexpr uint8_t end = 0x4F, down = 0x50, pgdn = 0x51, ins = 0x52, del = 0x53;
inline constexpr uint8_t alt_c = 0x2E;
}  // namespace scan

// Keystrokes that one input byte produced: at most two (a held ESC given up,
// then the key the byte itself makes).
struct KeyBatch {
    std::array<Keystroke, 2> keys{};
    uint8_t count = 0;
    void push(Keystroke k) { keys[count++] = k; }
    const Keystroke* begin() const { return keys.data(); }
    const Keystroke* end() const { return keys.data() + count; }
};

class KeyDecoder {
public:
    // How long the caller waits for the rest of a sequence before flush_pending().
    static constexpr int escape_timeout_ms = 50;

    // Decodes one byte from the host terminal.
    KeyBatch feed(uint8_t byte);
    // Decodes a run of bytes, handing each keystroke to sink(Keystroke).
    template <class Sink>
    void feed(std::span<const uint8_t> bytes, Sink&& sink) {
        for (uint8_t b : bytes)
            for (Keystroke k : feed(b)) sink(k);
    }
    // True while bytes are held that may still be the start of a sequence.
    bool pending() const { return state_ != State::Ground; }
    // No further byte came in time: deliver what the held bytes mean alone.
    KeyBatch flush_pending();
    // Sequences and bytes that made no key.
    uint64_t dropped() const { return dropped_; }
    // Whether the last key sequence had Shift with it (Shift+PgUp gives the
    // same BIOS keystroke as PgUp; this tells them apart).
    bool shifted() const { return shifted_; }
    // Turns of the mouse wheel since the last call, in SGR mouse reports
    // (which the terminal sends only when asked): negative up, positive down.
    int take_wheel() {
        int w = wheel_;
        wheel_ = 0;
        return w;
    }

private:
    enum class State : uint8_t { Ground, Escape, Csi, Ss3, LinuxFkey, Utf8 };
    static constexpr uint8_t max_params = 4;
    static constexpr uint8_t max_sequence = 32;

    void ground(uint8_t b, KeyBatch& out);
    void csi(uint8_t b, KeyBatch& out);
    void ss3(uint8_t b, KeyBatch& out);
    void utf8(uint8_t b, KeyBatch& out);
    void finish_csi(uint8_t final_byte, KeyBatch& out);
    void drop() {
        ++dropped_;
        state_ = State::Ground;
    }
    // Counts one byte of a CSI or SS3 sequence. The count stops just past
    // max_sequence, so a sequence stays too long however many bytes follow.
    void count_byte() {
        if (length_ <= max_sequence) ++length_;
    }
    bool too_long() const { return length_ > max_sequence; }

    State state_ = State::Ground;
    // CSI and SS3 collection: numeric parameters, whether a private marker
    // (< = > ?) or an intermediate byte was seen, and the sequence's length so
    // far (counted up to max_sequence + 1).
    std::array<uint16_t, max_params> params_{};
    uint8_t param_count_ = 0;
    uint8_t length_ = 0;
    bool marked_ = false;
    bool sub_ = false;  // inside a ':' sub-parameter
    bool mouse_ = false;  // the SGR mouse form: CSI <
    bool shifted_ = false;
    int wheel_ = 0;
    // UTF-8 collection.
    uint32_t code_point_ = 0;
    uint8_t utf8_left_ = 0;
    uint64_t dropped_ = 0;
};

// The key that opens serterm's own menu (--menu-key): a control key, Ctrl+]
// by default. It is recognised among the keystrokes KeyDecoder gives, however
// the user's terminal sent it (the control byte, or CSI 27;5;93~ and the like),
// by its character code. The control keys that are also keys of their own
// (Ctrl+H Backspace, Ctrl+I Tab, Ctrl+M Enter, Ctrl+[ Esc) and Ctrl+@ (which
// gives no character code) cannot be the menu key.
class MenuKey {
public:
    // Ctrl+]: rarely used by a remote host, and the key telnet clients leave the session with.
    constexpr MenuKey() = default;

    // "^]", "^A" or "^a", "ctrl-a", "ctrl+a", "Ctrl-]", "C-a". nullopt, with a one-line text, otherwise.
    static std::optional<MenuKey> parse(std::string_view text, std::string& error);

    // Whether k is this key.
    bool matches(Keystroke k) const { return k.ch == code_; }
    // The keystroke the key makes, for the terminal program when it is pressed twice.
    Keystroke keystroke() const;
    // The control byte (0x1D for Ctrl+]).
    uint8_t code() const { return code_; }
    // "Ctrl+]", "Ctrl+A": how the menu names it.
    std::string name() const;

private:
    explicit constexpr MenuKey(uint8_t code) : code_(code) {}
    uint8_t code_ = 0x1D;
};

}  // namespace host::serterm
