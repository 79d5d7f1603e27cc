#include "host/condrv/session.h"

namespace host {

Session::Session(SessionOptions options)
    : machine_(std::make_unique<pc::Machine>(options.machine)),
      driver_(std::make_unique<condrv::PcConsoleDriver>(*machine_)) {
    pc::Machine& m = *machine_;
    m.set_video_mode(3);
    if (options.rows == 0) options.rows = 25;
    m.set_text_rows(options.rows);
    // Clear the screen and home the cursor the way any DOS program would, through the BIOS.
    m.scroll_window_up(0, 0x07, {0, 0, static_cast<uint8_t>(m.display_rows() - 1),
                                 static_cast<uint8_t>(m.columns() - 1)});
    m.set_cursor_position(0, 0, 0);
}

void Session::write(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) driver_->parse_byte(b);
}

void Session::int29(uint8_t ch) { driver_->parse_byte(ch); }

}  // namespace host
