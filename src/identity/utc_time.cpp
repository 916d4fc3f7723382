/*
 * Writes whole-second system times as fixed-width UTC text and derives the stale-entry cutoff as
 * such text.
 */
#include "identity/utc_time.h"

#include <cstdio>

namespace vorlane {

std::string utcText(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    // floor rather than truncation keeps times before the epoch on the right day with a
    // non-negative time of day.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::string utcNowText() {
    return utcText(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// With days of 30, the cutoff is now less 720 hours.
std::string staleCutoff(std::chrono::sys_seconds now, int days) {
    return utcText(now - std::chrono::days{days});
}

}  // namespace vorlane
