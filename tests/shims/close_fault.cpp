// Preloaded into a program under test: every close of a descriptor open on a
// file named TEMPFILE.VXO closes it and then reports an I/O error, the way a
// write-back failure surfaces at close.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" int close(int fd) {
    using close_fn = int (*)(int);
    static close_fn real_close = reinterpret_cast<close_fn>(dlsym(RTLD_NEXT, "close"));
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    ssize_t n = readlink(link, target, sizeof target - 1);
    bool settings_file = false;
    if (n > 0) {
        target[n] = '\0';
        const char* base = std::strrchr(target, '/');
        settings_file = base && std::strcmp(base + 1, "TEMPFILE.VXO") == 0;
    }
    int r = real_close(fd);
    if (settings_file && r == 0) {
        errno = EIO;
        return -1;
    }
    return r;
}
