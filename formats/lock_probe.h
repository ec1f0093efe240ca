#pragma once
// Whether someone holds a lock on a file, found without taking any lock: the kernel's table of
// the locks held (/proc/locks) is read and the file's device and inode looked up in it. Taking
// even a shared lock for a moment, as a test, could make a holder-to-be's own attempt fail at
// that very moment; reading the table cannot.

#include <string>

namespace formats {

// True when a process holds a lock (flock or record lock) on the regular file at `path` (a link
// there is not followed). False when nothing holds one, when nothing or no regular file is
// there (no lock can be taken at such a name), or when the table cannot be read.
bool lockSeenHeld(const std::string& path);

// The same over the text of a locks table, for the file of device `major`:`minor` and `inode`.
bool lockSeenHeldIn(const std::string& table, unsigned major, unsigned minor,
                    unsigned long long inode);

} // namespace formats
