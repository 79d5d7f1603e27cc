// A built-in byte stream that shows what the console draws: the main job's
// embedded default when no file is given.
#pragma once

#include <string_view>

namespace host {
std::string_view sample_stream();
}
