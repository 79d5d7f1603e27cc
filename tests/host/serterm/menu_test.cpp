// serterm's menu: the menu key and what follows it, the list of keys, the
// status line's messages and prompts, and Tab completion of paths.
#include "host/serterm/menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

using host::serterm::FrameCanvas;
using host::serterm::Keystroke;
using host::serterm::Menu;
using host::serterm::MenuActions;
using host::serterm::MenuKey;
using host::serterm::MenuRow;
using host::serterm::MenuView;
using host::serterm::Prompt;
using host::ScreenFrame;
using Fate = Menu::KeyFate;

// Each pair is the character byte, then the key's scan code. The order matters: 0x1B is the second
// value of ctrl_bracket but the first of esc.
constexpr Keystroke ctrl_bracket{0x1D, 0x1B}, esc{0x1B, 0x01}, enter{0x0D, 0x1C}, backspace{0x08, 0x0E};
constexpr Keystroke tab{0x09, 0x0F}, ctrl_u{0x15, 0x16};
// Every character gets the same second value, so tests that type with ch() tell keys apart by the
// character alone.
Keystroke ch(char c) { return {static_cast<uint8_t>(c), 0x10}; }

// What the rows of the test's own table did.
std::vector<std::string> ran;
// The rows are plain functions that capture nothing, so they leave their results at namespace
// scope. answered tells a prompt that was never answered from one answered with an empty text.
std::string answer;
bool answered = false;

void row_a(MenuActions&) { ran.push_back("a"); }
void row_big_a(MenuActions&) { ran.push_back("A"); }
// The prompt opens with "x" already in it, so typed keys are added after that. Its handler sets a
// message, which takes the prompt's place on the status line once Enter is pressed.
void row_ask(MenuActions& m) {
    Prompt p;
    p.label = "Name";
    p.text = "x";
    p.done = [](MenuActions& m, const std::string& a) {
        answer = a;
        answered = true;
        m.message("got " + a);
    };
    m.prompt(std::move(p));
}
void row_list(MenuActions& m) { m.show_menu_list(); }

// 'a' and 'A' are both here so that a lookup which ignored case would run the wrong row.
constexpr MenuRow test_rows[] = {
    {'a', "the first", row_a},
    {'A', "the second", row_big_a},
    {'n', "ask for a name", row_ask},
    {'?', "list these keys", row_list},
};

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture's menu and frame are made anew for each test, but these three outlive it and
        // would carry one test's results into the next.
        ran.clear();
        answer.clear();
        answered = false;
        cells.assign(80 * 25 * 2, 0);
        // Two bytes to a cell, the character and then its attribute. No cell is blank, and since
        // 80 % 26 is 2, each row starts two letters after the one above (row 0 at 'a', row 1 at
        // 'c'), so text painted or moved by a row shows up.
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = 'a' + (i / 2) % 26;
            cells[i + 1] = 0x07;
        }
        frame = {cells, 80, 25, 3, 4, true, 24};
    }
    std::vector<Fate> keys(std::initializer_list<Keystroke> ks) {
        std::vector<Fate> out;
        for (Keystroke k : ks) out.push_back(menu.key(k));
        return out;
    }
    // The frame with what the menu paints over it, as seen through view.
    const ScreenFrame& painted(const MenuView& view = {}) {
        // Taking the frame again drops what an earlier call painted. The result refers to the
        // canvas, so use it before the next call.
        canvas.take(frame);
        menu.paint(canvas, view);
        return canvas.frame();
    }
    // Reads the character bytes only and cuts trailing blanks. For an all-blank row
    // find_last_not_of gives npos, which plus 1 wraps to 0 and yields an empty string.
    static std::string row_text(const ScreenFrame& f, uint16_t row) {
        std::string s;
        for (uint16_t c = 0; c < f.cols; ++c) s.push_back(static_cast<char>(f.cells[(size_t{row} * f.cols + c) * 2]));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    Menu menu{MenuKey{}, test_rows};
    std::vector<uint8_t> cells;
    ScreenFrame frame;
    FrameCanvas canvas;
};

TEST_F(MenuTest, MenuKeyThenOneKeyRunsItsRowAndEveryOtherKeyPasses) {
    // 'a' is typed three times but runs its row once: only the press right after the menu key
    // belongs to the menu.
    EXPECT_EQ(keys({ch('a'), ctrl_bracket, ch('a'), ch('a')}),
              (std::vector<Fate>{Fate::pass, Fate::taken, Fate::taken, Fate::pass}));
    EXPECT_EQ(keys({ctrl_bracket, ch('A')}), (std::vector<Fate>{Fate::taken, Fate::taken}));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "A"}));  // keys are case-sensitive
    EXPECT_FALSE(menu.waiting());
}

TEST_F(MenuTest, MenuKeyTwiceGoesToTheLineOnceAndEscLeaves) {
    // The second press ends the wait as it passes, so the third opens the menu afresh and is
    // taken, and Esc then has a menu to leave.
    EXPECT_EQ(keys({ctrl_bracket, ctrl_bracket, ctrl_bracket, esc, ch('a')}),
              (std::vector<Fate>{Fate::taken, Fate::pass, Fate::taken, Fate::taken, Fate::pass}));
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(menu.status_line().showing());
}

