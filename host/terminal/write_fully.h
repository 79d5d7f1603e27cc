// Writing to a descriptor in full, for the user's terminal and the files
// beside it.
#pragma once

#include <cstddef>

namespace host {

// Writes all n bytes to fd, retrying after EINTR and short writes; on a
// non-blocking descriptor it waits for room at most timeout_ms per stall
// (< 0: without limit). False on an error or a stall that outlasts the timeout.
// Async-signal-safe (write and poll only), for the signal handlers too.
bool write_fully(int fd, const void* data, size_t n, int timeout_ms = -1);

}  // namespace host
