// File transfers as a filter on the line, nearest the UART: it watches the
// received bytes for a ZMODEM sender's start (its ZRQINIT header) and then
// receives what it sends into the download folder with no key pressed; the
// menu starts uploads (ZMODEM, YMODEM, XMODEM) and the block protocols'
// receives. While a transfer runs the filter claims the stream: the
// protocol's bytes never reach the UART, so the screen stays as it was; the
// status line shows its progress and, after it, its summary.
//
// Watching costs nothing on the byte path: bytes pass up unchanged, only a
// possible start of the header ("*" ZDLE "B00", a few bytes) is held back
// until the rest shows whether it is one, and let go after a short wait.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/serterm/line/filter.h"
#include "host/serterm/transfer/files.h"
#include "host/serterm/transfer/transfer.h"
#include "host/serterm/transfer/xymodem.h"

namespace host::serterm {

class TransferFilter : public LineFilter {
public:
    // Received files go to the folder; download_fd is duplicated.
    explicit TransferFilter(int download_fd, transfer::Timing timing = {});
    ~TransferFilter() override;

    enum class Kind { zmodem, ymodem, xmodem };
    // Starts sending the files; false with why when one cannot be opened
    // or a transfer already runs.
    bool upload(Kind kind, std::vector<std::string> paths, std::string& why);
    // Starts receiving (YMODEM names its files; XMODEM's one file is saved
    // as name). False with why when a transfer already runs.
    bool receive_file(Kind kind, std::string name, std::string& why);
    // A transfer runs (its outcome not yet known).
    bool running() const { return engine_ && engine_->outcome() == transfer::Outcome::running; }

    size_t receive(std::span<const uint8_t> in, DataRoom& up) override;
    bool holding() const override { return held_ > 0 && !engine_; }
    size_t transmit(std::span<const uint8_t> from_above, DataRoom& down) override;
    bool output_waiting() const override { return engine_ && !engine_->output().empty(); }
    bool claimed() const override { return running(); }
    void cancel() override;
    std::string status() const override;
    std::string take_summary() override;
    std::optional<LineClock::time_point> deadline() const override;
    void on_deadline(LineClock::time_point now) override;
    void ended() override;
    void restart() override;

private:
    void begin(std::unique_ptr<transfer::Transfer> engine, std::string what);
    void check_end();
    static transfer::Millis millis(LineClock::time_point t);

    transfer::DownloadFolder folder_;
    transfer::Timing timing_;
    std::unique_ptr<transfer::UploadFiles> files_;
    std::unique_ptr<transfer::Transfer> engine_;
    std::string what_;     // "ZMODEM receiving"
    std::string summary_;  // the last transfer's, until taken
    bool summary_waiting_ = false;
    transfer::Millis started_ = 0;
    // The file the status line speaks of, to measure its rate from its start.
    mutable std::string file_name_;
    mutable unsigned file_count_ = 0;
    mutable uint64_t file_first_ = 0;
    mutable transfer::Millis file_started_ = 0;
    // A block receiver asks with 'C' or NAK and then waits seconds before it
    // asks again: when the line's last byte was such an ask, and recent, an
    // upload with YMODEM or XMODEM takes it as the receiver's start.
    uint8_t last_ask_ = 0;
    transfer::Millis last_ask_at_ = 0;
    // The start of a ZRQINIT header held back, and since when.
    std::array<uint8_t, 8> held_bytes_{};
    size_t held_ = 0;
    transfer::Millis held_since_ = 0;
};

}  // namespace host::serterm
