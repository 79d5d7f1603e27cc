// A script run writes to the stream it is given as it goes and stops at the
// first line whose output could not be written, reading no further.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>

#include "host/condrv/script/script.h"

namespace {

// Takes up to `room` characters, then fails every write, as a full disk does.
class FullAfter : public std::streambuf {
public:
    explicit FullAfter(size_t room) : room_(room) {}
    std::string taken;

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        if (taken.size() >= room_) return traits_type::eof();
        taken += traits_type::to_char_type(ch);
        return ch;
    }

private:
    size_t room_;
};

TEST(ScriptOutput, StopsAtTheFirstLineWhoseOutputFails) {
    std::string script;
    for (int i = 0; i < 1000; ++i) script += "key 0x61 0x1E\nread 1\n";
    struct Case {
        size_t room;
        int status;
        size_t lines_read;  // lines consumed from the script
    } cases[] = {
        {0, host::script_output_failed, 2},            // the first read's answer fails
        {8 * 10 + 3, host::script_output_failed, 22},  // ten answers fit, the eleventh fails
        {8 * 1000, host::script_ok, 2000},             // everything fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        std::istringstream in(script);
        FullAfter sink(c.room);
        std::ostream out(&sink);
        std::ostringstream err;
        EXPECT_EQ(host::run_script(in, out, err), c.status);
        EXPECT_EQ(err.str(), "");
        std::string rest(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2000 - static_cast<long>(c.lines_read));
        EXPECT_EQ(sink.taken.substr(0, std::min<size_t>(c.room, 8)), std::string("read 61\n").substr(0, c.room));
    }
}

}  // namespace
