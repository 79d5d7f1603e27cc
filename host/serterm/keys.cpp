#include "host/serterm/keys.h"

#include <cctype>

#include "host/text/cp437.h"

namespace host::serterm {

namespace {

// Scan codes of the US keyboard for the printable ASCII characters 0x20 to 0x7E:
// the key a character is typed on, shifted or not.
constexpr std::array<uint8_t, 95> ascii_scan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // p-z{|}~
};

constexpr uint8_t scan_of(uint8_t ch) { return ascii_scan[ch - 0x20]; }

// Modifier bits of the xterm parameter (value - 1): shift, alt, ctrl, meta.
constexpr uint8_t mod_shift = 1, mod_alt = 2, mod_ctrl = 4, mod_meta = 8;

constexpr uint8_t mods_of(uint16_t param) { return param <= 1 ? 0 : static_cast<uint8_t>((param - 1) & 0x0F); }

// Extended keys: the scan code the BIOS stores plain, with Shift, with Ctrl and
// with Alt; the character code is always 0.
struct ExtendedKey {
    uint8_t plain, shift, ctrl, alt;
};

enum Named : uint8_t { Up, Down, Right, Left, Home, End, PgUp, PgDn, Ins, Del, F1 };

constexpr std::array<ExtendedKey, 22> extended_keys = {{
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4D, 0x4D, 0x74, 0x9D}, {0x4B, 0x4B, 0x73, 0x9B},
    {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F}, {0x49, 0x49, 0x84, 0x99}, {0x51, 0x51, 0x76, 0xA1},
    {0x52, 0x52, 0x92, 0xA2}, {0x53, 0x53, 0x93, 0xA3},
    // F1 to F10, then F11 and F12.
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
}};

Keystroke extended(uint8_t key, uint8_t mods) {
    const ExtendedKey& k = extended_keys[key];
    uint8_t s = (mods & (mod_alt | mod_meta)) ? k.alt : (mods & mod_ctrl) ? k.ctrl : (mods & mod_shift) ? k.shift : k.plain;
    return {0x00, s};
}

// Numbers of the "~" sequences (CSI n ~) and the keys they stand for; 0xFF: none.
constexpr uint8_t tilde_key(uint16_t n) {
    switch (n) {
    case 1: case 7: return Home;
    case 2: return Ins;
    case 3: return Del;
    case 4: case 8: return End;
    case 5: return PgUp;
    case 6: return PgDn;
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(F1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(F1 + 5 + n - 17);
    case 23: case 24: return static_cast<uint8_t>(F1 + 10 + n - 23);
    default: return 0xFF;
    }
}

// Final letters of CSI and SS3 forms: A-D cursor keys, H/F Home/End, P-S F1-F4.
constexpr uint8_t letter_key(uint8_t f) {
    switch (f) {
    case 'A': return Up;
    case 'B': return Down;
    case 'C': return Right;
    case 'D': return Left;
    case 'H': return Home;
    case 'F': return End;
    case 'P': case 'Q': case 'R': case 'S': return static_cast<uint8_t>(F1 + f - 'P');
    default: return 0xFF;
    }
}

// Alt with a character key: letters and punctuation give their scan code with
// character 0; the digit row and - = have codes of their own (0x78 to 0x83).
Keystroke alt_key(uint8_t ch) {
    if (ch == ' ') return {0x20, 0x39};
    uint8_t s = scan_of(ch);
    if (s >= 0x02 && s <= 0x0B) return {0x00, static_cast<uint8_t>(s + 0x76)};
    if (s == 0x0C) return {0x00, 0x82};
    if (s == 0x0D) return {0x00, 0x83};
    return {0x00, s};
}

// Ctrl with a character key, as the BIOS stores it; keys without a control
// character give the character itself.
Keystroke ctrl_key(uint8_t ch) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return {static_cast<uint8_t>(ch & 0x1F), scan_of(ch)};
    switch (ch) {
    case '[': case '{': return {0x1B, 0x1A};
    case '\\': case '|': return {0x1C, 0x2B};
    case ']': case '}': return {0x1D, 0x1B};
    case '2': case '@': case ' ': return {0x00, 0x03};
    case '6': case '^': return {0x1E, 0x07};
    case '-': case '_': return {0x1F, 0x0C};
    default: return {ch, scan_of(ch)};
    }
}

