/*
 * Finds the time mark of the last complete block in a position file while holding only one
 * fixed-size buffer, however large the file is. `readPiece` fills the buffer with `pread` at an
 * absolute offset. The main loop walks the file from header to header, and reloads the buffer only
 * when the next header does not lie wholly inside it. It stops at the end of the file or at a
 * block that runs past the length taken when the file was opened. The last block found is then
 * read in full and decoded, and only a block whose footer matches gives a time mark.
 */
#include "app/results/last_position_block.h"

#include "formats/position_file.h"
#include "formats/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include <unistd.h>

namespace results {

namespace {

// Reads up to `want` bytes at `offset`; the bytes read (fewer at the end of the file), or -1
// with the reason.
std::int64_t readPiece(int fd, const std::string& path, std::uint8_t* into, std::uint64_t offset,
                       std::size_t want, std::string& error) {
    // Loops because `pread` may return fewer bytes than asked for; `done` counts what has arrived
    // so far.
    std::size_t done = 0;
    while (done < want) {
        const ssize_t n = ::pread(fd, into + done, want - done, static_cast<off_t>(offset + done));
        // An interrupted call is retried at the same offset rather than reported as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "Cannot read " + path + ": " + std::strerror(errno);
            return -1;
        }
        // Zero means the end of the file, so a short count is returned instead of an error.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

} // namespace

std::optional<std::int32_t> lastPositionBlockTimeMark(const std::string& path, std::string* error,
                                                      std::size_t pieceBytes) {
    std::string failure;
    // Copies `failure` to the caller only when `error` is given; a missing file leaves `failure`
    // empty, so `error` is set to empty.
    const auto fail = [&]() -> std::optional<std::int32_t> {
        if (error)
            *error = failure;
        return std::nullopt;
    };
    formats::RegularFile file;
    if (!file.open(path)) {
        if (!file.missing())
            failure = file.error();
        return fail();
    }
    // The length taken at the opening is the file walked, as a read of the whole file would.
    const std::uint64_t size = file.size();
    // The buffer is never smaller than a header, so a reload at any header offset can always hold
    // that whole header.
    std::vector<std::uint8_t> piece(std::max<std::size_t>(pieceBytes, formats::HEADER_SIZE));
    std::uint64_t pieceStart = 0;
    std::uint64_t pieceLength = 0;
    std::optional<std::uint64_t> last;
    std::size_t lastSize = 0;
    std::uint64_t offset = 0;
    while (offset + formats::HEADER_SIZE <= size) {
        // Reloads only when the header at `offset` falls outside the current piece. With the
        // default 262144-byte piece starting at 0, a header at 262100 is reused if 262100 +
        // HEADER_SIZE <= 262144; otherwise the piece is read again starting at 262100.
        if (offset < pieceStart || offset + formats::HEADER_SIZE > pieceStart + pieceLength) {
            const std::int64_t got = readPiece(
                file.fd(), path, piece.data(), offset,
                static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - offset)),
                failure);
            if (got < 0)
                return fail();
            pieceStart = offset;
            pieceLength = static_cast<std::uint64_t>(got);
            if (pieceLength < formats::HEADER_SIZE)
                break; // the file shrank meanwhile
        }
        const std::size_t at = static_cast<std::size_t>(offset - pieceStart);
        // Only the first byte of the file is checked for the layout; a file of another layout
        // gives nothing and leaves `error` untouched.
        if (offset == 0 && piece[0] != formats::POSITION_LAYOUT_BYTE)
            return std::nullopt;
        const std::size_t blockSize = *formats::blockSizeAt(
            std::span<const std::uint8_t>(piece.data() + at, formats::HEADER_SIZE), 0);
        if (offset + blockSize > size)
            break; // incomplete last block: not there yet
        // Only a block that ends within the file is recorded, so a block still being written keeps
        // the previous one as the last.
        last = offset;
        lastSize = blockSize;
        offset += blockSize;
    }
    if (!last)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(lastSize);
    const std::int64_t got = readPiece(file.fd(), path, bytes.data(), *last, lastSize, failure);
    if (got < 0)
        return fail();
    // The file may have shrunk since the walk, so only the bytes actually read are passed on to
    // the decoder.
    bytes.resize(static_cast<std::size_t>(got));
    // The decoder is told whether this block starts the file.
    const auto block = formats::decodeBlockAt(bytes, 0, *last == 0);
    if (!block || !block->footerMatches)
        return std::nullopt;
    return block->timeMark;
}

} // namespace results
