#include "logger/lock_keeper.h"

#include "formats/lock_file.h"
#include "platform/services.h"

#include <fcntl.h>
#include <unistd.h>

namespace logger {

LockKeeper::LockKeeper(const std::string& programFolder) {
    const int handed = platform::kHeldDescriptor;
    if (!formats::isDescriptorOfFolder(handed, programFolder))
        return;
    // Locking it again keeps the lock this open descriptor holds already; it fails only when
    // the descriptor did not hold it and someone else does.
    if (formats::takeExclusiveLock(handed) != 0)
        return;
    ::fcntl(handed, F_SETFD, FD_CLOEXEC); // programs this one starts do not hold it
    m_fd = handed;
}

LockKeeper::~LockKeeper() {
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace logger
