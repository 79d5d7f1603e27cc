/*
 * Holds what the engines share: a file's announcement read and written, summary texts, the output
 * buffer and the way a transfer ends. finish() settles an end once, closing the file before it
 * records outcome and summary. A failure or a local cancel also queues the cancel bytes and starts
 * a drain, during which receive() swallows input and advance() waits for the line to go quiet.
 */
#include "host/serterm/transfer/transfer.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace host::serterm::transfer {

namespace {

// Reads the number at the start of text in base, after any spaces.
std::optional<uint64_t> number(std::string_view& text, int base) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // No digits, a minus sign or a value past 64 bits gives nothing. On success text moves past
    // the digits, so the next call reads the next field.
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return value;
}

}  // namespace

FileSink::Offer read_announcement(std::span<const uint8_t> block) {
    std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
    size_t nul = text.find('\0');
    FileSink::Offer offer;
    offer.name = text.substr(0, nul);
    std::string_view info = nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
    // Stops at the second NUL, so that whatever fills the rest of the block is not read as fields.
    info = info.substr(0, info.find('\0'));
    // The order is fixed, as each number() call moves info on: "100 17" gives size 100 and, read
    // as octal, time 15. Without a size no time is looked for.
    offer.size = number(info, 10);
    // A time past 2^40 seconds is no time a file has.
    if (offer.size)
        if (auto mtime = number(info, 8); mtime && *mtime < (uint64_t(1) << 40)) offer.mtime = static_cast<int64_t>(*mtime);
    return offer;
}

std::string announcement(const FileSource::File& file, unsigned files_left, uint64_t bytes_left) {
    // The longest fields (20, 21, 11, 1, 10 and 20 characters) with five spaces make 88, so n
    // stays within the array and can serve as the length below.
    char info[96];
    int n = std::snprintf(info, sizeof info, "%llu %llo %o 0 %u %llu", static_cast<unsigned long long>(file.size),
                          static_cast<unsigned long long>(file.mtime > 0 ? file.mtime : 0), 0100000u | file.mode,
                          files_left, static_cast<unsigned long long>(bytes_left));
    std::string text = file.name.substr(0, 512);
    text += '\0';
    text.append(info, static_cast<size_t>(n));
    text += '\0';
    return text;
}

void add_to_list(std::string& list, std::string_view item) {
    // The length is tested before adding, so the last item taken may carry the list past 160 but
    // is never cut.
    if (list.size() >= 160) return;
    if (!list.empty()) list += ", ";
    list += item;
}

bool end_received(FileSink& sink, bool complete, std::string& name) {
    const bool kept = sink.end(complete);
    // Read after end(), which may settle the name, and copied so that it outlasts the sink's view.
    name = sink.shown_name();
    return kept;
}

std::string stopped_receiving(std::string_view why, bool file_open, std::string_view name, uint64_t at,
                              std::optional<uint64_t> size, std::string_view before) {
    std::string text(why);
    if (file_open) {
        text += ": " + std::string(name) + " at " + std::to_string(at);
        if (size) text += " of " + std::to_string(*size);
        text += " bytes; partial file kept";
    }
    if (!before.empty()) text += "; received before: " + std::string(before);
    return text;
}

void OutBuffer::drop(size_t n) {
    begin_ += n < size() ? n : size();
    // An emptied buffer starts again at the front, which frees the whole capacity without moving a
    // byte.
    if (begin_ == end_) begin_ = end_ = 0;
}

void OutBuffer::compact() {
    if (begin_ == 0) return;
    // The two ranges may overlap, hence memmove.
    std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
}

bool OutBuffer::put(std::span<const uint8_t> bytes) {
    if (bytes.size() > capacity - end_) {
        compact();
        if (bytes.size() > capacity - end_) return false;
    }
    std::memcpy(bytes_.data() + end_, bytes.data(), bytes.size());
    end_ += bytes.size();
    return true;
}

void Transfer::queue_cancel() {
    static constexpr uint8_t cancel_sequence[] = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                                                  0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};
    // room() has compacted by now, so this drops waiting output only when fewer than 16 bytes are
    // free in all; the put() below then fits.
    if (out_.room() < sizeof cancel_sequence) out_.clear();
    out_.put(cancel_sequence);
    held_until_ = 0;
}

void Transfer::finish(Outcome outcome, std::string why) {
    // The first outcome stands; a later call changes nothing.
    if (!running()) return;
    abandon_file();
    if (outcome == Outcome::failed || outcome == Outcome::cancelled_here) {
        queue_cancel();
        draining_ = true;
        // Both limits of the drain count from here: finished at 10000, it ends at 10500 on a quiet
        // line and at 15000 at the latest.
        last_byte_ = finished_at_ = now_;
    }
    outcome_ = outcome;
    summary_ = std::move(why);
}

void Transfer::cancel(Millis now) {
    now_ = now;
    // stop_summary() runs before finish() closes the file, so it can still describe the one in
    // hand.
    finish(Outcome::cancelled_here, stop_summary("cancelled"));
}

size_t Transfer::receive(std::span<const uint8_t> bytes, Millis now) {
    now_ = now;
    if (draining_) {
        if (!bytes.empty()) last_byte_ = now;
        return bytes.size();
    }
    if (!running()) return 0;
    return on_receive(bytes);
}

void Transfer::advance(Millis now) {
    now_ = now;
    if (draining_) {
        if (now >= drain_deadline()) draining_ = false;
        return;
    }
    if (running()) on_advance();
}

}  // namespace host::serterm::transfer
