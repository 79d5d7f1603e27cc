// What a fuzz target does when the code under test breaks one of its rules:
// it says which rule, and aborts, so that libFuzzer keeps the input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz
