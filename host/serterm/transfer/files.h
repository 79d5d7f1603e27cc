// The real files behind the transfer engines: a download folder that takes
// what a sender offers under a safe name and never overwrites anything, and
// the list of files an upload sends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/unique_fd.h"
#include "host/serterm/transfer/transfer.h"

namespace host::serterm::transfer {

// The longest name given to a received file, in bytes (before ".part" or a number).
inline constexpr size_t safe_name_max = 200;

// A sender's name made safe to create in the download folder: only what
// follows the last '/' or '\', control bytes and bytes that are not
// well-formed UTF-8 as '_', leading dots and spaces dropped, cut to
// safe_name_max at a whole character; "download" when nothing is left.
std::string safe_file_name(std::string_view offered);

// Received files in one folder. A file being received is written as
// NAME.part and renamed to NAME once complete, with the sender's time; when
// NAME (or a partial NAME.part not being resumed) is there already, the file
// becomes NAME.1, NAME.2 ... (the number before the last extension: a.1.txt).
// A resume offered by the sender goes on from an existing partial file.
// Nothing is created outside the folder: names have no folders in them, and
// files are opened relative to the folder's descriptor without following
// symbolic links.
class DownloadFolder : public FileSink {
public:
    // folder_fd is duplicated; the caller keeps its own.
    explicit DownloadFolder(int folder_fd);
    ~DownloadFolder() override;

    std::optional<uint64_t> begin(const Offer& offer) override;
    bool write(std::span<const uint8_t> bytes) override;
    bool end(bool complete) override;
    std::string_view shown_name() const override { return final_name_; }
    std::string_view note() const override { return note_; }
    std::string_view error() const override { return error_; }

private:
    bool flush();
    bool fail(std::string_view what, int err);
    bool exists(const std::string& name) const;

    UniqueFd folder_;
    UniqueFd file_;
    std::string safe_;        // the safe form of the offered name
    std::string final_name_;  // the name it gets when complete
    std::string part_name_;   // final_name_ + ".part"
    std::optional<int64_t> mtime_;
    std::string note_, error_;
    // Writes are gathered into whole buffers.
    std::array<uint8_t, 65536> buffer_{};
    size_t buffered_ = 0;
};

// The numbered form of a name: a.txt, a.1.txt, a.2.txt ...
std::string numbered_name(std::string_view name, unsigned n);

// Files named on the command line or at a prompt, sent in order.
class UploadFiles : public FileSource {
public:
    explicit UploadFiles(std::vector<std::string> paths);
    bool next(File& file) override;
    std::optional<size_t> read(uint64_t offset, std::span<uint8_t> into) override;
    unsigned files_left() const override { return static_cast<unsigned>(paths_.size() - next_); }
    uint64_t bytes_left() const override;
    std::string_view error() const override { return error_; }

private:
    std::vector<std::string> paths_;
    size_t next_ = 0;
    UniqueFd file_;
    uint64_t size_ = 0;
    std::string error_;
};

}  // namespace host::serterm::transfer
