// The command-language reference shows what its example scripts do: the
// document regenerated from the scripts now must be the document as committed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/condrv/script/reference.h"

namespace {

namespace fs = std::filesystem;

// Compares committed text with text that the host library generates now, then feeds the same
// library small scripts and documents written in the tests. Each call hands back either a text or
// nothing, with the reason in error, so a result is tested before it is dereferenced. The
// comparisons are exact to the byte, so the files are read in binary mode with their line ends as
// stored.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened adds nothing to the stream, so the caller gets an empty string
    // and no error.
    ss << in.rdbuf();
    return ss.str();
}

TEST(CommandReference, ShowsWhatItsExamplesDoNow) {
    const fs::path doc = fs::path(SOURCE_DIR) / "docs/command-language.md";
    const std::string committed = read_file(doc);
    ASSERT_FALSE(committed.empty()) << doc << " missing";
    std::string error;
    auto fresh = host::regenerate_reference(committed, fs::path(SOURCE_DIR) / "docs/examples", error);
    ASSERT_TRUE(fresh) << error;
    // The two texts are already known to differ here; this walk only finds a place to report.
    if (*fresh == committed) return;
    // Name the example whose block differs, and the first line that does.
    std::istringstream a(committed), b(*fresh);
    std::string la, lb, example = "(outside the examples)";
    for (unsigned n = 1;; ++n) {
        // Both reads happen on every pass so that the two texts stay on the same line number. When
        // one text ends first, the flags differ and that counts as a difference.
        bool more_a = static_cast<bool>(std::getline(a, la)), more_b = static_cast<bool>(std::getline(b, lb));
        if (!more_a && !more_b) break;
        // Set before the lines are compared, so a difference in the marker line itself is reported
        // under its own example.
        if (more_a && la.rfind("<!-- example ", 0) == 0) example = la;
        if (more_a != more_b || la != lb) {
            ADD_FAILURE() << "docs/command-language.md:" << n << " in " << example << "\n  shown: " << la
                          << "\n  now:   " << lb
                          << "\nafter checking the change, run: cmake --build build --target reference";
            // One inserted line shifts all that follow, so later differences would say little.
            break;
        }
    }
}

// The README's table of the binary-mode commands is the one their schemas make.
TEST(CommandReference, ReadmeTableIsTheSchemas) {
    const std::string readme = read_file(fs::path(SOURCE_DIR) / "README.md");
    ASSERT_NE(readme.find("<!-- binary-commands -->\n| code | name |"), std::string::npos);
    std::string error;
    auto fresh = host::with_generated_tables(readme, error);
    ASSERT_TRUE(fresh) << error;
    // Comparing inside EXPECT_TRUE keeps two whole files out of the failure message.
    EXPECT_TRUE(*fresh == readme) << "README.md's binary-mode command table is out of date; "
                                     "run: cmake --build build --target reference";
    EXPECT_FALSE(host::with_generated_tables("<!-- binary-commands -->\n| code |\n", error));
}

TEST(CommandReference, ExampleShowsTheRegionAndStateItAsksFor) {
    std::string error;
    // Blue background over the default 07h gives 17h, legend letter a, in columns 0 and 1; columns
    // 2 and 79 keep 07h, letter b. The gap between 2 and 79 is drawn as a dashed bar. Directives
    // and whole-line comments vanish from the text, while the comment after a command stays.
    auto text = host::reference_example(
        "#> show cols 0-2,79 rows 0 attrs\n#> state cursor text_attr\n"
        "# a comment line is left out\n"
        "write ESC \"[44m\" \"ab\"   # blue\ndump\n",
        error);
    ASSERT_TRUE(text) << error;
    EXPECT_EQ(*text,
              "write ESC \"[44m\" \"ab\"   # blue\n"
              "dump\n"
              "           7         7\n"
              "       012 9     012 9\n"
              "    0 │ab ┆ │   │aab┆b│\n"
              "       a 17h light grey on blue; b 07h light grey on black\n"
              "  cursor (2,0), attribute 17h\n");
}

TEST(CommandReference, RefusesBrokenExamples) {
    // Shared by all the calls below; each check looks for a different phrase, so a message left by
    // an earlier call cannot satisfy a later one.
    std::string error;
    EXPECT_FALSE(host::reference_example("#> show cols 0-3\ndump\n", error));
    EXPECT_NE(error.find("needs cols and rows"), std::string::npos) << error;
    EXPECT_FALSE(host::reference_example("#> state cursor colour\ndump\n", error));
    EXPECT_NE(error.find("unknown state value 'colour'"), std::string::npos) << error;
    EXPECT_FALSE(host::reference_example("#> show cols 0-3 rows 0-30\ndump\n", error));
    EXPECT_NE(error.find("passes the edge"), std::string::npos) << error;
    EXPECT_FALSE(host::reference_example("read 1\n", error));  // waits for a key that never comes
    EXPECT_NE(error.find("waits for a keystroke"), std::string::npos) << error;

    // The real folder is needed: the last case below relies on it holding at least one script that
    // the given text does not show.
    const fs::path examples = fs::path(SOURCE_DIR) / "docs/examples";
    EXPECT_FALSE(host::regenerate_reference("<!-- example bin_box -->\ntext\n", examples, error));
    EXPECT_NE(error.find("has no <!-- /example --> line"), std::string::npos) << error;
    EXPECT_FALSE(host::regenerate_reference("<!-- example no_such -->\n<!-- /example -->\n", examples, error));
    EXPECT_NE(error.find("no script"), std::string::npos) << error;
    // A script in the folder that the document does not show.
    EXPECT_FALSE(host::regenerate_reference("nothing here\n", examples, error));
    EXPECT_NE(error.find("is not shown in the document"), std::string::npos) << error;
}

}  // namespace
