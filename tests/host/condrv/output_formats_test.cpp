// The table of condrv's output formats against the manual page, which is
// written by hand: the extensions --each writes are said there as the table has them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/condrv/output_formats.h"

namespace {

TEST(OutputFormats, TheManualPageSaysTheExtensionsEachWrites) {
    std::ifstream in(SOURCE_DIR "/docs/man/condrv.h2m");
    ASSERT_TRUE(in) << "no docs/man/condrv.h2m";
    std::stringstream page;
    page << in.rdbuf();
    std::string said = host::each_extensions();  // "txt, ans, ..., html"
    const size_t last = said.rfind(", ");
    ASSERT_NE(last, std::string::npos);
    said.replace(last, 2, " or ");
    EXPECT_NE(page.str().find("then the format's: " + said + ";"), std::string::npos)
        << "the manual page's --each paragraph does not say: " << said;
}

TEST(OutputFormats, EveryNameFindsItsRowAndNoOtherDoes) {
    for (const host::OutputFormat& f : host::output_formats()) {
        EXPECT_EQ(host::find_output_format(f.name), &f);
        EXPECT_EQ(&host::output_format(f.id), &f);
        EXPECT_EQ(f.play != nullptr, f.played != host::Played::never) << f.name;
        EXPECT_TRUE(f.draw) << f.name;
        EXPECT_EQ(f.what != nullptr, f.font) << f.name << ": what a format drawn with a font makes is named";
    }
    EXPECT_EQ(host::find_output_format("PNG"), nullptr);
    EXPECT_EQ(host::find_output_format(""), nullptr);
}

}  // namespace
