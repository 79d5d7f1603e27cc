// The menu's file transfer keys: u, y, x ask for a path and start an upload;
// Y starts a YMODEM receive; X asks for the name to save as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/serterm/menu.h"

namespace {

using namespace host::serterm;
using Protocol = TransferCommands::Protocol;

// Each pair is the character code, then the PC scan code of the key.
constexpr Keystroke ctrl_bracket{0x1D, 0x1B}, enter{0x0D, 0x1C}, esc{0x1B, 0x01};
// Every typed character gets the same second byte, so the menu can tell u, y and x apart only by
// the character.
Keystroke ch(char c) { return {static_cast<uint8_t>(c), 0x10}; }

// Records each request, then answers with refusal; left empty, it stands for a transfer that
// started.
struct FakeTransfers : TransferCommands {
    std::vector<std::string> calls;
    std::string refusal;
    std::string start_upload(Protocol p, const std::string& path) override {
        // The protocol goes in as its enum number, so the expected strings also pin the enum's
        // order: "upload 0 a.bin" is ZMODEM.
        calls.push_back("upload " + std::to_string(static_cast<int>(p)) + " " + path);
        return refusal;
    }
    std::string start_receive(Protocol p, const std::string& name) override {
        calls.push_back("receive " + std::to_string(static_cast<int>(p)) + " " + name);
        return refusal;
    }
};

void type(Menu& menu, std::string_view text) {
    for (char c : text) menu.key(ch(c));
}

TEST(TransferMenu, EachKeyStartsItsTransfer) {
    struct Case {
        char key;
        const char* typed;  // nullptr: no prompt
        const char* prompt;
        const char* call;
    };
    // Y has no prompt, so its name is empty and the recorded call ends in a space.
    const Case cases[] = {
        {'u', "a.bin", "Upload with ZMODEM: ", "upload 0 a.bin"},
        {'y', "b c.txt", "Upload with YMODEM: ", "upload 1 b c.txt"},
        {'x', "d", "Upload with XMODEM: ", "upload 2 d"},
        {'Y', nullptr, nullptr, "receive 1 "},
        {'X', "saved.bin", "Receive with XMODEM as: ", "receive 2 saved.bin"},
    };
    for (const Case& c : cases) {
        FakeTransfers t;
        Menu menu;
        // The menu gets a pointer, so t is declared first and outlives it.
        menu.set_transfers(&t);
        menu.key(ctrl_bracket);
        menu.key(ch(c.key));
        if (c.typed) {
            // rfind from position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(menu.status_text().rfind(c.prompt, 0), 0u) << c.key << ": " << menu.status_text();
            type(menu, c.typed);
            EXPECT_TRUE(t.calls.empty());
            menu.key(enter);
        }
        // Comparing the whole vector also catches a second, unwanted call.
        EXPECT_EQ(t.calls, std::vector<std::string>{c.call}) << c.key;
        EXPECT_FALSE(menu.waiting());
    }
}

TEST(TransferMenu, RefusalsAndCancelsAreSaid) {
    FakeTransfers t;
    t.refusal = "cannot send nope: No such file or directory";
    Menu menu;
    menu.set_transfers(&t);
    menu.key(ctrl_bracket);
    menu.key(ch('u'));
    type(menu, "nope");
    menu.key(enter);
    // The refusal reaches the status text unchanged.
    EXPECT_EQ(menu.status_text(), t.refusal);

    // Esc at the prompt starts nothing; an empty answer says so.
    t.calls.clear();
    menu.key(ctrl_bracket);
    menu.key(ch('x'));
    menu.key(esc);
    menu.key(ctrl_bracket);
    menu.key(ch('X'));
    menu.key(enter);
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(menu.status_text(), "no name given: nothing received");

    // With no set_transfers, u is answered at once instead of prompting for a path.
    Menu without;
    without.key(ctrl_bracket);
    without.key(ch('u'));
    EXPECT_EQ(without.status_text(), "this line takes no file transfers");
}

}  // namespace
