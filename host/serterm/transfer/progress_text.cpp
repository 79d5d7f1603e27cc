/*
 * Builds the status line's text from figures the caller supplies, keeping nothing between calls.
 * progress_text() adds each part only when its figures are there, and byte_count() formats both
 * the amounts and the rate.
 */
#include "host/serterm/transfer/progress_text.h"

#include <cstdio>

namespace host::serterm::transfer {

std::string byte_count(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    // Stops at TiB, the last unit, so the index stays inside the array: 5000 TiB is shown as
    // "5000.0 TiB".
    int unit = 0;
    while (value >= 1024 && unit < 3) value /= 1024, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string progress_text(std::string_view what, const Progress& progress, uint64_t moved, Millis elapsed) {
    std::string text(what);
    if (progress.name.empty()) return text + "...";
    text += " " + std::string(progress.name) + ": " + byte_count(progress.done);
    if (progress.total) text += " of " + byte_count(*progress.total);
    // No rate is shown in the first half second. With moved above zero the rate is too, so the
    // division below has a divisor.
    if (elapsed >= 500 && moved > 0) {
        // For example, 1 MiB in 2000 ms is 524288 bytes a second; 3 MiB still to come then takes 6
        // s, shown as "0:06 left".
        double rate = static_cast<double>(moved) * 1000 / static_cast<double>(elapsed);
        text += ", " + byte_count(static_cast<uint64_t>(rate)) + "/s";
        if (progress.total && *progress.total > progress.done) {
            auto left = static_cast<uint64_t>(static_cast<double>(*progress.total - progress.done) / rate);
            char when[32];
            if (left >= 3600)
                std::snprintf(when, sizeof when, ", %llu:%02llu:%02llu left", static_cast<unsigned long long>(left / 3600),
                              static_cast<unsigned long long>(left / 60 % 60), static_cast<unsigned long long>(left % 60));
            else
                std::snprintf(when, sizeof when, ", %llu:%02llu left", static_cast<unsigned long long>(left / 60),
                              static_cast<unsigned long long>(left % 60));
            text += when;
        }
    }
    return text;
}

}  // namespace host::serterm::transfer
