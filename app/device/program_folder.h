#pragma once
// Whether the program folder can be written. Every answer of the device is stored there first,
// so the windows ask before they send anything: a folder that cannot be written is named, with
// the reason, rather than a device that was never asked.

#include <QString>

namespace device {

// Why the program folder `folder` cannot be written: "The program folder " + folder +
// " cannot be written: " + the system's reason; empty when it can (or when no folder is given).
// A nameless file is made and dropped in it, so nothing is left behind; where the file system
// has no such files, the folder's permissions are asked.
QString programFolderWriteRefusal(const QString& folder);

} // namespace device
