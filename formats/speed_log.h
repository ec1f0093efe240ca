#pragma once
// The logger's timing log of a run, speed_test.csv in the run folder: one line per capture,
// the time mark, ":" and the timing text; ",FETCH_FAILED" ends the line of a capture whose
// frame did not arrive.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

inline constexpr char kSpeedLogFileName[] = "speed_test.csv";

// The time marks of the captures that failed, ascending, each once. A line that is no capture
// line (no time mark before its ":") is skipped.
std::vector<std::int32_t> failedCaptures(std::string_view log);

// The same from the speed_test.csv of a run folder: empty when there is none or it cannot be
// read. Only a regular file is read, and only its first 64 MiB (a day-long run logs about 7 MiB).
std::vector<std::int32_t> failedCapturesOfRun(const std::string& runFolder);

} // namespace formats
