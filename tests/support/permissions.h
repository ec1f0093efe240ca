#pragma once
// A folder that cannot be written, for a test run as root too: the folder loses its write
// permission and the calling thread its power to pass over file permissions, while the test
// acts.

#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support {

// Lowers (false) or raises again (true) the calling thread's power to pass over file
// permissions.
inline bool passOverPermissions(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const std::uint32_t bit = 1u << (cap % 32);
        auto& effective = data[cap / 32].effective;
        effective = on ? effective | (data[cap / 32].permitted & bit) : effective & ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs `act` while `folder` cannot be written by the calling thread, then gives the folder its
// permissions and the thread its power back; false when either could not be changed.
inline bool whileFolderCannotBeWritten(const QString& folder, const std::function<void()>& act) {
    const QFileDevice::Permissions before = QFile::permissions(folder);
    if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
        return false;
    const bool lowered = passOverPermissions(false);
    if (lowered)
        act();
    const bool raised = !lowered || passOverPermissions(true);
    return QFile::setPermissions(folder, before) && lowered && raised;
}

} // namespace test_support