constexpr Keystroke key_esc{0x1B, 0x01}, key_enter{0x0D, 0x1C}, key_tab{0x09, 0x0F}, key_backspace{0x08, 0x0E};

// A control byte typed on its own (not ESC).
Keystroke control_key(uint8_t b) {
    switch (b) {
    case 0x00: return {0x00, 0x03};  // Ctrl+2 / Ctrl+Space
    case 0x08: case 0x7F: return key_backspace;
    case 0x09: return key_tab;
    case 0x0D: return key_enter;
    case 0x1C: return {0x1C, 0x2B};
    case 0x1D: return {0x1D, 0x1B};
    case 0x1E: return {0x1E, 0x07};
    case 0x1F: return {0x1F, 0x0C};
    default: return {b, scan_of(static_cast<uint8_t>(b + 0x60))};  // Ctrl+letter
    }
}

// A Unicode character: the CP437 byte that shows it, with no scan code, as
// Alt+keypad entry stores it; 0 when CP437 has no such glyph. Only the upper
// half is searched, so pasted symbols never turn into control characters.
uint8_t cp437_of(uint32_t cp) {
    for (unsigned b = 0x80; b < 0x100; ++b)
        if (cp437_to_unicode[b] == cp) return static_cast<uint8_t>(b);
    return 0;
}

// A key given by its character code with xterm modifiers (CSI 27;m;c ~ and CSI c;m u).
bool coded_key(uint32_t code, uint8_t mods, Keystroke& k) {
    bool alt = mods & (mod_alt | mod_meta), ctrl = mods & mod_ctrl;
    switch (code) {
    case 13: k = alt ? Keystroke{0x00, 0x1C} : ctrl ? Keystroke{0x0A, 0x1C} : key_enter; return true;
    case 9: k = alt ? Keystroke{0x00, 0xA5} : ctrl ? Keystroke{0x00, 0x94} : (mods & mod_shift) ? Keystroke{0x00, 0x0F} : key_tab; return true;
    case 27: k = alt ? Keystroke{0x00, 0x01} : key_esc; return true;
    case 8: case 127: k = alt ? Keystroke{0x00, 0x0E} : ctrl ? Keystroke{0x7F, 0x0E} : key_backspace; return true;
    default: break;
    }
    if (code >= 0x20 && code < 0x7F) {
        uint8_t ch = static_cast<uint8_t>(code);
        if ((mods & mod_shift) && ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 0x20);
        k = alt ? alt_key(ch) : ctrl ? ctrl_key(ch) : Keystroke{ch, scan_of(ch)};
        return true;
    }
    if (code >= 0x80) {
        uint8_t b = cp437_of(code);
        if (b) {
            k = {b, 0x00};
            return true;
        }
    }
    return false;
}

// Keypad keys in application mode (SS3 j .. y, M, X): character and scan code
// as with NumLock on.
bool keypad_key(uint8_t f, Keystroke& k) {
    static constexpr std::array<uint8_t, 10> digit_scan = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (f >= 'p' && f <= 'y') {
        k = {static_cast<uint8_t>('0' + f - 'p'), digit_scan[f - 'p']};
        return true;
    }
    switch (f) {
    case 'M': k = key_enter; return true;
    case 'j': k = {'*', 0x37}; return true;
    case 'k': k = {'+', 0x4E}; return true;
    case 'l': k = {',', 0x33}; return true;
    case 'm': k = {'-', 0x4A}; return true;
    case 'n': k = {'.', 0x53}; return true;
    case 'o': k = {'/', 0x35}; return true;
    case 'X': k = {'=', 0x0D}; return true;
    default: return false;
    }
}

}  // namespace

