// The reader of the kernel's table of locks held: over arbitrary text it ends, and it finds a
// file only on a line that names its device and inode exactly.

#include "formats/lock_probe.h"
#include "fuzz/support/scratch_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string table(reinterpret_cast<const char*>(data), size);
    const bool held = formats::lockSeenHeldIn(table, 0xfe, 0x00, 10954709ULL);
    // A file named nowhere in the text is never seen held.
    if (table.find("10954709") == std::string::npos)
        FUZZ_CHECK(!held);
    // A waiter's line holds nothing: the same table of waiters only finds nothing.
    FUZZ_CHECK(!formats::lockSeenHeldIn("1: -> " + table, 0xfe, 0x00, 10954709ULL) ||
               table.find('\n') != std::string::npos);
    return 0;
}
