/*
 * Turns a pack of art, an archive or a folder, into pictures and pages with an index that links
 * them. make_gallery prepares the output folder and picks a reader; the reader hands each regular
 * file as an open descriptor to Gallery::piece, which either skips it with a reason or draws it in
 * each gallery format. Gallery gathers the drawn and skipped pieces, the names taken and the
 * running totals, and write_index must come last because it sorts and prints what was gathered. A
 * pack that passes a limit throws Bomb, which ends the reading and leaves the index unwritten.
 */
#include "host/condrv/gallery.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "host/base/unique_fd.h"
#include "host/art/cell_images.h"
#include "host/art/art_input.h"
#include "host/render/html_render.h"
#include "host/text/printable.h"
#include "host/art/sauce.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// Bytes kept of a name by safe_piece_name; the "-2" of a repeated name and the extension are added
// after that.
constexpr size_t max_name = 80;
constexpr size_t sniff_bytes = 65536;  // how much of a file is looked at for escape sequences
// Text of the description beyond this many bytes is not read, so a name mentioned there has no
// effect on the order.
constexpr size_t max_description = 65536;

// The cast matters for bytes above 127: std::tolower is undefined for a negative char.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Both kinds of slash separate, so "ART\LOGO.ANS" gives LOGO.ANS just as "ART/LOGO.ANS" does.
std::string last_part(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The folders are cut off first, so a dot in a folder's name does not count: "v1.2/README" has no
// extension, and "ART/LOGO.ANS" has "ans".
std::string extension(const std::string& name) {
    const std::string base = last_part(name);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos ? std::string() : lower(base.substr(dot + 1));
}


// The day is in UTC, so it does not depend on the machine's time zone. A time of 0 or less counts
// as no date and gives an empty string.
std::string day_of(time_t t) {
    if (t <= 0) return "";
    struct tm tm {};
    if (!::gmtime_r(&t, &tm)) return "";
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// "19960131" becomes "1996-01-31". Anything but eight digits gives an empty string, which makes
// the caller fall back on the file's own time.
std::string sauce_day(const std::string& d) {
    if (d.size() != 8 || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) return "";
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

// One record serves both lists: a drawn piece has its problem empty, a skipped one has little more
// than name, problem and order, and a failed one has everything filled in.
struct Piece {
    std::string name;  // in the pack, printable
    std::string safe;  // of its outputs
    std::string title, author, group, date;
    std::string problem;  // why it is not drawn (skipped or failed)
    bool failed = false;
    // Taken from one counter for drawn and skipped alike, so it is the place in the pack's reading
    // order.
    size_t order = 0;
};

// Stops the pack: it unpacks to more than it may.
struct Bomb {
    std::string why;
};

// Gathers the results of one pack. It keeps references to the options, the drawing function and
// pending, so these must outlive it. The readers call count_entry and count_bytes before they hand
// over the contents, then skip or piece.
class Gallery {
public:
    Gallery(const GalleryOptions& o, const DrawPiece& draw, PendingTemporaries& pending)
        : o_(o), draw_(draw), pending_(pending) {}

    // One more entry of the pack; stops a pack with too many.
    void count_entry() {
        // The entry that reaches the limit still passes and the next one throws. Both readers
        // count before they look at the type, so folders and links use up the limit too.
        if (++entries_ > gallery_max_entries)
            throw Bomb{"it has more than " + std::to_string(gallery_max_entries) + " entries"};
    }
    // More bytes unpacked; stops a pack that unpacks to too much.
    void count_bytes(uint64_t n, uint64_t pack_size) {
        // The sum runs over the whole pack, so many small files reach the limit just as one large
        // file does.
        bytes_ += n;
        if (bytes_ > gallery_max_bytes)
            throw Bomb{"it unpacks to more than " + std::to_string(gallery_max_bytes >> 20) + " MB"};
        // A pack_size of 0 turns the ratio test off. Otherwise a pack of 1000 bytes may unpack to
        // 1000 times gallery_max_ratio bytes and not one more.
        if (pack_size && bytes_ > gallery_max_ratio * pack_size)
            throw Bomb{"it unpacks to more than " + std::to_string(gallery_max_ratio) + " times its size"};
    }
    // The name is escaped here but the reason is stored as given, so a caller escapes outside text
    // in it first, as read_archive does.
    void skip(const std::string& raw_name, const std::string& why) {
        Piece p;
        p.name = printable(raw_name);
        p.problem = why;
        p.order = order_++;
        skipped_.push_back(p);
        tick();
    }
    // A regular file of the pack, open as fd.
    void piece(const std::string& raw_name, int fd, time_t mtime);
    bool write_index();
    size_t drawn() const { return pieces_.size(); }
    size_t failed() const { return failed_; }
    // Failed pieces are in this list too, so the number that were merely not art is skipped() -
    // failed().
    size_t skipped() const { return skipped_.size(); }

private:
    void tick() {
        if (!o_.progress) return;
        // Drawn over itself: the return goes back to the start of the line, and the last sequence
        // clears what a longer earlier text left behind.
        std::fprintf(stderr, "\r%zu drawn, %zu skipped%s\x1b[K", pieces_.size(), skipped_.size(),
                     failed_ ? (", " + std::to_string(failed_) + " failed").c_str() : "");
        std::fflush(stderr);
    }
    void say(const std::vector<std::string>& lines) {
        // The progress line is wiped first so that messages do not run into it; the next tick
        // draws it again.
        if (o_.progress && !lines.empty()) std::fputs("\r\x1b[K", stderr);
        for (const std::string& l : lines) std::fprintf(stderr, "%s\n", l.c_str());
    }
    // Names are compared in lower case but keep their own spelling: after Logo, a second LOGO
    // becomes LOGO-2. As "index" is taken from the start, a piece called INDEX becomes INDEX-2 and
    // stays clear of the index page.
    std::string unique(const std::string& name) {
        std::string chosen = name;
        for (unsigned n = 2; taken_.count(lower(chosen)); ++n) chosen = name + "-" + std::to_string(n);
        taken_.insert(lower(chosen));
        return chosen;
    }

    const GalleryOptions& o_;
    const DrawPiece& draw_;
    PendingTemporaries& pending_;
    std::vector<Piece> pieces_, skipped_;
    std::set<std::string> taken_{"index"};  // lower case: the outputs must differ on any file system
    std::string description_;               // FILE_ID.DIZ, lower case
    uint64_t entries_ = 0, bytes_ = 0;
    size_t order_ = 0, failed_ = 0;
};

// Sorts out the description and files that are not art, then fills in the details and draws each
// format in turn. Every path through it ends in exactly one list, pieces_ or skipped_. The
// descriptor stays the caller's, and it must be seekable because it is read several times.
void Gallery::piece(const std::string& raw_name, int fd, time_t mtime) {
    const std::string shown = printable(raw_name);
    if (lower(last_part(raw_name)) == "file_id.diz") {
        std::string text(max_description, '\0');
        ssize_t n = ::pread(fd, text.data(), text.size(), 0);
        // A failed read leaves the text empty, which is the same as having no description.
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        // The first description with any text wins; a later one, from a subfolder for example, is
        // just listed as skipped.
        if (description_.empty()) description_ = lower(text);
        skip(raw_name, "the pack's description");
        return;
    }
    if (std::string why = not_art_reason(raw_name, fd); !why.empty()) {
        skip(raw_name, why);
        return;
    }
    Piece p;
    p.name = shown;
    // Taken only after the skips above, which draw their own number from the same counter.
    p.order = order_++;
    SauceInfo sauce;
    int error = 0;
    // A missing or unreadable record is no failure here: the fields stay empty and the fallbacks
    // below fill in title and date.
    if (read_sauce_of(fd, sauce, error) && sauce.status == SauceStatus::ok) {
        p.title = sauce.record.title;
        p.author = sauce.record.author;
        p.group = sauce.record.group;
        p.date = sauce_day(sauce.record.date);
    }
    if (p.title.empty()) p.title = printable(last_part(raw_name));
    if (p.date.empty()) p.date = day_of(mtime);
    // Reserved before drawing and not given back when the piece fails, so a later file of that
    // name still gets a suffix.
    p.safe = unique(safe_piece_name(raw_name));
    std::set<std::string> said;  // the page's notes are the picture's: each is shown once
    for (Format id : gallery_formats) {
        const OutputFormat& format = output_format(id);
        std::vector<std::string> lines;
        std::string picture;
        ::lseek(fd, 0, SEEK_SET);
        // The rewind above is needed for each format, since all of them are drawn from one
        // descriptor with one offset.
        bool ok = draw_(fd, shown, format, picture, lines);
        const std::string path = o_.dir + "/" + p.safe + "." + format.extension;
        if (ok) {
            // Pieces are drawn one after another on one thread, so slot 0 is enough.
            const std::string why = write_file_whole(path, picture, pending_, 0);
            if (!why.empty()) {
                lines.push_back("condrv: cannot write " + printable(path) + ": " + why);
                ok = false;
            }
        }
        std::vector<std::string> fresh;
        for (const std::string& l : lines)
            if (said.insert(l).second) fresh.push_back(l);
        say(fresh);
        if (!ok) {
            ++failed_;
            p.failed = true;
            // Taken from lines and not from fresh, so the reason is there even when the same line
            // was already shown for an earlier format.
            p.problem = lines.empty() ? "could not be drawn" : lines.back();
            // No half of a piece: the picture goes when the page fails.
            ::unlink((o_.dir + "/" + p.safe + "." + output_format(gallery_picture).extension).c_str());
            skipped_.push_back(p);
            tick();
            return;
        }
    }
    // Reached only when each format was drawn and written, so the index can link to both the page
    // and the picture.
    pieces_.push_back(p);
    tick();
}

bool Gallery::write_index() {
    // Pieces the description names first, in its order, then the others in the pack's.
    auto mention = [&](const Piece& p) {
        const std::string base = lower(last_part(p.name));
        // Not mentioned gives npos, the largest size_t, so those pieces sort last. With the
        // description "b.ans then a.ans", b.ans is found at 0 and a.ans at 11, and b.ans comes
        // first.
        const size_t at = description_.empty() || base.empty() ? std::string::npos : description_.find(base);
        return at;
    };
    std::stable_sort(pieces_.begin(), pieces_.end(), [&](const Piece& a, const Piece& b) {
        // Equal positions, above all the pieces not mentioned, are settled by the order in the
        // pack.
        return std::make_pair(mention(a), a.order) < std::make_pair(mention(b), b.order);
    });
    const std::string pack = printable(last_part(fs::path(o_.pack).lexically_normal().string()));
    std::string html = html_head(pack,
                       "body{margin:16px;background:#111;color:#ccc;font:14px/1.4 sans-serif}\n"
                       "h1{font-size:20px;color:#fff}\n"
                       ".pieces{display:flex;flex-wrap:wrap;gap:16px;padding:0;list-style:none}\n"
                       ".piece{width:200px}\n"
                       ".piece img{display:block;width:200px;height:150px;object-fit:cover;object-position:top;"
                       "background:#000}\n"
                       ".title{color:#fff;font-weight:bold;overflow-wrap:anywhere}\n"
                       "a{color:inherit;text-decoration:none}\n"
                       ".skipped{color:#888}\n") +
                       "<body>\n<h1>" + html_escaped(pack) + "</h1>\n<ul class=pieces>\n";
    const OutputFormat &picture = output_format(gallery_picture), &page = output_format(gallery_page);
    for (const Piece& p : pieces_) {
        // Gives "author / group" when both are known, the one that is known otherwise, or an empty
        // string, for which no line is printed.
        const std::string by = p.author.empty() ? p.group : p.group.empty() ? p.author : p.author + " / " + p.group;
        // p.safe goes into the links unescaped because safe_piece_name leaves only ASCII letters,
        // digits, dots, hyphens and underscores; the title comes from the pack and is escaped.
        html += "<li class=piece><a href=\"" + p.safe + "." + page.extension + "\"><img src=\"" + p.safe + "." +
                picture.extension + "\" alt=\"" + html_escaped(p.title) + "\"><div class=title>" +
                html_escaped(p.title) + "</div></a>";
        if (!by.empty()) html += "<div class=by>" + html_escaped(by) + "</div>";
        if (!p.date.empty()) html += "<div class=date>" + html_escaped(p.date) + "</div>";
        html += "<div class=file>" + html_escaped(p.name) + "</div></li>\n";
    }
    html += "</ul>\n";
    if (!skipped_.empty()) {
        html += "<h2>Not drawn</h2>\n<ul class=skipped>\n";
        std::stable_sort(skipped_.begin(), skipped_.end(), [](const Piece& a, const Piece& b) { return a.order < b.order; });
        for (const Piece& p : skipped_)
            html += "<li>" + html_escaped(p.name) + ": " + html_escaped(p.problem) + "</li>\n";
        html += "</ul>\n";
    }
    html += "</body></html>\n";
    const std::string path = o_.dir + "/index.html";
    // Written like the pictures, through a temporary, so a failure leaves an earlier index as it
    // was.
    const std::string why = write_file_whole(path, html, pending_, 0);
    if (!why.empty()) {
        std::fprintf(stderr, "condrv: cannot write %s: %s\n", printable(path).c_str(), why.c_str());
        return false;
    }
    return true;
}

// The entries of an archive, each unpacked into a memory file.
bool read_archive(Gallery& g, const std::string& pack, uint64_t pack_size) {
    struct archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    bool ok = true;
    auto close_archive = [&] { archive_read_free(a); };
    if (archive_read_open_filename(a, pack.c_str(), 65536) != ARCHIVE_OK) {
        // libarchive may have no error text to give, hence the fallback wording.
        std::fprintf(stderr, "condrv: cannot read %s: %s\n", printable(pack).c_str(),
                     printable(archive_error_string(a) ? archive_error_string(a) : "not an archive").c_str());
        close_archive();
        return false;
    }
    try {
        struct archive_entry* e = nullptr;
        int r;
        std::vector<char> buf(65536);
        // A warning still comes with a usable entry, so it is read like any other. The end of the
        // archive and errors leave the loop, and r tells them apart afterwards.
        while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
            g.count_entry();
            const char* path = archive_entry_pathname(e);
            const std::string name = path ? path : "(an entry without a name)";
            if (archive_entry_filetype(e) == AE_IFDIR) continue;
            if (archive_entry_filetype(e) != AE_IFREG) {
                g.skip(name, "not a regular file");
                continue;
            }
            // Memory instead of a file on disk means no name from the pack is used as a path,
            // while piece still gets a descriptor it can measure and rewind. It is closed at the
            // end of each round, on a throw as well.
            UniqueFd fd(::memfd_create("condrv-piece", MFD_CLOEXEC));
            if (!fd.valid()) {
                std::fprintf(stderr, "condrv: cannot unpack %s: %s\n", printable(name).c_str(), std::strerror(errno));
                // With ok already false, the check after the loop does not print a second message.
                ok = false;
                break;
            }
            std::string failure;
            for (;;) {
                la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
                if (n < 0) {
                    failure = archive_error_string(a) ? archive_error_string(a) : "cannot unpack";
                    break;
                }
                if (n == 0) break;
                // Counts bytes as they really come out, not the size the entry claims, and does so
                // before they are stored.
                g.count_bytes(static_cast<uint64_t>(n), pack_size);
                for (la_ssize_t done = 0; done < n;) {
                    // write may take less than it was given, so the loop goes on from where it
                    // stopped.
                    ssize_t w = ::write(fd.get(), buf.data() + done, static_cast<size_t>(n - done));
                    if (w < 0 && errno == EINTR) continue;
                    if (w < 0) {
                        failure = std::strerror(errno);
                        break;
                    }
                    done += w;
                }
                if (!failure.empty()) break;
            }
            // An entry that broke off half-way is listed as skipped instead of being drawn from
            // the part that came out.
            if (failure.empty()) g.piece(name, fd.get(), archive_entry_mtime(e));
            else g.skip(name, "cannot unpack: " + printable(failure));
            if (!failure.empty() && archive_errno(a) != 0 && r == ARCHIVE_FATAL) break;
        }
        // Any end but ARCHIVE_EOF means the rest could not be read. What was drawn so far stays
        // and is indexed, but the program's status becomes 1.
        if (ok && r != ARCHIVE_EOF) {
            std::fprintf(stderr, "condrv: cannot read %s: %s\n", printable(pack).c_str(),
                         printable(archive_error_string(a) ? archive_error_string(a) : "a damaged archive").c_str());
            ok = false;
        }
    } catch (...) {
        // The archive handle has no owner that would free it during a throw, so it is freed here
        // before Bomb goes on to make_gallery.
        close_archive();
        throw;
    }
    close_archive();
    return ok;
}

// The files of a folder and its folders, in the order of their names; links are not followed.
bool read_folder(Gallery& g, const std::string& pack, const std::string& dir) {
    // The folder is walked to the end before anything is drawn, which allows the names to be
    // sorted and keeps new outputs out of the walk.
    std::error_code ec;
    const fs::path root = fs::canonical(pack, ec);
    const fs::path out = fs::weakly_canonical(dir, ec);
    std::vector<std::pair<std::string, bool>> files;  // relative name, a regular file
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        g.count_entry();
        // symlink_status looks at the link itself, so a link to a folder is not entered and is
        // later skipped as not a regular file.
        const fs::file_status st = it->symlink_status(ec);
        if (fs::is_directory(st)) {
            // When the output folder lies inside the pack, its contents are left out; otherwise a
            // second run would take the first run's results for pieces.
            if (fs::equivalent(it->path(), out, ec)) it.disable_recursion_pending();  // the gallery itself
            continue;
        }
        files.emplace_back(it->path().lexically_relative(root).generic_string(), fs::is_regular_file(st));
    }
    // An error during the walk gives up before the first piece is drawn; folders without read
    // permission are passed over and do not count as one.
    if (ec) {
        std::fprintf(stderr, "condrv: cannot read %s: %s\n", printable(pack).c_str(), ec.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const auto& [name, regular] : files) {
        if (!regular) {
            g.skip(name, "not a regular file (links are not followed)");
            continue;
        }
        // O_NOFOLLOW also covers a file that was replaced by a link after the walk.
        const UniqueFd fd(::open((root / name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            g.skip(name, std::string("cannot read: ") + std::strerror(errno));
            continue;
        }
        // Files in a folder are not compressed, so there is no pack size to compare with and 0
        // leaves the ratio out.
        g.count_bytes(static_cast<uint64_t>(st.st_size), 0);
        g.piece(name, fd.get(), st.st_mtime);
    }
    return true;
}

}  // namespace

// Flattens a path into one file name that cannot lead out of the output folder: "../ART/My
// Logo.ANS" loses "..", joins the rest with an underscore and drops the extension, which gives
// ART_My_Logo.
std::string safe_piece_name(const std::string& entry_name) {
    std::string out;
    size_t start = 0;
    while (start <= entry_name.size()) {
        size_t end = entry_name.find_first_of("/\\", start);
        if (end == std::string::npos) end = entry_name.size();
        const std::string part = entry_name.substr(start, end - start);
        if (!part.empty() && part != "." && part != "..") {
            if (!out.empty()) out += '_';
            for (char c : part) {
                const unsigned char u = static_cast<unsigned char>(c);
                // The test against 0x80 keeps the result ASCII whatever the locale calls a letter;
                // each byte of a UTF-8 character becomes its own underscore.
                out += std::isalnum(u) && u < 0x80 ? c : c == '.' || c == '-' || c == '_' ? c : '_';
            }
        }
        start = end + 1;
    }
    // The extension goes: outputs get their own.
    const size_t dot = out.rfind('.');
    // A dot in first place is no extension: ".ans" keeps its text here and loses the dot in the
    // next step, giving "ans".
    if (dot != std::string::npos && dot > 0) out.erase(dot);
    while (!out.empty() && out.front() == '.') out.erase(0, 1);
    if (out.size() > max_name) out.resize(max_name);
    // Names made up only of separators and dots, such as "../..", end up here.
    return out.empty() ? std::string("piece") : out;
}

// An empty result means the file is art. The tests run from the surest sign to the weakest:
// leading bytes, image kind, the SAUCE record, the extension, and last an escape sequence near the
// start.
std::string not_art_reason(const std::string& name, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::string("cannot read: ") + std::strerror(errno);
    if (st.st_size == 0) return "empty";
    std::string head(sniff_bytes, '\0');
    ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    if (n <= 0) return "cannot read";
    head.resize(static_cast<size_t>(n));
    // rfind from position 0 tests the beginning only. The ELF string is written in two parts
    // because the E would otherwise be read as another hex digit of the escape.
    if (head.rfind("MZ", 0) == 0 || head.rfind("\x7f" "ELF", 0) == 0) return "an executable";
    SauceInfo sauce;
    int error = 0;
    if (!read_sauce_of(fd, sauce, error)) return std::string("cannot read: ") + std::strerror(error);
    ::lseek(fd, 0, SEEK_SET);
    // Comes before the record's data type is judged, so an image is accepted even if its record
    // does not say character art.
    if (image_kind(name, sauce) != ImageKind::none) return "";
    if (sauce.status == SauceStatus::ok) {
        // Data type 1 with a higher file type is neither accepted nor refused here; the extension
        // and the escape sequences decide.
        if (sauce.record.data_type == 1 && sauce.record.file_type <= 2) return "";
        if (sauce.record.data_type == 8) return "an executable";
        if (sauce.record.data_type != 1) return "not character art (its record says so)";
    }
    const std::string ext = extension(name);
    // These extensions are enough by themselves, since plain ASCII art has no escape sequence to
    // find.
    if (ext == "ans" || ext == "ice" || ext == "asc" || ext == "cia") return "";
    if (head.find("\x1b[") != std::string::npos) return "";
    return "text without ANSI sequences";
}

// Returns 0 only when the pack was read to the end, the index was written and no piece failed;
// skipped files do not change the status.
int make_gallery(const GalleryOptions& o, const DrawPiece& draw, PendingTemporaries& pending) {
    struct stat pack {};
    if (::stat(o.pack.c_str(), &pack) != 0) {
        std::fprintf(stderr, "condrv: cannot read %s: %s\n", printable(o.pack).c_str(), std::strerror(errno));
        return 1;
    }
    struct stat st {};
    // EEXIST is let through because another process may make the folder between the two calls; the
    // check below then decides whether it is one.
    if (::stat(o.dir.c_str(), &st) != 0 && ::mkdir(o.dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "condrv: cannot make %s: %s\n", printable(o.dir).c_str(), std::strerror(errno));
        return 1;
    }
    if (::stat(o.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "condrv: %s is not a folder\n", printable(o.dir).c_str());
        return 1;
    }
    Gallery g(o, draw, pending);
    bool read = false;
    try {
        // A folder is walked and anything else is tried as an archive, whose size on disk is the
        // base for the ratio limit.
        read = S_ISDIR(pack.st_mode) ? read_folder(g, o.pack, o.dir)
                                     : read_archive(g, o.pack, static_cast<uint64_t>(pack.st_size));
    } catch (const Bomb& b) {
        // Pieces written before the stop remain in the folder; only the index is withheld.
        if (o.progress) std::fputs("\r\x1b[K", stderr);
        std::fprintf(stderr, "condrv: %s: stopped: %s (a ZIP bomb?); no index written\n", printable(o.pack).c_str(),
                     b.why.c_str());
        return 1;
    }
    if (o.progress) std::fputs("\r\x1b[K", stderr);
    // Done even when reading ended early, so the pieces that were drawn can still be reached.
    const bool indexed = g.write_index();
    // With 5 skipped of which 2 failed, the line says 3 not art, 2 failed.
    std::fprintf(stderr, "condrv: %zu pieces drawn into %s/index.html, %zu not art%s\n", g.drawn(),
                 printable(o.dir).c_str(), g.skipped() - g.failed(),
                 g.failed() ? (", " + std::to_string(g.failed()) + " failed").c_str() : "");
    return read && indexed && g.failed() == 0 ? 0 : 1;
}

}  // namespace host
