// The one line the status line shows while a transfer runs: what is moving,
// the file's name, how much of it is done, the rate and the time left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/serterm/transfer/transfer.h"

namespace host::serterm::transfer {

// A byte count as people read it: "512 B", "1.5 KiB", "16.0 MiB", "2.0 GiB".
std::string byte_count(uint64_t bytes);

// What: "ZMODEM receiving"; moved: the bytes of this file moved since it
// began (not those a resume passed over), in elapsed ms. For example
// "ZMODEM receiving big.bin: 1.5 MiB of 16.0 MiB, 4.2 MiB/s, 0:04 left".
std::string progress_text(std::string_view what, const Progress& progress, uint64_t moved, Millis elapsed);

}  // namespace host::serterm::transfer
