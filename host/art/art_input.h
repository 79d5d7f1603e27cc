// Reading a FILE the way condrv shows it: as DOS TYPE reads it, up to its
// first end-of-file byte (1Ah), and never into the SAUCE record that art
// files carry at their end. Bytes are handed on as they are read, so memory
// stays the same whatever the size of the input.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "host/art/sauce.h"

namespace host {

using ByteSink = std::function<void(std::span<const uint8_t>)>;

// Reads fd to the end of what is shown, handing the bytes to show to sink in
// order; with raw every byte is shown. The record is looked for as well: a
// regular file's is read from its last bytes, where they lie. A pipe or a
// device is read up to its first end-of-file byte only (unless raw), since
// its writer may never end: its last bytes are held back until its end
// shows whether they are a record, so a record with no end-of-file byte in
// front of it is found and not shown, and one after that byte is not seen.
// False with errno's value in error when a read fails.
bool read_art(int fd, bool raw, const ByteSink& sink, SauceInfo& sauce, int& error);

// Only the record of fd: a regular file's last bytes, or everything on a pipe
// or a device, of which only the last sauce_tail_size bytes are kept.
bool read_sauce_of(int fd, SauceInfo& sauce, int& error);

}  // namespace host
