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

// Time marks above this one are no capture of a run (the longest run lasts a day) and leave
// no gap before them counted.
inline constexpr std::int32_t kLastCountedMark = 100000;

// The time marks of the captures the run has no frame of, ascending, each once: those that
// failed, and those between the first and the last capture logged that were never made (the
// logger captures once per new second and skips the seconds a slow fetch took). A line that is
// no capture line (no time mark before its ":") is skipped.
std::vector<std::int32_t> failedCaptures(std::string_view log);

// The same from the speed_test.csv of a run folder: empty when there is none or it cannot be
// read. Only a regular file is read, and only its first 64 MiB (a day-long run logs about 7 MiB).
std::vector<std::int32_t> failedCapturesOfRun(const std::string& runFolder);

} // namespace formats