KeyBatch KeyDecoder::feed(uint8_t b) {
    KeyBatch out;
    shifted_ = false;
    switch (state_) {
    case State::Ground: ground(b, out); break;
    case State::Escape:
        if (b == '[') {
            state_ = State::Csi;
            params_ = {};
            param_count_ = 0;
            length_ = 0;
            marked_ = false;
            mouse_ = false;
            sub_ = false;
        } else if (b == 'O') {
            state_ = State::Ss3;
            params_ = {};
            length_ = 0;
        } else if (b == 0x1B) {
            out.push(key_esc);  // the first ESC was the Esc key; the second may start a sequence
        } else if (b >= 0x20 && b < 0x7F) {
            out.push(alt_key(b));
            state_ = State::Ground;
        } else if (b == 0x7F) {
            out.push({0x00, 0x0E});  // Alt+Backspace
            state_ = State::Ground;
        } else if (b == 0x0D) {
            out.push({0x00, 0x1C});  // Alt+Enter
            state_ = State::Ground;
        } else {
            out.push(key_esc);
            state_ = State::Ground;
            ground(b, out);
        }
        break;
    case State::Csi: csi(b, out); break;
    case State::Ss3: ss3(b, out); break;
    case State::LinuxFkey:
        if (b >= 'A' && b <= 'E') {
            out.push(extended(static_cast<uint8_t>(F1 + b - 'A'), 0));
            state_ = State::Ground;
        } else {
            drop();
            if (b < 0x20 || b >= 0x80) ground(b, out);
        }
        break;
    case State::Utf8: utf8(b, out); break;
    }
    return out;
}

void KeyDecoder::ground(uint8_t b, KeyBatch& out) {
    state_ = State::Ground;
    if (b == 0x1B) {
        state_ = State::Escape;
    } else if (b >= 0x20 && b < 0x7F) {
        out.push({b, scan_of(b)});
    } else if (b < 0x20 || b == 0x7F) {
        out.push(control_key(b));
    } else if (b >= 0xC2 && b <= 0xF4) {
        state_ = State::Utf8;
        utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        code_point_ = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
    } else {
        ++dropped_;  // a stray continuation byte or a byte no UTF-8 sequence starts with
    }
}

void KeyDecoder::utf8(uint8_t b, KeyBatch& out) {
    if ((b & 0xC0) != 0x80) {
        drop();
        ground(b, out);
        return;
    }
    code_point_ = (code_point_ << 6) | (b & 0x3F);
    if (--utf8_left_) return;
    state_ = State::Ground;
    uint8_t ch = cp437_of(code_point_);
    if (ch)
        out.push({ch, 0x00});
    else
        ++dropped_;
}

void KeyDecoder::csi(uint8_t b, KeyBatch& out) {
    if (b < 0x20 || b >= 0x80) {
        // A control byte breaks the sequence off; ESC starts the next one.
        drop();
        ground(b, out);
        return;
    }
    count_byte();
    if (too_long()) marked_ = true;  // too long to be a key; skip to its final byte
    if (b >= '0' && b <= '9') {
        if (param_count_ == 0) param_count_ = 1;
        if (param_count_ <= max_params && !sub_) {
            uint16_t& p = params_[param_count_ - 1];
            p = p > 6553 ? 65535 : static_cast<uint16_t>(p * 10 + (b - '0'));
        }
    } else if (b == ';') {
        if (param_count_ == 0) param_count_ = 1;
        if (param_count_ <= max_params) ++param_count_;
        sub_ = false;
    } else if (b == ':') {
        // Sub-parameters (kitty's event types and alternate keys) are skipped.
        if (param_count_ == 0) param_count_ = 1;
        sub_ = true;
    } else if (b >= 0x3C && b <= 0x3F) {
        marked_ = true;  // private marker: mouse and report forms, not keys
        if (b == '<' && length_ == 1) mouse_ = true;
    } else if (b == '[' && length_ == 1) {
        state_ = State::LinuxFkey;
    } else if (b >= 0x40 || b == '$') {
        state_ = State::Ground;
        // A wheel turn in the SGR mouse form (CSI < 64;x;y M up, 65 down) is
        // no key; it is counted for the caller, who asked the terminal for it.
        if (mouse_ && b == 'M' && !too_long() && (params_[0] & ~0x1Cu) >= 64 && (params_[0] & ~0x1Cu) <= 65)
            wheel_ += (params_[0] & 1) ? 1 : -1;
        else if (marked_)
            ++dropped_;
        else
            finish_csi(b, out);
    } else {
        marked_ = true;  // intermediate bytes: no key sequence has them
    }
}

