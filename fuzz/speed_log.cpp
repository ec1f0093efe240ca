// The reader of the logger's timing log over arbitrary speed_test.csv text: the captures
// without a frame it finds are time marks, ascending and each once, those beyond the last
// counted mark no more than the text has lines.

#include "formats/speed_log.h"
#include "fuzz/support/scratch_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto marks = formats::failedCaptures(text);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    // Each mark is a failed line's, or one of the gaps up to the last counted mark.
    const auto beyond = static_cast<std::size_t>(std::count_if(
        marks.begin(), marks.end(), [](std::int32_t m) { return m > formats::kLastCountedMark; }));
    FUZZ_CHECK(beyond <= lines);
    FUZZ_CHECK(marks.size() <= lines + static_cast<std::size_t>(formats::kLastCountedMark) + 1);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        FUZZ_CHECK(marks[i] >= 0);
        FUZZ_CHECK(i == 0 || marks[i - 1] < marks[i]);
    }
    return 0;
}
