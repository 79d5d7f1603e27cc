#include "host/condrv/stream/stream_cast.h"

namespace host {

StreamCast::StreamCast(std::ostream& out, long long timestamp)
    : out_(out), timestamp_(timestamp), cast_([this](std::string_view text) {
          out_.write(text.data(), static_cast<std::streamsize>(text.size()));
          return static_cast<bool>(out_);
      }) {}

bool StreamCast::frame(const TimedFrame& f) {
    const ScreenFrame& s = f.screen;
    if (!screen_) {
        screen_.emplace(s.cols, s.rows);
        cast_.header(s.cols, s.rows, timestamp_);
    } else if (s.cols != screen_->host_cols() || s.rows != screen_->host_rows()) {
        // A video mode of another size: the terminal takes the new size, and the screen is drawn anew.
        screen_->set_host_size(s.cols, s.rows);
        cast_.resize(frame_micros(f.index), s.cols, s.rows);
    }
    cast_.output(frame_micros(f.index), screen_->render(s));
    return !cast_.failed();
}

}  // namespace host
