// Outside text (script lines, file names, arguments) made safe to quote in a
// message on the user's terminal: control bytes, the C1 controls and bytes
// that are not part of well-formed UTF-8 are shown as \xNN, so a hostile line
// cannot retitle, recolour or otherwise drive the terminal it is reported on.
#pragma once

#include <string>
#include <string_view>

namespace host {

std::string printable(std::string_view text);

}  // namespace host
