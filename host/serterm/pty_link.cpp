#include "host/serterm/pty_link.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace host::serterm {

namespace {

// A noted link: its path and target, written before `used` is set and read
// by the signal handler only once it is.
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
    char target[PATH_MAX] = {};
};
constexpr int slot_count = 4;
std::array<Slot, slot_count> slots;

// Removes the link at path if it still points at target. Async-signal-safe.
void remove_if_ours(const char* path, const char* target) {
    char now[PATH_MAX];
    // One byte is held back because readlink() adds no terminator.
    ssize_t n = readlink(path, now, sizeof now - 1);
    if (n < 0) return;
    now[n] = '\0';
    if (std::strcmp(now, target) == 0) unlink(path);
}

// Whether the link at path is one a run of this program could have left: it
// leads to a pseudo-terminal's path, /dev/pts/N, whether that is there now
// or not. Any other link is the user's own, and stays.
bool left_by_a_run(const std::string& path) {
    char now[PATH_MAX];
    ssize_t n = readlink(path.c_str(), now, sizeof now - 1);
    if (n < 0) return false;
    std::string_view target(now, static_cast<size_t>(n));
    constexpr std::string_view pts = "/dev/pts/";
    if (!target.starts_with(pts) || target.size() == pts.size()) return false;
    return target.substr(pts.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::unique_ptr<PtyLink> PtyLink::make(const std::string& path, const std::string& target, std::string& error) {
    auto fail = [&](const std::string& why) {
        error = "--pty-link " + path + ": " + why;
        return nullptr;
    };
    if (path.empty()) return fail("an empty path");
    if (path.size() >= PATH_MAX - 32 || target.size() >= PATH_MAX) return fail("the path is too long");
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) return fail("something other than a link is there");
        if (!left_by_a_run(path)) return fail("a link to something other than a pseudo-terminal is there");
    }
    std::string temporary = path + ".serterm-" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) return fail(std::strerror(errno));
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(temporary.c_str());
        return fail(std::strerror(err));
    }
    std::unique_ptr<PtyLink> link(new PtyLink);
    link->path_ = path;
    link->target_ = target;
    for (int i = 0; i < slot_count; ++i) {
        Slot& s = slots[i];
        if (s.used.load()) continue;
        std::memcpy(s.path, path.c_str(), path.size() + 1);
        std::memcpy(s.target, target.c_str(), target.size() + 1);
        s.used.store(true);
        link->slot_ = i;
        break;
    }
    return link;
}

PtyLink::~PtyLink() {
    if (slot_ >= 0) slots[slot_].used.store(false);
    remove_if_ours(path_.c_str(), target_.c_str());
}

void PtyLink::remove_all_noted() {
    for (Slot& s : slots)
        if (s.used.load()) {
            s.used.store(false);
            remove_if_ours(s.path, s.target);
        }
}

}  // namespace host::serterm
