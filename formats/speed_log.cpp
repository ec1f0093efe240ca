#include "formats/speed_log.h"

#include "formats/regular_file.h"

#include <algorithm>
#include <charconv>

namespace formats {

std::vector<std::int32_t> failedCaptures(std::string_view log) {
    static constexpr std::string_view kFailed = ",FETCH_FAILED";
    std::vector<std::int32_t> marks;
    std::vector<std::int32_t> logged; // the marks of every capture line, up to kLastCountedMark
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
        if (mark <= kLastCountedMark)
            logged.push_back(mark);
        if (line.size() >= kFailed.size() && line.substr(line.size() - kFailed.size()) == kFailed)
            marks.push_back(mark);
    }
    // The captures never made: the seconds a slow fetch took are skipped by the logger, which
    // captures once per new second. Its first capture is at mark 0.
    std::sort(logged.begin(), logged.end());
    logged.erase(std::unique(logged.begin(), logged.end()), logged.end());
    for (std::size_t i = 1; i < logged.size(); ++i)
        for (std::int32_t hole = logged[i - 1] + 1; hole < logged[i]; ++hole)
            marks.push_back(hole);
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
