// A line filter of the tests' own that claims the stream as a file transfer
// would: it passes bytes through until it sees "!go", then has the stream to
// itself, takes what comes (answering each byte with '.', as a protocol
// acknowledges), says how much it took, and gives the stream back when it is
// cancelled, sending "bye" (or when the line ends under it). It can ask to be called a while after it claimed
// (tick_after), and then sends "tick". It reports the line errors it is
// given (line_errors) as a serial-port server would.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "host/serterm/line/filter.h"

namespace test_support {

class ClaimingFilter : public host::serterm::LineFilter {
public:
    using DataRoom = host::serterm::DataRoom;
    using LineClock = host::serterm::LineClock;

    size_t receive(std::span<const uint8_t> in, DataRoom& up) override {
        size_t used = 0;
        for (uint8_t b : in) {
            if (claimed_) {
                got += static_cast<char>(b);
                ++answers_;
            } else {
                if (!up.put(b)) break;
                seen_ += static_cast<char>(b);
                if (seen_.size() > 3) seen_.erase(0, seen_.size() - 3);
                if (seen_ == "!go") {
                    claimed_ = true;
                    if (tick_after) when_ = LineClock::now() + *tick_after;
                }
            }
            ++used;
        }
        return used;
    }
    size_t transmit(std::span<const uint8_t> from_above, DataRoom& down) override {
        while (answers_ > 0 && down.put('.')) --answers_;
        while (!say_.empty() && down.put(static_cast<uint8_t>(say_.front()))) say_.erase(0, 1);
        return claimed_ ? 0 : down.put(from_above);  // what the UART sends waits above while claimed
    }
    bool output_waiting() const override { return answers_ > 0 || !say_.empty(); }
    bool claimed() const override { return claimed_; }
    void key(host::serterm::Keystroke k) override { keys += static_cast<char>(k.ch); }
    void cancel() override {
        say_ += "bye";
        claimed_ = false;
        when_.reset();
        summary_ = "done: " + std::to_string(got.size()) + " bytes";
    }
    void ended() override {
        if (!claimed_) return;
        claimed_ = false;
        when_.reset();
        summary_ = "cut off after " + std::to_string(got.size()) + " bytes";
    }
    std::string status() const override { return "took " + std::to_string(got.size()) + " bytes"; }
    std::string take_summary() override { return std::move(summary_); }
    uint8_t take_line_errors() override {
        uint8_t e = line_errors;
        line_errors = 0;
        return e;
    }
    std::optional<LineClock::time_point> deadline() const override { return when_; }
    void on_deadline(LineClock::time_point) override {
        say_ += "tick";
        when_.reset();
    }

    std::string got;   // what it took while claimed
    std::string keys;  // the keys it was given
    std::optional<std::chrono::milliseconds> tick_after;
    uint8_t line_errors = 0;  // line status bits the far end reports next (a break: 0x10)

private:
    bool claimed_ = false;
    size_t answers_ = 0;
    std::string seen_, say_, summary_;
    std::optional<LineClock::time_point> when_;
};

}  // namespace test_support
