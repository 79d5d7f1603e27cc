// The block protocols: XMODEM (one file; 128-byte blocks with an 8-bit sum,
// or CRC-16 with 128- or 1024-byte blocks, as the receiver asks with NAK or
// 'C') and YMODEM batch (CRC-16, 1024-byte blocks, each file announced in
// block 0 with its name, size and time, an empty block 0 at the end).
//
// Each block is answered before the next is sent: ACK, or NAK to have it
// again. A damaged block is followed by a quiet spell before the NAK, so that
// what was still on its way is not taken for the next block; a block sent
// twice (its ACK was lost) is answered and passed over.
//
// What the sender sends for an answer waits a moment: receivers clear their
// input just after they answer (lrzsz's rx and rb do), and a block sent back
// at once, as it is on a pseudo-terminal, would be thrown away with it. Some
// also clear their output just before they exit, the answer to the last EOT
// with it: an XMODEM EOT that the receiver leaves unanswered for the timeout
// ends the transfer as sent with the end not confirmed (it is sent again
// only when the receiver asks with NAK).
#pragma once

#include <array>
#include <string>

#include "host/serterm/transfer/transfer.h"

namespace host::serterm::transfer {

enum class BlockProtocol { xmodem, ymodem };

class BlockReceiver : public Transfer {
public:
    // xmodem: the one file is offered to the sink as name (XMODEM names
    // nothing); ymodem: the names come from the sender.
    BlockReceiver(FileSink& sink, BlockProtocol protocol, std::string name, Timing timing, Millis now);
    ~BlockReceiver() override;
    Progress progress() const override;

private:
    enum class State { between, in_block, purging };
    size_t on_receive(std::span<const uint8_t> bytes) override;
    void on_advance() override;
    void abandon_file() override;
    std::string stop_summary(std::string_view why) const override;

    void on_block();
    void on_eot();
    void on_header_block(std::span<const uint8_t> data);
    bool open_file(const FileSink::Offer& offer);
    void reject(std::string_view what);
    void ask();  // 'C' or NAK, to start or to have a block again
    void answer(uint8_t b) { out_.put(b); }

    FileSink& sink_;
    BlockProtocol protocol_;
    std::string given_name_, name_;
    State state_ = State::between;
    bool crc_ = true;
    bool want_header_;  // YMODEM: block 0 comes next
    bool file_open_ = false;
    uint8_t expected_ = 1;
    unsigned cans_ = 0, eots_ = 0, pokes_ = 0;
    int errors_ = 0;
    size_t garbage_ = 0;
    std::array<uint8_t, 3 + 1024 + 2> block_{};
    size_t have_ = 0, need_ = 0;
    uint64_t written_ = 0;
    std::optional<uint64_t> size_;
    unsigned files_done_ = 0;
    std::string done_list_;
};

class BlockSender : public Transfer {
public:
    BlockSender(FileSource& source, BlockProtocol protocol, Timing timing, Millis now);
    Progress progress() const override;

private:
    enum class State { starting, header_ack, data_start, data_ack, eot_ack, end_ack };
    size_t on_receive(std::span<const uint8_t> bytes) override;
    void on_advance() override;
    void abandon_file() override { file_open_ = false; }
    std::string stop_summary(std::string_view why) const override;

    void on_answer(uint8_t b);
    void begin_file();
    void file_sent();  // its EOT answered: into the list of files sent
    void send_header_block(bool empty);
    void send_block();
    void next_block();
    void send_eot();
    void failed(std::string why);
    void restart_clock() { deadline_ = now_ + timing_.timeout; }

    FileSource& source_;
    BlockProtocol protocol_;
    FileSource::File file_;
    State state_ = State::starting;
    bool crc_ = true, long_blocks_ = true;
    bool file_open_ = false, no_more_files_ = false;
    uint8_t number_ = 1;
    uint64_t offset_ = 0;      // of the block being sent
    size_t block_size_ = 0;    // of the block being sent
    unsigned cans_ = 0, naks_ = 0;
    int errors_ = 0;
    Millis started_;
    unsigned files_done_ = 0;
    std::string done_list_;
    std::array<uint8_t, 3 + 1024 + 2> block_{};
    size_t block_bytes_ = 0;
};

}  // namespace host::serterm::transfer
