// ZMODEM's receiving side: answers a sender's ZRQINIT with ZRINIT (full
// duplex, overlapped I/O, 32-bit CRC, no window: the sender streams), takes
// each ZFILE into the sink (at the offset the sink gives, so a partial file
// is resumed when the sender offers it), asks again with ZRPOS from the last
// good byte after any damaged or lost subpacket, and ends on ZFIN.
//
// Bounded whatever the sender does: a run of errors, of repeated starts or of
// frames that move nothing on, or a long stretch of bytes that hold no frame,
// ends the transfer with a message after the retry limit.
#pragma once

#include <string>

#include "host/serterm/transfer/transfer.h"
#include "host/serterm/transfer/zmodem_frames.h"

namespace host::serterm::transfer {

class ZmodemReceiver : public Transfer {
public:
    // The first thing the sender says (ZRQINIT) is to be passed to
    // receive(); when nothing comes, ZRINIT is sent after a short wait.
    ZmodemReceiver(FileSink& sink, Timing timing, Millis now);
    ~ZmodemReceiver() override;
    Progress progress() const override;

    // Bytes of frames passed over at most before that counts as an error.
    static constexpr size_t garbage_limit = 1 << 20;
    // Frames that move nothing on, in a row, before the sender is given up.
    static constexpr int chatter_limit = 64;

private:
    enum class Phase { waiting, file_info, session_info, file, closing };
    size_t on_receive(std::span<const uint8_t> bytes) override;
    void on_advance() override;
    void abandon_file() override;
    std::string stop_summary(std::string_view why) const override;
    std::string done_summary() const;

    void on_header();
    void on_data();
    void on_file_info();
    void error(std::string_view what);
    bool chatter();
    void send(const zmodem::Header& h);
    void send_zrinit();
    void send_position() { send(zmodem::Header::at(zmodem::ZRPOS, offset_)); }
    void restart_clock() { deadline_ = now_ + timing_.timeout; }

    FileSink& sink_;
    zmodem::Decoder decoder_;
    zmodem::Encoder encoder_;
    Phase phase_ = Phase::waiting;
    bool file_open_ = false;
    uint64_t offset_ = 0, start_offset_ = 0;
    std::optional<uint64_t> size_;
    std::string name_;
    int errors_ = 0, starts_ = 0, chatter_ = 0;
    unsigned overs_ = 0;  // 'O's of the sender's "OO" at the end
    unsigned files_done_ = 0;
    uint64_t bytes_done_ = 0;
    std::string done_list_;
};

}  // namespace host::serterm::transfer
