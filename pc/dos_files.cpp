/*
 * Keeps a small disk in fixed arrays and answers the DOS file calls on it. Each of the six calls
 * first goes through take_call, which counts it and may fail it; the argument checks follow, and
 * the disk or handle changes only after them. A handle holds a slot number in files_ with its own
 * access and position, so read, write and close never look at names. Create, write, delete and
 * put_file keep free_space_ in step with the file sizes.
 */
#include "pc/dos_files.h"

#include <algorithm>

namespace pc {

using platform::DosAccess;
using platform::DosFunction;
using platform::DosHandle;
using platform::DosResult;
namespace dos_error = platform::dos_error;

namespace {

// ASCII letters only, whatever the locale; other bytes compare as they are.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The length test comes first because std::equal walks b for a.size() characters and would run
// past a shorter b.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return upper(x) == upper(y);
           });
}

}  // namespace

// Gives a function's place in calls_, which has room for just these six. fail_call and calls test
// for -1 before indexing; take_call is only passed the six.
int ModeledDosFiles::counter_index(DosFunction function) {
    switch (function) {
    case DosFunction::create_file: return 0;
    case DosFunction::open_file: return 1;
    case DosFunction::read_file: return 2;
    case DosFunction::write_file: return 3;
    case DosFunction::close_file: return 4;
    case DosFunction::delete_file: return 5;
    default: return -1;
    }
}

// Uses the first slot that is not armed, so spent slots serve again. With every slot armed the
// request is dropped.
void ModeledDosFiles::fail_call(DosFunction function, uint16_t error, unsigned calls_before) {
    if (counter_index(function) < 0) return;
    for (Fault& f : faults_) {
        if (!f.armed) {
            f = {true, function, calls_before, error};
            return;
        }
    }
}

// Counts the call and tells whether an armed fault makes it fail.
std::optional<uint16_t> ModeledDosFiles::take_call(DosFunction function) {
    ++calls_[static_cast<size_t>(counter_index(function))];
    std::optional<uint16_t> error;
    // The loop goes on after a fault has fired so that the others keep counting down. Faults set
    // with 0 and 1 calls before them fail the first and second call: the first call spends one and
    // lowers the other to 0. Of two that both stand at 0, the lower slot fires now and the other
    // waits for the next call.
    for (Fault& f : faults_) {
        if (!f.armed || f.function != function) continue;
        if (f.calls_before > 0) {
            --f.calls_before;
        } else if (!error) {
            error = f.error;
            f.armed = false;
        }
    }
    return error;
}

unsigned ModeledDosFiles::calls(DosFunction function) const {
    int i = counter_index(function);
    return i < 0 ? 0 : calls_[static_cast<size_t>(i)];
}

bool ModeledDosFiles::valid_name(std::string_view name) {
    if (name.empty() || name.size() > max_name) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, bytes from 80h up would be negative without the cast and be
        // refused along with control characters and the space.
        return c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) <= 0x20;
    });
}

int ModeledDosFiles::find_file(std::string_view name) const {
    for (size_t i = 0; i < files_.size(); ++i)
        if (files_[i].used && same_name(files_[i].name_view(), name)) return static_cast<int>(i);
    return -1;
}

int ModeledDosFiles::free_file_slot() const {
    for (size_t i = 0; i < files_.size(); ++i)
        if (!files_[i].used) return static_cast<int>(i);
    return -1;
}

int ModeledDosFiles::free_handle() const {
    // Starting at first_file keeps a closed console handle from being given to a file. The lowest
    // closed handle is taken.
    for (size_t i = platform::dos_handle::first_file; i < handles_.size(); ++i)
        if (handles_[i].kind == HandleKind::closed) return static_cast<int>(i);
    return -1;
}

bool ModeledDosFiles::is_open(int file) const {
    return std::any_of(handles_.begin(), handles_.end(), [&](const Handle& h) {
        // The kind must be tested too: console and closed handles hold file number 0 and would
        // otherwise make slot 0 look open.
        return h.kind == HandleKind::file && h.file == file;
    });
}

