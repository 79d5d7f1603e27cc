/*
 * Draws many files at once and writes each picture through a temporary that is renamed into place.
 * The output paths are settled first; then the workers, the calling thread among them, take the
 * next index from one atomic counter until the list is used up. Each worker has its own slot
 * number, which names its temporary and marks it in pending for removal on a signal. One mutex
 * covers the counts and the workers' output on standard error, so the lines of one file come out
 * together.
 */
#include "host/condrv/each.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "host/base/unique_fd.h"
#include "host/text/printable.h"

namespace host {

namespace {

// The result is never empty or a folder reference: "art/logo.v2.ans" gives logo.v2, ".ans" stays
// as it is because its dot comes first, and "/" or ".." gives picture.
std::string base_name(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() || name == "." || name == ".." ? std::string("picture") : name;
}

// Compares device and inode, so links and different spellings of a path are seen through. An
// output that does not exist yet gives false.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::string write_file_whole(const std::string& path, const std::string& bytes, PendingTemporaries& pending,
                             size_t slot) {
    const std::string temporary = path + "." + std::to_string(::getpid()) + "." + std::to_string(slot) + ".tmp";
    // The path is copied before the flag is raised, as remove_all unlinks the path of every raised
    // slot. A temporary whose path is too long for the array is still written, just not noted.
    if (temporary.size() < pending.paths[slot].size()) {
        std::memcpy(pending.paths[slot].data(), temporary.c_str(), temporary.size() + 1);
        pending.set[slot] = 1;
    }
    // O_EXCL refuses a file that exists already, and made remembers that, so the cleanup below
    // removes the temporary only if this call created it.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    const bool made = fd.valid();
    int error = made ? 0 : errno;
    for (size_t done = 0; !error && done < bytes.size();) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else done += static_cast<size_t>(n);
    }
    // An error that shows up only on close also stops the rename; an earlier one is kept as the
    // reason.
    if (const int closed = fd.close(); closed && !error) error = closed;
    if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error && made) ::unlink(temporary.c_str());
    pending.set[slot] = 0;
    return error ? std::strerror(error) : std::string();
}

namespace {

// The progress bar, drawn over itself on one line of the terminal.
std::string bar(size_t done, size_t total, size_t failed) {
    constexpr size_t width = 30;
    // 5 done of 20 fills 5 * 30 / 20 = 7 places; with no files at all the bar is full.
    const size_t filled = total ? done * width / total : width;
    std::string s = "\r[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " +
                    std::to_string(done) + "/" + std::to_string(total);
    if (failed) s += ", " + std::to_string(failed) + " failed";
    return s + "\x1b[K";
}

}  // namespace

void PendingTemporaries::remove_all() const {
    for (size_t i = 0; i < slots; ++i)
        if (set[i]) ::unlink(paths[i].data());
}

std::vector<std::string> each_output_paths(const std::vector<std::string>& files, const EachOptions& options) {
    std::vector<std::string> out;
    std::set<std::string> taken;
    for (const std::string& f : files) {
        const std::string name = base_name(f);
        std::string chosen = name;
        // Files a.ans, x/a.ans and a-2.ans give a, a-2 and a-2-2.
        for (unsigned n = 2; taken.count(chosen); ++n) chosen = name + "-" + std::to_string(n);
        taken.insert(chosen);
        out.push_back(options.dir + "/" + chosen + "." + options.extension);
    }
    return out;
}

int run_each(const std::vector<std::string>& files, const EachOptions& options, const DrawFile& draw,
             PendingTemporaries& pending) {
    struct stat st {};
    if (::stat(options.dir.c_str(), &st) != 0 && ::mkdir(options.dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "condrv: cannot make %s: %s\n", printable(options.dir).c_str(), std::strerror(errno));
        return -1;
    }
    // The second look covers a path that existed already or that another process made in between;
    // either may be something else than a folder.
    if (::stat(options.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "condrv: %s is not a folder\n", printable(options.dir).c_str());
        return -1;
    }
    const std::vector<std::string> outputs = each_output_paths(files, options);
    std::atomic<size_t> next{0};
    std::mutex report;  // standard error and the counts
    size_t done = 0, failed = 0;
    auto show = [&](const std::vector<std::string>& lines, bool ok) {
        std::lock_guard<std::mutex> lock(report);
        if (options.progress && !lines.empty()) std::fputs("\r\x1b[K", stderr);
        for (const std::string& l : lines) std::fprintf(stderr, "%s\n", l.c_str());
        ++done;
        failed += !ok;
        if (options.progress) std::fputs(bar(done, files.size(), failed).c_str(), stderr);
        std::fflush(stderr);
    };
    auto work = [&](size_t slot) {
        // next++ hands out each index once, so no two workers draw the same entry of the list.
        for (size_t i; (i = next++) < files.size();) {
            std::vector<std::string> lines;
            std::string picture;
            bool ok = false;
            if (same_file(files[i], outputs[i])) {
                lines.push_back("condrv: " + printable(files[i]) + ": its picture " + printable(outputs[i]) +
                                " would be written over it");
            } else if (draw(files[i], picture, lines)) {
                const std::string why = write_file_whole(outputs[i], picture, pending, slot);
                ok = why.empty();
                if (!ok) lines.push_back("condrv: cannot write " + printable(outputs[i]) + ": " + why);
            }
            show(lines, ok);
        }
    };
    // The slot number indexes the arrays of pending, hence the upper limit; 0 jobs becomes 1.
    const unsigned jobs = std::max(1u, std::min<unsigned>(options.jobs, PendingTemporaries::slots));
    if (options.progress) {
        std::fputs(bar(0, files.size(), 0).c_str(), stderr);
        std::fflush(stderr);
    }
    std::vector<std::thread> workers;
    // Slot 0 is the calling thread's, so 8 jobs for 3 files start 2 threads.
    for (unsigned j = 1; j < std::min<size_t>(jobs, files.size()); ++j) workers.emplace_back(work, j);
    work(0);
    for (std::thread& t : workers) t.join();
    if (options.progress) std::fputs("\r\x1b[K", stderr);
    std::fprintf(stderr, "condrv: %zu of %zu files drawn into %s%s\n", files.size() - failed, files.size(),
                 printable(options.dir).c_str(), failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
    return static_cast<int>(failed);
}

}  // namespace host
