// ZIP files for the tests of art packs, written with libarchive: entry names
// are written as given (hostile ones included), so that the reader's care
// with them can be checked.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <ctime>
#include <string>
#include <vector>

namespace test_support {

struct ZipEntry {
    std::string name;
    std::string bytes;
    bool directory = false;
};

// Writes the entries (deflated, or stored) to path; false when libarchive fails.
inline bool write_zip(const std::string& path, const std::vector<ZipEntry>& entries, bool deflate = true) {
    struct archive* a = archive_write_new();
    bool ok = archive_write_set_format_zip(a) == ARCHIVE_OK &&
              archive_write_set_options(a, deflate ? "zip:compression=deflate" : "zip:compression=store") == ARCHIVE_OK &&
              archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
    for (const ZipEntry& e : entries) {
        if (!ok) break;
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, e.directory ? 0755 : 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
        archive_entry_set_mtime(entry, 1700000000, 0);  // 2023-11-14
        ok = archive_write_header(a, entry) == ARCHIVE_OK &&
             (e.bytes.empty() || archive_write_data(a, e.bytes.data(), e.bytes.size()) == static_cast<la_ssize_t>(e.bytes.size()));
        archive_entry_free(entry);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

}  // namespace test_support