void KeyDecoder::finish_csi(uint8_t f, KeyBatch& out) {
    uint8_t mods = mods_of(params_[1]);
    shifted_ = (mods & mod_shift) != 0;
    uint8_t key = letter_key(f);
    if (key != 0xFF) {
        out.push(extended(key, mods));
        return;
    }
    Keystroke k;
    switch (f) {
    case '~': case '$': case '^': case '@': {
        if (f == '$') mods |= mod_shift;
        if (f == '^') mods |= mod_ctrl;
        if (f == '@') mods |= mod_ctrl | mod_shift;
        if (params_[0] == 27 && f == '~') {
            if (coded_key(params_[2], mods, k)) {
                out.push(k);
                return;
            }
            break;
        }
        key = tilde_key(params_[0]);
        if (key != 0xFF) {
            out.push(extended(key, mods));
            return;
        }
        break;
    }
    case 'u':
        if (coded_key(params_[0], mods, k)) {
            out.push(k);
            return;
        }
        break;
    case 'Z': out.push({0x00, 0x0F}); return;  // Shift+Tab
    case 'a': case 'b': case 'c': case 'd':    // rxvt: Shift with a cursor key
        out.push(extended(letter_key(static_cast<uint8_t>(f - 0x20)), mod_shift));
        return;
    default: break;
    }
    ++dropped_;
}

void KeyDecoder::ss3(uint8_t b, KeyBatch& out) {
    if (b < 0x20 || b >= 0x80) {
        drop();
        ground(b, out);
        return;
    }
    if (b >= '0' && b <= '9') {
        // Old xterm forms put the modifier right after SS3 (ESC O 5 A).
        params_[1] = static_cast<uint16_t>((params_[1] % 1000) * 10 + (b - '0'));
        count_byte();
        return;
    }
    state_ = State::Ground;
    if (too_long()) {
        ++dropped_;
        return;
    }
    uint8_t mods = mods_of(params_[1]);
    uint8_t key = letter_key(b);
    Keystroke k;
    if (key != 0xFF)
        out.push(extended(key, mods));
    else if (b >= 'a' && b <= 'd')  // rxvt: Ctrl with a cursor key
        out.push(extended(letter_key(static_cast<uint8_t>(b - 0x20)), mod_ctrl));
    else if (keypad_key(b, k))
        out.push(k);
    else
        ++dropped_;
}

KeyBatch KeyDecoder::flush_pending() {
    KeyBatch out;
    switch (state_) {
    case State::Ground: return out;
    case State::Escape: out.push(key_esc); break;
    case State::Csi:
        if (length_ == 0)
            out.push(alt_key('['));
        else
            ++dropped_;
        break;
    case State::Ss3:
        if (params_[1] == 0)
            out.push(alt_key('O'));
        else
            ++dropped_;
        break;
    case State::LinuxFkey:
    case State::Utf8: ++dropped_; break;
    }
    state_ = State::Ground;
    return out;
}

// ---- the menu key ----

std::optional<MenuKey> MenuKey::parse(std::string_view text, std::string& error) {
    std::string_view key;
    auto lower = [](std::string_view s) {
        std::string l(s);
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l;
    };
    for (std::string_view prefix : {"^", "ctrl-", "ctrl+", "c-"}) {
        if (text.size() == prefix.size() + 1 && lower(text.substr(0, prefix.size())) == prefix) {
            key = text.substr(prefix.size());
            break;
        }
    }
    uint8_t ch = key.empty() ? 0 : static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(key[0])));
    // The control byte of Ctrl with ch: @ A..Z [ \ ] ^ _ are 0x00 to 0x1F.
    bool control = ch >= '@' && ch <= '_';
    uint8_t code = static_cast<uint8_t>(ch - '@');
    if (!control || code == 0x00 || code == 0x08 || code == 0x09 || code == 0x0D || code == 0x1B) {
        error = "'" + std::string(text) +
                "' cannot be the menu key: give a control key, ^A to ^Z (not ^H, ^I or ^M, which are "
                "Backspace, Tab and Enter), ^\\, ^], ^^ or ^_";
        return std::nullopt;
    }
    return MenuKey(code);
}

Keystroke MenuKey::keystroke() const { return control_key(code_); }

std::string MenuKey::name() const { return std::string("Ctrl+") + static_cast<char>(code_ + '@'); }

}  // namespace host::serterm
