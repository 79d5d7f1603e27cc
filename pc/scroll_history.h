// The rows that leave the top of the screen, kept on the host side of the
// modeled PC: when the video BIOS scrolls the whole text area up, the rows it
// pushes out are copied here, characters and attributes, before they are
// overwritten. A window of the screen that scrolls on its own (a pop-up box,
// anything narrower than the screen or starting below its top row) keeps
// nothing, and neither does clearing a window (a line count of 0).
//
// The ring is made once, holding `capacity` rows of up to `width` cells; a
// full ring drops its oldest row for each new one and counts what it dropped.
// Keeping a row copies its cells and allocates nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "common/cell_runs.h"
#include "platform/video.h"

namespace pc {

class ScrollHistory {
public:
    // capacity 0 keeps nothing; width is the widest row kept (1 to 255; wider rows are cut).
    ScrollHistory(size_t capacity, uint8_t width);
    ScrollHistory(const ScrollHistory&) = delete;
    ScrollHistory& operator=(const ScrollHistory&) = delete;

    size_t capacity() const { return capacity_; }
    uint8_t width() const { return width_; }
    // Rows held, at most capacity().
    size_t size() const { return static_cast<size_t>(std::min<uint64_t>(kept_, capacity_)); }
    // Rows ever kept, and those of them a full ring has dropped since (kept() - dropped() == size()).
    uint64_t kept() const { return kept_; }
    uint64_t dropped() const { return kept_ - size(); }

    // Row i of those held, 0 the oldest: its cells, character then attribute,
    // two bytes each, as many as the screen was wide when it left (cut to width()).
    std::span<const uint8_t> row(size_t i) const {
        const size_t next = static_cast<size_t>(next_ - slots_.get()) / stride_;
        const uint8_t* slot = slots_.get() + (next + capacity_ - size() + i) % capacity_ * stride_;
        return {slot + 1, size_t{slot[0]} * 2};
    }
    // One cell of row i; a column past the row's width reads as a blank in light grey on black.
    platform::Cell cell(size_t i, size_t col) const {
        std::span<const uint8_t> r = row(i);
        return 2 * col < r.size() ? platform::Cell{r[2 * col], r[2 * col + 1]} : platform::Cell{' ', 0x07};
    }

    // Keeps one row of cols cells (character, attribute pairs) as the newest.
    // On the scroll's path, so it is kept short: one copy of the row (of a
    // fixed size for the usual 80 columns, which the compiler makes a few wide
    // moves), its width in front of it, and the next slot.
    void keep(const uint8_t* __restrict cells, uint8_t cols) {
        uint8_t* __restrict to = next_;
        if (capacity_ == 0) [[unlikely]]
            return;
        const uint8_t n = cols <= width_ ? cols : width_;
        to[0] = n;
        if (n == 80) [[likely]]
            common::copy_cells<80>(to + 1, cells);
        else
            std::memcpy(to + 1, cells, size_t{n} * 2);
        to += stride_;
        next_ = to == end_ ? slots_.get() : to;
        ++kept_;
    }
    // Makes room for a row of 80 cells as the newest and returns where its
    // cells go, for the caller to store them there at once (before anything
    // reads the ring). A ring narrower than 80 cells, or with no slots, gives
    // nullptr and takes nothing: such a row goes through keep().
    uint8_t* take_80() {
        uint8_t* const to = next_;
        if (!holds_80_) [[unlikely]]
            return nullptr;
        to[0] = 80;
        uint8_t* const next = to + stride_;
        next_ = next == end_ ? slots_.get() : next;
        ++kept_;
        return to + 1;
    }
    // Forgets every row (the counts start again at 0).
    void clear() {
        next_ = slots_.get();
        kept_ = 0;
    }

private:
    size_t capacity_;
    uint8_t width_;
    size_t stride_;                   // bytes a slot takes: the row's width, then its cells
    std::unique_ptr<uint8_t[]> slots_;
    uint8_t* end_;                    // just past the last slot
    uint8_t* next_;                   // the slot the next row goes to
    uint64_t kept_ = 0;
    bool holds_80_;                   // a row of 80 cells is kept whole (there are slots, each that wide)
};

}  // namespace pc
