// The files transfers are tried with, and the file helpers their tests share:
// random bytes, every byte value, a file written with a modification time.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace test_support {

inline std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

// Every byte value, each repeated, the protocols' own bytes among them.
inline std::string every_byte_value(size_t repeat) {
    std::string s;
    for (size_t r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

// Files of the kinds every protocol is tried with: empty, one byte, a
// megabyte of random bytes, every byte value, a name with spaces and
// non-ASCII letters.
struct SampleFile {
    std::string name, bytes;
};
inline std::vector<SampleFile> sample_files() {
    return {
        {"empty", ""},
        {"one", "x"},
        {"random.bin", random_bytes(1 << 20, 1)},
        {"every byte value", every_byte_value(64)},
        {"\xc3\xa9t\xc3\xa9 caf\xc3\xa9.txt", "non-ASCII letters in the name\r\n"},
    };
}

inline void write_file(const std::string& path, const std::string& bytes, time_t mtime = 0) {
    std::ofstream(path, std::ios::binary) << bytes;
    if (mtime) {
        struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

inline time_t mtime_of(const std::string& path) {
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_mtim.tv_sec;
}

}  // namespace test_support
