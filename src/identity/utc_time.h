#pragma once

#include <chrono>
#include <string>

namespace vorlane {

// A time as the SQL store keeps it: UTC, "YYYY-MM-DDTHH:MM:SSZ". Such texts
// sort as the times they stand for.
std::string utcText(std::chrono::sys_seconds time);

// The time now, so written.
std::string utcNowText();

// The latest time at which an entry last seen then has not been seen for
// `days` whole days at `now`: `now` less `days` times 24 hours.
std::string staleCutoff(std::chrono::sys_seconds now, int days);

}  // namespace vorlane
