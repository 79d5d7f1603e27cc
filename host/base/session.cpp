#include "host/base/session.h"

#include <stdexcept>

namespace host {

Session::Session(SessionOptions options)
    : machine_(std::make_unique<pc::Machine>(options.machine)),
      driver_(std::make_unique<condrv::PcConsoleDriver>(*machine_)),
      dos_(std::make_unique<pc::DosKernel>(*machine_)) {
    pc::Machine& m = *machine_;
    m.set_video_mode(3);
    if (options.rows == 0) options.rows = 25;
    m.set_text_rows(options.rows);
    // Boot: the loader places the image, then DOS initialises the driver, which signs on.
    const uint16_t segment = pc::dos_layout::console_driver_segment;
    if (!driver_->load_image(segment)) throw std::logic_error("no room for the console driver's entries");
    dos_->set_console(segment);
    dos_->initialise(end_);
    // Clear the screen and home the cursor the way any DOS program would, through the BIOS.
    m.scroll_window_up(0, 0x07, {0, 0, static_cast<uint8_t>(m.display_rows() - 1),
                                 static_cast<uint8_t>(m.columns() - 1)});
    m.set_cursor_position(0, 0, 0);
    // What scrolls off from here on is kept, as wide as the screen; the boot's own output is not.
    history_ = std::make_unique<pc::ScrollHistory>(options.history_rows, m.columns());
    m.set_scroll_history(history_.get());
}

void Session::write(std::span<const uint8_t> bytes) { dos_->write(bytes); }

void Session::int29(uint8_t ch) { dos_->fast_output(ch); }

}  // namespace host
