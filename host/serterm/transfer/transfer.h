// What every file transfer engine is: a machine with no I/O of its own. The
// line's bytes are given to receive(), the passing of time to advance(), and
// what it has to say to the far end waits in output() for the caller to
// write. Files are read and written through the small interfaces below, so the
// same engine runs against a real folder in serterm and a fake one in tests.
//
// Memory is fixed once an engine is made: its buffers are members, nothing is
// allocated per byte received or sent (a file's name and the final summary
// are the only strings, made once per file).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host::serterm::transfer {

// Milliseconds on a steady clock; only differences matter.
using Millis = int64_t;
inline constexpr Millis never = std::numeric_limits<Millis>::max();

// Bytes waiting to be written to the line, in a fixed buffer.
class OutBuffer {
public:
    static constexpr size_t capacity = 65536;

    std::span<const uint8_t> pending() const { return {bytes_.data() + begin_, end_ - begin_}; }
    bool empty() const { return begin_ == end_; }
    size_t size() const { return end_ - begin_; }
    // Room left at the end, after moving what is pending to the front when
    // the end is more than half way along (so that a writer checking for a
    // few kilobytes at a time does not move what waits each time).
    size_t room() {
        if (capacity - end_ < capacity / 2) compact();
        return capacity - end_;
    }
    void drop(size_t n);
    void clear() { begin_ = end_ = 0; }
    // Appends, or appends nothing and returns false when it would not fit:
    // a lost control message is sent again after the protocol's timeout.
    bool put(std::span<const uint8_t> bytes);
    bool put(uint8_t b) { return put(std::span<const uint8_t>(&b, 1)); }
    // Room for n more at the end, what is pending moved to the front only
    // when it is needed there; false when n would not fit even so.
    bool make_room(size_t n) {
        if (capacity - end_ < n) compact();
        return capacity - end_ >= n;
    }
    // Direct writing for encoders that check room() or make_room() first.
    uint8_t* tail() { return bytes_.data() + end_; }
    void grow(size_t n) { end_ += n; }

private:
    void compact();
    std::array<uint8_t, capacity> bytes_{};
    size_t begin_ = 0, end_ = 0;
};

// How a transfer went, once it has ended.
enum class Outcome { running, done, failed, cancelled_here, cancelled_far };

// The file under way, for the status line.
struct Progress {
    std::string_view name;
    uint64_t done = 0;                // bytes of this file held by the receiver
    std::optional<uint64_t> total;    // its size, when known
    unsigned files_done = 0;
};

// Timeouts and retry limits; tests shorten them.
struct Timing {
    Millis timeout = 10000;   // silence after which the last request is repeated
    int retries = 10;         // errors in a row (bad blocks, timeouts) before giving up
    Millis start_wait = 60000; // how long a sender waits for the receiver to begin
};

// Where a receiver puts what it receives.
class FileSink {
public:
    virtual ~FileSink() = default;
    struct Offer {
        std::string_view name;            // as the sender gave it: not yet safe
        std::optional<uint64_t> size;
        std::optional<int64_t> mtime;     // seconds since 1970
        bool resume = false;              // the sender offers to go on from a partial file
    };
    // Opens a file for what the sender offers; returns the offset to start
    // from (0, or the length of a partial file being resumed), or nothing with
    // error() set.
    virtual std::optional<uint64_t> begin(const Offer& offer) = 0;
    // Appends bytes; false with error() set when they cannot be written.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // Ends the file begun: complete gives it its final name (and the sender's
    // time); otherwise it is kept as a partial file. False with error() set
    // when that fails.
    virtual bool end(bool complete) = 0;
    // The file's name as it is shown (and, once ended, as it was saved).
    virtual std::string_view shown_name() const = 0;
    // A note on how the last file was saved ("saved as a.1", "partial file kept as a.part").
    virtual std::string_view note() const = 0;
    virtual std::string_view error() const = 0;
};

// What a sender sends.
class FileSource {
public:
    virtual ~FileSource() = default;
    struct File {
        std::string name;    // the name given to the receiver (no folders)
        uint64_t size = 0;
        int64_t mtime = 0;
        uint32_t mode = 0644;
    };
    // Opens the next file; false when there are no more (or, with error()
    // set, when the next cannot be opened).
    virtual bool next(File& file) = 0;
    // Reads from the open file at offset; the count read, 0 at its end, or
    // nothing with error() set.
    virtual std::optional<size_t> read(uint64_t offset, std::span<uint8_t> into) = 0;
    virtual unsigned files_left() const = 0;   // after the open one
    virtual uint64_t bytes_left() const = 0;   // in the open one and those after it
    virtual std::string_view error() const = 0;
};

