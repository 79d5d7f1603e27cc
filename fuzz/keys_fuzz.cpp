// libFuzzer target: serterm's decoder of the keys typed on the host terminal.
// The input is what the terminal sends; a 0xFF byte stands for "no further byte
// came in time" (the caller's flush_pending). Whatever came before, once the
// held bytes are given up the decoder is back on the ground: a plain letter
// then makes exactly that key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/serterm/keys.h"
#include "fuzz/broken.h"

namespace {

using fuzz::broken;

void check(const host::serterm::KeyBatch& b) {
    if (b.count > b.keys.size()) broken("more keys than a batch holds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::serterm::KeyDecoder d;
    uint64_t dropped = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) {
            check(d.flush_pending());
            if (d.pending()) broken("bytes still held after they were given up");
        } else {
            check(d.feed(data[i]));
        }
        if (d.dropped() < dropped) broken("the dropped count went back");
        dropped = d.dropped();
    }
    check(d.flush_pending());
    if (d.pending()) broken("bytes still held after they were given up");
    host::serterm::KeyBatch b = d.feed('q');
    if (b.count != 1 || b.keys[0].ch != 'q' || b.keys[0].scan != 0x10) broken("a letter after a flush is not that key");
    if (d.pending()) broken("a letter left bytes held");
    return 0;
}
