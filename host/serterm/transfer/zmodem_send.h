// ZMODEM's sending side: ZRQINIT until the receiver's ZRINIT says how to
// send (32-bit CRC or 16, every control byte escaped or only the usual few,
// a receive buffer that bounds what may go unanswered, or full streaming),
// then each file as ZFILE and data from wherever the receiver's ZRPOS asks,
// ZEOF, and ZFIN at the end. While streaming, a ZACK is asked for every
// ack_every bytes and no more than window bytes go out unanswered: after a
// damaged subpacket the receiver passes over what is still on its way until
// the header that answers its ZRPOS, and counts it as garbage, so that must
// stay small.
#pragma once

#include <array>
#include <string>

#include "host/serterm/transfer/transfer.h"
#include "host/serterm/transfer/zmodem_frames.h"

namespace host::serterm::transfer {

class ZmodemSender : public Transfer {
public:
    ZmodemSender(FileSource& source, Timing timing, Millis now);
    Progress progress() const override;

    static constexpr size_t block = 1024;
    static constexpr uint64_t ack_every = 8192;
    static constexpr uint64_t window = 32768;
    // Data is encoded ahead only while less than this waits to be written.
    static constexpr size_t queued = 16384;

private:
    enum class Phase { starting, offering, sending, waiting_ack, ending_file, ending };
    size_t on_receive(std::span<const uint8_t> bytes) override;
    void on_advance() override;
    void abandon_file() override { file_open_ = false; }
    std::string stop_summary(std::string_view why) const override;

    void on_header();
    void next_file();
    void offer_file();
    void go_to(uint64_t position);
    void produce();
    void resend();
    void fail_source();
    void header(const zmodem::Header& h) { encoder_.binary_header(out_, h, crc32_); }
    void restart_clock() { deadline_ = now_ + timing_.timeout; }

    FileSource& source_;
    FileSource::File file_;
    zmodem::Decoder decoder_;
    zmodem::Encoder encoder_;
    Phase phase_ = Phase::starting;
    bool crc32_ = false;
    bool streaming_ = true;
    size_t receive_buffer_ = 0;  // the receiver's buffer, 0 when it takes a stream
    bool file_open_ = false;
    bool eof_sent_ = false;  // ZEOF has gone out for the file's end
    uint64_t offset_ = 0, acked_ = 0, last_ack_asked_ = 0, last_position_asked_ = 0;
    int errors_ = 0;
    Millis started_;
    unsigned files_done_ = 0;
    uint64_t bytes_done_ = 0;
    std::string done_list_;
    // The file is read ahead, many subpackets at a time; ahead_at_ is the
    // offset of its first byte.
    std::span<const uint8_t> data_at(uint64_t offset);
    std::array<uint8_t, 16 * block> ahead_{};
    uint64_t ahead_at_ = 0;
    size_t ahead_len_ = 0;
    bool read_failed_ = false;
};

}  // namespace host::serterm::transfer
