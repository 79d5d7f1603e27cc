// condrv --format html --baud: a web page that plays a stream at its line
// speed. The frames of the stream (timed_frames.h) go into the page as they
// are made, each the rows it changed in the page's own HTML for a row (the
// same as the still page's), so the page's script only puts rows in place:
// it knows nothing of the driver. After the frames comes the final screen,
// which is what a reader without scripts, or one who asks for reduced
// motion, sees; the script plays the frames over it, with play and pause, a
// choice of speed and a bar to move in time.
//
// Frames, in a text block the script reads, one item a line:
//   @K            the frame at K/30 seconds of the stream
//   R HTML        row R becomes HTML
//   s COLS ROWS   the screen's size in cells, when it changes (and at first)
//   c X Y COLOUR  the cursor at pixel X, Y in that colour (with the cursor shown); c: none
// Memory is the screen's rows as last written, whatever the stream's length.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/condrv/stream/timed_frames.h"
#include "host/render/html_render.h"
#include "host/render/psf_font.h"

namespace host {

class StreamPage {
public:
    StreamPage(std::ostream& out, const PsfFont& font, const HtmlOptions& options);

    // One frame; the page's head first. False when the output has failed.
    bool frame(const TimedFrame& f);
    // The final screen (the machine after the whole stream), the styles and the script.
    bool finish(const pc::Machine& m);

private:
    void head();
    // Where the cursor is drawn, in pixels; no colour when it is off the screen.
    struct CursorSpot {
        unsigned x = 0, y = 0;
        std::string colour;
        std::string item() const;
    };
    CursorSpot cursor_spot(const pc::Machine& m) const;
    std::ostream& out_;
    const PsfFont& font_;
    HtmlOptions options_;
    HtmlCell cell_;
    HtmlStyles used_{};
    bool started_ = false;
    uint16_t cols_ = 0, rows_ = 0;
    std::vector<uint8_t> shown_;  // the cells as the page's rows have them
    std::string cursor_;          // the cursor's line as last written
};

}  // namespace host
