// What a PC must offer for the console driver to run on it: the video services
// it draws through and the keyboard BIOS its input side reads.
#pragma once

#include "platform/keyboard.h"
#include "platform/video.h"

namespace platform {

template <class T>
concept ConsolePc = VideoServices<T> && KeyboardServices<T>;

}  // namespace platform
