/*
 * Sits between the line and the terminal and lets a transfer engine take over the line. An engine
 * starts from upload(), from receive_file(), or when receive() spots a ZMODEM sender's opening
 * bytes. While it runs, receive() feeds it the line's bytes and transmit() sends its output in
 * place of what comes from above. check_end() follows these steps, keeps the summary for
 * take_summary() and frees the engine once its last output is gone.
 */
#include "host/serterm/transfer/transfer_filter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/serterm/transfer/progress_text.h"
#include "host/serterm/transfer/zmodem_receive.h"
#include "host/serterm/transfer/zmodem_send.h"

namespace host::serterm {

using namespace transfer;

namespace {

// What a ZMODEM sender's ZRQINIT header begins with: one or two ZPADs, ZDLE,
// ZHEX, then the frame type 00 in hex.
constexpr std::string_view zrqinit_starts[] = {"**\x18" "B00", "*\x18" "B00"};

// True while the bytes could still grow into a start, and for a whole one: "*" and "**" pass, "*a"
// does not. Bytes longer than both patterns fail.
bool starts_zrqinit(std::span<const uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::string_view start : zrqinit_starts)
        if (start.starts_with(text)) return true;
    return false;
}

bool is_zrqinit_start(std::span<const uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text == zrqinit_starts[0] || text == zrqinit_starts[1];
}
// How long the start of one is held back while the rest is awaited.
constexpr Millis hold_for = 100;
// How long a block receiver's ask, the last byte received, counts as waiting.
constexpr Millis ask_counts_for = 10000;

const char* protocol_name(TransferFilter::Kind kind) {
    switch (kind) {
    case TransferFilter::Kind::zmodem: return "ZMODEM";
    case TransferFilter::Kind::ymodem: return "YMODEM";
    case TransferFilter::Kind::xmodem: return "XMODEM";
    }
    return "";
}

}  // namespace

TransferFilter::TransferFilter(int download_fd, Timing timing) : folder_(download_fd), timing_(timing) {}

TransferFilter::~TransferFilter() = default;