// Returns nullptr for numbers past the table and for closed handles. Console handles pass, so read
// and write tell them apart by kind.
ModeledDosFiles::Handle* ModeledDosFiles::file_handle(DosHandle handle) {
    if (handle >= handles_.size() || handles_[handle].kind == HandleKind::closed) return nullptr;
    return &handles_[handle];
}

DosResult ModeledDosFiles::create_file(std::string_view name) {
    if (auto e = take_call(DosFunction::create_file)) return DosResult::failure(*e);
    if (!valid_name(name)) return DosResult::failure(dos_error::path_not_found);
    // Finding the handle before touching the disk means that running out of handles neither leaves
    // a new empty entry nor truncates an existing file.
    int h = free_handle();
    if (h < 0) return DosResult::failure(dos_error::too_many_open_files);
    int f = find_file(name);
    if (f < 0) {
        f = free_file_slot();
        if (f < 0) return DosResult::failure(dos_error::access_denied);  // directory full
        File& file = files_[static_cast<size_t>(f)];
        file.used = true;
        file.name_length = static_cast<uint8_t>(name.size());
        std::copy(name.begin(), name.end(), file.name.begin());
    }
    File& file = files_[static_cast<size_t>(f)];
    // An existing file is cut to nothing and its bytes become free again; a new entry has size 0
    // and adds nothing.
    free_space_ += file.size;
    file.size = 0;
    handles_[static_cast<size_t>(h)] = {HandleKind::file, static_cast<uint8_t>(f), DosAccess::read_write, 0};
    return DosResult::success(static_cast<uint16_t>(h));
}

DosResult ModeledDosFiles::open_file(std::string_view name, DosAccess access) {
    if (auto e = take_call(DosFunction::open_file)) return DosResult::failure(*e);
    // An enum variable can hold values beyond its named ones, so the range is tested here.
    if (static_cast<uint8_t>(access) > static_cast<uint8_t>(DosAccess::read_write))
        return DosResult::failure(dos_error::invalid_access_code);
    if (!valid_name(name)) return DosResult::failure(dos_error::path_not_found);
    int f = find_file(name);
    if (f < 0) return DosResult::failure(dos_error::file_not_found);
    int h = free_handle();
    if (h < 0) return DosResult::failure(dos_error::too_many_open_files);
    // Every open starts at position 0, independent of other handles on the same file.
    handles_[static_cast<size_t>(h)] = {HandleKind::file, static_cast<uint8_t>(f), access, 0};
    return DosResult::success(static_cast<uint16_t>(h));
}

DosResult ModeledDosFiles::read_file(DosHandle handle, std::span<uint8_t> buffer) {
    if (auto e = take_call(DosFunction::read_file)) return DosResult::failure(*e);
    Handle* h = file_handle(handle);
    if (!h) return DosResult::failure(dos_error::invalid_handle);
    if (h->kind == HandleKind::console) return DosResult::success(0);
    if (h->access == DosAccess::write) return DosResult::failure(dos_error::access_denied);
    const File& file = files_[h->file];
    // The position can lie past the end once create_file has cut the file through another handle;
    // the test keeps the subtraction from wrapping and gives end of file.
    size_t left = file.size > h->position ? size_t{file.size} - h->position : 0;
    // With size 100, position 90 and a 32-byte buffer, 10 bytes are read; the next read returns 0.
    size_t n = std::min<size_t>({buffer.size(), 0xFFFF, left});
    std::copy_n(file.data.begin() + h->position, n, buffer.begin());
    h->position = static_cast<uint16_t>(h->position + n);
    return DosResult::success(static_cast<uint16_t>(n));
}