TEST_F(MenuTest, WaitingMenuAndUnknownKeySaySoUntilTheNextKey) {
    menu.key(ctrl_bracket);
    EXPECT_TRUE(menu.take_changed());
    EXPECT_NE(menu.status_text().find("Ctrl+]"), std::string::npos);
    EXPECT_EQ(menu.key(ch('z')), Fate::taken);
    EXPECT_EQ(menu.status_text(), "Ctrl+] z: no such command (Ctrl+] ? lists them)");
    EXPECT_EQ(row_text(painted(), 24), "Ctrl+] z: no such command (Ctrl+] ? lists them)");
    EXPECT_EQ(menu.key(ch('q')), Fate::pass);  // takes the message away and goes on
    EXPECT_TRUE(menu.take_changed());
    EXPECT_FALSE(menu.painting());
    // Asking clears the flag, so with no key in between the second answer is false.
    EXPECT_FALSE(menu.take_changed());
}

TEST_F(MenuTest, ListIsPaintedOverTheScreenAndTheNextKeyTakesItAway) {
    std::vector<uint8_t> before = cells;
    keys({ctrl_bracket, ch('?')});
    ASSERT_TRUE(menu.painting());
    const ScreenFrame& f = painted();
    std::string all;
    for (uint16_t r = 0; r < 24; ++r) all += row_text(f, r) + "\n";
    // Keys are padded to eight columns, the six of "Ctrl+]" and two blanks. The lines for Ctrl+]
    // and Esc are not in test_rows; the menu adds them itself.
    for (const char* text : {"a       the first", "A       the second", "?       list these keys",
                             "Ctrl+]  send Ctrl+] to the line", "Esc     leave the menu", "any key closes this"})
        EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
    EXPECT_FALSE(f.cursor_visible);
    EXPECT_EQ(cells, before);  // painted on a copy
    // 'a' has a row of its own, but while the list is up a key only closes it.
    EXPECT_EQ(menu.key(ch('a')), Fate::taken);
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(menu.painting());
}

TEST_F(MenuTest, ListKeepsToThePartOfTheScreenTheWindowShows) {
    keys({ctrl_bracket, ch('?')});
    // The window shows 40 columns from column 40 and 12 rows from row 10, which leaves the status
    // row, 24, outside it.
    MenuView view{40, 10, 40, 12, 24, 24};
    const ScreenFrame& f = painted(view);
    // The box is centred in columns 40..79 and rows 10..21; nothing left of it or above it changed.
    for (uint16_t r = 0; r < 25; ++r)
        for (uint16_t c = 0; c < 80; ++c) {
            size_t at = (size_t{r} * 80 + c) * 2;
            if (r < 10 || r > 21 || c < 40) {
                ASSERT_EQ(f.cells[at], cells[at]) << c << "," << r;
            }
        }
    // The box's top edge is expected at row 10 + 5 / 2 = 12. The background holds only letters, so
    // a corner character found there was painted by the menu.
    EXPECT_NE(row_text(f, 10 + (12 - 7) / 2).find("\xDA"), std::string::npos);
}

TEST_F(MenuTest, PromptIsEditedAndItsAnswerGivenOnEnter) {
    keys({ctrl_bracket, ch('n')});
    ASSERT_TRUE(menu.status_line().prompting());
    EXPECT_EQ(row_text(painted(), 24), "Name: x");
    EXPECT_EQ(painted().cursor_row, 24);
    // The cursor stands just after the text: "Name: " is six columns and "x" one.
    EXPECT_EQ(painted().cursor_col, 7);
    // é is typed as its CP437 byte and kept as UTF-8; Backspace takes all of it back.
    for (Keystroke k : {ch('y'), Keystroke{0x82, 0}, backspace, ch('z'), Keystroke{0x82, 0}})
        EXPECT_EQ(menu.key(k), Fate::taken);
    // The text goes x, xy, xyé, back to xy, then xyz, xyzé. é is two bytes in UTF-8, so a
    // Backspace that took one byte would leave a stray \xc3 before the z.
    EXPECT_EQ(menu.status_text(), "Name: xyz\xc3\xa9");
    EXPECT_EQ(row_text(painted(), 24), "Name: xyz\x82");
    // Ctrl+U clears the whole text, the preset "x" included; otherwise the answer would be
    // "xyzéok".
    EXPECT_EQ(keys({ctrl_u, ch('o'), ch('k'), enter}), std::vector<Fate>(4, Fate::taken));
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, "ok");
    EXPECT_EQ(menu.status_text(), "got ok");  // the handler's message
    EXPECT_FALSE(menu.waiting());
    EXPECT_EQ(menu.key(ch('a')), Fate::pass);
}

TEST_F(MenuTest, EscCancelsAPromptWithoutAnAnswer) {
    keys({ctrl_bracket, ch('n'), ch('q'), esc});
    EXPECT_FALSE(answered);
    EXPECT_FALSE(menu.painting());
    EXPECT_EQ(menu.key(ch('a')), Fate::pass);
}

