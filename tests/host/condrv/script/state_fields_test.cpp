// The one table of the driver's state fields: what the dump shows of it, and
// the side-by-side comparison reaching the fields the dump leaves out.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "host/condrv/render.h"
#include "host/condrv/script/state_fields.h"
#include "tests/support/machine_diff.h"

namespace {

std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(StateFields, OneNameEachAndTheDumpShowsItsOwnInOrder) {
    host::Session s;
    const std::string dump = host::render_json(s, 0);
    std::set<std::string> names;
    size_t at = 0;
    for (const host::StateField& f : host::state_fields()) {
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        const size_t key = dump.find('"' + std::string(f.name) + "\":");
        if (!f.dumped) {
            EXPECT_EQ(key, std::string::npos) << f.name;
            continue;
        }
        ASSERT_NE(key, std::string::npos) << f.name;
        EXPECT_GT(key, at) << f.name << " out of order";
        at = key;
        EXPECT_EQ(host::find_state_field(f.name), &f);
    }
}

// Two drivers that differ only where the dump does not look are told apart,
// by the field and the byte (outside the DOS buffer that held what was written).
TEST(StateFields, ComparisonReachesTheDriversWorkings) {
    struct Case {
        const char* a;
        const char* b;
        const char* difference;
    } cases[] = {
        {"\x1b[12", "\x1b[13", "driver state: key_param_area[5] differs: 12 against 13"},
        {"\x1b[1;", "\x1b[;1", "driver state: key_param_area[5] differs: 1 against 0"},
        {"\x1b[\"ab", "\x1b['ab", "driver state: quote_char differs: 34 against 39"},
    };
    for (const Case& c : cases) {
        host::Session x, y;
        x.write(bytes(c.a));
        y.write(bytes(c.b));
        EXPECT_EQ(test_support::machine_difference(x, y, test_support::Quick{}), c.difference) << c.a;
        EXPECT_EQ(test_support::machine_difference(x, x), "");
    }
}

}  // namespace
