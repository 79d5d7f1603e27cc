// What a PC must offer for the console driver to run on it: the video services
// it draws through, the keyboard BIOS its input side reads, and the processor
// and memory its device-driver frame works in.
#pragma once

#include "platform/keyboard.h"
#include "platform/processor.h"
#include "platform/video.h"

namespace platform {

template <class T>
concept ConsolePc = VideoServices<T> && KeyboardServices<T> && ProcessorServices<T>;

}  // namespace platform