TEST_F(MenuTest, WindowWithoutTheStatusRowLendsItsBottomRowToPromptsOnly) {
    // -1 says that the window shows no status row; 23 is the row a prompt may borrow.
    MenuView one_short{0, 0, 80, 24, -1, 23};
    menu.message("done");
    EXPECT_EQ(row_text(painted(one_short), 23), row_text(frame, 23));  // a message goes to the title
    EXPECT_EQ(row_text(painted(one_short), 24), row_text(frame, 24));
    // The first 'a' takes the message "done" away before the menu key opens the prompt.
    keys({ch('a'), ctrl_bracket, ch('n')});
    const ScreenFrame& f = painted(one_short);
    EXPECT_EQ(row_text(f, 23), "Name: x");
    EXPECT_EQ(f.cursor_row, 23);
    // Enter leaves the handler's message "got x" showing, and 'a' dismisses it.
    keys({enter, ch('a')});
    EXPECT_EQ(row_text(painted(one_short), 23), row_text(frame, 23));  // given back
}

TEST_F(MenuTest, LongAnswerKeepsItsEndInSight) {
    keys({ctrl_bracket, ch('n')});
    for (int i = 0; i < 100; ++i) menu.key(ch(static_cast<char>('0' + i % 10)));
    const ScreenFrame& f = painted();
    std::string shown = row_text(f, 24);
    // The text is 101 characters, "x" and 100 digits. Of 80 columns the last is kept for the
    // cursor, so 79 are filled: six of label, the "<" that marks the cut, and the final 72 digits.
    EXPECT_EQ(shown.size(), 79u);
    EXPECT_EQ(shown.substr(0, 7), "Name: <");
    EXPECT_EQ(shown.substr(shown.size() - 3), "789");
    EXPECT_EQ(f.cursor_col, 79);
}

class PathCompletion : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"alpha.txt", "beta", ".hidden", "alps/inner"}) {
            // Opening a file does not make its folder, so alps has to exist before alps/inner is
            // written.
            std::filesystem::create_directories((dir / f).parent_path());
            std::ofstream(dir / f) << "x";
        }
    }
    // Has to stay above dir, which is initialised from its path; members are initialised in the
    // order they are declared.
    test_support::ScratchDir scratch{"serterm-complete"};
    std::filesystem::path dir = scratch.path;
};

TEST_F(PathCompletion, TabCompletesAsFarAsTheNamesAgree) {
    struct Case {
        std::string typed, completed;
        std::vector<std::string> choices;
    };
    // Choices are given in name order, and only when several names match. "al" fits alpha.txt and
    // alps, which agree up to "alp"; "alph" fits one name, so it is completed whole with no
    // choices.
    const std::vector<Case> cases = {
        {"al", "alp", {"alpha.txt", "alps"}},
        {"alph", "alpha.txt", {}},
        {"alps", "alps/", {}},  // a folder gets its slash
        {"alps/", "alps/inner", {}},
        {"b", "beta", {}},
        {"", "", {"alpha.txt", "alps", "beta"}},  // hidden names only for a typed dot
        {".h", ".hidden", {}},
        {"zz", "zz", {}},
        {"nowhere/a", "nowhere/a", {}},
    };
    // Shared by the cases on purpose: "alph" follows "al" and expects an empty list, so
    // complete_path must drop the choices of the call before.
    std::vector<std::string> choices;
    for (const Case& c : cases) {
        EXPECT_EQ(host::serterm::complete_path(c.typed, dir, choices), c.completed) << c.typed;
        EXPECT_EQ(choices, c.choices) << c.typed;
    }
    // An absolute path ignores the base folder.
    EXPECT_EQ(host::serterm::complete_path(dir.string() + "/be", "/nonexistent", choices), dir.string() + "/beta");
}

TEST_F(PathCompletion, TabInAPathPromptCompletesAndListsTheChoices) {
    // The table is empty because the prompt is opened directly, without a menu key or a row.
    Menu menu{MenuKey{}, {}};
    Prompt p;
    p.label = "File";
    p.kind = Prompt::Kind::path;
    p.base_dir = dir;
    menu.prompt(std::move(p));
    for (Keystroke k : {ch('a'), tab}) menu.key(k);
    EXPECT_EQ(menu.status_text(), "File: alp");
    std::vector<uint8_t> cells(80 * 25 * 2, ' ');
    FrameCanvas canvas;
    canvas.take({cells, 80, 25, 0, 0, true, 24});
    menu.paint(canvas, {});
    std::string row;
    for (uint16_t c = 0; c < 80; ++c) row.push_back(static_cast<char>(canvas.frame().cells[(24 * 80 + c) * 2]));
    // The choices are painted after the text but are no part of it: status_text() leaves them out,
    // and the cursor stays at column 9, the end of "File: alp".
    EXPECT_EQ(row.substr(0, 29), "File: alp  [alpha.txt alps]  ");
    EXPECT_EQ(canvas.frame().cursor_col, 9);
    for (Keystroke k : {ch('s'), tab}) menu.key(k);
    EXPECT_EQ(menu.status_text(), "File: alps/");
}

}  // namespace
