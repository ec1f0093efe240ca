#pragma once
// The last block of a position file (xy_worms.bin) of the current layout, found without holding
// the file in memory: how far an acquisition's analysis reached, however large its file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace results {

// The time mark of the last complete block of the position file at `path`, as
// formats::lastBlockTimeMark finds it in the file's bytes, but read through one buffer of
// `pieceBytes` that steps from header to header, so that memory stays the same whatever the
// file's size. Nothing when there is no such block, or when the file cannot be read (`error`
// then says why; a file that is missing leaves it empty).
std::optional<std::int32_t> lastPositionBlockTimeMark(const std::string& path,
                                                      std::string* error = nullptr,
                                                      std::size_t pieceBytes = 1 << 18);

} // namespace results