DosResult ModeledDosFiles::write_file(DosHandle handle, std::span<const uint8_t> bytes) {
    if (auto e = take_call(DosFunction::write_file)) return DosResult::failure(*e);
    Handle* h = file_handle(handle);
    if (!h) return DosResult::failure(dos_error::invalid_handle);
    size_t asked = std::min<size_t>(bytes.size(), 0xFFFF);
    if (h->kind == HandleKind::console) {
        size_t n = std::min(asked, console_.size() - console_used_);  // the rest scrolls away unseen
        std::copy_n(bytes.begin(), n, console_.begin() + static_cast<ptrdiff_t>(console_used_));
        console_used_ += n;
        // The full count is reported even when console_ has no room left, because a short count
        // would mean a full disk.
        return DosResult::success(static_cast<uint16_t>(asked));
    }
    if (h->access == DosAccess::read) return DosResult::failure(dos_error::access_denied);
    File& file = files_[h->file];
    // Bytes over the old end need room on the disk and in the file.
    size_t overwrite = file.size > h->position ? std::min<size_t>(asked, file.size - h->position) : 0;
    size_t room = std::min(free_space_, max_file_size - std::max<size_t>(h->position, file.size));
    // Overwriting needs no free space, only growth does. With size 100, position 90, 30 bytes
    // asked and 5 free: 10 overwrite, 5 of the other 20 fit, so 15 are written, the size becomes
    // 105 and nothing is left free.
    size_t n = overwrite + std::min(asked - overwrite, room);
    std::copy_n(bytes.begin(), n, file.data.begin() + h->position);
    h->position = static_cast<uint16_t>(h->position + n);
    if (h->position > file.size) {
        free_space_ -= h->position - file.size;
        file.size = h->position;
    }
    return DosResult::success(static_cast<uint16_t>(n));
}

DosResult ModeledDosFiles::close_file(DosHandle handle) {
    if (auto e = take_call(DosFunction::close_file)) return DosResult::failure(*e);
    Handle* h = file_handle(handle);
    if (!h) return DosResult::failure(dos_error::invalid_handle);
    *h = Handle{};
    return DosResult::success();
}

DosResult ModeledDosFiles::delete_file(std::string_view name) {
    if (auto e = take_call(DosFunction::delete_file)) return DosResult::failure(*e);
    if (!valid_name(name)) return DosResult::failure(dos_error::path_not_found);
    int f = find_file(name);
    if (f < 0) return DosResult::failure(dos_error::file_not_found);
    // Handles refer to files by slot number, so freeing the slot under an open handle would leave
    // it on whatever file took the slot next.
    if (is_open(f)) return DosResult::failure(dos_error::access_denied);
    // The size has to be read before the slot is reset.
    free_space_ += files_[static_cast<size_t>(f)].size;
    files_[static_cast<size_t>(f)] = File{};
    return DosResult::success();
}

// Bypasses take_call, so it is neither counted nor failed by a fault. Every refusal comes before
// the first change.
bool ModeledDosFiles::put_file(std::string_view name, std::span<const uint8_t> bytes) {
    if (!valid_name(name) || bytes.size() > max_file_size) return false;
    int f = find_file(name);
    if (f >= 0 && is_open(f)) return false;
    size_t old_size = f >= 0 ? files_[static_cast<size_t>(f)].size : 0;
    // The replaced file's bytes count as free: with 500 free and an old size of 3000, up to 3500
    // bytes fit.
    if (bytes.size() > free_space_ + old_size) return false;
    if (f < 0) f = free_file_slot();
    if (f < 0) return false;
    File& file = files_[static_cast<size_t>(f)];
    file.used = true;
    file.name_length = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), file.name.begin());
    std::copy(bytes.begin(), bytes.end(), file.data.begin());
    file.size = static_cast<uint16_t>(bytes.size());
    free_space_ = free_space_ + old_size - bytes.size();
    return true;
}

std::optional<std::span<const uint8_t>> ModeledDosFiles::file(std::string_view name) const {
    int f = find_file(name);
    if (f < 0) return std::nullopt;
    const File& file = files_[static_cast<size_t>(f)];
    // A view into the disk's own storage, not a copy: later writes to the file show through it,
    // but its length stays as it is now.
    return std::span<const uint8_t>(file.data.data(), file.size);
}

size_t ModeledDosFiles::file_count() const {
    return static_cast<size_t>(std::count_if(files_.begin(), files_.end(), [](const File& f) { return f.used; }));
}

size_t ModeledDosFiles::open_file_handles() const {
    return static_cast<size_t>(std::count_if(handles_.begin(), handles_.end(),
                                             [](const Handle& h) { return h.kind == HandleKind::file; }));
}

// Resets the handles directly, so these closings are not counted and no fault can stop them.
void ModeledDosFiles::close_all() {
    for (Handle& h : handles_)
        if (h.kind == HandleKind::file) h = Handle{};
}

}  // namespace pc
