// libFuzzer target: the SAUCE record reader. The input is a whole file. The
// reader never reads outside it, says why a record it rejects is malformed,
// keeps the art's end within the file (cut only in front of a whole record),
// and describes any record in lines free of control characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "host/art/sauce.h"
#include "fuzz/broken.h"

using fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::SauceInfo info = host::read_sauce(std::span(data, size));
    switch (info.status) {
    case host::SauceStatus::none:
    case host::SauceStatus::malformed:
        if (info.content_end != size) broken("the art cut without a whole record");
        if (info.status == host::SauceStatus::malformed && info.problem.empty()) broken("malformed without a reason");
        break;
    case host::SauceStatus::ok:
        if (size < host::sauce_record_size || info.content_end > size - host::sauce_record_size)
            broken("the art runs into the record");
        if (!info.record.comments.empty() &&
            info.content_end + 5 + info.record.comments.size() * host::sauce_comment_line_size !=
                size - host::sauce_record_size)
            broken("comments read from outside their block");
        break;
    }
    std::string text = host::describe_sauce(info, "f");
    if (text.empty() || text.back() != '\n') broken("the description does not end a line");
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n') broken("a control character in the description");
    return 0;
}