// deadline() turns these milliseconds back into a time point, so both must count from the same
// epoch.
Millis TransferFilter::millis(LineClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

void TransferFilter::begin(std::unique_ptr<Transfer> engine, std::string what) {
    engine_ = std::move(engine);
    what_ = std::move(what);
    started_ = millis(LineClock::now());
    // With no name remembered, status() takes the first named file as new and measures its rate
    // afresh. A summary not yet taken from an earlier transfer is dropped.
    file_name_.clear();
    summary_waiting_ = false;
}

bool TransferFilter::upload(Kind kind, std::vector<std::string> paths, std::string& why) {
    // An engine that has ended but still has output waiting is refused here too, since check_end()
    // has not freed it yet.
    if (engine_) {
        why = "a transfer is running";
        return false;
    }
    if (paths.empty()) {
        why = "no file named";
        return false;
    }
    if (kind == Kind::xmodem && paths.size() > 1) {
        why = "XMODEM sends one file";
        return false;
    }
    // Every path is checked before anything starts, so a bad third file stops the upload before
    // the first is sent. stat() follows symbolic links, so a link to a regular file passes.
    for (const std::string& p : paths) {
        struct stat st;
        if (::stat(p.c_str(), &st) != 0) {
            why = "cannot send " + p + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            why = "cannot send " + p + ": not a file";
            return false;
        }
    }
    // Made before the engine, which is handed a reference to it.
    files_ = std::make_unique<UploadFiles>(std::move(paths));
    Millis now = millis(LineClock::now());
    std::string what = std::string(protocol_name(kind)) + " upload";
    if (kind == Kind::zmodem) {
        begin(std::make_unique<ZmodemSender>(*files_, timing_, now), what);
    } else {
        begin(std::make_unique<BlockSender>(*files_, kind == Kind::ymodem ? BlockProtocol::ymodem : BlockProtocol::xmodem,
                                            timing_, now),
              what);
        // A receiver may have asked before the user chose the files. Its last ask is replayed to
        // the new engine, which need not wait for the next one.
        if (last_ask_ && now - last_ask_at_ < ask_counts_for) engine_->receive({&last_ask_, 1}, now);
    }
    // Forgotten once an upload starts, so that a later one does not answer an old ask.
    last_ask_ = 0;
    return true;
}

bool TransferFilter::receive_file(Kind kind, std::string name, std::string& why) {
    if (engine_) {
        why = "a transfer is running";
        return false;
    }
    Millis now = millis(LineClock::now());
    std::string what = std::string(protocol_name(kind)) + " download";
    // The name given is used only by the block protocols; here the sender's offer brings its own.
    if (kind == Kind::zmodem)
        begin(std::make_unique<ZmodemReceiver>(folder_, timing_, now), what);
    else
        begin(std::make_unique<BlockReceiver>(folder_, kind == Kind::ymodem ? BlockProtocol::ymodem : BlockProtocol::xmodem,
                                              std::move(name), timing_, now),
              what);
    return true;
}

void TransferFilter::check_end() {
    if (!engine_ || running()) return;
    // The session goes on at once: what the far end still sends is the
    // terminal's (a shell's prompt after the sender gave up among it).
    engine_->stop_draining();
    // This may run several times while the last output drains. An empty what_ marks the summary as
    // already made, even after take_summary() has handed it out.
    if (!summary_waiting_ && !what_.empty()) {
        summary_ = what_ + ": " + std::string(engine_->summary());
        summary_waiting_ = true;
        what_.clear();
    }
    // The closing bytes, such as a cancel sequence, must reach transmit() first. The engine goes
    // before files_, which it was given by reference.
    if (engine_->ended() && engine_->output().empty()) {
        engine_.reset();
        files_.reset();
    }
}

size_t TransferFilter::receive(std::span<const uint8_t> in, DataRoom& up) {
    Millis now = millis(LineClock::now());
    if (engine_ && !engine_->ended()) {
        // The engine may use only part of the input when it ends midway; the count returned leaves
        // the rest to the caller.
        size_t used = engine_->receive(in, now);
        check_end();
        return used;
    }
    // Watching: bytes pass up, but for a possible start of a ZRQINIT.
    if (held_ && in.empty() && now - held_since_ >= hold_for) {
        // A held start is let go by a call with empty input once hold_for has passed. It goes up
        // whole or stays held.
        if (up.left() < held_) return 0;
        up.put({held_bytes_.data(), held_});
        held_ = 0;
    }
    for (size_t i = 0; i < in.size(); ++i) {
        uint8_t b = in[i];
        // Stored past the held bytes but counted only if it still fits a start. The longer pattern
        // has six bytes, so index 5 is the highest written.
        held_bytes_[held_] = b;
        std::span<const uint8_t> so_far(held_bytes_.data(), held_ + 1);
        if (starts_zrqinit(so_far)) {
            if (held_ == 0) held_since_ = now;
            ++held_;
            if (is_zrqinit_start(so_far)) {
                // Only the count is reset; so_far still views the stored bytes, which the new
                // engine needs as its first header.
                held_ = 0;
                begin(std::make_unique<ZmodemReceiver>(folder_, timing_, now), "ZMODEM download");
                engine_->receive(so_far, now);
                // The rest of the input goes through receive() again and so to the engine. Bytes
                // held from earlier calls were counted then, so only i + 1 are added.
                return i + 1 + receive(in.subspan(i + 1), up);
            }
            continue;
        }
        // Not a start after all: what was held goes up, and the byte is
        // looked at afresh.
        if (held_) {
            // b is left unused, so the caller offers it again and the same mismatch is found then.
            if (up.left() < held_) return i;
            up.put({held_bytes_.data(), held_});
            held_ = 0;
            // In "***", 0x18, "B00" the third star breaks the match: two stars go up, the third is
            // held, and the shorter pattern then matches from it.
            if (b == '*') {
                held_bytes_[held_++] = b;
                held_since_ = now;
                continue;
            }
        }
        if (!up.put(b)) return i;
        // Any other byte clears the ask, so it counts only while it is the last byte passed up.
        last_ask_ = b == 'C' || b == 0x15 ? b : 0;
        last_ask_at_ = now;
    }
    return in.size();
}

size_t TransferFilter::transmit(std::span<const uint8_t> from_above, DataRoom& down) {
    if (engine_) {
        Millis now = millis(LineClock::now());
        // The bound keeps one call from going on without end while the engine has more to send and
        // there is room.
        for (int rounds = 0; rounds < 64 && !down.full(); ++rounds) {
            auto out = engine_->output();
            if (out.empty()) {
                if (engine_->ended()) break;
                // Output has run dry, so the engine is given the time to produce more; if it has
                // nothing, the loop ends.
                engine_->advance(now);
                if (engine_->output().empty()) break;
                continue;
            }
            engine_->sent(down.put(out));
        }
        check_end();
        if (running()) return 0;  // the UART's bytes wait above
    }
    return down.put(from_above);
}

void TransferFilter::cancel() {
    if (!running()) return;
    // This only queues the cancel bytes; later transmit() calls write them out, and the engine is
    // kept until then.
    engine_->cancel(millis(LineClock::now()));
    check_end();
}

void TransferFilter::ended() {
    if (!engine_) return;
    if (running()) {
        // The cancel closes the file and yields a summary. Its bytes are dropped with the engine
        // below, as the line has ended.
        engine_->cancel(millis(LineClock::now()));
        summary_ = what_ + ": the line ended; " + std::string(engine_->summary());
        summary_waiting_ = true;
        what_.clear();
    }
    engine_.reset();
    files_.reset();
}

void TransferFilter::restart() {
    ended();
    // Bytes held as a possible start are discarded, not passed up.
    held_ = 0;
}

std::string TransferFilter::status() const {
    if (!engine_) return {};
    Millis now = millis(LineClock::now());
    Progress p = engine_->progress();
    // The first call for a file sets its baseline, so bytes a resume passed over do not raise the
    // rate: first seen at 1000 and now at 5000, 4000 have moved.
    if (p.name != file_name_ || p.files_done != file_count_) {
        file_name_ = std::string(p.name);
        file_count_ = p.files_done;
        file_first_ = p.done;
        file_started_ = now;
    }
    // The min() gives 0 rather than a huge unsigned number should done fall below the baseline.
    return progress_text(what_, p, p.done - std::min(p.done, file_first_), now - file_started_);
}

std::string TransferFilter::take_summary() {
    if (!summary_waiting_) return {};
    summary_waiting_ = false;
    return std::move(summary_);
}

std::optional<LineClock::time_point> TransferFilter::deadline() const {
    Millis when = never;
    if (engine_) when = engine_->deadline();
    // Asks for a wake-up to release a held start.
    if (held_ && !engine_) when = std::min(when, held_since_ + hold_for);
    if (when == never) return std::nullopt;
    return LineClock::time_point(std::chrono::milliseconds(when));
}

void TransferFilter::on_deadline(LineClock::time_point now) {
    // With no engine nothing happens here: a held start is released by receive() with empty input.
    if (!engine_) return;
    engine_->advance(millis(now));
    check_end();
}

}  // namespace host::serterm
