#include "formats/speed_log.h"

#include "formats/regular_file.h"

#include <algorithm>
#include <charconv>

namespace formats {

std::vector<std::int32_t> failedCaptures(std::string_view log) {
    static constexpr std::string_view kFailed = ",FETCH_FAILED";
    std::vector<std::int32_t> marks;
    // The marks of the capture lines, up to kLastCountedMark: a bounded record however long the
    // log.
    std::vector<bool> logged(static_cast<std::size_t>(kLastCountedMark) + 1, false);
    std::int32_t first = kLastCountedMark + 1;
    std::int32_t last = -1;
    while (!log.empty()) {
        const std::size_t end = log.find('\n');
        std::string_view line = log.substr(0, end);
        log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::int32_t mark = 0;
        const auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), mark);
        if (error != std::errc() || next == line.data() || next == line.data() + line.size() ||
            *next != ':' || mark < 0)
            continue;
        if (mark <= kLastCountedMark) {
            logged[static_cast<std::size_t>(mark)] = true;
            first = std::min(first, mark);
            last = std::max(last, mark);
        }
        if (line.size() >= kFailed.size() && line.substr(line.size() - kFailed.size()) == kFailed)
            marks.push_back(mark);
    }
    // The captures never made, between the first logged (the logger's first is at mark 0) and
    // the last: the logger captures once per new second and skips those a slow fetch took.
    for (std::int32_t mark = first + 1; mark < last; ++mark)
        if (!logged[static_cast<std::size_t>(mark)])
            marks.push_back(mark);
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    return marks;
}

std::vector<std::int32_t> failedCapturesOfRun(const std::string& runFolder) {
    std::string text;
    std::string error;
    if (!readRegularFileHead(runFolder + "/" + kSpeedLogFileName, 64u << 20, text, error))
        return {};
    return failedCaptures(text);
}

} // namespace formats