// A file as ZMODEM's ZFILE subpacket and YMODEM's block 0 announce it: the
// name, a NUL, then the length in decimal, the time in octal, the mode in
// octal and more (what follows the length is optional). The name stays in
// `block`.
FileSink::Offer read_announcement(std::span<const uint8_t> block);
// The same for sending: name NUL "length time mode 0 files_left bytes_left" NUL.
std::string announcement(const FileSource::File& file, unsigned files_left, uint64_t bytes_left);
// Adds "item" to a summary's list of files, while the list is short.
void add_to_list(std::string& list, std::string_view item);
// Ends the file the sink is receiving, whole (complete) or left as a partial
// file, and puts the name it now goes by into `name`; false when a whole file
// could not be kept (sink.error() says why).
bool end_received(FileSink& sink, bool complete, std::string& name);
// A receiver's summary when it stops for why: "why: NAME at N of M bytes;
// partial file kept; received before: LIST" (the file's part when one is open).
std::string stopped_receiving(std::string_view why, bool file_open, std::string_view name, uint64_t at,
                              std::optional<uint64_t> size, std::string_view before);

// The part all engines share: output, deadline, outcome and summary.
class Transfer {
public:
    virtual ~Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Received bytes; returns how many were used. All are used while the
    // transfer runs (and, after a cancel or a failure, while the far end's
    // bytes in flight drain away); once it has ended, what follows belongs to
    // the terminal.
    size_t receive(std::span<const uint8_t> bytes, Millis now);
    // Time has reached now: timeouts, and more to send where there is room.
    void advance(Millis now);
    // The user ends the transfer: the protocol's cancel is queued for the
    // far end and a partial file is kept as one.
    void cancel(Millis now);
    // Ends at once, with no draining (when serterm itself is ending).
    void stop_draining() { draining_ = false; }

    // What is to be sent (nothing while output is held).
    std::span<const uint8_t> output() const {
        return now_ < held_until_ ? std::span<const uint8_t>() : out_.pending();
    }
    void sent(size_t n) { out_.drop(n); }
    // When advance() is next wanted.
    Millis deadline() const {
        if (draining_) return drain_deadline();
        if (ended()) return never;
        return now_ < held_until_ && !out_.pending().empty() ? std::min(deadline_, held_until_) : deadline_;
    }
    bool ended() const { return outcome_ != Outcome::running && !draining_; }
    Outcome outcome() const { return outcome_; }
    // One line: what was moved, or why it stopped.
    std::string_view summary() const { return summary_; }
    virtual Progress progress() const = 0;

protected:
    explicit Transfer(Timing timing, Millis now) : timing_(timing), now_(now) {}
    virtual size_t on_receive(std::span<const uint8_t> bytes) = 0;
    virtual void on_advance() = 0;
    // The file in hand is to be closed before the transfer ends.
    virtual void abandon_file() = 0;
    // The summary of a transfer stopped for why, with the file it was on.
    virtual std::string stop_summary(std::string_view why) const = 0;
    // Ends the transfer with why; a failure or a cancel here also queues the
    // cancel sequence so that the far end stops.
    void finish(Outcome outcome, std::string why);
    bool running() const { return outcome_ == Outcome::running; }
    // Eight CANs and as many backspaces to rub them out on a terminal: every
    // protocol here takes two or five CANs as a cancel.
    void queue_cancel();
    // Nothing is sent for the next ms milliseconds (a cancel goes at once).
    void hold_output(Millis ms) { held_until_ = now_ + ms; }

    OutBuffer out_;
    Timing timing_;
    Millis deadline_ = never;
    Millis now_;

private:
    // After a cancel, bytes are swallowed until the line has been quiet
    // this long (but no longer than drain_max in all).
    static constexpr Millis drain_quiet = 500, drain_max = 5000;
    Millis drain_deadline() const { return std::min(last_byte_ + drain_quiet, finished_at_ + drain_max); }
    Outcome outcome_ = Outcome::running;
    Millis held_until_ = 0;
    bool draining_ = false;
    Millis last_byte_ = 0, finished_at_ = 0;
    std::string summary_;
};

}  // namespace host::serterm::transfer
